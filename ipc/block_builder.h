// BuildBlock: the one place where a message block is laid out, for requests, replies and the
// ping's answer alike. It allocates the block at its exact size from the library (export 5, or
// AllocateMessage for the ping's answer) and fills the header, both names, the size table and the
// item bytes back to back.
#ifndef KVSERIAL_IPC_BLOCK_BUILDER_H
#define KVSERIAL_IPC_BLOCK_BUILDER_H

#include <windows.h>

// A name as the block carries it: `length` bytes, its NUL included as far as the length counts
// it. Null bytes stand for no name: a single NUL.
struct BlockName {
  const BYTE* bytes;
  DWORD length;
};

// Whether the header points at a size table and item data (requests and replies), or leaves
// both offsets 0 (the ping's answer, which carries no items).
enum ItemTable : bool { WithoutItemTable = false, WithItemTable = true };

// Where the block comes from (export 5, or AllocateMessage for the ping's answer): a writable
// block of the size asked for, or null. Blocks from either are released the same way.
typedef void* (*BlockAllocator)(DWORD size);

// What one block holds.
struct BlockContent {
  WORD kind;
  DWORD code;
  DWORD sequence;
  BlockName sender;
  BlockName receiver;
  DWORD itemCount;
  DWORD* itemSizes;
  BYTE** itemBuffers;
  bool releaseItems;  // release each item's buffer once its bytes are in the block
  ItemTable itemTable;
  BlockAllocator allocate;
};

// The filled block. Null when the header's 16-bit fields or the 32-bit totalLength cannot
// describe the content, or when no block could be had; nothing has been released then.
void* BuildBlock(const BlockContent& content);

#endif  // KVSERIAL_IPC_BLOCK_BUILDER_H
