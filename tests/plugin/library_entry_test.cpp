// The library entry records the module handle on process attach only, and never fails a load.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include "library_entry.h"
#include "plugin_state.h"

namespace {

HMODULE FakeModule(uintptr_t value) { return reinterpret_cast<HMODULE>(value); }

// The recorded module is process-wide: each case leaves it as it found it.
class LibraryEntry : public ::testing::Test {
 protected:
  void TearDown() override { PluginState.module = found_; }

 private:
  const HMODULE found_ = PluginState.module;
};

TEST_F(LibraryEntry, RecordsTheModuleOnProcessAttachOnly) {
  ASSERT_EQ(PluginState.module, nullptr);

  EXPECT_EQ(DllMain(FakeModule(0x1000), DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(PluginState.module, nullptr);

  EXPECT_EQ(DllMain(FakeModule(0x2000), DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(PluginState.module, FakeModule(0x2000));
}

TEST_F(LibraryEntry, OtherReasonsLeaveTheRecordedModule) {
  ASSERT_EQ(DllMain(FakeModule(0x2000), DLL_PROCESS_ATTACH, nullptr), TRUE);

  for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH},
                       DWORD{DLL_PROCESS_DETACH}, DWORD{4}, DWORD{0xFFFFFFFF}}) {
    EXPECT_EQ(DllMain(FakeModule(0x3000), reason, nullptr), TRUE) << "reason " << reason;
    EXPECT_EQ(PluginState.module, FakeModule(0x2000)) << "reason " << reason;
  }
}

}  // namespace
