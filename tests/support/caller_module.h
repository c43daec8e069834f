// Whether an address lies in the test executable's own code, as opposed to a library of the
// process.
#ifndef KVSERIAL_TESTS_SUPPORT_CALLER_MODULE_H
#define KVSERIAL_TESTS_SUPPORT_CALLER_MODULE_H

bool CallerIsInExecutable(const void* address);

#endif  // KVSERIAL_TESTS_SUPPORT_CALLER_MODULE_H
