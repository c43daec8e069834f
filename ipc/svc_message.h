// SvcMessage: one request/reply exchange between two service nodes.
//
// It holds both halves of the exchange (the request: a command code and items; the reply: a
// reply code and items), the source and destination node names, the sequence number that pairs
// the reply with its request, the reply time-out and two option flags. It serialises either half
// into a message block (BuildRequest, BuildReply) and loads either half back from a received
// block (ParseRequest, ParseReply). The message owns copies of its names and items.
//
// A copy that cannot be made (a name, an item, an item array) leaves the message incomplete, and
// an incomplete half is never built into a block: the builder yields none. A received block is
// checked in full before any byte is copied, and one that fails the check is refused like a
// block of the wrong kind. Builders refuse requests that the 16-bit header fields cannot
// describe.
#ifndef KVSERIAL_IPC_SVC_MESSAGE_H
#define KVSERIAL_IPC_SVC_MESSAGE_H

#include <windows.h>

#include "message_half.h"

class BlockView;

// Option flags.
const DWORD SuppressReply = 0x1;     // read by the dispatcher: build and send no reply
const DWORD FreeItemsOnBuild = 0x2;  // read by BuildRequest: release each item once in the block

const DWORD DefaultTimeout = 15000;  // milliseconds

class SvcMessage {
 public:
  explicit SvcMessage(DWORD command);
  virtual ~SvcMessage();

  // Serialise the reply half as a kind-1 block carrying the current sequence number.
  virtual void* BuildReply();
  // Take a new sequence number, then serialise the request half as a kind-0 block.
  virtual void* BuildRequest();
  // Called once the exchange is over (reply loaded, time-out run out, or not sent).
  virtual void OnComplete();

  void SetCommand(DWORD code) { commandCode = code; }
  void SetTimeout(DWORD milliseconds) { timeout = milliseconds; }
  DWORD ReplyCode() const { return replyCode; }
  void SetSource(const char* name);
  void SetDestination(const char* name);
  const char* Destination() const { return destinationName; }
  void AddRequestItem(const void* bytes, DWORD length);
  void AddReplyItem(const void* bytes, DWORD length);
  // Appends a buffer from new[], which the message owns from then on (and releases at once if it
  // cannot be stored). A null buffer with a non-zero length counts as a copy that failed.
  void AttachRequestItem(BYTE* buffer, DWORD length);
  void AttachReplyItem(BYTE* buffer, DWORD length);
  void ResetRequest();
  void ResetReply();
  void AssignSequence();
  DWORD Sequence() const { return sequence; }
  // 1 loaded; 0 refused (wrong kind, malformed, other sequence, or a copy that failed). A
  // refused block leaves the half reset; after a failed copy the half keeps the block's code and
  // sequence, holds no items and is incomplete.
  int ParseRequest(const void* block);
  int ParseReply(const void* block);
  // The same for a block that VerifyBlock has already checked, through its view.
  int ParseRequest(const BlockView& view);
  int ParseReply(const BlockView& view);

  // Read access beyond the operations above, for request handlers, the host simulator and tests.
  DWORD Command() const { return commandCode; }
  DWORD Timeout() const { return timeout; }
  DWORD OptionFlags() const { return optionFlags; }
  void SetOptionFlags(DWORD flags) { optionFlags = flags; }
  void SetReplyCode(DWORD code) { replyCode = code; }
  const char* Source() const { return sourceName; }
  DWORD RequestItemCount() const { return requestItemCount; }
  DWORD RequestItemSize(DWORD index) const { return requestItemSizes[index]; }
  const BYTE* RequestItem(DWORD index) const { return requestItemBuffers[index]; }
  DWORD ReplyItemCount() const { return replyItemCount; }
  DWORD ReplyItemSize(DWORD index) const { return replyItemSizes[index]; }
  const BYTE* ReplyItem(DWORD index) const { return replyItemBuffers[index]; }
  // True while a copy that the request (or reply) half was asked to hold could not be made.
  bool RequestIncomplete() const {
    return (incomplete & (RequestHalfIncomplete | NamesIncomplete)) != 0;
  }
  bool ReplyIncomplete() const {
    return (incomplete & (ReplyHalfIncomplete | NamesIncomplete)) != 0;
  }

  SvcMessage(const SvcMessage&) = delete;
  SvcMessage& operator=(const SvcMessage&) = delete;

  // The fields, public and in this order, are part of the class's contract: the node writes the
  // reply code and the time-out and reads the option flags directly, and code compiled against
  // this layout (request handlers, subclasses) finds each field in its place. So each half stays
  // three fields of its own (count, sizes, buffers), with MessageHalf a view over them, and
  // additions go only behind.
  DWORD commandCode;
  DWORD replyCode;
  DWORD requestItemCount;
  DWORD* requestItemSizes;
  BYTE** requestItemBuffers;
  DWORD replyItemCount;
  DWORD* replyItemSizes;
  BYTE** replyItemBuffers;
  char* sourceName;
  char* destinationName;
  DWORD sequence;
  DWORD timeout;
  DWORD optionFlags;

  // Addition behind the fields: which copies failed (IncompleteCopies bits).
  DWORD incomplete;

 private:
  // Each half as the operations that both share see it: a view over that half's three fields.
  MessageHalf RequestHalf() {
    return MessageHalf(requestItemCount, requestItemSizes, requestItemBuffers, incomplete,
                       RequestHalfIncomplete);
  }
  MessageHalf ReplyHalf() {
    return MessageHalf(replyItemCount, replyItemSizes, replyItemBuffers, incomplete,
                       ReplyHalfIncomplete);
  }
  // Names and items of a verified block into half; the caller has checked kind and sequence.
  int LoadHalf(MessageHalf half, const BlockView& view);
};

#endif  // KVSERIAL_IPC_SVC_MESSAGE_H
