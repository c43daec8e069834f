/*
 * Turns a connection name into a zero-padded wire record.
 */
#include "make_connection_record.h"

#include <string.h>

ConnectionRecord MakeConnectionRecord(const char* connectionName) {
  ConnectionRecord record;
  // Zeroing first supplies the name's NUL and keeps stray stack bytes out of the record.
  memset(&record, 0, sizeof record);
  record.leadWord = ConnectionLeadWord;
  for (DWORD i = 0; i < MaxConnectionName && connectionName[i] != '\0'; ++i)
    record.connectionName[i] = connectionName[i];
  return record;
}
