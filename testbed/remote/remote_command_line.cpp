/*
 * Turns the arguments of serialremote into a RemoteOptions. Each option is declared to CLI11 with
 * its help text, and most carry a check that validates the word and stores its value in the same
 * step. After the parse come the rules that involve more than one option: --version wins over a
 * missing DEVICE, and exactly one of DEVICE and --open-pty must be given. On a false return main
 * exits with *status before it opens any line.
 */
#include "remote_command_line.h"

#include <CLI/CLI.hpp>

#include "line_settings.h"
#include "number_word.h"

namespace {

using command_line::AddValue;

const char Description[] =
    "The remote end of a serial connection: opens DEVICE (/dev/ttyUSB0, COM3), sets\n"
    "the line, reads the framed alert records that the serial service sends, checks\n"
    "each one and prints every alert received: its route, length, flags and bytes.\n"
    "Records that fail their checks are reported as bad records, and bytes outside\n"
    "any record as noise.\n"
    "\n"
    "With --open-pty (POSIX only) it makes the line itself: a pseudo-terminal pair,\n"
    "whose slave device path it prints as the first line on standard output; a\n"
    "connection that names that device sends its alerts to serialremote.";

// The numbers repeat the Exit constants of the header (3 is ExitCountNotMet), so a change to one
// needs the other.
const char Footer[] =
    "Without --count or --time-limit it reads until the line fails or it is stopped.\n"
    "Ctrl-C ends it after the read in progress, with its summary; a second Ctrl-C\n"
    "ends it at once.\n"
    "\n"
    "Exit status: 0 after --count records, or at --time-limit when no --count was\n"
    "given; 1 when the device cannot be opened or set up or the line fails; 2 for a\n"
    "wrong command line; 3 when --time-limit passed before --count records came;\n"
    "130 when Ctrl-C (SIGINT) ended it.\n"
    "\n"
    "Example: serialremote --speed 19200 --parity even --count 1 /dev/ttyUSB0";

// A value check from one of the line-setting readers, which say what is wrong themselves.
template <typename Value>
command_line::ValueCheck Setting(bool (*read)(const std::string&, Value*, std::string*),
                                 Value* value) {
  // An empty string accepts the word; any other text is the complaint. The lambda keeps the bare
  // pointer, so the target must outlive the parse.
  return [read, value](const std::string& word) {
    std::string reason;
    return read(word, value, &reason) ? std::string() : reason;
  };
}

// Refuses 0 because RemoteOptions uses 0 for "no limit": --count 0 would otherwise read without
// end.
command_line::ValueCheck Positive(unsigned* value, const char* what) {
  return [value, what](const std::string& word) {
    if (command_line::ReadNumber(word, value) && *value > 0) return std::string();
    return std::string("needs ") + what + " above 0, not " + command_line::Quoted(word);
  };
}

}  // namespace

bool ParseRemoteCommandLine(int argc, char** argv, RemoteOptions* options, int* status) {
  CLI::App app(Description, "serialremote");
  command_line::SetUsage(app,
                         "Usage: serialremote [OPTIONS] DEVICE\n"
                         "       serialremote [OPTIONS] --open-pty\n"
                         "       serialremote --version\n"
                         "       serialremote --help");
  app.footer(Footer);
  // A reference into the caller's options, so a setting not given on the command line keeps its
  // LineSettings default.
  LineSettings& settings = options->settings;
  // The checks read the values into the options; the words themselves are not needed after.
  std::string speed, bits, parity, stop, flow, count, timeLimit;
  // Whether DEVICE is needed depends on --open-pty, so that is decided after the parse.
  AddValue(app, "DEVICE", &options->device, "", "the serial device to read");
  // The defaults named in these help texts are copies of the LineSettings initializers and must
  // change with them.
  AddValue(app, "--speed", &speed, "N", "bits per second, a standard rate (default 9600)",
           Setting(ReadSpeed, &settings.speed));
  AddValue(app, "--bits", &bits, "N", "data bits, 5 to 8 (default 8)",
           Setting(ReadDataBits, &settings.dataBits));
  AddValue(app, "--parity", &parity, "P", "none, even or odd (default none)",
           Setting(ReadParity, &settings.parity));
  AddValue(app, "--stop", &stop, "N", "stop bits, 1 or 2 (default 1)",
           Setting(ReadStopBits, &settings.stopBits));
  AddValue(app, "--flow", &flow, "F", "none, rtscts or xonxoff (default none)",
           Setting(ReadFlowControl, &settings.flow));
  AddValue(app, "--count", &count, "N", "stop after N records, good or bad",
           Positive(&options->count, "a number of records"));
  AddValue(app, "--time-limit", &timeLimit, "MS", "stop after MS milliseconds",
           Positive(&options->timeLimitMs, "milliseconds"));
  command_line::AddFlag(app, "--open-pty", &options->openPty,
                        "read a pseudo-terminal pair of its own, no DEVICE");
  bool version = false;
  command_line::AddFlag(app, "--version", &version, "shows the version of serialremote");
  if (!command_line::Parse(app, argc, argv, status)) return false;
  // Tested before the DEVICE rules, so that --version alone is not refused for lack of a device.
  if (version) {
    printf(
        "%s\n",
        command_line::VersionLine("serialremote", KV_PROGRAM_VERSION, KV_PROGRAM_COMMIT).c_str());
    *status = ExitSuccess;
    return false;
  }
  if (options->openPty && !options->device.empty()) {
    *status = command_line::ReportUsageError(app, "give a DEVICE or --open-pty, not both");
    return false;
  }
  // An empty device means none was given, so an argument of "" ends here too.
  if (!options->openPty && options->device.empty()) {
    *status = command_line::ReportUsageError(app, "no device given");
    return false;
  }
  return true;
}
