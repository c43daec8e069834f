// The names of the block kinds in the testbed's traces, one list for the stand-in queue's own
// trace and for the host simulator's view of the exchange. A kind outside the format shows its
// number, so that a stray block is told apart from every other.
#ifndef KVSERIAL_TESTBED_WKVIPC_BLOCK_KIND_NAME_H
#define KVSERIAL_TESTBED_WKVIPC_BLOCK_KIND_NAME_H

#include <windows.h>

#include <string>

#include "message_header.h"

namespace wkvipc {

// "request", "reply", "ping", "ping-reply", or "kind-N" for any other value N.
inline std::string BlockKindName(WORD kind) {
  switch (kind) {
    case KindRequest:
      return "request";
    case KindReply:
      return "reply";
    case KindPing:
      return "ping";
    case KindPingReply:
      return "ping-reply";
    default:
      return "kind-" + std::to_string(kind);
  }
}

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_BLOCK_KIND_NAME_H
