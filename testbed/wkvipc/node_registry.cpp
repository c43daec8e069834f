#include "node_registry.h"

#include <algorithm>

namespace wkvipc {

bool NodeRegistry::Create(const char* name, void* context, IpcDispatcher dispatcher) {
  if (name == nullptr || *name == '\0' || dispatcher == nullptr) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (nodes_.count(name) != 0) return false;
  nodes_.emplace(name,
                 std::make_shared<Node>(Node{name, context, dispatcher, true, Clock::now(), {}}));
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
  const std::shared_ptr<Node> node = found->second;
  nodes_.erase(found);
  node->registered = false;
  if (!deleteWaits_) return true;
  const std::thread::id self = std::this_thread::get_id();
  dispatchEnded_.wait(hold, [&] {
    return std::all_of(node->dispatching.begin(), node->dispatching.end(),
                       [&](std::thread::id thread) { return thread == self; });
  });
  return true;
}

bool NodeRegistry::Begin(Node& node, const DWORD* elapsed, DWORD* param) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!node.registered) return false;
  const Clock::time_point now = Clock::now();
  if (elapsed != nullptr) {
    *param = *elapsed;
    node.lastTick = now;
  } else {
    // The remainder below a millisecond stays in lastTick, so no time is lost between ticks.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - node.lastTick);
    *param = static_cast<DWORD>(passed.count());
    node.lastTick += passed;
  }
  node.dispatching.push_back(std::this_thread::get_id());
  return true;
}

void NodeRegistry::End(Node& node) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto mine =
      std::find(node.dispatching.begin(), node.dispatching.end(), std::this_thread::get_id());
  if (mine != node.dispatching.end()) node.dispatching.erase(mine);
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
  for (const std::shared_ptr<Node>& node : Snapshot(name)) {
    DWORD param = 0;
    if (!Begin(*node, elapsed, &param)) continue;  // deleted since the snapshot
    node->dispatcher(node->context, nullptr, param);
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
  node_->dispatching.push_back(std::this_thread::get_id());
}

NodeRegistry::Dispatch::~Dispatch() {
  if (node_ != nullptr) registry_.End(*node_);
}

void NodeRegistry::Dispatch::Call(void* block, DWORD param) const {
  node_->dispatcher(node_->context, block, param);
}

}  // namespace wkvipc
