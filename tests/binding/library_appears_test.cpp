// A binding that failed because the library was missing is tried again by the next node, and
// succeeds once the library can be found (here: copied into the current folder, which the
// library search visits after the executable's own folder).
//
// Needs a process in which no case has bound the library yet: the case skips itself, saying
// so, in one where an earlier case did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bind_ipc_library.h"
#include "binding_test_support.h"
#include "ipc_entry_points.h"
#include "svc_node.h"

namespace {

namespace fs = std::filesystem;

TEST(LibraryAppears, NextAttemptLoadsAndResolvesEverythingAgain) {
  if (IpcEntryPoints.ipcLibrary != nullptr) GTEST_SKIP() << LibraryAlreadyBoundNote;
  const fs::path started = fs::current_path();
  const fs::path folder =
      fs::temp_directory_path() / ("kvserial-binding-" + std::to_string(GetCurrentThreadId()) +
                                   "-" + std::to_string(GetTickCount()));
  fs::create_directories(folder);
  fs::current_path(folder);

  {
    SvcNode first("First", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    EXPECT_EQ(first.registered, 0u);
  }
  EXPECT_EQ(IpcEntryPoints.ipcLibrary, nullptr);

  fs::copy_file(fs::path(KV_COMPLETE_WKVIPC), folder / "WKVIPC32.DLL");
  {
    SvcNode second("Second", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
    EXPECT_NE(second.registered, 0u);
    EXPECT_NE(IpcEntryPoints.ipcLibrary, nullptr);
    EXPECT_NE(IpcEntryPoints.SvcNodeExists, nullptr);
    EXPECT_NE(IpcEntryPoints.dispatcher, nullptr);
  }
  // The library stays bound; the folder goes once the test is over, and the cases after this one
  // run in the folder the process was started in.
  std::error_code ignored;
  fs::current_path(started, ignored);
}

}  // namespace
