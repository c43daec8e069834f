#!/bin/sh
# The release archive as an operator gets it, unpacked into a folder of its own:
#   - it holds exactly the module, its debug file, alerthost.exe, its debug file, SHA256SUMS and
#     INSTALL.txt in one folder KVSERIAL-<version>, and no WKVIPC32.DLL;
#   - SHA256SUMS names every other member once, and every sum holds;
#   - the module and its debug file are the build's own; alerthost.exe is stripped and names its
#     debug file by a debug link that matches it and turns main's address into main.cpp;
#   - neither PE file carries a link time, and neither debug file a path of the build's folders;
#   - INSTALL.txt (CRLF lines) gives the check commands and the module's real ImageBase;
#   - what INSTALL.txt shows is what the archive's programs do (install_text_check.py): its
#     check steps run as written, under Wine in that folder, without WKVIPC32.DLL and beside
#     LIBRARY, a stand-in without control exports that the test copies in for those runs only
#     (the archive has none); its exit statuses and JSON keys; its crash recipe.
#
# Usage: archive_test.sh ARCHIVE NAME WORK_DIR EMULATOR LIBRARY OBJDUMP ADDR2LINE
#                        BUILT_MODULE SOURCE_DIR BINARY_DIR
set -u
archive=$1 name=$2 work=$3 emulator=$4 library=$5 objdump=$6 addr2line=$7 built_module=$8
source_dir=$9
shift 9
binary_dir=$1
here=$(dirname "$0")
. "$here/../module/debug_link_check.sh"
. "$here/../module/reproducible_checks.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }

[ -f "$archive" ] || { echo "FAIL: no archive at $archive"; exit 1; }

# --- the list of members --------------------------------------------------------------------
expected="$name/INSTALL.txt
$name/KVSERIAL.alt
$name/KVSERIAL.alt.debug
$name/SHA256SUMS
$name/alerthost.exe
$name/alerthost.exe.debug"
members=$(unzip -Z1 "$archive")
if [ "$members" = "$expected" ]; then
  pass "the archive holds exactly: $(printf '%s ' $members)"
else
  fail "the archive's members are [$(printf '%s ' $members)], not [$(printf '%s ' $expected)]"
fi
if printf '%s\n' "$members" | grep -qi 'wkvipc32'; then
  fail "the archive holds a WKVIPC32.DLL, which would replace the installed one"
fi

rm -rf "$work"
mkdir -p "$work"
if ! unzip -q "$archive" -d "$work"; then
  echo "FAIL: the archive does not unpack"
  exit 1
fi
folder=$work/$name

# --- the sums -------------------------------------------------------------------------------
summed=$(awk '{ print $2 }' "$folder/SHA256SUMS" | sed 's/^\*//' | LC_ALL=C sort)
others=$(printf '%s\n' "$expected" | sed "s|^$name/||" | grep -vx SHA256SUMS | LC_ALL=C sort)
if [ "$summed" = "$others" ]; then
  pass "SHA256SUMS names every other member once"
else
  fail "SHA256SUMS names [$(printf '%s ' $summed)], not [$(printf '%s ' $others)]"
fi
if check=$(cd "$folder" && sha256sum --strict -c SHA256SUMS 2>&1); then
  pass "every sum in SHA256SUMS holds"
else
  fail "sums do not hold: $(printf '%s' "$check" | grep -v ': OK$' | tr '\n' ';')"
fi

# --- the files ------------------------------------------------------------------------------
if cmp -s "$built_module" "$folder/KVSERIAL.alt" &&
   cmp -s "$built_module.debug" "$folder/KVSERIAL.alt.debug"; then
  pass "KVSERIAL.alt and its debug file are the build's own"
else
  fail "KVSERIAL.alt or its debug file differs from the build's $built_module"
fi
check_no_debug_sections "$objdump" "$folder/alerthost.exe"
main=$("${objdump%objdump}nm" "$folder/alerthost.exe.debug" 2>/dev/null |
       awk '$3 == "_main" { print $1; exit }')
if [ -n "$main" ]; then
  check_debug_link "$objdump" "$addr2line" "$folder/alerthost.exe" 0x$main main main.cpp
else
  fail "alerthost.exe.debug has no symbol _main"
fi
check_no_pe_time_stamp "$objdump" "$folder/KVSERIAL.alt"
check_no_pe_time_stamp "$objdump" "$folder/alerthost.exe"
check_no_build_path "$folder/KVSERIAL.alt.debug" "$source_dir" "$binary_dir"
check_no_build_path "$folder/alerthost.exe.debug" "$source_dir" "$binary_dir"

# --- INSTALL.txt ----------------------------------------------------------------------------
install_text=$folder/INSTALL.txt
if [ "$(tr -cd '\n' <"$install_text" | wc -c)" -gt 0 ] &&
   [ "$(grep -c "$(printf '\r')\$" "$install_text")" = "$(tr -cd '\n' <"$install_text" | wc -c)" ]; then
  pass "INSTALL.txt has CRLF line ends"
else
  fail "INSTALL.txt has lines without CRLF"
fi
for command in "alerthost.exe --module KVSERIAL.alt describe" \
               "alerthost.exe forward --queue-services --connection NAME" \
               "sha256sum -c SHA256SUMS"; do
  if grep -qF -- "$command" "$install_text"; then
    pass "INSTALL.txt gives '$command'"
  else
    fail "INSTALL.txt does not give '$command'"
  fi
done
image_base=$("$objdump" -p "$folder/KVSERIAL.alt" | awk '/^ImageBase/ { print $2 }')
if [ -n "$image_base" ] && grep -q "ImageBase) is 0x$image_base\." "$install_text"; then
  pass "INSTALL.txt gives the module's ImageBase 0x$image_base"
else
  fail "INSTALL.txt does not give the module's ImageBase 0x$image_base"
fi

# --- INSTALL.txt against the programs ---------------------------------------------------------
# Its check steps as written, without the library and beside one without the stand-in's control
# exports (as the alert manager's own is), its lists for scripts, its crash recipe
# (install_text_check.py says what each check holds).
python3 "$here/install_text_check.py" "$folder" "$emulator" "$library" "$source_dir"
checked=$?
[ $checked -eq 0 ] || failures=$((failures + checked))

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed for $archive"
  exit 1
fi
echo "$archive holds what an operator installs and checks"
