// The alert's route text, measured inside the room of the host's buffer (route_room.h): the
// module never reads past RouteBufferSize bytes, and appends RouteSuffix only where it fits.
#ifndef KVSERIAL_PLUGIN_ROUTE_TEXT_H
#define KVSERIAL_PLUGIN_ROUTE_TEXT_H

#include <windows.h>

#include "route_room.h"

struct RouteText {
  DWORD length;     // characters before the NUL, or RouteBufferSize - 1 when no NUL is in room
  bool terminated;  // a NUL lies within the room
  DWORD pairs;      // positions i in 1..length-1 where characters i-1 and i are both colons
};

RouteText MeasureRoute(const char* route);

// True when the suffix fits behind the text inside the room.
bool RouteTakesSuffix(const RouteText& text);

#endif  // KVSERIAL_PLUGIN_ROUTE_TEXT_H
