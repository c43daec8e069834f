#include "forward_setting.h"

#include <stdio.h>

#include "connection_record.h"
#include "escaped_text.h"
#include "local_services.h"
#include "route_room.h"
#include "service_requests.h"

namespace alerthost {

namespace {

const size_t PayloadShownInSetting = 64;

// A payload may be long (read from a file): its start, and how much more there is.
std::string QuotedStart(const std::string& text, size_t shown) {
  if (text.size() <= shown) return Quoted(text);
  return Quoted(text.substr(0, shown)) + " (+" + std::to_string(text.size() - shown) + " bytes)";
}

// The one connection that SerialBase knows without a connections file.
void PrintKnownConnection(const ForwardOptions& options, const std::string& known) {
  printf("connection:  %s", Quoted(options.connection).c_str());
  if (known.empty()) {
    printf(" (SerialBase knows no connection)\n");
  } else if (known != options.connection) {
    printf(" (SerialBase knows its first %u characters, as a record carries them)\n",
           static_cast<unsigned>(known.size()));
  } else {
    printf(" (known to alerthost's stand-in SerialBase)\n");
  }
}

// The connection as the connections file names it, or that it names none of that name.
void PrintConnectionInFile(const ForwardOptions& options, const ConnectionTable& connections,
                           const std::string& sent) {
  printf("connection:  %s", Quoted(options.connection).c_str());
  const Connection* connection = connections.Find(sent);
  if (connection == nullptr) {
    printf(" (not in %s)\n", QuotedPath(options.connectionsFile).c_str());
    return;
  }
  printf(" (line %u of %s: %s, %s)\n", connection->line,
         QuotedPath(options.connectionsFile).c_str(), QuotedPath(connection->device).c_str(),
         DescribeLineSettings(connection->settings).c_str());
}

void PrintServices(const ForwardOptions& options, const ConnectionTable* connections) {
  if (options.queueServices) {
    printf("services:    the queue's own %s and %s (alerthost starts none)\n", SvcMgrName,
           SerialBaseName);
  } else if (connections != nullptr) {
    printf(
        "services:    alerthost's own stand-in %s and %s, on the serial lines of the\n"
        "             connections file (not the installation's services)\n",
        SvcMgrName, SerialBaseName);
  } else {
    printf(
        "services:    alerthost's own stand-in %s and %s: nothing is written to a serial\n"
        "             line (--queue-services forwards to the installation's services)\n",
        SvcMgrName, SerialBaseName);
  }
}

}  // namespace

std::string Quoted(const std::string& text) { return DoubleQuotedText(text, LongestTextShown); }

unsigned long LongestHoldMs(const QueueControl& queue) {
  return static_cast<unsigned long>(queue.TimeoutFor(SvcMgrName, ForwardingTimeout)) +
         static_cast<unsigned long>(queue.TimeoutFor(SerialBaseName, ForwardingTimeout));
}

void PrintSetting(const ForwardOptions& options, const HostModule& module, const std::string& known,
                  const ConnectionTable* connections, const QueueControl& queue,
                  bool shortTimeOut) {
  printf("module:      %s\n", QuotedPath(module.loadedPath()).c_str());
  printf("alert:       %u bytes, flags 0x%04x, payload %s\n",
         static_cast<unsigned>(sizeof(AlertRecord) + options.payload.size()),
         static_cast<unsigned>(options.flags),
         QuotedStart(options.payload, PayloadShownInSetting).c_str());
  if (options.queueServices) {
    printf("connection:  %s (whether it is known is up to the queue's SerialBase)\n",
           Quoted(options.connection).c_str());
  } else if (connections != nullptr) {
    PrintConnectionInFile(options, *connections, known);
  } else {
    PrintKnownConnection(options, known);
  }
  printf("route:       %s (buffer of %u bytes)\n", Quoted(options.route).c_str(),
         static_cast<unsigned>(RouteBufferSize));
  PrintServices(options, connections);
  if (options.threads != 0)
    printf("threads:     %lu host threads, started together, each forwarding %lu alerts\n",
           static_cast<unsigned long>(options.threads), static_cast<unsigned long>(options.count));
  if (options.nested)
    printf(
        "nested:      a window message of the host thread, posted before each alert,\n"
        "             forwards one more when the module's wait dispatches it\n");
  if (!queue.HasTrace())
    printf("queue:       no queue trace available (the IPC library exports no %s)\n",
           QueueControl::TraceExportName);
  if (options.queueServices)
    printf(
        "waiting:     up to %lu ms for SvcMgr's answer, then up to %lu ms for SerialBase's\n"
        "             (the queue's time-outs; a service that is down holds each alert that long)\n",
        static_cast<unsigned long>(queue.TimeoutFor(SvcMgrName, ForwardingTimeout)),
        static_cast<unsigned long>(queue.TimeoutFor(SerialBaseName, ForwardingTimeout)));
  if (options.svcMgrRefuses) printf("SvcMgr:      refuses every request\n");
  if (options.noReply && shortTimeOut) {
    printf(
        "SerialBase:  leaves every request without a reply (time-out %u ms, ticks every %u ms)\n",
        static_cast<unsigned>(NoReplyTimeoutMs), static_cast<unsigned>(NoReplyTickPeriodMs));
  } else if (options.noReply) {
    printf("SerialBase:  leaves every request without a reply (the module's own time-out)\n");
  } else if (options.serialBaseFails) {
    printf("SerialBase:  fails every request with 0x%08lx (%s)\n",
           static_cast<unsigned long>(services::SerialOutOfService),
           services::SerialBaseReplyName(services::SerialOutOfService));
  }
}

}  // namespace alerthost
