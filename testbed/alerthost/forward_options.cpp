#include "forward_options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "route_text.h"

const char ForwardSynopsis[] =
    "[--connection NAME] [--connections FILE] [--route TEXT]\n"
    "          [--flags N]"
    " [--payload TEXT | --payload-file PATH] [--svcmgr-refuses]\n"
    "          [--serialbase-fails] [--no-reply] [--count N] [--quiet]";

const char* ForwardHelp() {
  static const std::string help =
      "Forwards an alert through the module (command 1) to the stand-in\n"
      "services SvcMgr and SerialBase, which run inside alerthost, and shows\n"
      "each block on the queue, SerialBase's delivery line, the result and\n"
      "what the alert's flags and route buffer hold afterwards.\n"
      "  --connection NAME   the action's parameter, a connection that\n"
      "                      SerialBase knows (default Pager1)\n"
      "  --connections FILE  a connections file (name, device, speed, bits,\n"
      "                      parity, stop, flow, write-ms on each line):\n"
      "                      SerialBase knows its connections and sends each\n"
      "                      alert down its connection's serial line as a\n"
      "                      framed record; without it, SerialBase knows the\n"
      "                      --connection name and prints the alert\n"
      "  --route TEXT        the alert's route, at most " +
      std::to_string(RouteBufferSize - 1) + " characters, in a\n" +
      "                      buffer of " + std::to_string(RouteBufferSize) +
      " bytes (default Node1)\n"
      "  --flags N           the alert's flags word, decimal or 0x hex; 4 is\n"
      "                      DoNotForward (default 0)\n"
      "  --payload TEXT      the bytes after the record's 24-byte head\n"
      "                      (default \"test alert\")\n"
      "  --payload-file PATH the same, read from a file\n"
      "  --svcmgr-refuses    SvcMgr refuses every request\n"
      "  --serialbase-fails  SerialBase answers every request with a failure\n"
      "  --no-reply          SerialBase never replies; GetGlobalTimeout then\n"
      "                      answers " +
      std::to_string(NoReplyTimeoutMs) + " ms and ticks come every " +
      std::to_string(NoReplyTickPeriodMs) +
      " ms, so\n"
      "                      the module's time-out shows within a second\n"
      "  --count N           forwards N alerts and prints their rate,\n"
      "                      without the trace\n"
      "  --quiet             no trace and no delivery lines";
  return help.c_str();
}

namespace {

bool ReadNumber(const std::string& text, unsigned long limit, unsigned long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long number = strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || number > limit) return false;
  *value = number;
  return true;
}

bool ReadFile(const std::string& path, std::string* bytes, std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open payload file '" + path + "'";
    return false;
  }
  std::string content;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 && content.size() <= MaxPayloadSize)
    content.append(buffer, got);
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    *error = "cannot read payload file '" + path + "'";
    return false;
  }
  *bytes = content;
  return true;
}

}  // namespace

bool ParseForwardOptions(const Arguments& arguments, ForwardOptions* options, std::string* error) {
  ForwardOptions read;
  bool payloadGiven = false;
  bool payloadFromFile = false;
  std::string payloadFile;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string word = arguments[i];
    std::string value;
    bool hasValue = false;
    const size_t equals = word.find('=');
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
      hasValue = true;
    }
    const bool takesValue = word == "--connection" || word == "--connections" ||
                            word == "--route" || word == "--flags" || word == "--payload" ||
                            word == "--payload-file" || word == "--count";
    if (takesValue && !hasValue) {
      if (i + 1 == arguments.size()) {
        *error = word + " needs a value";
        return false;
      }
      value = arguments[++i];
    } else if (!takesValue && hasValue) {
      *error = word + " takes no value";
      return false;
    }
    unsigned long number = 0;
    if (word == "--connection") {
      read.connection = value;
    } else if (word == "--connections") {
      if (value.empty()) {
        *error = "--connections needs a file";
        return false;
      }
      read.connectionsFile = value;
    } else if (word == "--route") {
      read.route = value;
    } else if (word == "--flags") {
      if (!ReadNumber(value, 0xFFFF, &number)) {
        *error = "--flags needs a number from 0 to 0xFFFF, not '" + value + "'";
        return false;
      }
      read.flags = static_cast<WORD>(number);
    } else if (word == "--payload" || word == "--payload-file") {
      if (payloadGiven) {
        *error = "give one payload: --payload or --payload-file, once";
        return false;
      }
      payloadGiven = true;
      if (word == "--payload") {
        read.payload = value;
      } else {
        payloadFromFile = true;
        payloadFile = value;
      }
    } else if (word == "--count") {
      if (!ReadNumber(value, MaxForwardCount, &number) || number == 0) {
        *error = "--count needs a number from 1 to " + std::to_string(MaxForwardCount) + ", not '" +
                 value + "'";
        return false;
      }
      read.count = static_cast<DWORD>(number);
    } else if (word == "--svcmgr-refuses") {
      read.svcMgrRefuses = true;
    } else if (word == "--serialbase-fails") {
      read.serialBaseFails = true;
    } else if (word == "--no-reply") {
      read.noReply = true;
    } else if (word == "--quiet") {
      read.quiet = true;
    } else {
      *error = "unknown forward option '" + arguments[i] + "'";
      return false;
    }
  }
  if (payloadFromFile && !ReadFile(payloadFile, &read.payload, error)) return false;
  if (read.payload.size() > MaxPayloadSize) {
    *error = "a payload of more than " + std::to_string(MaxPayloadSize) +
             " bytes makes the alert longer than its length word can count";
    return false;
  }
  if (read.route.size() >= RouteBufferSize) {
    *error = "a route of " + std::to_string(read.route.size()) +
             " characters does not fit the route buffer of " + std::to_string(RouteBufferSize) +
             " bytes";
    return false;
  }
  *options = read;
  return true;
}
