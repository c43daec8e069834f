// Binding a library that has all eighteen names, and the DynamicLibrary wrapper.
//
// The wrapper's first case needs a process in which the library is not loaded yet, and the
// binding cases bind it for the rest of the process: it skips itself, saying so, when an earlier
// case bound it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bind_ipc_library.h"
#include "binding_test_support.h"
#include "dispatch.h"
#include "dynamic_library.h"
#include "ipc_entry_points.h"
#include "svc_node.h"

namespace {

// An earlier case may already have bound the library, in which case the first call here is a
// repeat too. The checks hold either way, since they compare the log before and after the second
// call and expect one InitApplication in the whole process.
TEST(CompleteLibrary, BindsOnceAndASecondCallTouchesNothing) {
  ASSERT_EQ(BindIpcLibrary(Dispatch), 1);
  const size_t callsAfterFirst = LoadedLibraryCalls().size();
  EXPECT_EQ(BindIpcLibrary(Dispatch), 1);
  EXPECT_EQ(LoadedLibraryCalls().size(), callsAfterFirst);
  EXPECT_EQ(CallsStartingWith("InitApplication("), 1);
}

TEST(CompleteLibrary, ResolvesEveryNameAndInstallsTheDispatcher) {
  ASSERT_EQ(BindIpcLibrary(Dispatch), 1);
  const IpcEntryPointsRecord& table = IpcEntryPoints;
  ASSERT_NE(table.ipcLibrary, nullptr);
  EXPECT_NE(table.ipcLibrary->module, nullptr);
  // Comparing the whole list, not just its size, makes a missing, extra or misplaced name fail.
  std::vector<std::string> every = RequiredEntryPoints;
  every.insert(every.end(), OptionalEntryPoints.begin(), OptionalEntryPoints.end());
  EXPECT_EQ(BoundEntryPoints(table), every);
  EXPECT_EQ(table.dispatcher, &Dispatch);
  // The stand-in's entry points are the library's own exports.
  EXPECT_EQ(reinterpret_cast<void*>(table.CreateSvcNode),
            reinterpret_cast<void*>(GetProcAddress(table.ipcLibrary->module, "CreateSvcNode")));
}

TEST(CompleteLibrary, UsesTheInputDesktopWithZeroBeforeStarting) {
  ASSERT_EQ(BindIpcLibrary(Dispatch), 1);
  const int desktop = FirstCallStartingWith("KVUseInputDesktop(");
  // This has to stop the case: -1 for a call not found would become a subscript on the next line.
  ASSERT_GE(desktop, 0);
  EXPECT_EQ(LoadedLibraryCalls()[desktop], "KVUseInputDesktop(0)");
  // A missing InitApplication gives -1 and fails this check as well.
  EXPECT_LT(desktop, FirstCallStartingWith("InitApplication("));
  EXPECT_EQ(CallsStartingWith("KVUseInputDesktop("), 1);
}

// The threads race to bind only if the library is still unbound when the case starts. After an
// earlier case they find it bound, and the count of one InitApplication still has to hold.
TEST(CompleteLibrary, FirstNodesOnManyThreadsBindOnce) {
  const int threads = 8;
  std::atomic<int> ready{0}, registered{0};
  std::vector<std::thread> makers;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // counters are shared by reference and outlive the threads through the joins below.
    makers.emplace_back([&, t] {
      // Each thread spins until all eight have arrived, so that the nodes are constructed as close
      // together as possible.
      ++ready;
      while (ready < threads) std::this_thread::yield();
      const std::string name = "Node" + std::to_string(t);
      SvcNode node(name.c_str(), UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
      if (node.registered) ++registered;
    });
  }
  for (std::thread& maker : makers) maker.join();
  EXPECT_EQ(registered, threads);
  EXPECT_EQ(CallsStartingWith("InitApplication("), 1);
}

TEST(DynamicLibraryWrapper, LoadTwiceThenFreeOnce) {
  if (GetModuleHandleA("WKVIPC32.DLL") != nullptr) GTEST_SKIP() << LibraryAlreadyBoundNote;
  // Held by pointer so that the destructor runs at a chosen point, before the check that the
  // module is gone.
  DynamicLibrary* library = new DynamicLibrary("WKVIPC32.DLL");
  ASSERT_NE(library->module, nullptr);
  EXPECT_EQ(library->ownsModule, 1u);
  EXPECT_EQ(library->loadCount, 1u);
  // A second Load raises the wrapper's own count to 2 but must not raise the system's: with two
  // references there, the single delete below would leave the module loaded.
  EXPECT_EQ(library->Load(), 1);
  EXPECT_EQ(library->loadCount, 2u);
  EXPECT_NE(library->Lookup("InitApplication"), nullptr);
  EXPECT_EQ(library->Lookup("NoSuchEntry"), nullptr);
  delete library;
  // One LoadLibraryA and one FreeLibrary: the library is gone again.
  EXPECT_EQ(GetModuleHandleA("WKVIPC32.DLL"), nullptr);
}

TEST(DynamicLibraryWrapper, NullPathHoldsNothing) {
  DynamicLibrary library(nullptr);
  EXPECT_EQ(library.module, nullptr);
  EXPECT_EQ(library.path, nullptr);
  EXPECT_EQ(library.ownsModule, 0u);
  EXPECT_EQ(library.loadCount, 0u);
  // Load has no path to try and reports 0, and Lookup answers null without a module.
  EXPECT_EQ(library.Load(), 0);
  EXPECT_EQ(library.Lookup("InitApplication"), nullptr);
}

TEST(DynamicLibraryWrapper, FailedLoadOwnsNothingAndRestoresTheErrorMode) {
  // A nonzero mode set beforehand makes a change visible: had the constructor left its own mode or
  // 0 behind, the last check would see that value instead.
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  DynamicLibrary library("NOSUCHLIBRARY.DLL");
  EXPECT_EQ(library.module, nullptr);
  EXPECT_EQ(library.ownsModule, 0u);
  EXPECT_EQ(library.loadCount, 0u);
  ASSERT_NE(library.path, nullptr);
  EXPECT_STREQ(library.path, "NOSUCHLIBRARY.DLL");
  // SetErrorMode returns the mode it replaces, so this call reads the current mode and also leaves
  // the process at 0 for later cases.
  EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
}

}  // namespace
