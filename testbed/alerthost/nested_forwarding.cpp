#include "nested_forwarding.h"

namespace alerthost {

namespace {

const char WindowClass[] = "alerthost nested forwarding";
const UINT NestedMessage = WM_APP + 1;

// The window of each host thread; its procedure runs on that thread only.
thread_local NestedForwarding* threadWindow = nullptr;

bool RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = WindowClass;
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

NestedForwarding::NestedForwarding(std::function<DWORD()> forward) : forward_(std::move(forward)) {
  if (threadWindow != nullptr || !RegisterWindowClass(&Procedure)) return;
  window_ = CreateWindowExA(0, WindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  if (window_ == nullptr) return;
  threadWindow = this;
}

NestedForwarding::~NestedForwarding() {
  if (window_ == nullptr) return;
  DestroyWindow(window_);
  threadWindow = nullptr;
}

void NestedForwarding::Post() {
  if (window_ != nullptr) PostMessageA(window_, NestedMessage, 0, 0);
}

void NestedForwarding::TakeBack() {
  MSG message;
  while (window_ != nullptr &&
         PeekMessageA(&message, window_, NestedMessage, NestedMessage, PM_REMOVE))
    ++notDispatched_;
}

LRESULT CALLBACK NestedForwarding::Procedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  NestedForwarding* self = threadWindow;
  if (message != NestedMessage || self == nullptr || self->window_ != window)
    return DefWindowProcA(window, message, wParam, lParam);
  if (self->running_) return 0;  // one nested forwarding at a time
  self->running_ = true;
  const DWORD result = self->forward_();
  self->running_ = false;
  ++self->tally_.alerts;
  if (result == 1) ++self->tally_.returned1;
  return 0;
}

}  // namespace alerthost
