#include "svc_message.h"

#include <string.h>

#include <new>

#include "block_builder.h"
#include "block_view.h"
#include "message_block.h"
#include "message_header.h"
#include "sequence_counter.h"

namespace {

// One half's item list: the count and the two parallel arrays, as the message's fields hold
// them. The arrays have 16 entries and grow by 16 when an append would take the last entry, so
// their room follows from the count alone.
struct ItemList {
  DWORD& count;
  DWORD*& sizes;
  BYTE**& buffers;
};

void ReleaseItems(ItemList items) {
  if (items.buffers != nullptr) {
    for (DWORD i = 0; i < items.count; ++i) {
      delete[] items.buffers[i];
    }
  }
  items.count = 0;
}

void ReleaseArrays(ItemList items) {
  delete[] items.sizes;
  delete[] items.buffers;
  items.sizes = nullptr;
  items.buffers = nullptr;
}

// Empties the list and gives it room for InitialItemRoom entries. Arrays that still have that
// room are kept (the count is below the first growth), so resetting an unused or lightly used
// half costs no allocation. False when new arrays could not be had; the list then has none.
bool EmptyList(ItemList items) {
  bool initialRoom = items.count < InitialItemRoom;
  ReleaseItems(items);
  if (initialRoom && items.sizes != nullptr && items.buffers != nullptr) {
    return true;
  }
  ReleaseArrays(items);
  items.sizes = new (std::nothrow) DWORD[InitialItemRoom];
  items.buffers = new (std::nothrow) BYTE*[InitialItemRoom];
  if (items.sizes == nullptr || items.buffers == nullptr) {
    ReleaseArrays(items);
    return false;
  }
  return true;
}

// Appends a buffer that the list owns from now on. False when there is nowhere to put it (no
// arrays, or their growth failed); the buffer is then released and the list is unchanged.
bool AppendItem(ItemList items, BYTE* buffer, DWORD length) {
  DWORD n = items.count;
  bool stored = items.sizes != nullptr && items.buffers != nullptr;
  if (stored && (n + 1) % InitialItemRoom == 0) {
    DWORD* sizes = new (std::nothrow) DWORD[n + InitialItemRoom + 1];
    BYTE** buffers = new (std::nothrow) BYTE*[n + InitialItemRoom + 1];
    stored = sizes != nullptr && buffers != nullptr;
    if (stored) {
      memcpy(sizes, items.sizes, n * sizeof *sizes);
      memcpy(buffers, items.buffers, n * sizeof *buffers);
      ReleaseArrays(items);
      items.sizes = sizes;
      items.buffers = buffers;
    } else {
      delete[] sizes;
      delete[] buffers;
    }
  }
  if (!stored) {
    delete[] buffer;
    return false;
  }
  items.buffers[n] = buffer;
  items.sizes[n] = length;
  items.count = n + 1;
  return true;
}

// A heap copy of length bytes, or null.
BYTE* CopyBytes(const void* bytes, DWORD length) {
  BYTE* copy = new (std::nothrow) BYTE[length];
  if (copy != nullptr && length != 0) {
    memcpy(copy, bytes, length);
  }
  return copy;
}

// A heap copy of a NUL-terminated name, or null.
char* CopyName(const char* name) {
  size_t length = strlen(name) + 1;
  char* copy = new (std::nothrow) char[length];
  if (copy != nullptr) {
    memcpy(copy, name, length);
  }
  return copy;
}

// Replaces *slot by a copy of name (none for null); an equal name leaves the slot as it is. The
// copy is made before the old name is dropped, so a name may be replaced by itself. False when the
// copy could not be made; the slot is then empty.
bool StoreName(char** slot, const char* name) {
  // The name held already (the node sets its own before every request and reply, and a reply's
  // parser sets the names that the request went out with): its copy is kept as it is.
  if (name != nullptr && *slot != nullptr && strcmp(*slot, name) == 0) {
    return true;
  }
  char* copy = nullptr;
  if (name != nullptr) {
    copy = CopyName(name);
  }
  delete[] * slot;
  *slot = copy;
  return name == nullptr || copy != nullptr;
}

BlockName NameOf(const char* name) {
  if (name == nullptr) return BlockName{nullptr, 1};
  return BlockName{reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(strlen(name) + 1)};
}

}  // namespace

SvcMessage::SvcMessage(DWORD command)
    : commandCode(command),
      replyCode(0),
      requestItemCount(0),
      requestItemSizes(nullptr),
      requestItemBuffers(nullptr),
      replyItemCount(0),
      replyItemSizes(nullptr),
      replyItemBuffers(nullptr),
      sourceName(nullptr),
      destinationName(nullptr),
      sequence(0),
      timeout(DefaultTimeout),
      optionFlags(0),
      incomplete(0) {
  if (!EmptyList({requestItemCount, requestItemSizes, requestItemBuffers})) {
    incomplete |= RequestHalfIncomplete;
  }
  if (!EmptyList({replyItemCount, replyItemSizes, replyItemBuffers})) {
    incomplete |= ReplyHalfIncomplete;
  }
}

SvcMessage::~SvcMessage() {
  ItemList request{requestItemCount, requestItemSizes, requestItemBuffers};
  ItemList reply{replyItemCount, replyItemSizes, replyItemBuffers};
  ReleaseItems(request);
  ReleaseArrays(request);
  ReleaseItems(reply);
  ReleaseArrays(reply);
  delete[] sourceName;
  delete[] destinationName;
}

void* SvcMessage::BuildReply() {
  if (ReplyIncomplete()) {
    return nullptr;
  }
  return BuildBlock({KindReply, replyCode, sequence, NameOf(sourceName), NameOf(destinationName),
                     replyItemCount, replyItemSizes, replyItemBuffers, false, WithItemTable,
                     AllocateBlock});
}

void* SvcMessage::BuildRequest() {
  AssignSequence();
  if (RequestIncomplete()) {
    return nullptr;
  }
  return BuildBlock({KindRequest, commandCode, sequence, NameOf(sourceName),
                     NameOf(destinationName), requestItemCount, requestItemSizes,
                     requestItemBuffers, (optionFlags & FreeItemsOnBuild) != 0, WithItemTable,
                     AllocateBlock});
}

void SvcMessage::OnComplete() {}

void SvcMessage::SetSource(const char* name) {
  if (StoreName(&sourceName, name)) {
    incomplete &= ~SourceIncomplete;
  } else {
    incomplete |= SourceIncomplete;
  }
}

void SvcMessage::SetDestination(const char* name) {
  if (StoreName(&destinationName, name)) {
    incomplete &= ~DestinationIncomplete;
  } else {
    incomplete |= DestinationIncomplete;
  }
}

void SvcMessage::AddRequestItem(const void* bytes, DWORD length) {
  BYTE* copy = CopyBytes(bytes, length);
  if (copy == nullptr) {
    incomplete |= RequestHalfIncomplete;
    return;
  }
  AttachRequestItem(copy, length);
}

void SvcMessage::AddReplyItem(const void* bytes, DWORD length) {
  BYTE* copy = CopyBytes(bytes, length);
  if (copy == nullptr) {
    incomplete |= ReplyHalfIncomplete;
    return;
  }
  AttachReplyItem(copy, length);
}

void SvcMessage::AttachRequestItem(BYTE* buffer, DWORD length) {
  // A missing buffer with bytes to carry stands for a copy that its maker could not make.
  if ((buffer == nullptr && length != 0) ||
      !AppendItem({requestItemCount, requestItemSizes, requestItemBuffers}, buffer, length)) {
    incomplete |= RequestHalfIncomplete;
  }
}

void SvcMessage::AttachReplyItem(BYTE* buffer, DWORD length) {
  if ((buffer == nullptr && length != 0) ||
      !AppendItem({replyItemCount, replyItemSizes, replyItemBuffers}, buffer, length)) {
    incomplete |= ReplyHalfIncomplete;
  }
}

void SvcMessage::ResetRequest() {
  incomplete &= ~RequestHalfIncomplete;
  if (!EmptyList({requestItemCount, requestItemSizes, requestItemBuffers})) {
    incomplete |= RequestHalfIncomplete;
  }
  commandCode = 0;
  timeout = DefaultTimeout;
  optionFlags = 0;
}

void SvcMessage::ResetReply() {
  incomplete &= ~ReplyHalfIncomplete;
  if (!EmptyList({replyItemCount, replyItemSizes, replyItemBuffers})) {
    incomplete |= ReplyHalfIncomplete;
  }
  replyCode = 0;
}

void SvcMessage::AssignSequence() { sequence = TakeSequenceNumber(); }

int SvcMessage::ParseRequest(const void* block) {
  BlockView view;
  if (!VerifyBlock(block, &view)) {
    ResetRequest();
    return 0;
  }
  return ParseRequest(view);
}

int SvcMessage::ParseRequest(const BlockView& view) {
  ResetRequest();
  if (view.Kind() != KindRequest) {
    return 0;
  }
  commandCode = view.Code();
  sequence = view.Sequence();
  // The block's receiver is this side, its sender the side that a reply goes back to.
  SetSource(view.ReceiverName());
  SetDestination(view.SenderName());
  BlockItems items = view.Items();
  BlockItem item;
  while (!RequestIncomplete() && items.Next(&item)) {
    AddRequestItem(item.bytes, item.size);
  }
  if (RequestIncomplete()) {
    // Part of a request is no request: keep none of its items, and the mark.
    ReleaseItems({requestItemCount, requestItemSizes, requestItemBuffers});
    return 0;
  }
  return 1;
}

int SvcMessage::ParseReply(const void* block) {
  BlockView view;
  if (!VerifyBlock(block, &view)) {
    ResetReply();
    return 0;
  }
  return ParseReply(view);
}

int SvcMessage::ParseReply(const BlockView& view) {
  ResetReply();
  if ((view.Kind() != KindReply && view.Kind() != KindPingReply) || view.Sequence() != sequence) {
    return 0;
  }
  replyCode = view.Code();
  SetSource(view.ReceiverName());
  SetDestination(view.SenderName());
  BlockItems items = view.Items();
  BlockItem item;
  while (!ReplyIncomplete() && items.Next(&item)) {
    AddReplyItem(item.bytes, item.size);
  }
  if (ReplyIncomplete()) {
    // The reply code stays: the answer did come, only its items could not all be held.
    ReleaseItems({replyItemCount, replyItemSizes, replyItemBuffers});
    return 0;
  }
  return 1;
}
