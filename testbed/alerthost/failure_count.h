// FailureCount: the alerts of a run that were not forwarded, counted by reason, in the order in
// which each reason first came; a reason's latest note is kept.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FAILURE_COUNT_H
#define KVSERIAL_TESTBED_ALERTHOST_FAILURE_COUNT_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "exchange_record.h"

namespace alerthost {

class FailureCount {
 public:
  struct Entry {
    FailureReason reason;
    DWORD alerts;
  };

  void Add(const FailureReason& reason);

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }
  // Whether every failure was a wait for a reply that ran out (ReplyTimedOut).
  bool AllTimedOut() const;
  // "3 SvcMgr answered: 0x01010003 SvcMgrRefusing: 'refusing every request'; 1 ..."
  std::string Summary() const;

 private:
  std::map<std::string, size_t> index_;
  std::vector<Entry> entries_;
};

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_FAILURE_COUNT_H
