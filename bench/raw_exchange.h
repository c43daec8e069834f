// Request/reply exchanges with hand-made blocks on the stand-in queue, with no message object
// and no pending list: the floor that the service node's exchanges are measured against.
//
// A RawRequester builds each request block itself (a block from the library, then the header,
// both names, the size table and zeroed items), enqueues it and waits for the reply on a plain
// event that its dispatch sets. A RawResponder answers each request with a reply of a fixed shape,
// built the same way. Both are raw-mode nodes, so Dispatch hands them every block untouched.
#ifndef KVSERIAL_BENCH_RAW_EXCHANGE_H
#define KVSERIAL_BENCH_RAW_EXCHANGE_H

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "event.h"
#include "served_node.h"

typedef std::vector<DWORD> ItemSizes;

// The size of a block from `sender` to `receiver` that carries items of the given sizes.
DWORD RawBlockSize(const char* sender, const char* receiver, const ItemSizes& items);

// A block from the library with every byte written, its items zero; null when the library has no
// block for it. It comes from export 5, as the message object's blocks do: AllocateMessage gives
// the same blocks, but the stand-in logs each call to it, a cost that the node's path never pays.
void* MakeRawBlock(WORD kind, DWORD code, DWORD sequence, const char* sender, const char* receiver,
                   const ItemSizes& items);

// What a block on the queue looks like from outside: kind, code, names and item sizes.
struct RawBlockShape {
  DWORD totalLength;
  WORD kind;
  DWORD code;
  std::string sender;
  std::string receiver;
  ItemSizes items;
};

// Reads the shape of a block of `totalLength` bytes; false when a field points outside it.
bool ReadRawBlockShape(const void* block, RawBlockShape* shape);

class RawResponder : public ServiceNode {
 public:
  RawResponder(const char* name, DWORD replyCode, ItemSizes replyItems);
  // Answers a request with the reply code and items it was made with; every block is released.
  void OnRawMessage(void* block, DWORD param) override;

 private:
  const DWORD replyCode_;
  const ItemSizes replyItems_;
};

class RawRequester : public ServiceNode {
 public:
  explicit RawRequester(const char* name);
  // One exchange: the reply's code, ReplySendFailed when the request did not go out, or
  // ReplyTimedOut when no reply came within a few seconds.
  DWORD Exchange(const char* receiver, DWORD command, const ItemSizes& items);
  // Takes the reply that the running exchange waits for; every block is released.
  void OnRawMessage(void* block, DWORD param) override;

 private:
  Event replied_;
  std::atomic<DWORD> awaited_{0};  // the sequence of the running exchange; 0 between exchanges
  DWORD replyCode_ = 0;            // written before replied_ is set, read after the wait
  DWORD nextSequence_ = 0;
};

#endif  // KVSERIAL_BENCH_RAW_EXCHANGE_H
