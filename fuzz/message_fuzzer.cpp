// Feeds arbitrary bytes to both parsers as a received block, twice: with totalLength as the
// bytes say, and with totalLength forced to their length. Whatever loads must build again into
// a block that loads to the same content.
//
// A block from the library is at least totalLength bytes long; bytes that claim more than they
// hold are not a block that a receiver can be handed, so the first pass skips them. The bytes
// between totalLength and the end of the buffer are poisoned: the parsers may not read them.
#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "block_view.h"
#include "message_block.h"
#include "message_header.h"
#include "message_items.h"
#include "svc_message.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "message_fuzzer: %s\n", what);
    abort();
  }
}

std::string Name(const char* name) { return name != nullptr ? name : std::string("(none)"); }

size_t NameLength(const char* name) { return name != nullptr ? strlen(name) + 1 : 1; }

// Whether the header's 16-bit fields and the 32-bit totalLength can describe a block with these
// names and items: a builder that refuses must have had this reason.
bool Describable(const SvcMessage& message, DWORD count, DWORD (SvcMessage::*size)(DWORD) const) {
  uint64_t tableEnd =
      32 + NameLength(message.Source()) + NameLength(message.Destination()) + 4ull * count;
  uint64_t total = tableEnd;
  for (DWORD i = 0; i < count; ++i) {
    total += (message.*size)(i);
  }
  return tableEnd <= MaxBlockTableEnd && total <= 0xFFFFFFFFull;
}

// Builds the loaded request again (with a new sequence number) and loads that block.
void RoundTripRequest(SvcMessage& loaded) {
  void* again = loaded.BuildRequest();
  if (again == nullptr) {
    Require(!Describable(loaded, loaded.RequestItemCount(), &SvcMessage::RequestItemSize),
            "a describable request is not built");
    return;
  }
  BlockView view;
  Require(VerifyBlock(again, &view), "a built request fails the check");
  Require(view.Kind() == KindRequest, "a request is built with another kind");
  SvcMessage message(0);
  Require(message.ParseRequest(again) == 1, "a built request does not load");
  ReleaseBlock(again);
  Require(message.Command() == loaded.Command(), "the command code changed");
  Require(message.Sequence() == loaded.Sequence(), "the sequence number changed");
  // The builder puts the source into the sender slot; the loader takes the sender as the
  // destination, so the names come back swapped.
  Require(Name(message.Source()) == Name(loaded.Destination()), "the destination changed");
  Require(Name(message.Destination()) == Name(loaded.Source()), "the source changed");
  Require(RequestItems(message) == RequestItems(loaded), "the request items changed");
}

// Builds the loaded reply again and loads that block into a message of the same sequence.
void RoundTripReply(SvcMessage& loaded) {
  void* again = loaded.BuildReply();
  if (again == nullptr) {
    Require(!Describable(loaded, loaded.ReplyItemCount(), &SvcMessage::ReplyItemSize),
            "a describable reply is not built");
    return;
  }
  BlockView view;
  Require(VerifyBlock(again, &view), "a built reply fails the check");
  Require(view.Kind() == KindReply, "a reply is built with another kind");
  SvcMessage message(0);
  message.sequence = loaded.Sequence();
  Require(message.ParseReply(again) == 1, "a built reply does not load");
  ReleaseBlock(again);
  Require(message.ReplyCode() == loaded.ReplyCode(), "the reply code changed");
  Require(Name(message.Source()) == Name(loaded.Destination()), "the destination changed");
  Require(Name(message.Destination()) == Name(loaded.Source()), "the source changed");
  Require(ReplyItems(message) == ReplyItems(loaded), "the reply items changed");
}

// Reads every byte that the view offers, so that a view that reaches outside the block shows.
unsigned TouchView(const BlockView& view) {
  unsigned sum = strlen(view.SenderName()) + strlen(view.ReceiverName());
  BlockItems items = view.Items();
  BlockItem item;
  while (items.Next(&item)) {
    for (DWORD i = 0; i < item.size; ++i) {
      sum += item.bytes[i];
    }
  }
  NameSpan sender, receiver;
  if (view.NameSpans(&sender, &receiver)) {
    for (const NameSpan& span : {sender, receiver}) {
      const BYTE* bytes = view.SpanBytes(span);
      for (DWORD i = 0; i < span.length; ++i) {
        sum += bytes[i];
      }
    }
  }
  return sum;
}

void Exercise(const BYTE* block) {
  BlockView view;
  bool sound = VerifyBlock(block, &view);
  if (sound) {
    volatile unsigned sink = TouchView(view);
    (void)sink;
  }

  SvcMessage request(0);
  int loaded = request.ParseRequest(block);
  Require(loaded == (sound && view.Kind() == KindRequest ? 1 : 0),
          "ParseRequest disagrees with the check");
  if (loaded) {
    RoundTripRequest(request);
  }

  SvcMessage reply(0);
  if (sound) {
    reply.sequence = view.Sequence();
  }
  loaded = reply.ParseReply(block);
  Require(loaded == (sound && (view.Kind() == KindReply || view.Kind() == KindPingReply) ? 1 : 0),
          "ParseReply disagrees with the check");
  if (loaded) {
    RoundTripReply(reply);
  }
}

// Runs the parsers on a copy of the bytes in a buffer of exactly their size, with totalLength
// set as given. Only the block's first totalLength bytes (and at least its length field) may be
// read.
void ExerciseBuffer(const uint8_t* data, size_t size, DWORD totalLength) {
  BYTE* buffer = static_cast<BYTE*>(malloc(size));
  memcpy(buffer, data, size);
  memcpy(buffer, &totalLength, sizeof totalLength);
  size_t readable = totalLength < sizeof totalLength ? sizeof totalLength : totalLength;
  ASAN_POISON_MEMORY_REGION(buffer + readable, size - readable);
  Exercise(buffer);
  ASAN_UNPOISON_MEMORY_REGION(buffer + readable, size - readable);
  free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(DWORD)) {
    return 0;
  }
  DWORD claimed;
  memcpy(&claimed, data, sizeof claimed);
  if (claimed <= size) {
    ExerciseBuffer(data, size, claimed);
  }
  if (size <= 0xFFFFFFFFu && claimed != size) {
    ExerciseBuffer(data, size, static_cast<DWORD>(size));
  }
  return 0;
}
