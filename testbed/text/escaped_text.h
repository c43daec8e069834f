// Texts of outside input (a word of a command line or of a connections file, a connection name,
// a path, a device, a name or a note that came in a block, a route) as the testbed's messages
// show them, so that a hostile text can neither garble a terminal, nor forge a line of its own,
// nor fill the screen. Every such text goes through EscapedText; the other functions here only
// choose its quotes and its length.
#ifndef KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H
#define KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H

#include <stddef.h>

#include <string>

// How much of a text a message shows before it cuts it. A path is shown whole up to the length
// of the longest path that Windows' plain calls take (MAX_PATH); a name, note or route from a
// block or a delivery is shown whole up to twice the route buffer, so that a note which names a
// path and a reason still shows both.
const size_t LongestPathShown = 260;
const size_t LongestTextShown = 512;

// The text with printable characters as they are and control bytes, bytes above 0x7E and the
// characters of `alsoEscaped` as \xNN (lower-case hex), cut after `longest` characters with
// "...". The text may hold NULs: each is shown as \x00.
std::string EscapedText(const std::string& text, size_t longest, const char* alsoEscaped = "");

// A word in single quotes, escaped as above with the quote and the backslash escaped as well, so
// that the word ends where its quote does: "a'b" is shown as 'a\x27b'.
std::string QuotedText(const std::string& word, size_t longest);

// A text in double quotes, as the traces show names, routes, notes and payloads: the double
// quote and the backslash escaped as well, so "a\"b" is shown as "a\x22b".
std::string DoubleQuotedText(const std::string& text, size_t longest);

// A path or device in single quotes, cut after LongestPathShown characters: the quote escaped,
// the backslash kept, since it separates the folders of every Windows path.
std::string QuotedPath(const std::string& path);

// Two lower-case hex digits per byte, no separators: "000aabff".
std::string HexBytes(const void* bytes, size_t size);

#endif  // KVSERIAL_TESTBED_TEXT_ESCAPED_TEXT_H
