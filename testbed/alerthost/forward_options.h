// The arguments of alerthost forward: what to forward and how the stand-in services behave.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H

#include <windows.h>

#include <string>

#include "subcommand.h"

// The longest payload that still leaves the alert's 16-bit length word able to count it.
const size_t MaxPayloadSize = 65535 - 24;
const DWORD MaxForwardCount = 1000000;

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
  bool svcMgrRefuses = false;
  bool serialBaseFails = false;
  bool noReply = false;
  DWORD count = 0;  // 0: one alert with the trace; N: N alerts and their rate, no trace
  bool quiet = false;
};

// Reads the arguments; false, with a message in *error, for a wrong command line or a payload
// file that cannot be read.
bool ParseForwardOptions(const Arguments& arguments, ForwardOptions* options, std::string* error);

// The synopsis and help of the subcommand.
extern const char ForwardSynopsis[];
const char* ForwardHelp();

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_OPTIONS_H
