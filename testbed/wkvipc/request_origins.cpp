#include "request_origins.h"

namespace wkvipc {

void RequestOrigins::Note(const std::string& sender, DWORD sequence, std::thread::id thread) {
  std::lock_guard<std::mutex> hold(lock_);
  Key key(sender, sequence);
  if (origins_.count(key) == 0) order_.push_back(key);
  origins_[key] = thread;
  while (order_.size() > RequestOriginsKept) {
    origins_.erase(order_.front());
    order_.pop_front();
  }
}

bool RequestOrigins::Find(const std::string& sender, DWORD sequence, std::thread::id* thread) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = origins_.find(Key(sender, sequence));
  if (found == origins_.end()) return false;
  *thread = found->second;
  return true;
}

}  // namespace wkvipc
