#include "held_block.h"

#include "ipc_entry_points.h"
#include "ipc_library.h"
#include "message_block.h"

DWORD HeldBlock::Enqueue(int through) {
  if (block_ == nullptr) return 0;
  const DWORD accepted = through != ThroughEnqueue && IpcEntryPoints.EnqueueMessage2 != nullptr
                             ? IpcEntryPoints.EnqueueMessage2(block_, EnqueueLikeEnqueueMessage)
                             : IpcEntryPoints.EnqueueMessage(block_);
  if (accepted) block_ = nullptr;
  return accepted;
}

void HeldBlock::GiveBack() {
  void* block = Pass();
  if (block == nullptr) return;
  if (returnBy_ == ReturnByFreeMessage && IpcEntryPoints.FreeMessage != nullptr) {
    IpcEntryPoints.FreeMessage(block);
  } else {
    ReleaseBlock(block);
  }
}
