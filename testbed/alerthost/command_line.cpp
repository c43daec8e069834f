#include "command_line.h"

#include "default_module_path.h"
#include "subcommand.h"

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  int i = 1;
  for (; i < argc && line.command.empty(); ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      line.help = true;
    } else if (word == "--module") {
      if (i + 1 == argc) {
        line.error = "--module needs a path";
        return line;
      }
      line.modulePath = argv[++i];
    } else if (word.compare(0, 9, "--module=") == 0) {
      line.modulePath = word.substr(9);
    } else if (word.size() > 1 && word[0] == '-') {
      line.error = "unknown option '" + word + "'";
      return line;
    } else {
      line.command = word;
    }
  }
  for (; i < argc; ++i) line.arguments.push_back(argv[i]);
  return line;
}

void PrintUsage(FILE* stream) {
  fprintf(stream,
          "Usage: alerthost [--module PATH] COMMAND [ARGUMENTS]\n"
          "       alerthost --help\n"
          "\n"
          "Loads an alert-action module the way an alert manager does (LoadLibraryA,\n"
          "then GetProcAddress \"AlertHandler0\") and calls it.\n"
          "\n"
          "Commands:\n");
  for (const Subcommand& subcommand : Subcommands()) {
    fprintf(stream, "  %s%s%s\n", subcommand.name, *subcommand.synopsis ? " " : "",
            subcommand.synopsis);
    std::string help = subcommand.help;
    for (size_t start = 0; start < help.size();) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      fprintf(stream, "      %s\n", help.substr(start, end - start).c_str());
      start = end + 1;
    }
  }
  fprintf(stream,
          "\n"
          "Options:\n"
          "  --module PATH  the module to load; default: %s in the folder of alerthost\n"
          "  --help         show this text\n"
          "\n"
          "Exit status: 0 on success; 1 when the module cannot be loaded, exports no\n"
          "AlertHandler0 or answers a command with failure; 2 for a wrong command line.\n"
          "\n"
          "Examples: alerthost describe\n"
          "          alerthost --module ./KVSERIAL.alt describe\n"
          "          alerthost forward --connection Pager1 --route Node1\n"
          "          alerthost forward --no-reply\n"
          "          alerthost forward --count 1000\n",
          DefaultModuleName);
}
