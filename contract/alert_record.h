// AlertRecord: the start of an alert as the host passes it to command 1 and as the forwarding
// request carries it (its second item), little-endian, packed. The record runs on for `length`
// bytes; the module reads and writes only `length` and the DoNotForward bit of `flags`, and every
// other byte is the host's.
#ifndef KVSERIAL_CONTRACT_ALERT_RECORD_H
#define KVSERIAL_CONTRACT_ALERT_RECORD_H

#include <windows.h>

#include <stddef.h>

// An alert with this flag is not forwarded again.
const WORD DoNotForward = 0x4;

#pragma pack(push, 1)
struct AlertRecord {
  WORD length;          // bytes of the whole record, this word included
  BYTE hostFields[20];  // the host's
  WORD flags;           // alert flags; the module tests and sets DoNotForward only
};
#pragma pack(pop)
static_assert(offsetof(AlertRecord, length) == 0, "the alert's length word opens the record");
static_assert(offsetof(AlertRecord, flags) == 22, "the alert flags are at offset 22");
static_assert(sizeof(AlertRecord) == 24, "the known part of an alert is its first 24 bytes");

// The fewest bytes an alert can have: it reaches at least to the end of its flags word.
const DWORD AlertMinimumSize = sizeof(AlertRecord);

#endif  // KVSERIAL_CONTRACT_ALERT_RECORD_H
