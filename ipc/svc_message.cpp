#include "svc_message.h"

#include <string.h>

#include <new>

#include "block_view.h"
#include "message_header.h"
#include "sequence_counter.h"

namespace {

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

// Stores a copy of name into *slot (StoreName) and keeps the name's bit in *incomplete.
void SetName(char** slot, const char* name, DWORD* incomplete, DWORD bit) {
  if (StoreName(slot, name)) {
    *incomplete &= ~bit;
  } else {
    *incomplete |= bit;
  }
}

// Checks a received block, then loads it with parse; a block that fails the check is refused
// after reset, like a block of the wrong kind.
template <typename Parse, typename Reset>
int ParseVerified(const void* block, Parse parse, Reset reset) {
  BlockView view;
  if (!VerifyBlock(block, &view)) {
    reset();
    return 0;
  }
  return parse(view);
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
  RequestHalf().Reset();
  ReplyHalf().Reset();
}

SvcMessage::~SvcMessage() {
  RequestHalf().Release();
  ReplyHalf().Release();
  delete[] sourceName;
  delete[] destinationName;
}

void* SvcMessage::BuildReply() {
  const MessageHalf half = ReplyHalf();
  return half.Build(ReplyContent(replyCode, sequence, BlockNameOf(sourceName),
                                 BlockNameOf(destinationName), half.Items()));
}

void* SvcMessage::BuildRequest() {
  sequence = TakeSequenceNumber();  // AssignSequence, whatever the build comes to
  MessageHalf half = RequestHalf();
  void* block = half.Build(RequestContent(commandCode, sequence, BlockNameOf(sourceName),
                                          BlockNameOf(destinationName), half.Items()));
  // The message lets go of its items once their bytes are in a block, when it asked to.
  if (block != nullptr && (optionFlags & FreeItemsOnBuild) != 0) half.ReleaseBuiltItems();
  return block;
}

void SvcMessage::OnComplete() {}

void SvcMessage::SetSource(const char* name) {
  SetName(&sourceName, name, &incomplete, SourceIncomplete);
}

void SvcMessage::SetDestination(const char* name) {
  SetName(&destinationName, name, &incomplete, DestinationIncomplete);
}

void SvcMessage::AddRequestItem(const void* bytes, DWORD length) {
  RequestHalf().Add(bytes, length);
}

void SvcMessage::AddReplyItem(const void* bytes, DWORD length) { ReplyHalf().Add(bytes, length); }

void SvcMessage::AttachRequestItem(BYTE* buffer, DWORD length) {
  RequestHalf().Attach(buffer, length);
}

void SvcMessage::AttachReplyItem(BYTE* buffer, DWORD length) { ReplyHalf().Attach(buffer, length); }

void SvcMessage::ResetRequest() {
  RequestHalf().Reset();
  commandCode = 0;
  timeout = DefaultTimeout;
  optionFlags = 0;
}

void SvcMessage::ResetReply() {
  ReplyHalf().Reset();
  replyCode = 0;
}

void SvcMessage::AssignSequence() { sequence = TakeSequenceNumber(); }

int SvcMessage::ParseRequest(const void* block) {
  return ParseVerified(
      block, [this](const BlockView& view) { return ParseRequest(view); },
      [this] { ResetRequest(); });
}

int SvcMessage::ParseRequest(const BlockView& view) {
  ResetRequest();
  if (view.Kind() != KindRequest) {
    return 0;
  }
  commandCode = view.Code();
  sequence = view.Sequence();
  return LoadHalf(RequestHalf(), view);
}

int SvcMessage::ParseReply(const void* block) {
  return ParseVerified(
      block, [this](const BlockView& view) { return ParseReply(view); }, [this] { ResetReply(); });
}

int SvcMessage::ParseReply(const BlockView& view) {
  ResetReply();
  if ((view.Kind() != KindReply && view.Kind() != KindPingReply) || view.Sequence() != sequence) {
    return 0;
  }
  // The reply code stays even when the items cannot all be held: the answer did come.
  replyCode = view.Code();
  return LoadHalf(ReplyHalf(), view);
}

int SvcMessage::LoadHalf(MessageHalf half, const BlockView& view) {
  // The block's receiver is this side, its sender the side that a reply goes back to.
  SetName(&sourceName, view.ReceiverName(), &incomplete, SourceIncomplete);
  SetName(&destinationName, view.SenderName(), &incomplete, DestinationIncomplete);
  return half.Load(view);
}
