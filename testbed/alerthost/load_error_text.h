// What the loader's error codes that a person meets when alerthost loads a module or the IPC
// library mean, in their words: "error 193: not a valid module for this system: ...".
#ifndef KVSERIAL_TESTBED_ALERTHOST_LOAD_ERROR_TEXT_H
#define KVSERIAL_TESTBED_ALERTHOST_LOAD_ERROR_TEXT_H

#include <windows.h>

#include <string>

namespace alerthost {

std::string LoadErrorText(DWORD error);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_LOAD_ERROR_TEXT_H
