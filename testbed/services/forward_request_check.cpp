#include "forward_request_check.h"

#include <string.h>

#include "serial_base_node.h"
#include "service_requests.h"

namespace services {

namespace {

WORD WordAt(const BYTE* bytes, DWORD offset) {
  WORD word;
  memcpy(&word, bytes + offset, sizeof word);
  return word;
}

std::string Bytes(DWORD count) { return std::to_string(count) + " bytes"; }

DWORD CheckConnectionRecord(const BYTE* item, DWORD size, std::string* note) {
  if (size != ConnectionRecordSize) {
    *note = "connection record of " + Bytes(size) + ", not 110";
    return SerialBadConnectionRecord;
  }
  const WORD lead = WordAt(item, 0);
  if (lead != ConnectionLeadWordValue) {
    *note = "connection record lead word " + std::to_string(lead) + ", not 128";
    return SerialBadLeadWord;
  }
  if (memchr(item + ConnectionNameOffset, 0, ConnectionNameRoom) == nullptr) {
    *note = "connection name without a NUL in its 40 bytes";
    return SerialUnterminatedConnectionName;
  }
  return 0;
}

DWORD CheckAlertRecord(const BYTE* item, DWORD size, std::string* note) {
  if (size < AlertMinimumSize) {
    *note = "alert record of " + Bytes(size) + ", fewer than 24";
    return SerialAlertTooShort;
  }
  const WORD length = WordAt(item, AlertLengthOffset);
  if (length != size) {
    *note = "alert length word " + std::to_string(length) + " in an item of " + Bytes(size);
    return SerialAlertLengthMismatch;
  }
  return 0;
}

DWORD CheckRoute(const BYTE* item, DWORD size, std::string* note) {
  if (size == 0) return 0;
  const void* firstNul = memchr(item, 0, size);
  if (firstNul != item + size - 1) {
    *note = firstNul == nullptr ? "route of " + Bytes(size) + " without a NUL"
                                : "route with a NUL before the end of its " + Bytes(size);
    return SerialBadRoute;
  }
  return 0;
}

}  // namespace

DWORD CheckForwardRequest(const SvcMessage& request, AlertDelivery* delivery, std::string* note) {
  if (request.Command() != ForwardAlertCommand) {
    *note = "command " + std::to_string(request.Command()) + " is not 211";
    return SerialWrongCommand;
  }
  if (request.RequestItemCount() != ForwardAlertItems) {
    *note = "3 items expected, got " + std::to_string(request.RequestItemCount());
    return SerialWrongItemCount;
  }
  const BYTE* record = request.RequestItem(0);
  const BYTE* alert = request.RequestItem(1);
  const BYTE* route = request.RequestItem(2);
  const DWORD alertSize = request.RequestItemSize(1);
  const DWORD routeSize = request.RequestItemSize(2);
  DWORD code = CheckConnectionRecord(record, request.RequestItemSize(0), note);
  if (code == 0) code = CheckAlertRecord(alert, alertSize, note);
  if (code == 0) code = CheckRoute(route, routeSize, note);
  if (code != 0) return code;

  delivery->connection = reinterpret_cast<const char*>(record + ConnectionNameOffset);
  delivery->alert = alert;
  delivery->length = alertSize;
  delivery->flags = WordAt(alert, AlertFlagsOffset);
  delivery->route = routeSize == 0 ? "" : reinterpret_cast<const char*>(route);
  return 0;
}

}  // namespace services
