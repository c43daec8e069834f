#include "route_text.h"

RouteText MeasureRoute(const char* route) {
  // Reads up to the NUL and never past the room, so a short buffer is never overread either.
  RouteText text = {0, false, 0};
  while (text.length < RouteBufferSize && route[text.length] != '\0') ++text.length;
  text.terminated = text.length < RouteBufferSize;
  if (!text.terminated) text.length = RouteBufferSize - 1;
  for (DWORD i = 1; i < text.length; ++i)
    if (route[i - 1] == ':' && route[i] == ':') ++text.pairs;
  return text;
}

bool RouteTakesSuffix(const RouteText& text) {
  return text.terminated && text.length + RouteSuffixSize <= RouteBufferSize;
}
