#include "forwarding_host.h"

#include <string.h>

#include "wkvipc_control.h"

std::vector<std::string> TakeThreadMessages() {
  std::vector<std::string> messages;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    messages.push_back(std::to_string(msg.message) + "(" + std::to_string(msg.wParam) + ")");
  return messages;
}

Bytes MakeAlert(WORD length, WORD flags) {
  Bytes alert(length < 24 ? 24 : length);
  for (size_t i = 0; i < alert.size(); ++i) alert[i] = static_cast<BYTE>(0xA0 + i * 7);
  memcpy(alert.data(), &length, 2);
  memcpy(alert.data() + 22, &flags, 2);
  return alert;
}

WORD AlertFlags(const BYTE* alert) {
  WORD flags;
  memcpy(&flags, alert + 22, 2);
  return flags;
}

namespace {

std::mutex sentGuard;
std::vector<Bytes> sent;

void IPCAPI CaptureSent(void*, const char* event, const void* block) {
  if (block == nullptr || strcmp(event, "enqueue") != 0) return;
  const BYTE* bytes = static_cast<const BYTE*>(block);
  DWORD length;
  WORD senderOffset;
  memcpy(&length, bytes, 4);
  memcpy(&senderOffset, bytes + 10, 2);
  if (senderOffset >= length || strncmp(reinterpret_cast<const char*>(bytes + senderOffset),
                                        "PagerAction", length - senderOffset) != 0)
    return;
  std::lock_guard<std::mutex> hold(sentGuard);
  sent.emplace_back(bytes, bytes + length);
}

}  // namespace

void ForwardingHost::SetUp() {
  LoadedModule::SetUp();
  {
    std::lock_guard<std::mutex> hold(sentGuard);
    sent.clear();  // an earlier case's blocks
  }
  StartCaseCallLog();
  WkvipcSetTraceSink(CaptureSent, nullptr);
  svcMgr.reset(new Served<RecordingService>("SvcMgr", 0));
  serialBase.reset(new Served<RecordingService>("SerialBase", 0));
}

void ForwardingHost::TearDown() {
  // A request still on its way must not reach a service while its destructor runs.
  EXPECT_EQ(WkvipcWaitIdle(5000), 1u);
  svcMgr.reset();
  serialBase.reset();
  queue_.ExpectEveryBlockReleasedOnce();
  WkvipcSetTraceSink(nullptr, nullptr);
  // A wake message that a completion posted after the host's wait had already seen its exchange
  // done, or a quit the case left, would reach the next case's host thread.
  MSG left;
  while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
  }
  // The module stays loaded, as it does in a host: its binding of the IPC library lasts until the
  // process ends, and unloading releases nothing (the leak checker would report the binding).
}

DWORD ForwardingHost::Forward(Bytes& alert, const char* connection, char* route) {
  const char* parameters[1] = {connection};
  return handler_(1, alert.data(), parameters, nullptr, nullptr, route);
}

std::vector<Bytes> ForwardingHost::SentBlocks() {
  std::lock_guard<std::mutex> hold(sentGuard);
  return sent;
}
