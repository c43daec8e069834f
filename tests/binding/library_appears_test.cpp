// A binding that failed because the library was missing is tried again by the next node, and
// succeeds once the library can be found (here: copied into the current folder, which the
// library search visits after the executable's own folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bind_ipc_library.h"
#include "ipc_entry_points.h"
#include "svc_node.h"

namespace {

namespace fs = std::filesystem;

TEST(LibraryAppears, NextAttemptLoadsAndResolvesEverythingAgain) {
  const fs::path folder =
      fs::temp_directory_path() / ("kvserial-binding-" + std::to_string(GetCurrentThreadId()) +
                                   "-" + std::to_string(GetTickCount()));
  fs::create_directories(folder);
  fs::current_path(folder);

  {
    SvcNode first("First", NodeSecondArgument, DispatchMode, NodeFourthArgument);
    EXPECT_EQ(first.registered, 0u);
  }
  EXPECT_EQ(IpcEntryPoints.ipcLibrary, nullptr);

  fs::copy_file(fs::path(KV_COMPLETE_WKVIPC), folder / "WKVIPC32.DLL");
  {
    SvcNode second("Second", NodeSecondArgument, DispatchMode, NodeFourthArgument);
    EXPECT_NE(second.registered, 0u);
    EXPECT_NE(IpcEntryPoints.ipcLibrary, nullptr);
    EXPECT_NE(IpcEntryPoints.SvcNodeExists, nullptr);
    EXPECT_NE(IpcEntryPoints.dispatcher, nullptr);
  }
  // The library stays bound; the folder goes once the test is over.
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
}

}  // namespace
