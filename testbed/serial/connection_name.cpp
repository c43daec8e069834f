/*
 * Decides which names may select a connection and renders outside words for messages; both quoting
 * functions share one path, so names and other words are cut at the same length.
 */
#include "connection_name.h"

#include "escaped_text.h"

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsSafeConnectionName(const std::string& name) {
  if (name.empty() || name.size() > MaxConnectionNameLength) return false;
  if (!IsLetterOrDigit(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsLetterOrDigit(c) && c != '_' && c != '.' && c != '-') return false;
  }
  // Single dots pass, so "a.b" is accepted and "a..b" is refused.
  return name.find("..") == std::string::npos;
}

std::string QuotedConnectionName(const std::string& name) { return QuotedWord(name); }

std::string QuotedWord(const std::string& word) {
  return QuotedText(word, 2 * MaxConnectionNameLength);
}
