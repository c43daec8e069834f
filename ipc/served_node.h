// ServiceNode and Served: a node whose handlers use members of its own.
//
// The library may call Dispatch on any thread at any time while a node is registered. A plain
// SvcNode registers in its constructor and unregisters in its destructor, so for a subclass there
// is a stretch at both ends in which a dispatch finds it incomplete: its members not yet built,
// or already gone. A class with handlers derives from ServiceNode instead and is only ever made
// as Served<ItsClass>:
// - Served's constructor registers the node once the whole node is built;
// - Served's destructor, before any member of the class goes, takes the node off the queue and
//   waits until no dispatch is inside it on another thread (touching the node or running its
//   handlers), whatever the library's DeleteSvcNode waited for. A dispatch further up the
//   destroying thread's own stack (a handler that deletes its own node) is not waited for, as with
//   SvcNode.
// ServiceNode has a pure virtual that only Served overrides, so a handler class made on its own,
// without Served, does not compile.
#ifndef KVSERIAL_IPC_SERVED_NODE_H
#define KVSERIAL_IPC_SERVED_NODE_H

#include <windows.h>

#include <utility>

#include "svc_node.h"

class ServiceNode : public SvcNode {
 protected:
  // raw: DispatchMode or RawMode. The node is not registered until Served has built it.
  ServiceNode(const char* nodeName, DWORD raw) : SvcNode(nodeName, raw, RegisterLater) {}

  // Registers the node; Served's constructor, once the whole node is built.
  void Open() { Register(); }
  // Takes the node off the queue and waits for the dispatches inside it on other threads; Served's
  // destructor, while the whole node still exists. ~SvcNode does the same again, finding
  // nothing left to do.
  void Close() {
    Unregister();
    dispatchFrames.AwaitOtherThreads();
  }

 private:
  // Only Served overrides this: without Served the class stays abstract.
  virtual void MadeThroughServed() = 0;
};

template <class Handlers>
class Served final : public Handlers {
 public:
  template <typename... Arguments>
  explicit Served(Arguments&&... arguments) : Handlers(std::forward<Arguments>(arguments)...) {
    this->Open();
  }
  ~Served() override { this->Close(); }

 private:
  void MadeThroughServed() override {}
};

#endif  // KVSERIAL_IPC_SERVED_NODE_H
