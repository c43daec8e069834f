// The executable's DispatchMessageA: the module's reference to it binds here first.
#include <dlfcn.h>

#include "host_window.h"

namespace {

const UINT HostWork = WM_APP + 0x21;

typedef LRESULT(WINAPI* DispatchProc)(const MSG*);

DispatchProc LayerDispatch() {
  static const DispatchProc dispatch =
      reinterpret_cast<DispatchProc>(dlsym(RTLD_NEXT, "DispatchMessageA"));
  return dispatch;
}

}  // namespace

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg != nullptr && msg->message == HostWork && msg->lParam != 0) {
    (*reinterpret_cast<std::function<void()>*>(msg->lParam))();
    return 0;
  }
  return LayerDispatch()(msg);
}

const bool HostWindow::SendsMessages = false;

HostWindow::HostWindow() : window_(nullptr), thread_(GetCurrentThreadId()) {
  MSG peeked;
  PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the posts
}

HostWindow::~HostWindow() {}

bool HostWindow::Made() const { return LayerDispatch() != nullptr; }

bool HostWindow::Post(std::function<void()>* work) {
  return PostThreadMessageA(thread_, HostWork, 0, reinterpret_cast<LPARAM>(work)) != 0;
}

bool HostWindow::Send(std::function<void()>*) { return false; }
