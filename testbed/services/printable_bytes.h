// Bytes from outside shown on one line of a trace: names, routes and alert contents come from
// whoever sent them, so they are escaped before they are printed.
#ifndef KVSERIAL_TESTBED_SERVICES_PRINTABLE_BYTES_H
#define KVSERIAL_TESTBED_SERVICES_PRINTABLE_BYTES_H

#include <stddef.h>

#include <string>

namespace services {

// Printable ASCII as it is, except '"' and '\' (written \" and \\); every other byte as \xNN.
// So the result holds no control character and can stand between double quotes.
std::string PrintableBytes(const void* bytes, size_t size);
std::string PrintableText(const char* text);

// Two lower-case hex digits per byte, no separators.
std::string HexBytes(const void* bytes, size_t size);

}  // namespace services

#endif  // KVSERIAL_TESTBED_SERVICES_PRINTABLE_BYTES_H
