// HostAlert: one alert as the host holds it while the module forwards it: the alert record,
// `length` bytes, and the route text in a buffer of RouteBufferSize bytes (the room the host
// promises the module, route_room.h). Guard bytes follow the buffer: if the module ever writes
// past its room, GuardIntact says so.
#ifndef KVSERIAL_TESTBED_ALERTHOST_HOST_ALERT_H
#define KVSERIAL_TESTBED_ALERTHOST_HOST_ALERT_H

#include <windows.h>

#include <string>
#include <vector>

#include "alert_record.h"

class HostAlert {
 public:
  // The payload follows the record's 24-byte head; it must leave the length within 16 bits, and
  // the route must fit its buffer with its NUL.
  HostAlert(WORD flags, const std::string& payload, const std::string& route);

  // Back to the alert and route as made, for the next forwarding.
  void Reset();

  AlertRecord* Record() { return reinterpret_cast<AlertRecord*>(alert_.data()); }
  char* Route() { return buffer_.data(); }
  WORD Length() const { return static_cast<WORD>(alert_.size()); }
  WORD Flags() const;
  // The route text up to its NUL inside the room; Terminated is false when the room holds none.
  std::string RouteText() const;
  bool RouteTerminated() const;
  bool GuardIntact() const;

 private:
  std::vector<BYTE> original_;
  std::vector<BYTE> alert_;
  std::string route_;
  std::vector<char> buffer_;  // the room, then the guard
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_HOST_ALERT_H
