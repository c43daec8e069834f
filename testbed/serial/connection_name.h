// Connection names. The name that arrives with an alert (the connectionName of its
// ConnectionRecord) is outside input: it only selects an entry of the connections file, by exact
// match, and is never used as a path, a device name or part of a command. Only names made of a
// small safe set of characters select anything, so a name that carries path or shell characters
// selects nothing and nothing is opened for it.
#ifndef KVSERIAL_TESTBED_SERIAL_CONNECTION_NAME_H
#define KVSERIAL_TESTBED_SERIAL_CONNECTION_NAME_H

#include <string>

// The connectionName field holds at most 39 characters and a NUL.
const size_t MaxConnectionNameLength = 39;

// True for 1 to MaxConnectionNameLength characters from [A-Za-z0-9_.-] that start with a letter,
// a digit or '_' and hold no "..". So "COM-Pager" and "pager_2.north" are names; "", "../x",
// "a/b", "a\\b", "-x", ".hidden", "a b", "a;b", "$(x)" and a name of 40 characters are not.
bool IsSafeConnectionName(const std::string& name);

// Any word of outside input (a name, a word of the connections file, a value on a command line),
// as a message shows it: in single quotes, printable characters as they are, any other byte (and
// the quote and the backslash) as \xNN, cut after twice the longest name with "...", so that a
// hostile word can neither garble a terminal nor fill it.
std::string QuotedWord(const std::string& word);
// The same, for a connection name.
std::string QuotedConnectionName(const std::string& name);

#endif  // KVSERIAL_TESTBED_SERIAL_CONNECTION_NAME_H
