// MakeConnectionRecord: the forwarding request's first item for the connection that the action's
// parameter names (connection_record.h gives the record's layout).
#ifndef KVSERIAL_PLUGIN_MAKE_CONNECTION_RECORD_H
#define KVSERIAL_PLUGIN_MAKE_CONNECTION_RECORD_H

#include "connection_record.h"

// A record of zeros with the lead word and the first MaxConnectionName characters of the name.
ConnectionRecord MakeConnectionRecord(const char* connectionName);

#endif  // KVSERIAL_PLUGIN_MAKE_CONNECTION_RECORD_H
