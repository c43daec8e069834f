#include "block_description.h"

#include <stdio.h>
#include <string.h>

#include "block_check.h"
#include "block_kind_name.h"
#include "escaped_text.h"

namespace wkvipc {

namespace {

// Sizes beyond this many are summed up as "...", so that a line stays a line.
const DWORD ShownSizes = 8;

// A name comes from whoever built the block and the line may go to a terminal: printable ASCII
// as it is, the backslash and every other byte as \xNN, a name as long as a block is cut.
std::string Printable(const char* name) { return EscapedText(name, LongestTextShown, "\\"); }

std::string Name(const char* block, DWORD totalLength, DWORD offset, DWORD length) {
  if (length == 0 || offset < sizeof(MessageHeader) || offset + length > totalLength)
    return "<malformed>";
  const char* name = block + offset;
  if (memchr(name, '\0', length) == nullptr) return "<malformed>";
  return *name == '\0' ? "<none>" : Printable(name);
}

std::string Sizes(const char* block, const MessageHeader& header) {
  const DWORD count = header.itemCount;
  if (count == 0) return "";
  const DWORD tableEnd = DWORD{header.sizeTableOffset} + 4 * count;
  if (header.sizeTableOffset < sizeof(MessageHeader) || tableEnd > header.totalLength)
    return " (<malformed>)";
  std::string sizes;
  for (DWORD i = 0; i < count && i < ShownSizes; ++i) {
    DWORD size = 0;
    memcpy(&size, block + header.sizeTableOffset + 4 * i, sizeof size);
    sizes += (i == 0 ? "" : ", ") + std::to_string(size);
  }
  if (count > ShownSizes) sizes += ", ...";
  return " (" + sizes + ")";
}

}  // namespace

std::string DescribeBlock(const void* block) {
  if (block == nullptr) return "no block";
  DWORD totalLength = 0;
  memcpy(&totalLength, block, sizeof totalLength);
  if (totalLength < sizeof(MessageHeader))
    return "<malformed: totalLength " + std::to_string(totalLength) + ">";
  const MessageHeader header = ReadHeader(block);
  const char* bytes = static_cast<const char*>(block);
  char numbers[64];
  snprintf(numbers, sizeof numbers, " code 0x%08lX seq %lu items %lu",
           static_cast<unsigned long>(header.code), static_cast<unsigned long>(header.sequence),
           static_cast<unsigned long>(header.itemCount));
  return Name(bytes, totalLength, header.senderOffset, header.senderLength) + " -> " +
         Name(bytes, totalLength, header.receiverOffset, header.receiverLength) + " " +
         BlockKindName(header.kind) + numbers + Sizes(bytes, header);
}

}  // namespace wkvipc
