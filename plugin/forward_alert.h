// ForwardAlert (command 1): hands one alert to the serial connection service. `parameters`
// holds the action's parameter values in label order (entry 0: the connection name); `route` is
// the alert's route text in the host's buffer (see route_text.h for its room). Returns 1 when
// the alert got through or there was nothing to forward (DoNotForward already set, or no
// connection name), 0 when the parameters are missing or either exchange failed.
//
// It sends through the process's node "PagerAction" (registered by the first of the forwardings
// that run at once, deleted by the last; shared_node.h), asks "SvcMgr" (command 257, item
// "SerialBase") whether the serial service is there and, on reply code 0, sends "SerialBase"
// command 211 with the ConnectionRecord, the alert (`length` bytes) and the route extended by
// "::serbase" (service_requests.h). An alert whose route holds more than 12 colon pairs gets
// DoNotForward first and still goes. A wait that a quit message ends counts as a failed exchange.
#ifndef KVSERIAL_PLUGIN_FORWARD_ALERT_H
#define KVSERIAL_PLUGIN_FORWARD_ALERT_H

#include <windows.h>

#include "alert_record.h"

DWORD ForwardAlert(AlertRecord* alert, const char* const* parameters, char* route);

#endif  // KVSERIAL_PLUGIN_FORWARD_ALERT_H
