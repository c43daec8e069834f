// Where alerthost looks for the module when none is named: KVSERIAL.alt in its own folder, as
// the module sits beside the alert manager.
#ifndef KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H
#define KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H

#include <string>

extern const char DefaultModuleName[];  // "KVSERIAL.alt"

// The path of DefaultModuleName in the folder of the running executable; the bare name when
// that folder cannot be found.
std::string DefaultModulePath();

#endif  // KVSERIAL_TESTBED_ALERTHOST_DEFAULT_MODULE_PATH_H
