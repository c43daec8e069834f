// ForwardAlert (command 1): hands one alert to the serial connection service. `parameters`
// holds the action's parameter values in label order (entry 0: the connection name); `route` is
// the alert's route text in the host's buffer. Returns 1 when the alert got through, else 0.
#ifndef KVSERIAL_PLUGIN_FORWARD_ALERT_H
#define KVSERIAL_PLUGIN_FORWARD_ALERT_H

#include <windows.h>

#include "alert_record.h"

DWORD ForwardAlert(AlertRecord* alert, const char* const* parameters, char* route);

#endif  // KVSERIAL_PLUGIN_FORWARD_ALERT_H
