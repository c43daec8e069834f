/*
 * Keeps one armed message with its callback under a mutex, and runs the callback outside that
 * mutex on the thread that reports a matching post.
 */
#include "thread_post_hold.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::mutex guard;
std::shared_ptr<std::function<void()>> armedHold;
std::atomic<UINT> armedMessage{0};

}  // namespace

void ArmThreadPostHold(UINT message, std::function<void()> hold) {
  std::lock_guard<std::mutex> lock(guard);
  armedHold = std::make_shared<std::function<void()>>(std::move(hold));
  armedMessage = message;
}

void DisarmThreadPostHold() {
  std::lock_guard<std::mutex> lock(guard);
  armedMessage = 0;
  armedHold.reset();
}

void RunThreadPostHold(UINT message) {
  if (message == 0 || armedMessage.load() != message) return;
  std::shared_ptr<std::function<void()>> hold;
  {
    std::lock_guard<std::mutex> lock(guard);
    // The copied pointer keeps the callback alive if another thread disarms it while it runs.
    hold = armedHold;
  }
  if (hold) (*hold)();
}
