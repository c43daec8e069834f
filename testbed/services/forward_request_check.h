// CheckForwardRequest: the one place where "SerialBase" reads a forwarding request. It checks the
// command and each of the three items (service_requests.h) before anything is used, and only a
// request that holds in full yields an AlertDelivery, whose pointers stay inside the request's
// items.
#ifndef KVSERIAL_TESTBED_SERVICES_FORWARD_REQUEST_CHECK_H
#define KVSERIAL_TESTBED_SERVICES_FORWARD_REQUEST_CHECK_H

#include <windows.h>

#include <string>

#include "delivery_sink.h"
#include "svc_message.h"

namespace services {

// 0 and *delivery filled (valid while the request lives); otherwise the SerialBase reply code of
// the first defect found, in the order command, item count, item 0, item 1, item 2, and a note
// naming it. Whether the connection is known is not asked here.
DWORD CheckForwardRequest(const SvcMessage& request, AlertDelivery* delivery, std::string* note);

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_FORWARD_REQUEST_CHECK_H
