// One line that describes a message block for a trace: sender -> receiver, kind, code,
// sequence, item count and sizes. The description reads nothing beyond the block's own
// totalLength and marks every field that points outside it.
#ifndef KVSERIAL_TESTBED_WKVIPC_BLOCK_DESCRIPTION_H
#define KVSERIAL_TESTBED_WKVIPC_BLOCK_DESCRIPTION_H

#include <string>

namespace wkvipc {

// "PagerAction -> SvcMgr request code 0x00000101 seq 7 items 2 (110, 148)"; "no block" for null.
std::string DescribeBlock(const void* block);

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_BLOCK_DESCRIPTION_H
