// The IPC library's named entry points as its interface lists them: the eight that every library
// has and the ten that a library may lack, each in the order of that list. Spelled here from the
// interface, not taken from the binding's own table, so that the tests can judge the binding.
#ifndef KVSERIAL_TESTS_SUPPORT_ENTRY_POINT_NAMES_H
#define KVSERIAL_TESTS_SUPPORT_ENTRY_POINT_NAMES_H

#include <string>
#include <vector>

inline const std::vector<std::string> RequiredEntryPoints = {
    "InitApplication", "TermApplication", "AllocateMessage", "FreeMessage",
    "EnqueueMessage",  "SvcNodeExists",   "CreateSvcNode",   "DeleteSvcNode"};
inline const std::vector<std::string> OptionalEntryPoints = {
    "GetGlobalTimeout",       "SetGlobalTimeout",      "SetLocalSysName", "LocalSysName",
    "EnqueueMessage2",        "Queue32LocalMACAddr",   "KVLocalUniqueID", "KVUseInputDesktop",
    "Queue32SetFeatureFlags", "Queue32GetFeatureFlags"};

#endif  // KVSERIAL_TESTS_SUPPORT_ENTRY_POINT_NAMES_H
