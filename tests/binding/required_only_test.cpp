// Binding a library that has the eight required names and none of the ten optional ones: it
// binds, and each operation does without what is missing.
#include <gtest/gtest.h>

#include "bind_ipc_library.h"
#include "dispatch.h"
#include "binding_test_support.h"
#include "ipc_entry_points.h"
#include "svc_message.h"
#include "svc_node.h"

namespace {

int enqueued = 0;

// The queue's own blocks are not at hand here (the test brings its own block exports), so the
// enqueue is taken over: it sees the block and refuses it, which the node then releases.
DWORD IPCAPI RefusingEnqueue(void*) {
  ++enqueued;
  return 0;
}

DWORD IPCAPI LocalFree(void* block) { return WkvipcOrdinal6(block); }

TEST(RequiredOnlyLibrary, BindsWithoutTheOptionalNames) {
  ASSERT_EQ(BindIpcLibrary(Dispatch), 1);
  EXPECT_EQ(BoundEntryPoints(IpcEntryPoints), RequiredEntryPoints);
  EXPECT_EQ(CallsStartingWith("InitApplication("), 1);
}

TEST(RequiredOnlyLibrary, RequestKeepsItsTimeOutAndUsesThePlainEnqueue) {
  SvcNode node("PagerAction", UnusedSecondArgument, DispatchMode, UnusedFourthArgument);
  ASSERT_NE(node.registered, 0u);
  IpcEntryPoints.EnqueueMessage = RefusingEnqueue;
  IpcEntryPoints.FreeMessage = LocalFree;
  SvcMessage message(257);
  message.SetDestination("SvcMgr");
  message.SetTimeout(7000);

  EXPECT_EQ(node.SendRequest(&message, nullptr, NoWait, ViaEnqueue2, KeepMessage),
            1);  // asks for the second enqueue
  EXPECT_EQ(enqueued, 1);
  EXPECT_EQ(message.Timeout(), 7000u);
}

}  // namespace
