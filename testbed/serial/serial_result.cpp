/*
 * Turns an outcome code into a fixed lower-case phrase; the strings are literals, so the pointer
 * stays valid and is not to be freed.
 */
#include "serial_result.h"

const char* SerialResultName(SerialResult result) {
  switch (result) {
    case SerialResult::Opened:
      return "opened";
    case SerialResult::Written:
      return "written";
    case SerialResult::Received:
      return "received";
    case SerialResult::Delivered:
      return "delivered";
    case SerialResult::UnknownConnection:
      return "unknown connection";
    case SerialResult::AlertRejected:
      return "alert rejected";
    case SerialResult::CannotOpen:
      return "cannot open";
    case SerialResult::CannotConfigure:
      return "cannot configure";
    case SerialResult::WriteFailed:
      return "write failed";
    case SerialResult::WriteTimedOut:
      return "write timed out";
    case SerialResult::ReadFailed:
      return "read failed";
    case SerialResult::NotOpen:
      return "not open";
  }
  // Reached by a value outside the enumerators, say one cast from an integer.
  return "unknown result";
}
