// Texts of outside input (a word of a command line or of a connections file, a connection name)
// as the testbed's messages show them, so that a hostile text can neither garble a terminal nor
// fill it.
#ifndef KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H
#define KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H

#include <stddef.h>

#include <string>

// The text with printable characters as they are and control bytes, bytes above 0x7E and the
// characters of `alsoEscaped` as \xNN (lower-case hex), cut after `longest` characters with
// "...".
std::string EscapedText(const std::string& text, size_t longest, const char* alsoEscaped = "");

// A word in single quotes, escaped as above with the quote and the backslash escaped as well, so
// that the word ends where its quote does: "a'b" is shown as 'a\x27b'.
std::string QuotedText(const std::string& word, size_t longest);

#endif  // KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H
