/*
 * Wraps LoadStringA, which leaves an empty string for an unknown id.
 */
#include "load_text.h"

int LoadText(UINT id, HMODULE resourceModule, char* buffer, int capacity) {
  return LoadStringA(resourceModule, id, buffer, capacity);
}
