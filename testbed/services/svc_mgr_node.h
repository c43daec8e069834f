// SvcMgrNode: the stand-in service manager, the node "SvcMgr". It answers command 257, whose one
// item names a node, with reply code 0 when that node is registered on the queue (the library's
// SvcNodeExists) and a code of its own otherwise. A refusal carries one reply item, a short note
// saying why. For the host simulator it can be told to refuse every request.
//
// It registers through the IPC client like any node; OnRequest runs on the queue's delivery
// thread, so the switch may be flipped from any thread.
#ifndef KVSERIAL_TESTBED_SERVICES_SVC_MGR_NODE_H
#define KVSERIAL_TESTBED_SERVICES_SVC_MGR_NODE_H

#include <windows.h>

#include <atomic>

#include "svc_message.h"
#include "served_node.h"

namespace services {

// Reply codes of command 257 (0: the node is registered). The high word is the command.
const DWORD SvcMgrNodeNotRegistered = 0x01010001;
const DWORD SvcMgrMalformedRequest = 0x01010002;  // not command 257, not one item, or no NUL
const DWORD SvcMgrRefusing = 0x01010003;          // told to refuse every request

// "node registered", "node not registered", ...; "unknown code" for any other.
const char* SvcMgrReplyName(DWORD code);

// Made as Served<SvcMgrNode>, or as Served<> of a class derived from it.
class SvcMgrNode : public ServiceNode {
 public:
  SvcMgrNode();

  // False when the name could not be registered (the queue already has a "SvcMgr").
  bool Registered() const { return registered != 0; }

  // From now on every request is answered with SvcMgrRefusing (true), or as usual (false).
  void RefuseEverything(bool refuse) { refusing_ = refuse; }

  // Requests answered so far.
  DWORD Requests() const { return requests_; }

  int OnRequest(SvcMessage* message) override;

 private:
  std::atomic<bool> refusing_{false};
  std::atomic<DWORD> requests_{0};
};

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_SVC_MGR_NODE_H
