// HeldBlock: the one owner of a message block between its making (or its delivery) and an
// enqueue that the library accepts. Whatever path a caller takes, a block that the library did
// not take goes back exactly once, when its owner goes, the way that the owner was made with.
#ifndef KVSERIAL_IPC_HELD_BLOCK_H
#define KVSERIAL_IPC_HELD_BLOCK_H

#include <windows.h>

// How a held block goes back: a request that the node built and the library refused goes back
// through the library's FreeMessage; every other block through export 6.
enum BlockReturn { ReturnByReleaseBlock, ReturnByFreeMessage };

// Enqueue's argument: which of the library's enqueue entry points takes the block. It is
// SendRequest's useEnqueue2 flag, so any value but ThroughEnqueue asks for the second one.
const int ThroughEnqueue = 0;
const int ThroughEnqueue2 = 1;  // EnqueueMessage2 where the library has it

class HeldBlock {
 public:
  HeldBlock(void* block, BlockReturn returnBy) : block_(block), returnBy_(returnBy) {}
  ~HeldBlock() { GiveBack(); }

  bool Empty() const { return block_ == nullptr; }
  void* Get() const { return block_; }
  // Hands the block to the library. 1: accepted, the block is the library's and this owner
  // holds nothing; 0: refused, the block is still held.
  DWORD Enqueue(int through);
  // Gives the block back now; afterwards nothing is held.
  void GiveBack();
  // Takes a newly made block (or none) into an owner that holds nothing yet.
  void Hold(void* block) {
    GiveBack();
    block_ = block;
  }
  // Lets go without giving back: someone else owns the block from now on.
  void* Pass() {
    void* block = block_;
    block_ = nullptr;
    return block;
  }

  HeldBlock(const HeldBlock&) = delete;
  HeldBlock& operator=(const HeldBlock&) = delete;

 private:
  void* block_;
  const BlockReturn returnBy_;  // how the block goes back
};

#endif  // KVSERIAL_IPC_HELD_BLOCK_H
