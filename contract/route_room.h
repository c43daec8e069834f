// The room of the alert's route text. The host passes the route in a buffer of its own and
// guarantees RouteBufferSize bytes behind the pointer (the host contract, see the README); the
// module never reads or writes past them. Before an alert goes to the serial service the suffix
// "::serbase" is appended in place to a non-empty route, so the host sees where the alert went;
// a route that cannot take the suffix is forwarded unextended with DoNotForward, so it cannot
// loop, and so is a route that holds more than MaxRoutePairs colon pairs.
#ifndef KVSERIAL_CONTRACT_ROUTE_ROOM_H
#define KVSERIAL_CONTRACT_ROUTE_ROOM_H

#include <windows.h>

// Bytes of room in the host's route buffer, the terminating NUL included.
const DWORD RouteBufferSize = 256;
// An alert whose route holds more pairs than this gets DoNotForward.
const DWORD MaxRoutePairs = 12;
const char RouteSuffix[] = "::serbase";
const DWORD RouteSuffixSize = sizeof RouteSuffix;  // its 9 characters and the NUL

#endif  // KVSERIAL_CONTRACT_ROUTE_ROOM_H
