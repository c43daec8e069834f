// ConnectionRecord: the first item of the forwarding request, naming the serial connection.
// 110 bytes on the wire, little-endian, packed.
#ifndef KVSERIAL_PLUGIN_CONNECTION_RECORD_H
#define KVSERIAL_PLUGIN_CONNECTION_RECORD_H

#include <windows.h>

const WORD ConnectionLeadWord = 128;
const DWORD ConnectionNameField = 40;  // at most 39 characters and at least one NUL

#pragma pack(push, 1)
struct ConnectionRecord {
  WORD leadWord;
  char connectionName[ConnectionNameField];
  BYTE zeroFill[68];
};
#pragma pack(pop)
static_assert(sizeof(ConnectionRecord) == 110, "ConnectionRecord is 110 bytes on the wire");

// A record of zeros with the lead word and the first 39 characters of the name.
ConnectionRecord MakeConnectionRecord(const char* connectionName);

#endif  // KVSERIAL_PLUGIN_CONNECTION_RECORD_H
