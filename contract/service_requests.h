// The names and requests on the queue between the module and the services it asks: the nodes'
// names and the requests' command codes and items. A peer finds the other by these names and
// reads these items by position.
//
//   "SvcMgr", command 257 (NodeQueryCommand): one item, the name of a node, NUL-terminated
//   inside the item. Reply code 0 when that node is registered on the queue. The module asks it
//   for "SerialBase" before it forwards.
//
//   "SerialBase", command 211 (ForwardAlertCommand): ForwardAlertItems items, an alert to forward
//   over a serial connection:
//     ConnectionRecordItem  the connection record, ConnectionRecordSize bytes
//                           (connection_record.h);
//     AlertRecordItem       the alert record, at least AlertMinimumSize bytes, whose length
//                           word equals the item's size (alert_record.h);
//     RouteTextItem         the route text with its NUL as the item's last byte and no NUL
//                           before it, or an empty item for an alert without a route
//                           (route_room.h).
//   Reply code 0 once the alert has been handed to the connection's delivery.
//
// The module's node is "PagerAction"; it sends both requests. Words are little-endian.
#ifndef KVSERIAL_CONTRACT_SERVICE_REQUESTS_H
#define KVSERIAL_CONTRACT_SERVICE_REQUESTS_H

#include <windows.h>

#include "alert_record.h"
#include "connection_record.h"
#include "route_room.h"

const char PagerActionName[] = "PagerAction";
const char SvcMgrName[] = "SvcMgr";
const char SerialBaseName[] = "SerialBase";

const DWORD NodeQueryCommand = 257;
const DWORD ForwardAlertCommand = 211;
// The time-out in milliseconds that the module gives each of the two exchanges; a global
// time-out that the queue holds for the service's name takes its place.
const DWORD ForwardingTimeout = 10000;

enum ForwardAlertItem : DWORD {
  ConnectionRecordItem = 0,
  AlertRecordItem = 1,
  RouteTextItem = 2,
};
const DWORD ForwardAlertItems = 3;

// The reply code of an exchange that succeeded; any other code is a refusal or a failure.
const DWORD ReplySucceeded = 0;

#endif  // KVSERIAL_CONTRACT_SERVICE_REQUESTS_H
