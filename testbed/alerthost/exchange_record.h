// ExchangeRecord: how each of the module's two exchanges of one forwarding went, so that a
// forwarding that failed can say which one failed and why. The module answers the host with 0 or
// 1 only; the reasons are in the replies: the code SvcMgr or SerialBase answered and the note
// that comes with a refusal, or the lack of any reply, which the module ends as ReplyTimedOut
// (or ReplySendFailed when the request never reached the queue).
//
// Whoever sees the exchanges fills it in: the stand-in services inside alerthost, which see each
// request and their own answer (local_services.h), or, with the queue's own services, the
// queue's trace (exchange_trace.h). Filled on the queue's delivery thread, read on the host's.
#ifndef KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_RECORD_H
#define KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_RECORD_H

#include <windows.h>

#include <mutex>
#include <string>

// The two exchanges of a forwarding, in the order the module makes them.
enum class Exchange { SvcMgr, SerialBase };
const char* ExchangeName(Exchange exchange);  // "SvcMgr", "SerialBase"

struct ExchangeAnswer {
  bool asked = false;      // the request was delivered to the service (or found none)
  bool refused = false;    // the queue refused the request: the module had ReplySendFailed
  bool noService = false;  // the queue has no node of that name, so nobody could answer
  bool answered = false;   // a reply came back, with:
  DWORD code = 0;
  std::string note;  // the refusal's note, its first item; may be empty
};

class ExchangeRecord {
 public:
  // Forgets the last forwarding's exchanges.
  void Begin();

  void Asked(Exchange exchange);
  void Refused(Exchange exchange);
  void NoService(Exchange exchange);
  void Answered(Exchange exchange, DWORD code, const std::string& note);

  ExchangeAnswer Of(Exchange exchange) const;

 private:
  mutable std::mutex lock_;
  ExchangeAnswer answers_[2];
};

// Why a forwarding that AlertHandler0 answered with 0 was not forwarded.
struct FailureReason {
  std::string exchange;  // "SvcMgr", "SerialBase", or "" when no exchange is to blame
  DWORD code = 0;        // the reply code the module had
  std::string codeName;  // "SvcMgrRefusing", "ReplyTimedOut", ...
  std::string note;      // the service's note; may be empty
  std::string what;      // the whole reason in words, escaped, for one line of a message

  // Failures of the same exchange with the same code are one reason when counted.
  std::string Key() const { return exchange + "/" + std::to_string(code); }
};

// From what the record saw; `seen` false when nothing could watch the exchanges (the queue's own
// services beside an IPC library without a trace).
FailureReason ExplainFailure(const ExchangeRecord& record, bool seen);

// "SvcMgrRefusing", "SerialDeliveryFailed", "ReplyTimedOut", ...; "" for a code of neither the
// services nor the IPC client.
std::string ReplyCodeName(Exchange exchange, DWORD code);

#endif  // KVSERIAL_TESTBED_ALERTHOST_EXCHANGE_RECORD_H
