// The registered service nodes, by name, and the dispatches running for each. A node counts as
// dispatching from the moment a delivery or a tick picks it until its dispatcher returns, on
// every thread at once if need be; Delete takes the name away at once, so no dispatcher call for
// a node starts after its deletion, and by default returns only when no dispatch for the node
// runs on another thread. (A dispatch on the deleting thread itself, further up its stack, is not
// waited for.) A setting makes Delete leave running dispatches alone, as a library that does not
// wait for them would. A dispatch that was picked before such a deletion and has not called the
// dispatcher yet is then dropped (it looks again, under the registry's lock, right before the
// call). Delete waits, without blocking on anything the dispatch releases, until each dispatch on
// another thread has been dropped, has returned, or has been in its call for a grace period: the
// call instruction and the dispatcher's first ones are not one step, and a call only counts as
// running, so that no call comes after the deletion, once its thread has had that long to be
// inside the dispatcher.
//
// A second registration of a name that is registered already is refused by default. A setting
// keeps it beside the first instead, as a real library may (wkvipc_control.h, "Duplicate
// names"): blocks and Delete then reach the newest registration, the oldest, or the one that
// belongs to the thread concerned. Each registration is a node of its own: ticks reach each.
#ifndef KVSERIAL_TESTBED_WKVIPC_NODE_REGISTRY_H
#define KVSERIAL_TESTBED_WKVIPC_NODE_REGISTRY_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_library.h"
#include "wkvipc_control.h"

namespace wkvipc {

class NodeRegistry {
 public:
  struct Node;
  class Dispatch;

  // What a registration or a deletion did, for the trace: the name's registration number and
  // how many registrations of the name there are right after it.
  struct Change {
    bool done = false;
    DWORD number = 0;
    DWORD registered = 0;
  };

  // Registers `name` (copied) for the calling thread; not done for a null or empty name, a null
  // dispatcher, or a name that the duplicate-name rule does not let register again.
  Change Create(const char* name, void* context, IpcDispatcher dispatcher);
  bool Exists(const char* name);
  // Unregisters the registration of `name` that the duplicate-name rule picks for the calling
  // thread and, unless told otherwise, waits for its dispatches on other threads; not done when
  // the name is not registered.
  Change Delete(const char* name);
  // Whether Delete waits for the node's running dispatches (the default) or returns at once.
  void SetDeleteWaits(bool waits) { deleteWaits_ = waits; }
  // How long a Delete that does not wait gives a dispatch that has decided to call the
  // dispatcher to be inside it.
  void SetNoWaitGrace(DWORD ms) { noWaitGraceMs_ = ms; }
  // WkvipcDuplicateNamesRefused, ...Newest, ...Oldest or ...ByThread; false for another value.
  // The rule applies to registrations and deletions from now on; registrations kept beside
  // each other stay when it changes.
  bool SetDuplicateNames(DWORD rule);

  // Ticks the node named `name`, or every node when `name` is null, on the calling thread, with
  // `elapsed` milliseconds. Returns the number of dispatcher calls made.
  DWORD Tick(const char* name, DWORD elapsed);
  // Ticks the node named `name`, or every node when `name` is null, with the milliseconds since
  // its previous tick (or its registration).
  DWORD TickMeasured(const char* name);

 private:
  using Clock = std::chrono::steady_clock;

  // Starts a dispatch of `node` on this thread unless it was deleted; gives the elapsed value
  // for a tick (measured when `elapsed` is null).
  bool Begin(Node& node, const DWORD* elapsed, DWORD* param);
  // The picked dispatch is about to call the node's dispatcher: false, and no call, when the node
  // was deleted since it was picked by a Delete that does not wait for it. Decided under the
  // registry's lock, so that such a Delete sees the dispatch either dropped or calling.
  bool Calling(Node& node);
  void End(Node& node);
  std::vector<std::shared_ptr<Node>> Snapshot(const char* name);
  DWORD TickNodes(const char* name, const DWORD* elapsed);
  // The registration of a name that a block from `origin`, or a deletion on that thread,
  // reaches; null when the name has none. Under lock_.
  std::shared_ptr<Node> Pick(const std::vector<std::shared_ptr<Node>>& registrations,
                             std::thread::id origin) const;

  std::atomic<bool> deleteWaits_{true};
  std::atomic<DWORD> noWaitGraceMs_{WkvipcDefaultNoWaitDeleteGrace};
  std::mutex lock_;
  std::condition_variable dispatchEnded_;
  std::atomic<DWORD> duplicateNames_{WkvipcDuplicateNamesRefused};
  DWORD registrations_ = 0;  // registrations made so far, under lock_
  // Each name's registrations, oldest first.
  std::map<std::string, std::vector<std::shared_ptr<Node>>> nodes_;
};

struct NodeRegistry::Node {
  std::string name;
  std::thread::id owner;  // the thread that registered it
  DWORD number = 0;       // of the queue's registrations, from 1
  void* context;
  IpcDispatcher dispatcher;
  std::atomic<bool> registered{true};
  Clock::time_point lastTick;
  struct Running {
    std::thread::id thread;
    bool calling = false;       // it has called, or is calling, the dispatcher
    Clock::time_point since{};  // when it decided to call
  };
  std::vector<Running> dispatching;  // one entry per dispatch picked and not ended, innermost last
};

// A dispatch of the node named at construction, for a block that came from `origin` (the
// thread whose registration it reaches when registrations are kept apart by thread): while it
// exists the node counts as dispatching on this thread. Empty when no such node is registered.
class NodeRegistry::Dispatch {
 public:
  Dispatch(NodeRegistry& registry, const std::string& name, std::thread::id origin);
  ~Dispatch();
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

  explicit operator bool() const { return node_ != nullptr; }
  // Hands `block` to the node's dispatcher with `param`; false, with no call, when the node was
  // deleted since this dispatch picked it, by a Delete that does not wait for it.
  bool Call(void* block, DWORD param);

 private:
  NodeRegistry& registry_;
  std::shared_ptr<Node> node_;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_NODE_REGISTRY_H
