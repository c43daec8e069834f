/*
 * Keeps a pristine copy of one alert and hands the module a working copy it may change. The
 * constructor builds the record once, and Reset copies it over the working bytes and lays out the
 * route buffer again.
 */
#include "host_alert.h"

#include <string.h>

#include "route_room.h"

namespace {

const size_t GuardSize = 64;
const char GuardByte = '\xA5';

}  // namespace

HostAlert::HostAlert(WORD flags, const std::string& payload, const std::string& route)
    : original_(sizeof(AlertRecord) + payload.size(), 0),
      route_(route),
      buffer_(RouteBufferSize + GuardSize) {
  AlertRecord head;
  memset(&head, 0, sizeof head);
  // The length counts the head as well as the payload: 24 + 10 bytes gives 34.
  head.length = static_cast<WORD>(original_.size());
  head.flags = flags;
  memcpy(original_.data(), &head, sizeof head);
  memcpy(original_.data() + sizeof head, payload.data(), payload.size());
  Reset();
}

void HostAlert::Reset() {
  alert_ = original_;
  memset(buffer_.data(), 0, RouteBufferSize);
  memset(buffer_.data() + RouteBufferSize, GuardByte, GuardSize);
  // The route is copied without its NUL; the zero fill above supplies it.
  memcpy(buffer_.data(), route_.data(), route_.size());
}

WORD HostAlert::Flags() const {
  WORD flags;
  memcpy(&flags, alert_.data() + offsetof(AlertRecord, flags), sizeof flags);
  return flags;
}

std::string HostAlert::RouteText() const {
  return std::string(buffer_.data(), strnlen(buffer_.data(), RouteBufferSize));
}

bool HostAlert::RouteTerminated() const {
  return memchr(buffer_.data(), 0, RouteBufferSize) != nullptr;
}

bool HostAlert::GuardIntact() const {
  for (size_t i = RouteBufferSize; i < buffer_.size(); ++i)
    if (buffer_[i] != GuardByte) return false;
  return true;
}
