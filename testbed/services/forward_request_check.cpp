/*
 * Turns a request into an AlertDelivery in two stages: command and item count first, then the size
 * and layout of each item. Every item helper looks at the size before it reads a byte, and reports
 * a defect as a nonzero code with a note. Nothing is copied: the delivery borrows the request's
 * memory, which is why the terminators of both strings are verified here.
 */
#include "forward_request_check.h"

#include <stddef.h>
#include <string.h>

#include "serial_base_node.h"
#include "service_requests.h"

namespace services {

namespace {

// Copied rather than read through a WORD pointer, since an item need not be aligned; the bytes are
// taken in the machine's own order.
WORD WordAt(const BYTE* bytes, DWORD offset) {
  WORD word;
  memcpy(&word, bytes + offset, sizeof word);
  return word;
}

std::string Bytes(DWORD count) { return std::to_string(count) + " bytes"; }

DWORD CheckConnectionRecord(const BYTE* item, DWORD size, std::string* note) {
  if (size != ConnectionRecordSize) {
    *note = "connection record of " + Bytes(size) + ", not " + std::to_string(ConnectionRecordSize);
    return SerialBadConnectionRecord;
  }
  const WORD lead = WordAt(item, offsetof(ConnectionRecord, leadWord));
  if (lead != ConnectionLeadWord) {
    *note = "connection record lead word " + std::to_string(lead) + ", not " +
            std::to_string(ConnectionLeadWord);
    return SerialBadLeadWord;
  }
  // Later code reads the name as a C string, so a NUL must lie within the field. An empty name
  // passes here, but AddConnection refuses to store one, so the lookup turns it down.
  if (memchr(item + ConnectionNameOffset, 0, ConnectionNameField) == nullptr) {
    *note = "connection name without a NUL in its " + Bytes(ConnectionNameField);
    return SerialUnterminatedConnectionName;
  }
  return 0;
}

DWORD CheckAlertRecord(const BYTE* item, DWORD size, std::string* note) {
  if (size < AlertMinimumSize) {
    *note = "alert record of " + Bytes(size) + ", fewer than " + std::to_string(AlertMinimumSize);
    return SerialAlertTooShort;
  }
  const WORD length = WordAt(item, offsetof(AlertRecord, length));
  // Compared as the full DWORD: an item of 65566 bytes with length word 30 is refused, although
  // its low 16 bits match.
  if (length != size) {
    *note = "alert length word " + std::to_string(length) + " in an item of " + Bytes(size);
    return SerialAlertLengthMismatch;
  }
  return 0;
}

DWORD CheckRoute(const BYTE* item, DWORD size, std::string* note) {
  if (size == 0) return 0;
  const void* firstNul = memchr(item, 0, size);
  // One comparison catches both defects: in the 5 bytes "ab\0c\0" the first NUL is at offset 2,
  // not 4, and without any NUL the pointer is null.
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
    *note = "command " + std::to_string(request.Command()) + " is not " +
            std::to_string(ForwardAlertCommand);
    return SerialWrongCommand;
  }
  if (request.RequestItemCount() != ForwardAlertItems) {
    *note = std::to_string(ForwardAlertItems) + " items expected, got " +
            std::to_string(request.RequestItemCount());
    return SerialWrongItemCount;
  }
  const BYTE* record = request.RequestItem(ConnectionRecordItem);
  const BYTE* alert = request.RequestItem(AlertRecordItem);
  const BYTE* route = request.RequestItem(RouteTextItem);
  const DWORD alertSize = request.RequestItemSize(AlertRecordItem);
  const DWORD routeSize = request.RequestItemSize(RouteTextItem);
  DWORD code = CheckConnectionRecord(record, request.RequestItemSize(ConnectionRecordItem), note);
  if (code == 0) code = CheckAlertRecord(alert, alertSize, note);
  if (code == 0) code = CheckRoute(route, routeSize, note);
  if (code != 0) return code;

  // Written only after every check has passed, so a refused request leaves *delivery untouched.
  delivery->connection = reinterpret_cast<const char*>(record + ConnectionNameOffset);
  delivery->alert = alert;
  delivery->length = alertSize;
  delivery->flags = WordAt(alert, offsetof(AlertRecord, flags));
  delivery->route = routeSize == 0 ? "" : reinterpret_cast<const char*>(route);
  return 0;
}

}  // namespace services
