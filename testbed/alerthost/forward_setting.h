// The lines that alerthost forward shows before it forwards: the module, the alert, its
// connection and route, whose services will answer and how they behave (text output only).
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_SETTING_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_SETTING_H

#include <string>

#include "connection_table.h"
#include "forward_options.h"
#include "host_module.h"
#include "queue_control.h"

namespace alerthost {

// `known` is the connection SerialBase knows without a connections file; `connections` the
// file's table, or null.
void PrintSetting(const ForwardOptions& options, const HostModule& module, const std::string& known,
                  const ConnectionTable* connections, const QueueControl& queue, bool shortTimeOut);

// "  20000 ms": the longest one alert can hold the host's thread while the services do not
// answer, as the queue's time-outs for SvcMgr and SerialBase make it.
unsigned long LongestHoldMs(const QueueControl& queue);

// A text in double quotes, escaped and cut, as every line of forward shows one.
std::string Quoted(const std::string& text);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_SETTING_H
