// The one reader of numbers that the testbed's programs and files take: a count, a flags word, a
// speed, a time limit. A number is decimal digits ("10", "010" is ten, "08" is eight: a leading 0
// is no octal) or 0x and hex digits ("0x1F"); no sign, no spaces, nothing after it.
#ifndef KVSERIAL_TESTBED_COMMAND_LINE_NUMBER_WORD_H
#define KVSERIAL_TESTBED_COMMAND_LINE_NUMBER_WORD_H

#include <string>

namespace command_line {

// Stores the word's value and returns true when it is a number no larger than `limit`; false,
// leaving *value as it was, for any other word (one too large for `limit` included: no digit
// string can wrap around).
bool ReadNumber(const std::string& word, unsigned long limit, unsigned long* value);

// The same for an unsigned, with its largest value as the limit unless a smaller one is given.
bool ReadNumber(const std::string& word, unsigned* value);

}  // namespace command_line

#endif  // KVSERIAL_TESTBED_COMMAND_LINE_NUMBER_WORD_H
