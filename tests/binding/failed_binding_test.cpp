// Binding where the library cannot be bound: it lacks a required name, cannot be loaded, or is
// not there at all. Nothing stays loaded or resolved, every attempt starts again, and a node
// made meanwhile completes each send at once with ReplySendFailed.
//
// Needs ctest's working folder, the variant's own, and a process in which no case has bound the
// library: a case says so when either is missing (the library of another folder would be found,
// or the binding of an earlier case still holds).
#include <gtest/gtest.h>

#include "bind_ipc_library.h"
#include "dispatch.h"
#include "binding_test_support.h"
#include "ipc_entry_points.h"
#include "local_block_exports.h"
#include "reply_codes.h"
#include "svc_message.h"
#include "svc_node.h"
#include "working_folder.h"

namespace {

class Completions : public SvcMessage {
 public:
  Completions() : SvcMessage(257) {}
  void OnComplete() override { ++count; }
  int count = 0;
};

void ExpectNothingBound() {
  EXPECT_EQ(IpcEntryPoints.ipcLibrary, nullptr);
  EXPECT_EQ(BoundEntryPoints(IpcEntryPoints), std::vector<std::string>());
  EXPECT_EQ(IpcEntryPoints.dispatcher, nullptr);
  EXPECT_EQ(GetModuleHandleA("WKVIPC32.DLL"), nullptr);
}

// A process of its own, started in the variant's folder: otherwise the case cannot be judged.
#define REQUIRE_AN_UNBOUND_PROCESS_IN_ITS_FOLDER()                                     \
  do {                                                                                 \
    if (IpcEntryPoints.ipcLibrary != nullptr) GTEST_SKIP() << LibraryAlreadyBoundNote; \
    ASSERT_TRUE(StartedInTheExecutablesFolder());                                      \
  } while (0)

TEST(FailedBinding, LeavesNothingLoadedAndTriesAgainEachTime) {
  REQUIRE_AN_UNBOUND_PROCESS_IN_ITS_FOLDER();
  EXPECT_EQ(BindIpcLibrary(Dispatch), 0);
  ExpectNothingBound();
  EXPECT_EQ(BindIpcLibrary(Dispatch), 0);
  ExpectNothingBound();
}

TEST(FailedBinding, NodeCompletesEverySendAtOnceWithSendFailed) {
  REQUIRE_AN_UNBOUND_PROCESS_IN_ITS_FOLDER();
  SvcNode node("PagerAction", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  EXPECT_EQ(node.name, nullptr);
  EXPECT_EQ(node.registered, 0u);
  Completions message;
  message.SetSource("Before");
  message.SetDestination("SvcMgr");
  message.AddRequestItem("SerialBase", 11);

  EXPECT_EQ(node.SendRequest(&message), 1);
  EXPECT_EQ(message.ReplyCode(), ReplySendFailed);
  EXPECT_EQ(message.Source(), nullptr);  // cleared: the node has no name
  EXPECT_EQ(message.count, 1);
  EXPECT_EQ(BlockAllocationsAsked(), 0u);  // no block was built
  EXPECT_EQ(message.Sequence(), 0u);
}

}  // namespace
