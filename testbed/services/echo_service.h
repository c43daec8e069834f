// EchoService: a node that answers every request with the items it got and a reply code of its
// choice, for the tests and benchmarks that need a peer whose answer they can predict.
//
// What varies between its uses is small and set once, before the node takes requests: the reply
// code, whether the answer carries the request's items or none (a service that only says yes), and
// a hook that sees each request before it is answered, on the dispatching thread. Answer is the
// same answer for a service that receives its requests some other way than as a node (one
// registered with the queue directly, so that it does not bind the IPC client).
//
// EchoService is Served<EchoServiceNode>: the node takes requests only while it is whole.
#ifndef KVSERIAL_TESTBED_SERVICES_ECHO_SERVICE_H
#define KVSERIAL_TESTBED_SERVICES_ECHO_SERVICE_H

#include <windows.h>

#include <atomic>
#include <functional>

#include "served_node.h"

class SvcMessage;

// What the answer carries beside its reply code.
enum class EchoReply {
  Items,     // the request's items, in order
  CodeOnly,  // no items
};

struct EchoOptions {
  DWORD replyCode = 0;
  EchoReply reply = EchoReply::Items;
  // Sees each request before it is answered; empty: none.
  std::function<void(const SvcMessage& request)> inspect;
};

class EchoServiceNode : public ServiceNode {
 public:
  explicit EchoServiceNode(const char* nodeName, DWORD replyCode = 0);
  EchoServiceNode(const char* nodeName, EchoOptions options);

  int OnRequest(SvcMessage* message) override;

  // Fills the reply of `request` as the options say, the hook called first.
  static void Answer(SvcMessage& request, const EchoOptions& options);

  // Requests answered so far.
  std::atomic<int> requests{0};

 private:
  const EchoOptions options_;
};

using EchoService = Served<EchoServiceNode>;

#endif  // KVSERIAL_TESTBED_SERVICES_ECHO_SERVICE_H
