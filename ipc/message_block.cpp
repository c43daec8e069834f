// The block functions forward to the library's two exports that the loader binds with the
// module; nothing else in the client reaches them directly.
#include "message_block.h"

#include "ipc_library.h"

void* AllocateBlock(DWORD size) { return WkvipcOrdinal5(size); }

void ReleaseBlock(void* block) {
  if (block != nullptr) {
    WkvipcOrdinal6(block);
  }
}
