// Helpers for tests that need a second thread: a one-shot signal between threads and a call made
// on a thread of its own. Every wait is bounded, so a faulty platform fails a test instead of
// hanging it.
#ifndef TESTS_PLATFORM_OTHER_THREAD_H
#define TESTS_PLATFORM_OTHER_THREAD_H

#include <windows.h>

#include <chrono>
#include <future>
#include <utility>

// Far longer than any wait that is meant to succeed.
constexpr DWORD kLongWaitMs = 5000;
// Long enough for a wait that must not succeed to show that it does not.
constexpr DWORD kShortWaitMs = 20;

class Signal {
 public:
  void Raise() { raised_.set_value(); }
  bool Wait() const {
    return seen_.wait_for(std::chrono::milliseconds(kLongWaitMs)) == std::future_status::ready;
  }

 private:
  std::promise<void> raised_;
  std::shared_future<void> seen_ = raised_.get_future().share();
};

// Starts call on a thread of its own; get() on the result waits for what it returned.
template <typename Call>
auto StartOnOtherThread(Call call) {
  return std::async(std::launch::async, std::move(call));
}

template <typename Call>
auto OnOtherThread(Call call) {
  return StartOnOtherThread(std::move(call)).get();
}

#endif
