/*
 * Keeps named nodes and calls their dispatchers, with a block for a delivery or a null block and
 * the elapsed milliseconds for a tick. Either kind first enters itself in the node's `dispatching`
 * list, then asks Calling for leave to call, and leaves the list through End. Delete reads that
 * list to know whom to wait for. One mutex guards the map and the lists but is not held during a
 * dispatcher call, so a dispatcher may use the registry itself.
 */
#include "node_registry.h"

#include <algorithm>

namespace wkvipc {

bool NodeRegistry::Create(const char* name, void* context, IpcDispatcher dispatcher) {
  if (name == nullptr || *name == '\0' || dispatcher == nullptr) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (nodes_.count(name) != 0) return false;
  const auto node = std::make_shared<Node>();
  node->name = name;
  node->context = context;
  node->dispatcher = dispatcher;
  node->lastTick = Clock::now();
  nodes_.emplace(name, node);
  return true;
}

bool NodeRegistry::Exists(const char* name) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return nodes_.count(name) != 0;
}

bool NodeRegistry::Delete(const char* name) {
  if (name == nullptr) return false;
  std::unique_lock<std::mutex> hold(lock_);
  const auto found = nodes_.find(name);
  if (found == nodes_.end()) return false;
  // This reference keeps the node alive after the erase, for the waits below.
  const std::shared_ptr<Node> node = found->second;
  nodes_.erase(found);
  // Tells holders of an earlier snapshot that the node is gone: Begin refuses it from here on.
  node->registered = false;
  const std::thread::id self = std::this_thread::get_id();
  if (!deleteWaits_) {
    // Polled, not woken: what ends the wait is the passing of time as much as a dispatch's end.
    const std::chrono::milliseconds grace(noWaitGraceMs_.load());
    // Holds Delete back while another thread is on its way to the dispatcher or entered it less
    // than the grace period ago; a call that has run longer is left running.
    const auto entering = [&] {
      const Clock::time_point now = Clock::now();
      return std::any_of(
          node->dispatching.begin(), node->dispatching.end(), [&](const Node::Running& dispatch) {
            return dispatch.thread != self && (!dispatch.calling || now - dispatch.since < grace);
          });
    };
    while (entering()) {
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      hold.lock();
    }
    return true;
  }
  // Dispatches on this thread are left out, or a dispatcher that deletes its own node would wait
  // for itself for ever.
  dispatchEnded_.wait(hold, [&] {
    return std::all_of(node->dispatching.begin(), node->dispatching.end(),
                       [&](const Node::Running& dispatch) { return dispatch.thread == self; });
  });
  return true;
}

bool NodeRegistry::Begin(Node& node, const DWORD* elapsed, DWORD* param) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!node.registered) return false;
  const Clock::time_point now = Clock::now();
  if (elapsed != nullptr) {
    *param = *elapsed;
    // A tick with a stated time also restarts the measurement, so the next measured tick counts
    // from here.
    node.lastTick = now;
  } else {
    // The remainder below a millisecond stays in lastTick, so no time is lost between ticks.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - node.lastTick);
    *param = static_cast<DWORD>(passed.count());
    // If 15.7 ms have passed, the tick reports 15 and lastTick moves on by 15, leaving 0.7 ms for
    // the next one.
    node.lastTick += passed;
  }
  node.dispatching.push_back(Node::Running{std::this_thread::get_id()});
  return true;
}

namespace {

// This thread's innermost dispatch of the node.
std::vector<NodeRegistry::Node::Running>::iterator Innermost(NodeRegistry::Node& node) {
  const std::thread::id self = std::this_thread::get_id();
  const auto mine = std::find_if(
      node.dispatching.rbegin(), node.dispatching.rend(),
      [&](const NodeRegistry::Node::Running& dispatch) { return dispatch.thread == self; });
  // The base of a reverse iterator lies one past its element, hence the step back. Searching from
  // the end matters when dispatches nest: the last entry of this thread is the one that ends
  // first.
  return mine == node.dispatching.rend() ? node.dispatching.end() : std::prev(mine.base());
}

}  // namespace

bool NodeRegistry::Calling(Node& node) {
  std::lock_guard<std::mutex> hold(lock_);
  // A Delete that waits for the node's dispatches waits for this one too: it may still call.
  const bool calls = node.registered || deleteWaits_;
  const auto mine = Innermost(node);
  if (calls && mine != node.dispatching.end()) {
    mine->calling = true;
    // Starts the grace period that a Delete without waiting measures.
    mine->since = Clock::now();
  }
  return calls;
}

void NodeRegistry::End(Node& node) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto mine = Innermost(node);
  if (mine != node.dispatching.end()) node.dispatching.erase(mine);
  // Wakes every waiting Delete, since all nodes share this condition and each waiter checks its
  // own list.
  dispatchEnded_.notify_all();
}

std::vector<std::shared_ptr<NodeRegistry::Node>> NodeRegistry::Snapshot(const char* name) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<Node>> nodes;
  for (const auto& entry : nodes_)
    if (name == nullptr || entry.first == name) nodes.push_back(entry.second);
  return nodes;
}

DWORD NodeRegistry::TickNodes(const char* name, const DWORD* elapsed) {
  DWORD calls = 0;
  // The loop runs over a copy of shared pointers, so dispatchers may create or delete nodes
  // meanwhile without upsetting it.
  for (const std::shared_ptr<Node>& node : Snapshot(name)) {
    DWORD param = 0;
    if (!Begin(*node, elapsed, &param)) continue;  // deleted since the snapshot
    if (Calling(*node)) node->dispatcher(node->context, nullptr, param);
    End(*node);
    ++calls;
  }
  return calls;
}

DWORD NodeRegistry::Tick(const char* name, DWORD elapsed) { return TickNodes(name, &elapsed); }

DWORD NodeRegistry::TickMeasured(const char* name) { return TickNodes(name, nullptr); }

NodeRegistry::Dispatch::Dispatch(NodeRegistry& registry, const std::string& name)
    : registry_(registry) {
  std::lock_guard<std::mutex> hold(registry_.lock_);
  const auto found = registry_.nodes_.find(name);
  if (found == registry_.nodes_.end()) return;
  node_ = found->second;
  // Entered under the same lock as the lookup, so a Delete comes either before both, and the node
  // is not found, or after both, and sees this dispatch.
  node_->dispatching.push_back(Node::Running{std::this_thread::get_id()});
}

NodeRegistry::Dispatch::~Dispatch() {
  if (node_ != nullptr) registry_.End(*node_);
}

// Needs a Dispatch that found its node. On false the dispatcher was not called and the block
// remains the caller's to release.
bool NodeRegistry::Dispatch::Call(void* block, DWORD param) {
  if (!registry_.Calling(*node_)) return false;
  node_->dispatcher(node_->context, block, param);
  return true;
}

}  // namespace wkvipc
