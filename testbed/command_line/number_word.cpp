/*
 * Turns a word into a number digit by digit, in base 10 or 16, and writes the result only once the
 * whole word has been accepted.
 */
#include "number_word.h"

#include <limits>

namespace command_line {

namespace {

int DigitValue(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ReadNumber(const std::string& word, unsigned long limit, unsigned long* value) {
  unsigned base = 10;
  size_t first = 0;
  if (word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    first = 2;
  }
  // Refuses the empty word and a bare "0x", which have no digits.
  if (first == word.size()) return false;
  unsigned long number = 0;
  // With limit 255, "255" passes because 25 is not above (255 - 5) / 10 = 25, while "256" stops
  // because 25 is above (255 - 6) / 10 = 24.
  for (size_t i = first; i < word.size(); ++i) {
    const int digit = DigitValue(word[i], base);
    if (digit < 0) return false;
    // Checked before the step, so that a long digit string stops at the limit instead of wrapping.
    if (number > (limit - static_cast<unsigned long>(digit)) / base) return false;
    number = number * base + static_cast<unsigned long>(digit);
  }
  *value = number;
  return true;
}

bool ReadNumber(const std::string& word, unsigned* value) {
  unsigned long number = 0;
  // The limit makes the narrowing cast below lossless.
  if (!ReadNumber(word, std::numeric_limits<unsigned>::max(), &number)) return false;
  *value = static_cast<unsigned>(number);
  return true;
}

}  // namespace command_line
