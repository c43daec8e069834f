#include "host_window.h"

namespace {

const UINT HostWork = WM_APP + 0x21;
const char ClassName[] = "KvTestHostWindow";

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != HostWork) return DefWindowProcA(window, message, wParam, lParam);
  (*reinterpret_cast<std::function<void()>*>(lParam))();
  return 0;
}

}  // namespace

const bool HostWindow::SendsMessages = true;

HostWindow::HostWindow() : window_(nullptr), thread_(GetCurrentThreadId()) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = ClassName;
  RegisterClassA(&windowClass);  // the class stays from an earlier window of the process
  window_ = CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            windowClass.hInstance, nullptr);
}

HostWindow::~HostWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool HostWindow::Made() const { return window_ != nullptr; }

bool HostWindow::Post(std::function<void()>* work) {
  return PostMessageA(window_, HostWork, 0, reinterpret_cast<LPARAM>(work)) != 0;
}

bool HostWindow::Send(std::function<void()>* work) {
  SendMessageA(window_, HostWork, 0, reinterpret_cast<LPARAM>(work));
  return true;
}
