/*
 * Deletes a node from the queue; clearing the flag makes a second call return at once.
 */
#include "unregister_node.h"

#include "ipc_entry_points.h"

namespace services {

void UnregisterNode(SvcNode& node) {
  if (!node.registered) return;
  if (IpcEntryPoints.DeleteSvcNode != nullptr) IpcEntryPoints.DeleteSvcNode(node.name);
  node.registered = 0;
}

}  // namespace services
