/*
 * Builds a message block by appending its fields in layout order, after working out the offsets
 * that the header must state. The Get and Put helpers read and patch single little-endian fields
 * in finished bytes; they go through at(), so a position outside the block throws
 * std::out_of_range.
 */
#include "block_oracle.h"

#include <gtest/gtest.h>

namespace {

const size_t HeaderBytes = 32;
const size_t Largest16 = 0xFFFF;

// Low byte first, and higher bits are dropped: 0x1234 becomes 34 12.
void Append16(Bytes& bytes, size_t value) {
  bytes.push_back(BYTE(value));
  bytes.push_back(BYTE(value >> 8));
}

void Append32(Bytes& bytes, size_t value) {
  Append16(bytes, value & 0xFFFF);
  Append16(bytes, (value >> 16) & 0xFFFF);
}

void AppendName(Bytes& bytes, const std::string& name) {
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
}

}  // namespace

WORD Get16(const Bytes& bytes, size_t at) { return WORD(bytes.at(at) | bytes.at(at + 1) << 8); }

DWORD Get32(const Bytes& bytes, size_t at) {
  // The upper half is widened before the shift; as a WORD it would promote to int, which 0x8000
  // and above would overflow.
  return Get16(bytes, at) | DWORD{Get16(bytes, at + 2)} << 16;
}

void Put16(Bytes& bytes, size_t at, WORD value) {
  bytes.at(at) = BYTE(value);
  bytes.at(at + 1) = BYTE(value >> 8);
}

void Put32(Bytes& bytes, size_t at, DWORD value) {
  Put16(bytes, at, WORD(value));
  Put16(bytes, at + 2, WORD(value >> 16));
}

Bytes EncodeBlock(const BlockFields& fields) {
  const size_t senderLength = fields.sender.size() + 1;
  const size_t receiverLength = fields.receiver.size() + 1;
  const size_t count = fields.items.size();
  // From "A" to "B" with one item "xyz": the receiver name is at 34, the size table at 36, the
  // data at 40, and the total is 43.
  const size_t receiverOffset = HeaderBytes + senderLength;
  const size_t sizeTableOffset = receiverOffset + receiverLength;
  const size_t dataOffset = sizeTableOffset + 4 * count;
  size_t total = dataOffset;
  for (const std::string& item : fields.items) total += item.size();
  // The data offset is the largest of the offsets, so checking it covers the others. The failure
  // is recorded but encoding continues.
  if (dataOffset > Largest16 || count > Largest16)
    ADD_FAILURE() << "a block whose names and size table end at " << dataOffset
                  << " cannot be described by its header";

  Bytes block;
  block.reserve(total);
  // No field is placed by its offset: the order of these appends is the layout.
  Append32(block, total);
  Append16(block, HeaderBytes);
  Append16(block, fields.kind);
  Append16(block, senderLength);
  Append16(block, HeaderBytes);
  Append16(block, receiverLength);
  Append16(block, receiverOffset);
  Append16(block, 0);
  Append32(block, fields.code);
  Append16(block, count);
  Append16(block, sizeTableOffset);
  Append16(block, dataOffset);
  Append32(block, fields.sequence);
  AppendName(block, fields.sender);
  AppendName(block, fields.receiver);
  for (const std::string& item : fields.items) Append32(block, item.size());
  for (const std::string& item : fields.items) block.insert(block.end(), item.begin(), item.end());
  return block;
}
