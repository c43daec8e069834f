// The requests that the stand-in services answer, as the services read them. These are the
// services' own declarations of the wire format: they do not borrow the module's, so a module that
// got a record wrong is refused here rather than agreed with.
//
//   "SvcMgr", command 257: one item, the name of a node, NUL-terminated inside the item. Reply
//   code 0 when that node is registered on the queue.
//
//   "SerialBase", command 211: three items, an alert to forward over a serial connection:
//     0  the connection record, 110 bytes: u16 lead word 128, then a 40-byte name field holding
//        the connection name and at least one NUL, then 68 bytes the service does not read;
//     1  the alert record, at least 24 bytes, whose u16 length word (offset 0) equals the item's
//        size; u16 flags at offset 22;
//     2  the route text with its NUL as the item's last byte and no NUL before it, or an empty
//        item for an alert without a route.
//   Reply code 0 once the alert has been handed to the connection's delivery.
//
// Words are little-endian. A refusal is answered with a non-zero code (svc_mgr_node.h,
// serial_base_node.h) and one reply item: a short NUL-terminated note saying why.
#ifndef KVSERIAL_TESTBED_SERVICES_SERVICE_REQUESTS_H
#define KVSERIAL_TESTBED_SERVICES_SERVICE_REQUESTS_H

#include <windows.h>

namespace services {

const char SvcMgrName[] = "SvcMgr";
const char SerialBaseName[] = "SerialBase";

const DWORD NodeQueryCommand = 257;
const DWORD ForwardAlertCommand = 211;
const DWORD ForwardAlertItems = 3;

const DWORD ConnectionRecordSize = 110;
const DWORD ConnectionLeadWordValue = 128;
const DWORD ConnectionNameOffset = 2;
const DWORD ConnectionNameRoom = 40;  // at most 39 characters and a NUL
const DWORD MaxConnectionName = ConnectionNameRoom - 1;

const DWORD AlertMinimumSize = 24;
const DWORD AlertLengthOffset = 0;
const DWORD AlertFlagsOffset = 22;

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_SERVICE_REQUESTS_H
