// The command line of alerthost forward: what to forward, and where to (the stand-in services
// inside alerthost and how they behave, or the services on the IPC library's own queue).
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H

#include <CLI/CLI.hpp>
#include <windows.h>

#include <string>

#include "alert_record.h"
#include "subcommand.h"

// The longest payload that still leaves the alert's 16-bit length word able to count it.
const size_t MaxPayloadSize = 65535 - sizeof(AlertRecord);
const DWORD MaxForwardCount = 1000000;
const DWORD MaxHostThreads = 64;

// With --no-reply the module's wait ends by its time-out. The stand-in queue then answers
// GetGlobalTimeout with a short time-out and ticks often, so that it shows within a second
// instead of after the module's own 10000 ms.
const DWORD NoReplyTimeoutMs = 300;
const DWORD NoReplyTickPeriodMs = 25;

struct ForwardOptions {
  std::string connection = "Pager1";
  std::string connectionsFile;  // with one, SerialBase delivers on the serial lines it names
  std::string route = "Node1";
  WORD flags = 0;
  std::string payload = "test alert";
  // The alert goes to the SvcMgr and SerialBase that the IPC library's queue offers; alerthost
  // starts no stand-in services, and the options that steer them do not apply.
  bool queueServices = false;
  // alerthost's own stand-ins answer. Without either choice, an option that steers the
  // stand-ins chooses them; otherwise the library does: the stand-ins beside the stand-in
  // library, the queue's own services beside any other.
  bool standInServices = false;
  bool svcMgrRefuses = false;
  bool serialBaseFails = false;
  bool noReply = false;
  DWORD count = 0;    // 0: one alert with the trace; N: N alerts, their rate and latency, no trace
  DWORD threads = 0;  // 0: the host's one thread; N: `count` alerts on each of N threads at once
  // During each wait of the module a window message of the host thread forwards one more alert.
  bool nested = false;
  bool quiet = false;  // no trace, no delivery lines, no progress line

  // Whether an option that only the stand-in services take was given.
  const char* StandInSteering() const;
  // Json: one JSON object on stdout, and neither the trace nor delivery lines.
  OutputFormat format = OutputFormat::Text;
};

// Forward's options on its level of the command line. The parse fills them in; Read checks what
// goes together and reads the payload file.
class ForwardCommandLine {
 public:
  explicit ForwardCommandLine(CLI::App& forward);
  ForwardCommandLine(const ForwardCommandLine&) = delete;
  ForwardCommandLine& operator=(const ForwardCommandLine&) = delete;

  // After the parse: the options, or false with a message in *error for options that do not go
  // together, a payload file that cannot be read, or a payload or route too long for the host's
  // records.
  bool Read(ForwardOptions* options, std::string* error) const;

 private:
  ForwardOptions given_;
  std::string payloadFile_;
  CLI::Option* payload_ = nullptr;
};

// The text of forward's help: the first line is its summary in alerthost --help.
extern const char ForwardDescription[];

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H
