/*
 * The texts of the loader test's modules, in one place for the resource scripts (win32) and the
 * string tables (POSIX). The module and the executable both carry a text under
 * LOADER_TEST_SHARED_ID, each its own, so a test can tell whose table was read.
 */
#ifndef LOADER_TEST_TEXTS_H
#define LOADER_TEST_TEXTS_H

#define LOADER_TEST_SHARED_ID 1371
#define LOADER_TEST_MODULE_ONLY_ID 1372
#define LOADER_TEST_EXECUTABLE_ONLY_ID 1373

#define LOADER_TEST_MODULE_SHARED_TEXT "Text of the loader test module"
#define LOADER_TEST_MODULE_ONLY_TEXT "Only in the module"
#define LOADER_TEST_EXECUTABLE_SHARED_TEXT "Text of the test executable"
#define LOADER_TEST_EXECUTABLE_ONLY_TEXT "Only in the executable"

#endif
