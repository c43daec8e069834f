// ExchangeTrace: shows the exchange on the stand-in queue while it lives, one line per event,
// through the queue's trace sink (when the IPC library offers none, Available() is false and
// nothing is shown):
//
//   queue deliver PagerAction -> SvcMgr request code 257 seq 7: item "SerialBase"
//   queue deliver SvcMgr -> PagerAction reply code 0x00000000 (node registered) seq 7
//   queue deliver PagerAction -> SerialBase request code 211 seq 8: connection "Pager1",
//         alert length 34 flags 0x0000, route "Node1::serbase"            (one line)
//
// Every block is read through the IPC client's BlockView, so nothing outside it is read, and
// whatever the block holds is escaped before it is printed. Enqueues are left out: each
// accepted block shows once, when it is delivered (or dropped, refused, and so on).
//
// Given an ExchangeRecord, it also writes down how the module's exchanges with SvcMgr and
// SerialBase went; with a null stream it only does that.
#ifndef KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_TRACE_H
#define KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_TRACE_H

#include <stdio.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "exchange_record.h"
#include "ipc_library.h"
#include "queue_control.h"

// One block decoded: sender -> receiver, kind, code, sequence and the items.
std::string DescribeExchangeBlock(const void* block);

class ExchangeTrace {
 public:
  ExchangeTrace(FILE* stream, const QueueControl& queue, ExchangeRecord* record = nullptr);
  ~ExchangeTrace();
  ExchangeTrace(const ExchangeTrace&) = delete;
  ExchangeTrace& operator=(const ExchangeTrace&) = delete;

  // Whether the queue offers a trace at all.
  bool Available() const { return queue_.HasTrace(); }
  // The events shown so far.
  DWORD Events() const { return events_; }

 private:
  static void IPCAPI Sink(void* context, const char* event, const void* block);

  void Record(const char* event, const void* block);

  FILE* stream_;
  const QueueControl& queue_;
  ExchangeRecord* record_;
  std::atomic<DWORD> events_{0};
};

#endif  // KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_TRACE_H
