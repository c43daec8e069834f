// NestedForwarding: a window of the host thread whose procedure forwards one more alert through
// the module when a posted message of its own reaches it. Posted just before a forwarding, the
// message can only be dispatched by the module's own message pump while it waits for a reply, so
// the second forwarding runs inside the first one's wait, on the same thread, as a window message
// of a real host would. A message that no wait dispatched is taken back after the forwarding
// and counted, so that no forwarding of it runs outside a wait.
#ifndef KVSERIAL_TESTBED_ALERTHOST_NESTED_FORWARDING_H
#define KVSERIAL_TESTBED_ALERTHOST_NESTED_FORWARDING_H

#include <windows.h>

#include <functional>

#include "forward_report.h"

namespace alerthost {

class NestedForwarding {
 public:
  // `forward` makes one forwarding and returns what AlertHandler0 returned. The window belongs
  // to the calling thread.
  explicit NestedForwarding(std::function<DWORD()> forward);
  ~NestedForwarding();
  NestedForwarding(const NestedForwarding&) = delete;
  NestedForwarding& operator=(const NestedForwarding&) = delete;

  // False when the window could not be made.
  bool Ready() const { return window_ != nullptr; }
  // Before a forwarding: the message that starts the nested one.
  void Post();
  // After it: the message back, when no wait dispatched it.
  void TakeBack();

  // The forwardings that ran, each inside a wait (`notSent` is not counted here).
  const AlertTally& Tally() const { return tally_; }
  DWORD NotDispatched() const { return notDispatched_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<DWORD()> forward_;
  HWND window_ = nullptr;
  bool running_ = false;
  AlertTally tally_;
  DWORD notDispatched_ = 0;
};

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_NESTED_FORWARDING_H
