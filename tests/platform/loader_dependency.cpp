/*
 * Supplies the constant that LOADERTEST.DLL imports and returns plus one.
 */
#include "loader_dependency.h"

extern "C" int LoaderDependencyValue(void) { return LOADER_DEPENDENCY_VALUE; }
