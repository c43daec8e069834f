#!/usr/bin/env python3
"""INSTALL.txt of the unpacked release archive, held against the programs in it.

    install_text_check.py FOLDER EMULATOR LIBRARY SOURCE_DIR

FOLDER is the unpacked archive's folder, EMULATOR runs a Windows program (Wine), LIBRARY is a
WKVIPC32.DLL without the stand-in's control exports, as the alert manager's own library has
none. Each check prints "ok:" or "FAIL:"; the exit status is the number of failures (at most
125).

  - The check steps: every "N. alerthost.exe ..." step is run as written (NAME as the block
    names it) for each block of output that the step shows, in the setup that the block's
    heading names: without WKVIPC32.DLL, without KVSERIAL.alt, or beside LIBRARY. The output
    must be the block, line for line (its lines that begin "alerthost: " on stderr, the others
    on stdout, each stream in its order), with the folder C:\\AlertManager read as FOLDER and
    "after N ms" as any number; the exit status must be the one that the heading gives. Each
    of the three setups must be shown.
  - Output for scripts: every exit status that alerthost defines (testbed/alerthost/
    exit_status.h) is listed in INSTALL.txt and in README.md, and every key of the JSON objects
    that describe and forward write, a failure's included, is named in INSTALL.txt.
  - The crash recipe: run on a real return address inside LoadText, it prints what INSTALL.txt
    shows; gdb's recipe names the function and the line too.
  - README.md gives the module's size within a kilobyte.
"""
import json
import os
import re
import shutil
import subprocess
import sys

folder, emulator, library, source_dir = sys.argv[1:5]
failures = 0
ShownFolder = "C:\\AlertManager"
ExampleName = "COM-Pager"


def report(ok, what):
    global failures
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures += 1


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as text:
        return text.read().replace("\r\n", "\n").split("\n")


install = read_lines(os.path.join(folder, "INSTALL.txt"))
readme = read_lines(os.path.join(source_dir, "README.md"))


def section(lines, title):
    """The lines of a section: from its title (underlined by dashes) to the next title."""
    for at in range(len(lines) - 1):
        if lines[at] == title and re.fullmatch(r"-+", lines[at + 1]):
            end = at + 2
            while end < len(lines) - 1 and not re.fullmatch(r"-+", lines[end + 1]):
                end += 1
            return lines[at + 2 : end]
    return []


# --- the check steps ------------------------------------------------------------------------
def steps(lines):
    """(command, heading, status, expected lines) for each block of output of each step."""
    found = []
    command = None
    at = 0
    while at < len(lines):
        step = re.fullmatch(r"\d+\. (alerthost\.exe .*)", lines[at])
        heading = re.fullmatch(r"   (.*), exit status (\d+):", lines[at])
        if step:
            command = step.group(1)
        elif heading and command and at + 1 < len(lines) and lines[at + 1] == "":
            block = []
            at += 2
            while at < len(lines) and (lines[at].startswith("       ") or lines[at] == ""):
                block.append(lines[at][7:])
                at += 1
            while block and block[-1] == "":
                block.pop()
            found.append((command, heading.group(1), int(heading.group(2)), block))
            continue
        at += 1
    return found


def setup_of(heading):
    if "Without WKVIPC32.DLL" in heading:
        return "without the library"
    if "Without KVSERIAL.alt" in heading:
        return "without the module"
    return "beside a library without control exports"


def windows_path(path):
    named = subprocess.run([emulator, "winepath", "-w", path], capture_output=True, text=True)
    return named.stdout.strip() if named.returncode == 0 and named.stdout.strip() else path


def normalised(lines, shown_folder):
    out = []
    for line in lines:
        line = line.replace(ShownFolder, shown_folder).rstrip()
        out.append(re.sub(r"after [0-9]+ ms", "after N ms", line))
    while out and out[-1] == "":
        out.pop()
    return out


def arrange(setup):
    """Puts the library and the module into FOLDER, or takes them away, as the setup says."""
    beside = os.path.join(folder, "WKVIPC32.DLL")
    module = os.path.join(folder, "KVSERIAL.alt")
    aside = os.path.join(folder, "..", "KVSERIAL.alt.aside")
    if os.path.exists(aside):
        shutil.move(aside, module)
    if setup == "without the library":
        if os.path.exists(beside):
            os.remove(beside)
    else:
        shutil.copyfile(library, beside)
    if setup == "without the module":
        shutil.move(module, aside)


def run(arguments):
    """The exit status, and the lines of stdout and of stderr."""
    done = subprocess.run([emulator, "./alerthost.exe"] + arguments, cwd=folder,
                          capture_output=True, timeout=120)
    lines = [stream.decode("utf-8", errors="replace").replace("\r\n", "\n").split("\n")
             for stream in (done.stdout, done.stderr)]
    return done.returncode, lines[0], lines[1]


def streams(lines):
    """A block as a console shows it, parted into its stdout and its stderr lines: alerthost's
    lines on stderr are those that begin with its name."""
    return ([line for line in lines if not line.startswith("alerthost: ")],
            [line for line in lines if line.startswith("alerthost: ")])


shown_folder = windows_path(os.path.abspath(folder))
checks = section(install, "Checking the installation")
blocks = steps(checks)
seen = set()
for command, heading, status, block in blocks:
    setup = setup_of(heading)
    seen.add(setup)
    named = re.search(r"NAME is (\S+?)[;),]", heading)
    words = [named.group(1) if word == "NAME" and named else word for word in command.split()]
    if "NAME" in words:
        words = [ExampleName if word == "NAME" else word for word in words]
    arrange(setup)
    got_status, out, err = run(words[1:])
    expected = [normalised(part, shown_folder) for part in streams(block)]
    got = [normalised(part, shown_folder) for part in (out, err)]
    same = got_status == status and got == expected
    what = "INSTALL.txt's '%s', %s: %s (exit status %d)" % (
        " ".join(words), setup, heading, status)
    if not same:
        for stream, lines in (("stdout", 0), ("stderr", 1)):
            what += "\n  expected on %s:\n    " % stream + "\n    ".join(expected[lines])
            what += "\n  got on %s:\n    " % stream + "\n    ".join(got[lines])
        what += "\n  exit status %d" % got_status
    report(same, what)
arrange("beside a library without control exports")
for setup in ("without the library", "without the module",
              "beside a library without control exports"):
    report(setup in seen, "INSTALL.txt shows a check step's output %s" % setup)

# --- output for scripts -----------------------------------------------------------------------
scripts = section(install, "Output for scripts")
statuses = set()
for header in ("testbed/alerthost/exit_status.h", "testbed/command_line/command_line_rules.h"):
    with open(os.path.join(source_dir, header)) as text:
        statuses |= {int(n) for n in re.findall(r"\bExit\w* = (\d+);", text.read())}
for status in sorted(statuses):
    listed = any(re.match(r"    %d\s" % status, line) for line in scripts)
    report(listed, "INSTALL.txt lists exit status %d" % status)
    listed = any(re.match(r"\| `?%d`? \|" % status, line) for line in readme)
    report(listed, "README.md lists exit status %d" % status)


def keys(value):
    if isinstance(value, dict):
        for key, inner in value.items():
            yield key
            yield from keys(inner)
    elif isinstance(value, list):
        for inner in value:
            yield from keys(inner)


def json_keys(setup, arguments):
    arrange(setup)
    _, out, err = run(arguments)
    objects = [line for line in out if line.startswith("{")]
    if len(objects) != 1 or len([line for line in out if line]) != 1:
        report(False, "one JSON object, alone on stdout, from alerthost.exe %s, %s: %s" % (
            " ".join(arguments), setup, "; ".join(out + err)))
        return set()
    return set(keys(json.loads(objects[0])))


named_keys = set()
for setup, arguments in (
        ("beside a library without control exports", ["describe", "--format", "json"]),
        ("without the library", ["describe", "--format", "json"]),
        ("without the module", ["forward", "--format", "json"]),
        ("beside a library without control exports",
         ["forward", "--queue-services", "--connection", ExampleName, "--format", "json"])):
    named_keys |= json_keys(setup, arguments)
arrange("beside a library without control exports")
words = set(re.findall(r"\w+", "\n".join(scripts)))
for key in sorted(named_keys):
    report(key in words, "INSTALL.txt names the JSON key '%s'" % key)

# --- the crash recipe -------------------------------------------------------------------------
module = os.path.join(folder, "KVSERIAL.alt")
symbols = subprocess.run(["i686-w64-mingw32-nm", module + ".debug"], capture_output=True,
                         text=True).stdout
start = re.search(r"^([0-9a-f]+) T __Z8LoadText\S*$", symbols, re.M)
address = None
if start:
    code = subprocess.run(["i686-w64-mingw32-objdump", "-d", module,
                           "--start-address=0x" + start.group(1)],
                          capture_output=True, text=True).stdout
    # The instruction after the first call: the return address of a crash in the callee.
    lines = [line for line in code.split("\n") if re.match(r"\s*[0-9a-f]+:\t", line)]
    for at, line in enumerate(lines[:-1]):
        if "\tcall" in line:
            address = "0x" + lines[at + 1].split(":")[0].strip()
            break
report(address is not None, "a return address inside LoadText: %s" % address)
recipe = [line.strip() for line in install if line.startswith("    i686-w64-mingw32-addr2line")]
shown = []
for at, line in enumerate(install):
    if line.startswith("For an address inside the function that loads the module's texts"):
        shown = [text.strip() for text in install[at + 2 : at + 4]]
report(len(recipe) == 1 and len(shown) == 2, "INSTALL.txt gives one addr2line recipe and its output")
if address and len(recipe) == 1:
    printed = subprocess.run(["sh", "-c", recipe[0].replace("0xADDRESS", address)], cwd=folder,
                             capture_output=True, text=True).stdout.strip().split("\n")
    report(printed == shown, "the recipe on %s prints %s (it printed %s)" % (
        address, shown, printed))
gdb = [line.strip() for line in install if line.startswith("    gdb ")]
if address and len(gdb) == 1:
    printed = subprocess.run(["sh", "-c", gdb[0].replace("0xADDRESS", address)], cwd=folder,
                             capture_output=True, text=True).stdout
    report("LoadText(unsigned int, HINSTANCE__*, char*, int) + " in printed and
           'Line 4 of "./plugin/load_text.cpp"' in printed,
           "gdb's recipe on %s names LoadText and its line (it printed %s)" % (
               address, printed.strip().replace("\n", "; ")))
else:
    report(False, "INSTALL.txt gives one gdb recipe")

# --- the module's size in README.md -----------------------------------------------------------
size = os.path.getsize(module)
stated = [int(n) for n in re.findall(r"It is about (\d+) KB", "\n".join(readme))]
report(len(stated) == 1 and abs(size / 1024 - stated[0]) < 1,
       "README.md gives the module's size, %d bytes, as about %s KB" % (size, stated))

sys.exit(min(failures, 125))
