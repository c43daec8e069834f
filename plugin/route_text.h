// The alert's route text, in a buffer of the host's. The host guarantees RouteBufferSize bytes
// of room behind the route pointer (the host contract, see the README); the module never reads or
// writes past them. Before an alert goes to the serial service the suffix "::serbase" is appended
// in place to a non-empty route, so the host sees where the alert went; a route that cannot take
// the suffix is forwarded unextended, and the alert then carries DoNotForward so it cannot loop.
#ifndef KVSERIAL_PLUGIN_ROUTE_TEXT_H
#define KVSERIAL_PLUGIN_ROUTE_TEXT_H

#include <windows.h>

// Bytes of room in the host's route buffer, the terminating NUL included.
const DWORD RouteBufferSize = 256;
// An alert whose route holds more pairs than this gets DoNotForward.
const DWORD MaxRoutePairs = 12;
const char RouteSuffix[] = "::serbase";
const DWORD RouteSuffixSize = sizeof RouteSuffix;  // its 9 characters and the NUL

struct RouteText {
  DWORD length;     // characters before the NUL, or RouteBufferSize - 1 when no NUL is in room
  bool terminated;  // a NUL lies within the room
  DWORD pairs;      // positions i in 1..length-1 where characters i-1 and i are both colons
};

RouteText MeasureRoute(const char* route);

// True when the suffix fits behind the text inside the room.
bool RouteTakesSuffix(const RouteText& text);

#endif  // KVSERIAL_PLUGIN_ROUTE_TEXT_H
