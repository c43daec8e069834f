// SerialBaseNode: the stand-in serial connection service, the node "SerialBase". It answers
// command 211 (service_requests.h): a request whose items all hold and whose connection it knows
// is handed to its DeliverySink and answered with reply code 0, or SerialDeliveryFailed when the
// sink could not deliver; every other request is refused with the code of its defect. A non-zero
// reply carries one item, a short note saying why.
//
// The known connections are a list of names that the host sets. For the host simulator it can
// fail every request with a given code, or swallow requests: it then sends no reply at all, so
// the sender's time-out shows. OnRequest runs on the queue's delivery thread; every setter may
// be called from any thread.
#ifndef KVSERIAL_TESTBED_SERVICES_SERIAL_BASE_NODE_H
#define KVSERIAL_TESTBED_SERVICES_SERIAL_BASE_NODE_H

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "checked_mutex.h"
#include "delivery_sink.h"
#include "lock_annotations.h"
#include "svc_message.h"
#include "served_node.h"

namespace services {

// Reply codes of command 211 (0: delivered). The high word is the command.
const DWORD SerialUnknownConnection = 0x00D30001;
const DWORD SerialWrongCommand = 0x00D30002;
const DWORD SerialWrongItemCount = 0x00D30003;
const DWORD SerialBadConnectionRecord = 0x00D30004;         // item 0 is not 110 bytes
const DWORD SerialBadLeadWord = 0x00D30005;                 // item 0 does not start with 128
const DWORD SerialUnterminatedConnectionName = 0x00D30006;  // no NUL in the name's 40 bytes
const DWORD SerialAlertTooShort = 0x00D30007;               // item 1 has fewer than 24 bytes
const DWORD SerialAlertLengthMismatch = 0x00D30008;         // its length word is not its size
const DWORD SerialBadRoute = 0x00D30009;                    // item 2's only NUL is not its end
const DWORD SerialDeliveryFailed = 0x00D3000A;              // the sink did not deliver
const DWORD SerialOutOfService = 0x00D3000B;  // the code the host simulator fails requests with

// "delivered", "unknown connection", ...; "unknown code" for any other.
const char* SerialBaseReplyName(DWORD code);

// Made as Served<SerialBaseNode>, or as Served<> of a class derived from it.
class SerialBaseNode : public ServiceNode {
 public:
  // The sink is not owned and must outlive the node; with none, accepted alerts are only counted.
  explicit SerialBaseNode(DeliverySink* sink);

  // False when the name could not be registered (the queue already has a "SerialBase").
  bool Registered() const { return registered != 0; }

  // Makes a connection known. False, and nothing changed, for a name that no connection record
  // can carry: empty, or longer than 39 characters.
  bool AddConnection(const std::string& name);
  void ForgetConnections();
  bool KnowsConnection(const char* name) const;

  // From now on every request is answered with `code`, unchecked and undelivered; 0 answers as
  // usual again.
  void FailEveryRequest(DWORD code) { failCode_ = code; }
  // From now on every request goes unanswered (true), or is answered (false). Takes precedence
  // over FailEveryRequest.
  void SwallowRequests(bool swallow) { swallowing_ = swallow; }

  DWORD Delivered() const { return delivered_; }  // alerts the sink took
  DWORD Refused() const { return refused_; }      // requests answered with a non-zero code
  DWORD Swallowed() const { return swallowed_; }  // requests left without a reply

  int OnRequest(SvcMessage* message) override REQUIRES(requestLock);

 private:
  DWORD Answer(const SvcMessage& request, std::string* note);

  DeliverySink* sink_;
  mutable CheckedMutex connectionsLock_;
  std::unordered_set<std::string> connections_ GUARDED_BY(connectionsLock_);
  std::atomic<DWORD> failCode_{0};
  std::atomic<bool> swallowing_{false};
  std::atomic<DWORD> delivered_{0};
  std::atomic<DWORD> refused_{0};
  std::atomic<DWORD> swallowed_{0};
  // A request left without a reply is the handler's to delete. The newest is kept until the next
  // one comes (by then the dispatch that handed it over has ended: both run under requestLock)
  // or the node goes.
  std::unique_ptr<SvcMessage> unanswered_ GUARDED_BY(requestLock);
};

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_SERIAL_BASE_NODE_H
