/*
 * Allocates the library's blocks and keeps a ledger of who holds each one. Allocate and CopyQueued
 * enter blocks through Add, TakeForQueue and HandOver switch the holder, and Release and
 * ReleaseQueued remove the entry, each for its own kind of holder, before they call Free. One
 * mutex guards the ledger and the refusal count; filling, freeing and printing happen outside it.
 */
#include "block_account.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace wkvipc {

namespace {

const unsigned char FreshByte = 0xCD;     // allocated, not yet written
const unsigned char ReleasedByte = 0xDD;  // given back: a late reader sees garbage, not data

}  // namespace

void* BlockAccount::Add(DWORD size, bool queued) {
  if (size > MaxBlockSize) return nullptr;
  // malloc(0) may return null, which would look like a failure, so an empty block takes one byte
  // while its entry still records size 0.
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  // Growing the map can throw. A block without an entry could not be released later, so it is
  // freed here and the caller gets null.
  try {
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.emplace(block, Entry{size, queued});
  } catch (const std::bad_alloc&) {
    free(block);
    return nullptr;
  }
  return block;
}

void BlockAccount::Free(void* block, DWORD size) {
  memset(block, ReleasedByte, size);
  free(block);
}

void* BlockAccount::Allocate(DWORD size) {
  void* block = Add(size, false);
  if (block != nullptr) memset(block, FreshByte, size);
  return block;
}

bool BlockAccount::Release(void* block) {
  if (block == nullptr) return true;
  bool known = false;
  Entry entry{0, false};
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = blocks_.find(block);
    known = found != blocks_.end();
    if (known) entry = found->second;
    // Lookup and erase happen under one lock, so when two threads release the same block only one
    // of them goes on to free it.
    if (known && !entry.queued) {
      blocks_.erase(found);
    } else {
      ++refusedReleases_;
    }
  }
  if (known && !entry.queued) {
    Free(block, entry.size);
    return true;
  }
  if (known) {
    fprintf(stderr, "WKVIPC32: refused the release of block %p: it is on the queue\n", block);
  } else {
    fprintf(stderr,
            "WKVIPC32: refused the release of %p: not a block of this library (released twice, "
            "or never allocated here)\n",
            block);
  }
  return false;
}

bool BlockAccount::TakeForQueue(void* block, DWORD* size) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = blocks_.find(block);
  if (found == blocks_.end() || found->second.queued) return false;
  found->second.queued = true;
  *size = found->second.size;
  return true;
}

void BlockAccount::HandOver(void* block) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = blocks_.find(block);
  if (found != blocks_.end()) found->second.queued = false;
}

void BlockAccount::ReleaseQueued(void* block) {
  DWORD size = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = blocks_.find(block);
    if (found == blocks_.end() || !found->second.queued) return;
    size = found->second.size;
    blocks_.erase(found);
  }
  Free(block, size);
}

void* BlockAccount::CopyQueued(const void* block, DWORD size) {
  // Entered as queued from the start, so Release refuses the copy until HandOver gives it to a
  // caller.
  void* copy = Add(size, true);
  if (copy != nullptr) memcpy(copy, block, size);
  return copy;
}

DWORD BlockAccount::Outstanding() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<DWORD>(blocks_.size());
}

DWORD BlockAccount::RefusedReleases() {
  std::lock_guard<std::mutex> hold(lock_);
  return refusedReleases_;
}

}  // namespace wkvipc
