/*
 * Groups failed alerts by exchange and reply code. entries_ holds the counts and index_ maps each
 * key to a position there, which stays right because entries are only appended.
 */
#include "failure_count.h"

namespace alerthost {

void FailureCount::Add(const FailureReason& reason) {
  auto found = index_.find(reason.Key());
  if (found == index_.end()) {
    index_[reason.Key()] = entries_.size();
    entries_.push_back({reason, 1});
    return;
  }
  Entry& entry = entries_[found->second];
  entry.reason = reason;
  ++entry.alerts;
}

bool FailureCount::AllTimedOut() const {
  for (const Entry& entry : entries_)
    if (entry.reason.codeName != "ReplyTimedOut") return false;
  // Without this test, a run with no failures would count as timed out.
  return !entries_.empty();
}

std::string FailureCount::Summary() const {
  std::string text;
  for (const Entry& entry : entries_)
    text += (text.empty() ? "" : "; ") + std::to_string(entry.alerts) + " " + entry.reason.what;
  return text;
}

}  // namespace alerthost
