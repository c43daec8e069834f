// The queue's message block written byte by byte from the format's own description, by code
// that shares nothing with the system's builders, parsers or header record: the tests compare
// what the system builds with these bytes and hand them to what the system reads.
//
// The format: a 32-byte header, the sender name and the receiver name (each with its NUL; an
// absent name is the NUL alone), a table of 32-bit item sizes and the item bytes, back to back;
// every integer little-endian.
#ifndef KVSERIAL_TESTS_SUPPORT_BLOCK_ORACLE_H
#define KVSERIAL_TESTS_SUPPORT_BLOCK_ORACLE_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

typedef std::vector<BYTE> Bytes;

// Where the header's fields stand, from the block's first byte.
enum HeaderField : size_t {
  AtTotalLength = 0,       // u32: the whole block's size
  AtHeaderSize = 4,        // u16: 32
  AtKind = 6,              // u16: 0 request, 1 reply, 2 ping, 3 ping reply
  AtSenderLength = 8,      // u16: the sender name's bytes with its NUL
  AtSenderOffset = 10,     // u16: 32
  AtReceiverLength = 12,   // u16: the receiver name's bytes with its NUL
  AtReceiverOffset = 14,   // u16: right behind the sender name
  AtReserved = 16,         // u16: 0
  AtCode = 18,             // u32: command code or reply code
  AtItemCount = 22,        // u16
  AtSizeTableOffset = 24,  // u16: right behind the receiver name
  AtDataOffset = 26,       // u16: right behind the size table
  AtSequence = 28,         // u32
};

WORD Get16(const Bytes& bytes, size_t at);
DWORD Get32(const Bytes& bytes, size_t at);
void Put16(Bytes& bytes, size_t at, WORD value);
void Put32(Bytes& bytes, size_t at, DWORD value);

// What one block says. Unnamed fields take the values of a plain request from "A" to "B".
struct BlockFields {
  BlockFields(std::string from = "A", std::string to = "B", WORD blockKind = 0, DWORD blockCode = 0,
              DWORD blockSequence = 1, std::vector<std::string> blockItems = {})
      : sender(std::move(from)),
        receiver(std::move(to)),
        kind(blockKind),
        code(blockCode),
        sequence(blockSequence),
        items(std::move(blockItems)) {}

  std::string sender;
  std::string receiver;
  WORD kind;
  DWORD code;
  DWORD sequence;
  std::vector<std::string> items;
};

// The block's bytes, exactly totalLength of them. Fields that the 16-bit header cannot describe
// fail the running test.
Bytes EncodeBlock(const BlockFields& fields);

#endif  // KVSERIAL_TESTS_SUPPORT_BLOCK_ORACLE_H
