// Every block that the library has handed out and not taken back, with its size and its holder:
// a caller (after an allocation, a refused enqueue or a delivery) or the queue (after an accepted
// enqueue). A release is honoured only for a block that a caller holds; anything else (a block
// released twice, one still on the queue, a pointer this library never made) is refused,
// counted and told on stderr, so that a test sees a double release instead of a corrupted heap.
#ifndef KVSERIAL_TESTBED_WKVIPC_BLOCK_ACCOUNT_H
#define KVSERIAL_TESTBED_WKVIPC_BLOCK_ACCOUNT_H

#include <windows.h>

#include <mutex>
#include <unordered_map>

namespace wkvipc {

// The largest block the library allocates; larger requests yield no block.
const DWORD MaxBlockSize = 64u << 20;

class BlockAccount {
 public:
  // A new block of `size` bytes held by the caller, filled with 0xCD so that a field the caller
  // forgot to write shows; null when it cannot be had.
  void* Allocate(DWORD size);

  // Takes back a block that a caller holds (null: nothing to do). Returns false, changing
  // nothing but the count of refused releases, for anything else.
  bool Release(void* block);

  // Moves a block that a caller holds to the queue and gives its size; false when the block is
  // not a caller's (unknown, or already queued).
  bool TakeForQueue(void* block, DWORD* size);

  // Hands a queued block to a caller: back to the sender of a refused enqueue, or to the
  // receiver that it is delivered to.
  void HandOver(void* block);

  // Releases a block that the queue holds: dropped, for an unknown receiver, or discarded.
  void ReleaseQueued(void* block);

  // A queued copy of the queued block `block` of `size` bytes, or null.
  void* CopyQueued(const void* block, DWORD size);

  DWORD Outstanding();
  DWORD RefusedReleases();

 private:
  struct Entry {
    DWORD size;
    bool queued;
  };

  void* Add(DWORD size, bool queued);
  static void Free(void* block, DWORD size);

  std::mutex lock_;
  std::unordered_map<const void*, Entry> blocks_;
  DWORD refusedReleases_ = 0;
};

}  // namespace wkvipc

#endif  // KVSERIAL_TESTBED_WKVIPC_BLOCK_ACCOUNT_H
