// UnregisterNode: takes a node off the queue now. ~SvcNode unregisters too, but only after the
// subclass's own members are gone, while the queue's delivery thread may still be inside the
// subclass's OnRequest. A subclass with state of its own calls this first in its destructor:
// DeleteSvcNode returns once no dispatch for the node runs any more, and ~SvcNode then finds the
// node unregistered.
#ifndef KVSERIAL_TESTBED_SERVICES_UNREGISTER_NODE_H
#define KVSERIAL_TESTBED_SERVICES_UNREGISTER_NODE_H

#include "svc_node.h"

namespace services {

void UnregisterNode(SvcNode& node);

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_UNREGISTER_NODE_H
