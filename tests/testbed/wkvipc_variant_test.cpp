// A variant of the library, loaded from the folder this test runs in, exports exactly the
// entry points it should: WKVIPC_VARIANT names the variant.
//
// Needs ctest's working folder, the variant's own: started elsewhere, it says so rather than
// judge a library found in another folder.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry_point_names.h"
#include "working_folder.h"

namespace {

// Exports of the control interface, none of which the IPC library itself has.
const std::vector<std::string> ControlNames = {"WkvipcGetCounters",
                                               "WkvipcWaitIdle",
                                               "WkvipcSetTraceSink",
                                               "WkvipcSetTickPeriod",
                                               "WkvipcSetGlobalTimeoutAnswer",
                                               "WkvipcSetDuplicateNames",
                                               "WkvipcSetRegistrationSink"};

struct Variant {
  std::string name;
  bool loads;
  std::vector<std::string> missing;
  bool control;  // offers the control interface
};

const std::vector<Variant> Variants = {
    {"complete", true, {}, true},
    {"no-SvcNodeExists", true, {"SvcNodeExists"}, true},
    {"no-TermApplication", true, {"TermApplication"}, true},
    {"required-only", true, OptionalEntryPoints, true},
    {"no-control", true, {}, false},
    {"unloadable", false, {}, false},
    {"absent", false, {}, false},
};

const Variant* ThisVariant() {
  for (const Variant& variant : Variants)
    if (variant.name == WKVIPC_VARIANT) return &variant;
  return nullptr;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModulePath(HMODULE module) {
  char path[1024];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length);
}

TEST(WkvipcVariant, ExportsExactlyItsEntryPoints) {
  ASSERT_NE(ThisVariant(), nullptr) << "unknown variant " << WKVIPC_VARIANT;
  const Variant& variant = *ThisVariant();
  ASSERT_TRUE(StartedInTheExecutablesFolder());
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA("WKVIPC32.DLL");
  if (!variant.loads) {
    EXPECT_EQ(library, nullptr);
    return;
  }
  ASSERT_NE(library, nullptr);
  // The library of this folder, not one found elsewhere.
  EXPECT_EQ(FolderOf(ModulePath(library)), FolderOf(ModulePath(nullptr)));

  std::vector<std::string> names = RequiredEntryPoints;
  names.insert(names.end(), OptionalEntryPoints.begin(), OptionalEntryPoints.end());
  for (const std::string& name : names) {
    const bool expected =
        std::find(variant.missing.begin(), variant.missing.end(), name) == variant.missing.end();
    EXPECT_EQ(GetProcAddress(library, name.c_str()) != nullptr, expected) << name;
    EXPECT_EQ(GetProcAddress(library, (name + "@0").c_str()), nullptr) << name;
  }
  for (const char* kept : {"WkvipcOrdinal5", "WkvipcOrdinal6"})
    EXPECT_NE(GetProcAddress(library, kept), nullptr) << kept;
  for (const std::string& name : ControlNames)
    EXPECT_EQ(GetProcAddress(library, name.c_str()) != nullptr, variant.control) << name;
#if WKVIPC_ORDINALS
  EXPECT_EQ(GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(5))),
            GetProcAddress(library, "WkvipcOrdinal5"));
  EXPECT_EQ(GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(6))),
            GetProcAddress(library, "WkvipcOrdinal6"));
#endif
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
