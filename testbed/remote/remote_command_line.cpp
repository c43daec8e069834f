#include "remote_command_line.h"

namespace {

// Reads the value of one option; false with options->error set when it is wrong.
bool ReadOption(const std::string& option, const std::string& value, RemoteOptions* options) {
  std::string reason;
  LineSettings& settings = options->settings;
  bool good = true;
  if (option == "--speed") {
    good = ReadSpeed(value, &settings.speed, &reason);
  } else if (option == "--bits") {
    good = ReadDataBits(value, &settings.dataBits, &reason);
  } else if (option == "--parity") {
    good = ReadParity(value, &settings.parity, &reason);
  } else if (option == "--stop") {
    good = ReadStopBits(value, &settings.stopBits, &reason);
  } else if (option == "--flow") {
    good = ReadFlowControl(value, &settings.flow, &reason);
  } else if (option == "--count") {
    good = ReadDecimal(value, &options->count) && options->count > 0;
    reason = "--count needs a number of records above 0, not '" + value + "'";
  } else if (option == "--time-limit") {
    good = ReadDecimal(value, &options->timeLimitMs) && options->timeLimitMs > 0;
    reason = "--time-limit needs milliseconds above 0, not '" + value + "'";
  } else {
    good = false;
    reason = "unknown option '" + option + "'";
  }
  if (!good) options->error = reason;
  return good;
}

bool TakesValue(const std::string& option) {
  static const char* const options[] = {"--speed", "--bits",  "--parity",    "--stop",
                                        "--flow",  "--count", "--time-limit"};
  for (const char* known : options) {
    if (option == known) return true;
  }
  return false;
}

}  // namespace

RemoteOptions ParseRemoteCommandLine(int argc, char** argv) {
  RemoteOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
      continue;
    }
    if (word == "--open-pty") {
      options.openPty = true;
      continue;
    }
    if (word.size() > 1 && word[0] == '-') {
      std::string value;
      const size_t equals = word.find('=');
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
        word.resize(equals);
      } else if (TakesValue(word)) {
        if (i + 1 == argc) {
          options.error = word + " needs a value";
          return options;
        }
        value = argv[++i];
      }
      if (!ReadOption(word, value, &options)) return options;
      continue;
    }
    if (!options.device.empty()) {
      options.error = "more than one device given ('" + options.device + "', '" + word + "')";
      return options;
    }
    options.device = word;
  }
  if (options.openPty && !options.device.empty()) {
    options.error = "give a DEVICE or --open-pty, not both";
  } else if (!options.help && !options.openPty && options.device.empty()) {
    options.error = "no device given";
  }
  return options;
}

void PrintRemoteUsage(FILE* stream) {
  fprintf(stream,
          "Usage: serialremote [OPTIONS] DEVICE\n"
          "       serialremote [OPTIONS] --open-pty\n"
          "       serialremote --help\n"
          "\n"
          "The remote end of a serial connection: opens DEVICE (/dev/ttyUSB0, COM3), sets\n"
          "the line, reads the framed alert records that the serial service sends, checks\n"
          "each one and prints every alert received: its route, length, flags and bytes.\n"
          "Records that fail their checks are reported as bad records, and bytes outside\n"
          "any record as noise.\n"
          "\n"
          "With --open-pty (POSIX only) it makes the line itself: a pseudo-terminal pair,\n"
          "whose slave device path it prints as the first line on standard output; a\n"
          "connection that names that device sends its alerts to serialremote.\n"
          "\n"
          "Options:\n"
          "  --speed N         bits per second, a standard rate (default 9600)\n"
          "  --bits N          data bits, 5 to 8 (default 8)\n"
          "  --parity P        none, even or odd (default none)\n"
          "  --stop N          stop bits, 1 or 2 (default 1)\n"
          "  --flow F          none, rtscts or xonxoff (default none)\n"
          "  --count N         stop after N records, good or bad\n"
          "  --time-limit MS   stop after MS milliseconds\n"
          "  --open-pty        read a pseudo-terminal pair of its own, no DEVICE\n"
          "  --help            show this text\n"
          "\n"
          "Without --count or --time-limit it reads until the line fails or it is stopped.\n"
          "\n"
          "Exit status: 0 after --count records, or at --time-limit when no --count was\n"
          "given; 1 when the device cannot be opened or set up or the line fails; 2 for a\n"
          "wrong command line; 3 when --time-limit passed before --count records came.\n"
          "\n"
          "Example: serialremote --speed 19200 --parity even --count 1 /dev/ttyUSB0\n");
}
