// A host that forwards alerts through the built module, with the two services it talks to
// played by recording nodes on the stand-in queue, and every block the module sends captured
// from the queue's trace.
#ifndef KVSERIAL_TESTS_MODULE_FORWARDING_HOST_H
#define KVSERIAL_TESTS_MODULE_FORWARDING_HOST_H

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module_host.h"
#include "node_test_support.h"
#include "queue_settings.h"

// An alert record of `length` bytes with the host's own bytes around the two known fields.
Bytes MakeAlert(WORD length, WORD flags);
WORD AlertFlags(const BYTE* alert);
// Every thread message waiting for this thread, in the order they come, as "message(wParam)".
std::vector<std::string> TakeThreadMessages();

class ForwardingHost : public LoadedModule {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Command 1 with the given alert, connection name and route text in a 256-byte buffer.
  DWORD Forward(Bytes& alert, const char* connection, char* route);
  // The blocks sent by "PagerAction", in order.
  std::vector<Bytes> SentBlocks();

  std::unique_ptr<RecordingService> svcMgr;
  std::unique_ptr<RecordingService> serialBase;

 private:
  QueueSettingsGuard queue_{0};
};

#endif  // KVSERIAL_TESTS_MODULE_FORWARDING_HOST_H
