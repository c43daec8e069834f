// BuildBlock: the one place where a message block is laid out, for requests, replies and the
// ping's answer alike. It allocates the block at its exact size from the library (export 5, or
// AllocateMessage for the ping's answer) and fills the header, both names, the size table and the
// item bytes back to back. It only reads what it is given: the caller's items stay the caller's.
// What a block holds is made by name: RequestContent, ReplyContent, PingAnswerContent.
#ifndef KVSERIAL_IPC_BLOCK_BUILDER_H
#define KVSERIAL_IPC_BLOCK_BUILDER_H

#include <string.h>
#include <windows.h>

#include "message_block.h"
#include "message_header.h"

// A name as the block carries it: `length` bytes, its NUL included as far as the length counts
// it. Null bytes stand for no name: a single NUL.
struct BlockName {
  const BYTE* bytes;
  DWORD length;
};

// A name as a block carries it: its characters and the NUL, or only a NUL for none.
inline BlockName BlockNameOf(const char* name) {
  if (name == nullptr) return BlockName{nullptr, 1};
  return BlockName{reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(strlen(name) + 1)};
}

// A half's items as the block carries them, in order: `count` sizes and as many buffers.
struct ItemArrays {
  DWORD count;
  const DWORD* sizes;
  const BYTE* const* buffers;
};

// Whether the header points at a size table and item data (requests and replies), or leaves
// both offsets 0 (the ping's answer, which carries no items).
enum ItemTable : bool { WithoutItemTable = false, WithItemTable = true };

// Where the block comes from (export 5, or AllocateMessage for the ping's answer): a writable
// block of the size asked for, or null. Blocks from either are released the same way.
typedef void* (*BlockAllocator)(DWORD size);

// What one block holds, made by the makers below for each kind of block.
struct BlockContent {
  WORD kind;
  DWORD code;
  DWORD sequence;
  BlockName sender;
  BlockName receiver;
  ItemArrays items;
  ItemTable itemTable;
  BlockAllocator allocate;
};

// A block with a code, a sequence number, both names and the items with their table, from
// export 5: a request or a reply as it stands, the ping's answer with two changes.
inline BlockContent ItemBlockContent(WORD kind, DWORD code, DWORD sequence, BlockName sender,
                                     BlockName receiver, ItemArrays items) {
  BlockContent content;
  content.kind = kind;
  content.code = code;
  content.sequence = sequence;
  content.sender = sender;
  content.receiver = receiver;
  content.items = items;
  content.itemTable = WithItemTable;
  content.allocate = AllocateBlock;
  return content;
}

// A request: its command code and the sequence number it goes with.
inline BlockContent RequestContent(DWORD command, DWORD sequence, BlockName sender,
                                   BlockName receiver, ItemArrays items) {
  return ItemBlockContent(KindRequest, command, sequence, sender, receiver, items);
}

// A reply: its reply code and its request's sequence number.
inline BlockContent ReplyContent(DWORD replyCode, DWORD sequence, BlockName sender,
                                 BlockName receiver, ItemArrays items) {
  return ItemBlockContent(KindReply, replyCode, sequence, sender, receiver, items);
}

// The answer to a ping: code 0, the ping's sequence number, from the pinged name back to the
// pinger, no items and no item table; from `allocate`, the library's AllocateMessage.
inline BlockContent PingAnswerContent(DWORD sequence, BlockName pinged, BlockName pinger,
                                      BlockAllocator allocate) {
  BlockContent content =
      ItemBlockContent(KindPingReply, 0, sequence, pinged, pinger, ItemArrays{0, nullptr, nullptr});
  content.itemTable = WithoutItemTable;
  content.allocate = allocate;
  return content;
}

// The filled block. Null when the header's 16-bit fields or the 32-bit totalLength cannot
// describe the content, or when no block could be had.
void* BuildBlock(const BlockContent& content);

#endif  // KVSERIAL_IPC_BLOCK_BUILDER_H
