// A window of the host's thread whose procedure runs a piece of the test's work, as a host's
// window procedure runs host code: a message posted to it is handled when the thread's message
// loop dispatches it (the module's wait included), and on Windows a message sent to it from
// another thread is handled inside the host thread's GetMessageA. On POSIX, which has no windows,
// the test executable's own DispatchMessageA comes first in the dynamic linker's search (as
// thread_post_hold_posix.cpp does for PostThreadMessageA) and hands the window's message to the
// procedure.
#ifndef KVSERIAL_TESTS_MODULE_HOST_WINDOW_H
#define KVSERIAL_TESTS_MODULE_HOST_WINDOW_H

#include <windows.h>

#include <functional>

class HostWindow {
 public:
  // The window of the calling thread.
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool Made() const;
  // Posts `work` to the window; it must live until it has run.
  bool Post(std::function<void()>* work);
  // Sends `work` to the window from another thread and returns once it has run (Windows only;
  // false elsewhere).
  bool Send(std::function<void()>* work);

  static const bool SendsMessages;

 private:
  HWND window_;
  DWORD thread_;
};

#endif  // KVSERIAL_TESTS_MODULE_HOST_WINDOW_H
