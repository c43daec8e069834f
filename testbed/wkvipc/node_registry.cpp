/*
 * Finds the node for a name and calls its dispatcher, with a block for a delivery and with null
 * for a tick. Both paths go through the same three steps: an entry is pushed onto the node's
 * dispatching list, Calling decides whether the call may still happen, and End removes the entry.
 * Delete reads those entries to learn what it has to wait for. The lists and the map change only
 * under lock_, which is not held while a dispatcher runs, so a dispatcher can call back into the
 * registry.
 */
#include "node_registry.h"

#include <algorithm>

namespace wkvipc {

NodeRegistry::Change NodeRegistry::Create(const char* name, void* context,
                                          IpcDispatcher dispatcher) {
  Change change;
  if (name == nullptr || *name == '\0' || dispatcher == nullptr) return change;
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<Node>>& registrations = nodes_[name];
  // Read once, since SetDuplicateNames can change the rule without taking lock_; both tests below
  // then see the same one.
  const DWORD rule = duplicateNames_;
  const bool taken =
      rule == WkvipcDuplicateNamesRefused
          ? !registrations.empty()
          : rule == WkvipcDuplicateNamesByThread &&
                std::any_of(registrations.begin(), registrations.end(),
                            [&](const std::shared_ptr<Node>& node) { return node->owner == self; });
  if (taken) {
    // A refused registration reports how many exist but keeps number 0 and uses up no number.
    change.registered = static_cast<DWORD>(registrations.size());
    return change;
  }
  const auto node = std::make_shared<Node>();
  node->name = name;
  node->owner = self;
  node->number = ++registrations_;
  node->context = context;
  node->dispatcher = dispatcher;
  node->lastTick = Clock::now();
  registrations.push_back(node);
  change.done = true;
  change.number = node->number;
  change.registered = static_cast<DWORD>(registrations.size());
  return change;
}

bool NodeRegistry::SetDuplicateNames(DWORD rule) {
  if (rule != WkvipcDuplicateNamesRefused && rule != WkvipcDuplicateNamesNewest &&
      rule != WkvipcDuplicateNamesOldest && rule != WkvipcDuplicateNamesByThread)
    return false;
  duplicateNames_ = rule;
  return true;
}

std::shared_ptr<NodeRegistry::Node> NodeRegistry::Pick(
    const std::vector<std::shared_ptr<Node>>& registrations, std::thread::id origin) const {
  if (registrations.empty()) return nullptr;
  switch (duplicateNames_.load()) {
    case WkvipcDuplicateNamesNewest:
      return registrations.back();
    case WkvipcDuplicateNamesByThread:
      for (const std::shared_ptr<Node>& node : registrations)
        if (node->owner == origin) return node;
      // Thus a deletion by a thread without a registration of its own takes the oldest one.
      return registrations.front();  // the thread has none of its own
    default:
      // The refusing rule comes here too: several registrations may remain from before the rule
      // was changed to it.
      return registrations.front();
  }
}

bool NodeRegistry::Exists(const char* name) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = nodes_.find(name);
  return found != nodes_.end() && !found->second.empty();
}

NodeRegistry::Change NodeRegistry::Delete(const char* name) {
  Change change;
  if (name == nullptr) return change;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(lock_);
  const auto found = nodes_.find(name);
  if (found == nodes_.end()) return change;
  std::vector<std::shared_ptr<Node>>& registrations = found->second;
  const std::shared_ptr<Node> node = Pick(registrations, self);
  if (node == nullptr) return change;
  registrations.erase(std::find(registrations.begin(), registrations.end(), node));
  change.done = true;
  change.number = node->number;
  change.registered = static_cast<DWORD>(registrations.size());
  // This ends the life of the vector that registrations refers to, so its size is read above. The
  // node itself lives on through the shared pointer.
  if (registrations.empty()) nodes_.erase(found);
  // Set under lock_, so a Begin or Calling that takes the lock later sees the deletion.
  node->registered = false;
  if (!deleteWaits_) {
    // Polled, not woken: what ends the wait is the passing of time as much as a dispatch's end.
    const std::chrono::milliseconds grace(noWaitGraceMs_.load());
    // True while a dispatch on another thread has not decided to call, or decided too recently.
    // With a grace of 20 ms, one that decided 5 ms ago holds the deletion for up to 15 ms more, or
    // until it ends.
    const auto entering = [&] {
      const Clock::time_point now = Clock::now();
      return std::any_of(
          node->dispatching.begin(), node->dispatching.end(), [&](const Node::Running& dispatch) {
            return dispatch.thread != self && (!dispatch.calling || now - dispatch.since < grace);
          });
    };
    while (entering()) {
      // Calling and End need the lock to move a dispatch on; holding it through the sleep would
      // keep the condition from changing.
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      hold.lock();
    }
    return change;
  }
  // The wait gives up lock_ while it sleeps, so End can get in. Entries of this thread are left
  // out because a dispatcher that deletes its own node would otherwise wait for itself.
  dispatchEnded_.wait(hold, [&] {
    return std::all_of(node->dispatching.begin(), node->dispatching.end(),
                       [&](const Node::Running& dispatch) { return dispatch.thread == self; });
  });
  return change;
}

bool NodeRegistry::Begin(Node& node, const DWORD* elapsed, DWORD* param) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!node.registered) return false;
  const Clock::time_point now = Clock::now();
  if (elapsed != nullptr) {
    *param = *elapsed;
    // A given elapsed value restarts the measurement, so the next measured tick counts from here.
    node.lastTick = now;
  } else {
    // The remainder below a millisecond stays in lastTick, so no time is lost between ticks.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - node.lastTick);
    *param = static_cast<DWORD>(passed.count());
    // If 15.7 ms have passed, the tick reports 15 and 0.7 stays; another 15.7 ms later the tick
    // reports 16.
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
  // A reverse iterator's base is one past its element, hence the step back: with entries of
  // threads A, B, A, the search for A stops at index 2, base gives 3 and prev returns 2. Callers
  // hold lock_.
  return mine == node.dispatching.rend() ? node.dispatching.end() : std::prev(mine.base());
}

}  // namespace

bool NodeRegistry::Calling(Node& node) {
  std::lock_guard<std::mutex> hold(lock_);
  // A Delete that waits for the node's dispatches waits for this one too: it may still call.
  const bool calls = node.registered || deleteWaits_;
  const auto mine = Innermost(node);
  // A dropped dispatch keeps calling false, so a Delete that polls waits until End removes its
  // entry.
  if (calls && mine != node.dispatching.end()) {
    mine->calling = true;
    mine->since = Clock::now();
  }
  return calls;
}

void NodeRegistry::End(Node& node) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto mine = Innermost(node);
  if (mine != node.dispatching.end()) node.dispatching.erase(mine);
  // One condition variable serves all nodes, so every waiting Delete is woken and checks its own
  // node again.
  dispatchEnded_.notify_all();
}

std::vector<std::shared_ptr<NodeRegistry::Node>> NodeRegistry::Snapshot(const char* name) {
  // The copied pointers keep nodes alive after a deletion and let the ticks run without the lock.
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<Node>> nodes;
  for (const auto& entry : nodes_)
    if (name == nullptr || entry.first == name)
      nodes.insert(nodes.end(), entry.second.begin(), entry.second.end());
  return nodes;
}

DWORD NodeRegistry::TickNodes(const char* name, const DWORD* elapsed) {
  DWORD calls = 0;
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

NodeRegistry::Dispatch::Dispatch(NodeRegistry& registry, const std::string& name,
                                 std::thread::id origin)
    : registry_(registry) {
  std::lock_guard<std::mutex> hold(registry_.lock_);
  const auto found = registry_.nodes_.find(name);
  if (found == registry_.nodes_.end()) return;
  node_ = registry_.Pick(found->second, origin);
  if (node_ == nullptr) return;
  // Pushed under the same lock as the pick: a Delete either removed the registration before it or
  // finds this entry.
  node_->dispatching.push_back(Node::Running{std::this_thread::get_id()});
}

NodeRegistry::Dispatch::~Dispatch() {
  if (node_ != nullptr) registry_.End(*node_);
}

bool NodeRegistry::Dispatch::Call(void* block, DWORD param) {
  // Needs a dispatch that is not empty, as node_ is used unchecked; callers test the bool
  // conversion first.
  if (!registry_.Calling(*node_)) return false;
  node_->dispatcher(node_->context, block, param);
  return true;
}

}  // namespace wkvipc
