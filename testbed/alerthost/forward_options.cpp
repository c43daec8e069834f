/*
 * Declares the options of forward and turns them into a ForwardOptions in two stages. During
 * parsing the values land in given_, either directly or through a check that also stores the
 * number. Read then works on a copy: it refuses combinations that contradict each other, loads the
 * payload file, checks the sizes and hands the copy over only when all of that holds. The options
 * keep pointers into this object, so it must stay alive at the same address while the command line
 * is parsed.
 */
#include "forward_options.h"

#include <stdio.h>

#include "command_line_rules.h"
#include "escaped_text.h"
#include "number_word.h"
#include "outside_file.h"
#include "route_room.h"

const char ForwardDescription[] =
    "forwards an alert through the module (command 1)\n"
    "\n"
    "Calls AlertHandler0 with command 1 for one alert, as the host does, and\n"
    "shows each block on the queue, SerialBase's delivery line, the result and\n"
    "what the alert's flags and route buffer hold afterwards. The stand-in\n"
    "services SvcMgr and SerialBase run inside alerthost, unless\n"
    "--queue-services leaves the alert to the services on the IPC library's\n"
    "own queue.";

namespace {

using command_line::AddFlag;
using command_line::AddValue;
using command_line::Quoted;
using command_line::ReadNumber;

// The checks read the value into the options as well.
command_line::ValueCheck Flags(WORD* flags) {
  // The returned check holds the pointer, so the word it points to must outlive the parse. An
  // empty string means the value was accepted; other text is the error to show.
  return [flags](const std::string& text) {
    unsigned long number = 0;
    // The limit makes the cast below lossless: 0xFFFF fits a WORD, and 0x10000 is refused rather
    // than cut to 0.
    if (!ReadNumber(text, 0xFFFF, &number))
      return "needs a number from 0 to 0xFFFF, not " + Quoted(text);
    *flags = static_cast<WORD>(number);
    return std::string();
  };
}

command_line::ValueCheck Count(DWORD* count) {
  return [count](const std::string& text) {
    unsigned long number = 0;
    // Zero is refused because a count of 0 in the options means that --count was not given, which
    // makes the run forward a single alert and report it in detail.
    if (!ReadNumber(text, MaxForwardCount, &number) || number == 0)
      return "needs a number from 1 to " + std::to_string(MaxForwardCount) + ", not " +
             Quoted(text);
    *count = static_cast<DWORD>(number);
    return std::string();
  };
}

command_line::ValueCheck Threads(DWORD* threads) {
  return [threads](const std::string& text) {
    unsigned long number = 0;
    // Zero is kept for "no --threads", which Read relies on when it asks whether --count is
    // needed.
    if (!ReadNumber(text, MaxHostThreads, &number) || number == 0)
      return "needs a number from 1 to " + std::to_string(MaxHostThreads) + ", not " + Quoted(text);
    *threads = static_cast<DWORD>(number);
    return std::string();
  };
}

bool ReadFile(const std::string& path, std::string* bytes, std::string* error) {
  std::string reason;
  // The size limit goes along with the read, so a file that is too long fails here with its path
  // in the message.
  if (ReadRegularFile(path, MaxPayloadSize, bytes, &reason)) return true;
  *error = "payload file " + QuotedPath(path) + ": " + reason;
  return false;
}

}  // namespace

ForwardCommandLine::ForwardCommandLine(CLI::App& forward) {
  ForwardOptions& o = given_;
  AddValue(forward, "--connection", &o.connection, "NAME",
           "the action's parameter, a connection that\n"
           "SerialBase knows (default Pager1)");
  AddValue(forward, "--connections", &o.connectionsFile, "FILE",
           "a connections file (name, device, speed, bits,\n"
           "parity, stop, flow, write-ms on each line):\n"
           "SerialBase knows its connections and sends each\n"
           "alert down its connection's serial line as a\n"
           "framed record; without it, SerialBase knows the\n"
           "--connection name and prints the alert");
  // An empty route and an empty payload are alerts of their own: kept, not refused.
  command_line::AddValueMayBeEmpty(
      forward, "--route", &o.route, "TEXT",
      "the alert's route, at most " + std::to_string(RouteBufferSize - 1) +
          " characters, in a\nbuffer of " + std::to_string(RouteBufferSize) +
          " bytes; may be empty (default Node1)");
  // No target is passed, since the text has to become a number first: the Flags check stores it.
  // --count and --threads work the same way.
  AddValue(forward, "--flags", nullptr, "N",
           "the alert's flags word, decimal or 0x hex; 4 is\n"
           "DoNotForward (default 0)",
           Flags(&o.flags));
  // The option itself is kept because the payload text cannot show whether --payload was given: it
  // has a default, and an empty text is a valid choice.
  payload_ = command_line::AddValueMayBeEmpty(forward, "--payload", &o.payload, "TEXT",
                                              "the bytes after the record's 24-byte head;\n"
                                              "may be empty (default \"test alert\")");
  AddValue(forward, "--payload-file", &payloadFile_, "PATH", "the same, read from a file");
  AddFlag(forward, "--queue-services", &o.queueServices,
          "starts no stand-in services: the alert goes to\n"
          "the SvcMgr and SerialBase on the IPC library's\n"
          "own queue, as beside a real alert manager (the\n"
          "default beside any library but the stand-in)");
  AddFlag(forward, "--stand-in-services", &o.standInServices,
          "alerthost's own stand-in SvcMgr and SerialBase\n"
          "answer (the default beside the stand-in library);\n"
          "never while the queue has a node of either name");
  AddFlag(forward, "--svcmgr-refuses", &o.svcMgrRefuses, "SvcMgr refuses every request");
  AddFlag(forward, "--serialbase-fails", &o.serialBaseFails,
          "SerialBase answers every request with a failure");
  AddFlag(forward, "--no-reply", &o.noReply,
          "SerialBase never replies; GetGlobalTimeout then\n"
          "answers " +
              std::to_string(NoReplyTimeoutMs) + " ms and ticks come every " +
              std::to_string(NoReplyTickPeriodMs) +
              " ms, so\n"
              "the module's time-out shows within a second");
  AddValue(forward, "--count", nullptr, "N",
           "forwards N alerts and prints their rate and how\n"
           "long AlertHandler0 held the thread, without the\n"
           "trace",
           Count(&o.count));
  AddValue(forward, "--threads", nullptr, "N",
           "with --count M: M alerts on each of N host\n"
           "threads, started together; per thread and in all,\n"
           "how many were forwarded and how long\n"
           "AlertHandler0 held the thread",
           Threads(&o.threads));
  AddFlag(forward, "--nested", &o.nested,
          "a window message of the host thread, posted\n"
          "before each alert, forwards one more when the\n"
          "module's wait dispatches it");
  AddFlag(forward, "--quiet", &o.quiet, "no trace, no delivery lines, no progress line");
  AddFormatOption(forward, &o.format);
}

bool ForwardCommandLine::Read(ForwardOptions* options, std::string* error) const {
  // Working on a copy leaves both given_ and the caller's options as they were when a check below
  // fails.
  ForwardOptions read = given_;
  // Asks whether --payload appeared, not whether it has text, so an empty --payload beside
  // --payload-file is refused too.
  if (payload_->count() != 0 && !payloadFile_.empty()) {
    *error = "give one payload: --payload or --payload-file";
    return false;
  }
  if (read.queueServices && read.standInServices) {
    *error = "give one choice of services: --queue-services or --stand-in-services";
    return false;
  }
  // --count is the number of alerts for each thread: --threads 4 --count 100 asks for 400 in all,
  // and --threads alone would leave that number open.
  if (read.threads != 0 && read.count == 0) {
    *error = "--threads needs --count: how many alerts each thread forwards";
    return false;
  }
  if (read.queueServices) {
    // The option's own name comes back and goes into the message, so --queue-services with
    // --no-reply is told that --no-reply has nothing to steer.
    const char* steering = read.StandInSteering();
    if (steering != nullptr) {
      *error = std::string("--queue-services starts no stand-in services, so ") + steering +
               " has nothing to steer";
      return false;
    }
  }
  // Done after the checks on combinations, so a contradictory command line is refused without
  // opening the file. The bytes take the place of the default payload.
  if (!payloadFile_.empty() && !ReadFile(payloadFile_, &read.payload, error)) return false;
  // Needed for text given with --payload, which has met no limit so far. A payload of exactly
  // MaxPayloadSize bytes passes.
  if (read.payload.size() > MaxPayloadSize) {
    *error = "a payload of more than " + std::to_string(MaxPayloadSize) +
             " bytes makes the alert longer than its length word can count";
    return false;
  }
  // Equal is already too long, because the closing NUL takes one byte of the buffer: the longest
  // route has RouteBufferSize - 1 characters.
  if (read.route.size() >= RouteBufferSize) {
    *error = "a route of " + std::to_string(read.route.size()) +
             " characters does not fit the route buffer of " + std::to_string(RouteBufferSize) +
             " bytes";
    return false;
  }
  *options = read;
  return true;
}

const char* ForwardOptions::StandInSteering() const {
  return svcMgrRefuses              ? "--svcmgr-refuses"
         : serialBaseFails          ? "--serialbase-fails"
         : noReply                  ? "--no-reply"
         : !connectionsFile.empty() ? "--connections"
                                    : nullptr;
}
