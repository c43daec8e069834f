// Writes the fuzzer's seed corpus: one file per block, each a block as the system builds it.
//   make_message_corpus <folder>
#include <stdio.h>
#include <string.h>

#include <string>

#include "message_block.h"
#include "message_header.h"
#include "svc_message.h"

namespace {

// Takes over the block and releases it whether or not the file could be written. The byte count
// comes from the block's own first four bytes.
bool Write(const std::string& folder, const char* name, void* block) {
  if (block == nullptr) {
    fprintf(stderr, "make_message_corpus: %s was not built\n", name);
    return false;
  }
  DWORD totalLength;
  memcpy(&totalLength, block, sizeof totalLength);
  std::string path = folder + "/" + name;
  // Binary mode keeps the C library from translating bytes that look like line ends.
  FILE* file = fopen(path.c_str(), "wb");
  bool written = file != nullptr && fwrite(block, 1, totalLength, file) == totalLength;
  if (file != nullptr) {
    // Closing comes first in the condition so that it happens even after a short write, and
    // buffered bytes may fail only here.
    written = fclose(file) == 0 && written;
  }
  ReleaseBlock(block);
  if (!written) {
    fprintf(stderr, "make_message_corpus: cannot write %s\n", path.c_str());
  }
  return written;
}

// Changes a built reply into a ping reply or a ping, as the dispatcher's blocks look.
void* Rekind(void* block, WORD kind, bool clearTable) {
  // Null passes through, so Write reports the failed build under the file's name.
  if (block != nullptr) {
    BYTE* bytes = static_cast<BYTE*>(block);
    memcpy(bytes + 6, &kind, sizeof kind);
    if (clearTable) {
      memset(bytes + 24, 0, 4);
    }
  }
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_message_corpus <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  bool ok = true;

  SvcMessage empty(0);
  // Unlike &&, this operator still evaluates the call after a failure, so one run attempts every
  // file.
  ok &= Write(folder, "empty_request", empty.BuildRequest());

  SvcMessage first(257);
  first.SetSource("PagerAction");
  first.SetDestination("SvcMgr");
  // The 11 bytes are ten letters and the NUL.
  first.AddRequestItem("SerialBase", 11);
  ok &= Write(folder, "first_forwarding_request", first.BuildRequest());

  SvcMessage second(211);
  second.SetSource("PagerAction");
  second.SetDestination("SerialBase");
  BYTE record[110] = {'C', 'O', 'M', '1'};
  BYTE alert[150] = {1, 0, 0, 0, 'D', 'i', 's', 'k'};
  second.AddRequestItem(record, sizeof record);
  second.AddRequestItem(alert, sizeof alert);
  // The text has 19 characters, and its NUL makes 20.
  second.AddRequestItem("host::a::b::serbase", 20);
  ok &= Write(folder, "second_forwarding_request", second.BuildRequest());

  SvcMessage reply(211);
  reply.SetSource("SerialBase");
  reply.SetDestination("PagerAction");
  reply.AssignSequence();
  reply.SetReplyCode(0xFFFF0001u);
  // Six bytes leave out the NUL, and the next item is empty, so the seed covers both cases.
  reply.AddReplyItem("status", 6);
  reply.AddReplyItem("", 0);
  ok &= Write(folder, "reply_with_items", reply.BuildReply());

  SvcMessage ping(0);
  ping.SetSource("Pinger");
  ping.SetDestination("Pinged");
  ping.AssignSequence();
  ok &= Write(folder, "ping_reply", Rekind(ping.BuildReply(), KindPingReply, true));
  // Write has released the first block, so the reply is built again.
  ok &= Write(folder, "ping", Rekind(ping.BuildReply(), KindPing, false));

  SvcMessage many(3);
  many.SetSource("A");
  many.SetDestination("B");
  for (int i = 0; i < 20; ++i) {
    // Sizes cycle from 0 to 5, giving 46 data bytes: three full cycles of 15, then 0 and 1.
    many.AddRequestItem("items", i % 6);
  }
  ok &= Write(folder, "twenty_items", many.BuildRequest());
  return ok ? 0 : 1;
}
