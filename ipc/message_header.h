// The 32-byte header at the start of every message block on the queue. A block is the header,
// the sender name, the receiver name (each with its NUL), a table of 32-bit item sizes and the
// item bytes, back to back with no gaps; all integers little-endian. Lengths and offsets are 16
// bits wide, so the header, both names and the size table end within the first 65535 bytes.
#ifndef KVSERIAL_IPC_MESSAGE_HEADER_H
#define KVSERIAL_IPC_MESSAGE_HEADER_H

#include <windows.h>

#pragma pack(push, 1)
struct MessageHeader {
  DWORD totalLength;     // size of the whole block in bytes
  WORD headerSize;       // 32
  WORD kind;             // MessageKind
  WORD senderLength;     // sender name bytes with the NUL; 1 for no name
  WORD senderOffset;     // 32
  WORD receiverLength;   // receiver name bytes with the NUL; 1 for no name
  WORD receiverOffset;   // senderOffset + senderLength
  WORD reserved;         // 0
  DWORD code;            // command code (request), reply code (reply), 0 (ping reply)
  WORD itemCount;        // number of items
  WORD sizeTableOffset;  // receiverOffset + receiverLength
  WORD dataOffset;       // sizeTableOffset + 4 * itemCount
  DWORD sequence;        // the request's number; answers carry the number they answer
};
#pragma pack(pop)
static_assert(sizeof(MessageHeader) == 32, "MessageHeader is 32 bytes on the wire");

enum MessageKind : WORD {
  KindRequest = 0,
  KindReply = 1,
  KindPing = 2,
  KindPingReply = 3,
};

// The largest offset that a 16-bit header field can hold: the header, both names and the size
// table must end at or before it.
const DWORD MaxBlockTableEnd = 0xFFFF;

#endif  // KVSERIAL_IPC_MESSAGE_HEADER_H
