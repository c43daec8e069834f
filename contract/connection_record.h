// ConnectionRecord: the first item of the forwarding request, naming the serial connection.
// 110 bytes on the wire, little-endian, packed: the lead word 128, a 40-byte name field holding
// at most 39 characters and at least one NUL, then 68 bytes of zeros that the service does not
// read.
#ifndef KVSERIAL_CONTRACT_CONNECTION_RECORD_H
#define KVSERIAL_CONTRACT_CONNECTION_RECORD_H

#include <windows.h>

#include <stddef.h>

const WORD ConnectionLeadWord = 128;
const DWORD ConnectionNameField = 40;  // at most 39 characters and at least one NUL
const DWORD MaxConnectionName = ConnectionNameField - 1;

#pragma pack(push, 1)
struct ConnectionRecord {
  WORD leadWord;
  char connectionName[ConnectionNameField];
  BYTE zeroFill[68];
};
#pragma pack(pop)

// The record's size and where the name starts, for a reader of the item's bytes.
const DWORD ConnectionRecordSize = sizeof(ConnectionRecord);
const DWORD ConnectionNameOffset = offsetof(ConnectionRecord, connectionName);
static_assert(ConnectionRecordSize == 110, "ConnectionRecord is 110 bytes on the wire");
static_assert(ConnectionNameOffset == 2, "the connection name follows the lead word");

#endif  // KVSERIAL_CONTRACT_CONNECTION_RECORD_H
