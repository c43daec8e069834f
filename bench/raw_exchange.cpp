/*
 * Builds message blocks by hand and passes them between two nodes over the queue. Exchange puts a
 * fresh sequence number in awaited_, enqueues a request and blocks on replied_. The responder
 * copies that number into its reply, and the requester's handler swaps awaited_ to 0 before it
 * stores the code and sets the event. Reply and time-out compete for that swap, and the first one
 * decides the result. These fields describe a single exchange, so one requester must not run two
 * at once.
 */
#include "raw_exchange.h"

#include <string.h>

#include <utility>

#include "ipc_entry_points.h"
#include "message_block.h"
#include "message_header.h"
#include "reply_codes.h"

namespace {

// How long a requester waits for a reply before it gives the exchange up.
const DWORD ReplyWaitMs = 5000;

MessageHeader HeaderOf(const void* block) {
  MessageHeader header;
  memcpy(&header, block, sizeof header);
  return header;
}

// The name at `offset`, `length` bytes with its NUL, inside a block of `totalLength` bytes.
const char* NameInBlock(const void* block, DWORD totalLength, DWORD offset, DWORD length) {
  // Subtracting after the offset check cannot wrap, whereas offset + length could. With a total of
  // 100 and offset 90, length 11 fails because only 10 bytes remain. Length 0 must go first, since
  // length - 1 is used as an index.
  if (length == 0 || offset > totalLength || length > totalLength - offset) return nullptr;
  const char* name = static_cast<const char*>(block) + offset;
  return name[length - 1] == '\0' ? name : nullptr;
}

}  // namespace

DWORD RawBlockSize(const char* sender, const char* receiver, const ItemSizes& items) {
  DWORD size = sizeof(MessageHeader) + DWORD(strlen(sender) + 1) + DWORD(strlen(receiver) + 1) +
               DWORD(4 * items.size());
  for (DWORD item : items) size += item;
  return size;
}

void* MakeRawBlock(WORD kind, DWORD code, DWORD sequence, const char* sender, const char* receiver,
                   const ItemSizes& items) {
  const DWORD size = RawBlockSize(sender, receiver, items);
  BYTE* block = static_cast<BYTE*>(AllocateBlock(size));
  if (block == nullptr) return nullptr;
  // Any field not assigned below stays zero.
  MessageHeader header = {};
  header.totalLength = size;
  header.headerSize = sizeof header;
  header.kind = kind;
  header.senderLength = WORD(strlen(sender) + 1);
  header.senderOffset = sizeof header;
  header.receiverLength = WORD(strlen(receiver) + 1);
  // Each part starts where the previous one ends. For "A" to "BC" with two items, the receiver is
  // 2 bytes past the header, the table 5 and the data 13, so the table may be unaligned and is
  // copied with memcpy.
  header.receiverOffset = WORD(header.senderOffset + header.senderLength);
  header.code = code;
  header.itemCount = WORD(items.size());
  header.sizeTableOffset = WORD(header.receiverOffset + header.receiverLength);
  header.dataOffset = WORD(header.sizeTableOffset + 4 * header.itemCount);
  header.sequence = sequence;
  memcpy(block, &header, sizeof header);
  memcpy(block + header.senderOffset, sender, header.senderLength);
  memcpy(block + header.receiverOffset, receiver, header.receiverLength);
  if (!items.empty()) memcpy(block + header.sizeTableOffset, items.data(), 4 * items.size());
  memset(block + header.dataOffset, 0, size - header.dataOffset);
  return block;
}

bool ReadRawBlockShape(const void* block, RawBlockShape* shape) {
  DWORD totalLength;
  memcpy(&totalLength, block, sizeof totalLength);
  // The length is read alone first, because a shorter block has no whole header to copy.
  if (totalLength < sizeof(MessageHeader)) return false;
  const MessageHeader header = HeaderOf(block);
  const char* sender = NameInBlock(block, totalLength, header.senderOffset, header.senderLength);
  const char* receiver =
      NameInBlock(block, totalLength, header.receiverOffset, header.receiverLength);
  if (sender == nullptr || receiver == nullptr) return false;
  if (header.sizeTableOffset > totalLength ||
      4u * header.itemCount > totalLength - header.sizeTableOffset)
    return false;
  // The shape is written only after every check, so a false return leaves it as it was.
  shape->totalLength = totalLength;
  shape->kind = header.kind;
  shape->code = header.code;
  shape->sender = sender;
  shape->receiver = receiver;
  shape->items.resize(header.itemCount);
  if (header.itemCount != 0)
    memcpy(shape->items.data(), static_cast<const BYTE*>(block) + header.sizeTableOffset,
           4u * header.itemCount);
  return true;
}

RawResponder::RawResponder(const char* nodeName, DWORD replyCode, ItemSizes replyItems)
    : ServiceNode(nodeName, RawMode), replyCode_(replyCode), replyItems_(std::move(replyItems)) {}

void RawResponder::OnRawMessage(void* block, DWORD) {
  if (block == nullptr) return;
  const MessageHeader header = HeaderOf(block);
  const char* sender =
      NameInBlock(block, header.totalLength, header.senderOffset, header.senderLength);
  void* reply = nullptr;
  if (header.kind == KindRequest && sender != nullptr)
    reply = MakeRawBlock(KindReply, replyCode_, header.sequence, name, sender, replyItems_);
  // The sender name points into the request, so the reply has to be built before this release.
  ReleaseBlock(block);
  if (reply != nullptr && !IpcEntryPoints.EnqueueMessage(reply)) ReleaseBlock(reply);
}

RawRequester::RawRequester(const char* nodeName) : ServiceNode(nodeName, RawMode) {}

DWORD RawRequester::Exchange(const char* receiver, DWORD command, const ItemSizes& items) {
  if (!registered) return ReplySendFailed;
  // Zero means that no exchange is running, so the counter goes from 0xFFFFFFFF to 1.
  if (++nextSequence_ == 0) ++nextSequence_;
  // The event and awaited_ must be ready before the enqueue, because the reply can arrive before
  // that call returns.
  replied_.Reset();
  awaited_.store(nextSequence_);
  void* block = MakeRawBlock(KindRequest, command, nextSequence_, name, receiver, items);
  if (block == nullptr || !IpcEntryPoints.EnqueueMessage(block)) {
    if (block != nullptr) ReleaseBlock(block);
    awaited_.store(0);
    return ReplySendFailed;
  }
  if (WaitForSingleObject(replied_.handle, ReplyWaitMs) != WAIT_OBJECT_0) {
    // A nonzero result means the time-out won, and a late reply will find no match and just be
    // released.
    if (awaited_.exchange(0) != 0) return ReplyTimedOut;
    // This wait ensures that replyCode_ is written and that no late signal reaches the next
    // exchange.
    replied_.Wait();  // the reply took the exchange just now
  }
  return replyCode_;
}

void RawRequester::OnRawMessage(void* block, DWORD) {
  if (block == nullptr) return;
  const MessageHeader header = HeaderOf(block);
  // A failed compare overwrites its first argument, hence the local copy. While 7 is awaited, a
  // late reply numbered 6 does not match.
  DWORD expected = header.sequence;
  if (header.kind == KindReply && expected != 0 && awaited_.compare_exchange_strong(expected, 0)) {
    replyCode_ = header.code;
    ReleaseBlock(block);
    replied_.Set();
    return;
  }
  ReleaseBlock(block);
}
