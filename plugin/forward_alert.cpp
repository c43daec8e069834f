#include "forward_alert.h"

#include <string.h>

#include <new>

#include "action_records.h"
#include "make_connection_record.h"
#include "route_text.h"
#include "service_requests.h"
#include "shared_node.h"
#include "svc_message.h"
#include "svc_node.h"

namespace {

// The process's one "PagerAction" node, registered while any forwarding runs: alerts that come
// at once, from several host threads or nested in a window message during another's wait, send
// side by side through it, so the module never holds two registrations of the name (what a
// library does with a second one is its own). Made at load by a static initialiser, with its
// lock: nothing here needs a guarded function-local static.
SharedNode PagerActionNode(PagerActionName, DispatchMode);

// One exchange of the forwarding. It succeeds only when it completed with reply code 0; a wait
// that ended early (a quit message for the host's loop) counts as failed, and its request is taken
// off the node so that nothing completes into the message once it is reused or destroyed.
bool Exchange(SvcNode& node, SvcMessage& message) {
  if (!node.SendRequest(&message)) {
    node.WithdrawRequest(&message);
    return false;
  }
  return message.ReplyCode() == ReplySucceeded;
}

// The third item: the route extended in the host's buffer, or as it came (cut to the room) when it
// cannot take the suffix.
void AddRouteItem(SvcMessage& message, char* route, const RouteText& text) {
  if (text.length == 0) {
    message.AddRequestItem(route, 0);
    return;
  }
  if (RouteTakesSuffix(text)) {
    memcpy(route + text.length, RouteSuffix, RouteSuffixSize);
    message.AddRequestItem(route, text.length + RouteSuffixSize);
    return;
  }
  char copy[RouteBufferSize];
  memcpy(copy, route, text.length);
  copy[text.length] = '\0';
  message.AddRequestItem(copy, text.length + 1);
}

int RunExchanges(SvcNode& node, SvcMessage& message, AlertRecord& alert,
                 const ConnectionRecord& record, char* route, const RouteText& text) {
  message.SetDestination(SvcMgrName);
  message.AddRequestItem(SerialBaseName, sizeof SerialBaseName);
  message.SetTimeout(ForwardingTimeout);
  if (!Exchange(node, message)) return 0;

  message.ResetRequest();
  message.ResetReply();
  message.SetCommand(ForwardAlertCommand);
  message.SetTimeout(ForwardingTimeout);
  message.SetDestination(SerialBaseName);
  message.AddRequestItem(&record, sizeof record);
  // A route that cannot take the suffix could let the alert come round again: it goes on with
  // DoNotForward, set before the alert is copied so that the copy carries it too.
  if (text.length != 0 && !RouteTakesSuffix(text)) alert.flags |= DoNotForward;
  message.AddRequestItem(&alert, alert.length);
  AddRouteItem(message, route, text);
  return Exchange(node, message) ? 1 : 0;
}

}  // namespace

DWORD ForwardAlert(AlertRecord* alert, const char* const* parameters, char* route) {
  if (parameters == nullptr || parameters[ConnectionNameParameter] == nullptr) return 0;
  if (alert->flags & DoNotForward) return 1;
  const RouteText text = MeasureRoute(route);
  if (text.pairs > MaxRoutePairs) alert->flags |= DoNotForward;
  const ConnectionRecord record = MakeConnectionRecord(parameters[ConnectionNameParameter]);
  if (record.connectionName[0] == '\0') return 1;

  SvcMessage message(NodeQueryCommand);
  // Left before the message goes: every exchange of this call has completed or been withdrawn,
  // and the last forwarding deletes (unregisters) the node.
  const SharedNodeUse use(PagerActionNode);
  if (use.Node() == nullptr) return 0;
  return RunExchanges(*use.Node(), message, *alert, record, route, text);
}
