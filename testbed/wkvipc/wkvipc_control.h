// The control interface of the stand-in WKVIPC32.DLL, for tests and for the testbed's programs.
// The module never sees it: it is exported beside the library's own entry points and lets a
// caller watch the queue (block account, call log, counters, trace) and steer it (time-out
// answers, ticks, delivery mode, injected faults).
//
// Everything here may be called on any thread and before InitApplication; the state is made on
// first use and lives until the process ends.
#ifndef KVSERIAL_TESTBED_WKVIPC_WKVIPC_CONTROL_H
#define KVSERIAL_TESTBED_WKVIPC_WKVIPC_CONTROL_H

#include "ipc_library.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Counters and the block account ------------------------------------------------------

typedef struct WkvipcCounters {
  DWORD blocksOutstanding;  // allocated (ordinal 5, AllocateMessage) or copied and not released
  DWORD refusedReleases;    // releases of a block the caller did not hold (also told on stderr)
  DWORD failedAllocations;  // allocations that yielded no block (injected or out of memory)
  DWORD enqueued;           // blocks accepted by EnqueueMessage or EnqueueMessage2
  DWORD refused;            // enqueues refused by an injected fault; the caller kept the block
  DWORD invalid;            // enqueues refused because the block was unknown, queued or malformed
  DWORD delivered;          // blocks handed to a receiver's dispatcher
  DWORD unknownReceivers;   // blocks released because no node of the receiver's name existed
  DWORD dropped;            // replies released by an injected drop
  DWORD delayed;            // replies held back by an injected delay
  DWORD duplicated;         // replies delivered twice by an injected duplicate
  DWORD discarded;          // blocks still queued when TermApplication ran, released unseen
  DWORD ticks;              // dispatcher calls for ticks, periodic and manual
} WkvipcCounters;

// Copies the counters, each read once.
void IPCAPI WkvipcGetCounters(WkvipcCounters* counters);

// Waits until no block is queued or delayed and no delivered block's dispatch is running.
// Returns 1 once idle, 0 when `timeoutMs` ran out. Ticks are not counted. Call it from outside
// the dispatchers: a dispatch that waits for its own end waits in vain.
DWORD IPCAPI WkvipcWaitIdle(DWORD timeoutMs);

// ---- Call log of the eighteen named entry points -----------------------------------------

// The number of calls logged so far. The log keeps the first WkvipcCallLogLimit calls.
DWORD IPCAPI WkvipcCallCount(void);

// Copies call `index` as a line such as "GetGlobalTimeout(SvcMgr, 10000)" into `buffer`
// (NUL-terminated, cut to `capacity`). Names are written as they are (a null name as "null"),
// numbers in decimal, blocks and buffers as hexadecimal addresses; the node context and the
// dispatcher of CreateSvcNode are left out. Returns the line's full length, 0 for no such call.
DWORD IPCAPI WkvipcGetCall(DWORD index, char* buffer, DWORD capacity);

#define WkvipcCallLogLimit 65536u

// ---- GetGlobalTimeout --------------------------------------------------------------------

// From now on GetGlobalTimeout answers `timeout` for every receiver.
void IPCAPI WkvipcSetGlobalTimeoutAnswer(DWORD timeout);

// From now on GetGlobalTimeout answers the caller's own time-out again (the default).
void IPCAPI WkvipcPassGlobalTimeout(void);

// ---- Ticks -------------------------------------------------------------------------------

// Sets the period of the tick thread, which calls every registered node's dispatcher with
// (node, null, milliseconds since that node's previous tick). 0 stops periodic ticks. The
// default is WkvipcDefaultTickPeriod; the tick thread runs between InitApplication and
// TermApplication.
void IPCAPI WkvipcSetTickPeriod(DWORD milliseconds);

#define WkvipcDefaultTickPeriod 250u

// Ticks every registered node (`node` null) or the one named, now, on the calling thread, with
// `elapsed` as the dispatcher's third argument. Returns the number of nodes ticked.
DWORD IPCAPI WkvipcTick(const char* node, DWORD elapsed);

// ---- Delivery mode -----------------------------------------------------------------------

// 0 (the default): accepted blocks are delivered on the delivery thread, which runs between
// InitApplication and TermApplication. 1: EnqueueMessage delivers on the caller's thread before
// it returns, so a receiver's dispatch runs inside the sender's enqueue call. Delayed replies
// always go through the delivery thread.
void IPCAPI WkvipcSetSynchronousDelivery(DWORD synchronous);

// ---- Ticks during a delivery ----------------------------------------------------------------

// Whether ticks come while a delivery's dispatch runs, as a real library may let them.
// Beside: the tick thread ticks the receiving node meanwhile. Inside: the first EnqueueMessage,
// EnqueueMessage2, FreeMessage or ordinal 6 call made from inside the dispatch first ticks the
// receiving node on that thread, nested in the call.
#define WkvipcTickBesideDelivery 1u
#define WkvipcTickInsideDelivery 2u
// Either flag, both, or 0 (the default): ticks come from the tick thread and manual ticks only.
void IPCAPI WkvipcSetTickDuringDelivery(DWORD how);

// ---- DeleteSvcNode -------------------------------------------------------------------------

// 1 (the default): DeleteSvcNode returns only once no dispatch for the node runs on another
// thread. 0: it takes the name away and returns at once; dispatches already running go on, and
// none starts afterwards. A real library may do either.
void IPCAPI WkvipcSetDeleteWaitsForDispatches(DWORD waits);
// With 0 above: how long DeleteSvcNode lets a dispatch that has decided to call the node's
// dispatcher have to be inside it, unless it returns first (WkvipcDefaultNoWaitDeleteGrace ms
// unless set). The call
// instruction and the dispatcher's first ones are not one step: only past this does the
// dispatch count as running, so that no call begins after the deletion.
#define WkvipcDefaultNoWaitDeleteGrace 20u
void IPCAPI WkvipcSetNoWaitDeleteGrace(DWORD ms);

// ---- Duplicate names ---------------------------------------------------------------------

// What CreateSvcNode does with a name that is registered already, and which of the name's
// registrations blocks and DeleteSvcNode (which takes only a name) then reach. A real library may
// do any of these.
// The default: the second registration returns 0.
#define WkvipcDuplicateNamesRefused 0u
// Kept beside the first; blocks and deletions reach the newest, or the oldest.
#define WkvipcDuplicateNamesNewest 1u
#define WkvipcDuplicateNamesOldest 2u
// Kept apart by the registering thread: a thread may hold one registration of each name, a second
// one on the same thread is refused. A request reaches the registration of the thread that
// enqueued it, a reply (or ping reply) the registration of the thread that enqueued the request
// it answers (by sender and sequence); DeleteSvcNode removes the calling thread's registration.
// Where that thread has none, the oldest registration of the name is reached.
#define WkvipcDuplicateNamesByThread 3u
// Sets the rule for the registrations and deletions from now on; registrations already kept
// beside each other stay. Returns 0, changing nothing, for a value that is none of the above.
DWORD IPCAPI WkvipcSetDuplicateNames(DWORD rule);

// ---- Plans: the choices above by name -----------------------------------------------------

// Switches on each plan of `plans`, a comma-separated list, and leaves every other choice as it
// is; an empty list or null switches on nothing. The plans are
//   delete-nowait          WkvipcSetDeleteWaitsForDispatches(0)
//   sync-delivery          WkvipcSetSynchronousDelivery(1)
//   tick-beside-delivery   WkvipcSetTickDuringDelivery with WkvipcTickBesideDelivery
//   tick-inside-delivery   WkvipcSetTickDuringDelivery with WkvipcTickInsideDelivery
//   dup-names-refuse       WkvipcSetDuplicateNames(WkvipcDuplicateNamesRefused), the default
//   dup-names-newest       WkvipcSetDuplicateNames(WkvipcDuplicateNamesNewest)
//   dup-names-oldest       WkvipcSetDuplicateNames(WkvipcDuplicateNamesOldest)
//   dup-names-by-thread    WkvipcSetDuplicateNames(WkvipcDuplicateNamesByThread)
// A list names at most one duplicate-name rule.
// Returns 0, changing nothing, when a name is not a plan. InitApplication applies the list in the
// environment variable WKVIPC_PLAN, when it is set, and tells it on stderr; for a name that is
// not a plan it says so on stderr and ends the process with exit status 2.
DWORD IPCAPI WkvipcApplyPlans(const char* plans);

// ---- Injected faults ---------------------------------------------------------------------

// The next `count` enqueues are refused (result 0, the caller keeps the block). 0 cancels.
void IPCAPI WkvipcRefuseEnqueues(DWORD count);

// The same, but each refused enqueue first holds its caller for `delayMs`, as a queue that
// blocks before it gives up: a test can tick or send meanwhile.
void IPCAPI WkvipcRefuseEnqueuesLate(DWORD count, DWORD delayMs);

// Every refused enqueue that holds its caller now returns at once, so that a test need not
// wait out the hold it set.
void IPCAPI WkvipcEndHeldRefusals(void);

// The next `count` allocations (ordinal 5 and AllocateMessage) yield no block. 0 cancels.
void IPCAPI WkvipcFailAllocations(DWORD count);

// What may happen to an accepted reply (kind 1 or 3).
#define WkvipcDeliver 0u    // delivered as usual
#define WkvipcDrop 1u       // released, never delivered
#define WkvipcDelay 2u      // delivered after `delayMs`, blocks enqueued later may pass it
#define WkvipcDuplicate 3u  // delivered, and a copy of it after it

// The next `count` replies that are accepted meet `fault`; WkvipcDeliver or count 0 cancels.
// Requests and pings pass untouched.
void IPCAPI WkvipcFaultReplies(DWORD fault, DWORD count, DWORD delayMs);

typedef struct WkvipcRandomFaults {
  DWORD seed;           // the same seed gives the same run of decisions
  DWORD refusePercent;  // chance that any enqueue is refused
  DWORD dropPercent;    // chances for an accepted reply; their sum is at most 100
  DWORD delayPercent;
  DWORD duplicatePercent;
  DWORD maxDelayMs;  // a delayed reply waits 1 to maxDelayMs milliseconds
} WkvipcRandomFaults;

// Switches random faults on until it is called with null. The counted faults above take
// precedence while they last. Returns 0 (and changes nothing) when the chances are out of range.
DWORD IPCAPI WkvipcSetRandomFaults(const WkvipcRandomFaults* faults);

// ---- Trace -------------------------------------------------------------------------------

// Called for each event on the queue: "enqueue", "deliver", "refuse", "invalid", "drop",
// "delay", "duplicate" (with the copy), "unknown-receiver" and "discard". `block` is readable
// for its own totalLength during the call and must not be kept; it is null for an "invalid"
// block that cannot be read safely.
typedef void(IPCAPI* WkvipcTraceSink)(void* context, const char* event, const void* block);

// Installs a sink (null: none). Calls to the sink are serialised, and once this returns the
// previous sink is not called again. A sink may call into the library, but must not wait for
// another thread that uses it.
void IPCAPI WkvipcSetTraceSink(WkvipcTraceSink sink, void* context);

// A ready-made sink: `context` is a FILE*, and each event becomes one line, the event padded
// to 16 characters: "wkvipc deliver          PagerAction -> SvcMgr request code 0x00000101
// seq 7 items 1 (11)".
void IPCAPI WkvipcWriteTraceLine(void* context, const char* event, const void* block);

// Called for each registration of a node and each deletion: "register", "refuse-register"
// (CreateSvcNode returned 0 for a name that the rule does not let register again) and
// "unregister". `name` is readable during the call only.
typedef struct WkvipcRegistration {
  const char* name;
  DWORD number;      // the registration's number in this process, from 1; 0 when refused
  DWORD thread;      // the calling thread (GetCurrentThreadId)
  DWORD registered;  // the registrations of the name right after the event
} WkvipcRegistration;
typedef void(IPCAPI* WkvipcRegistrationSink)(void* context, const char* event,
                                             const WkvipcRegistration* registration);

// Installs a registration sink (null: none), serialised with the block trace's calls, and with the
// same promise: once this returns the previous sink is not called again.
void IPCAPI WkvipcSetRegistrationSink(WkvipcRegistrationSink sink, void* context);

// A ready-made registration sink: `context` is a FILE*, one line per event in the trace's form:
// "wkvipc register         PagerAction #3 by thread 1234 (1 registered)".
void IPCAPI WkvipcWriteRegistrationLine(void* context, const char* event,
                                        const WkvipcRegistration* registration);

// Describes a block in one line as above, without the event (sender -> receiver, kind, code,
// sequence, item count and sizes) into `buffer`, NUL-terminated and cut to `capacity`; returns
// the description's full length. Reads nothing beyond the block's own totalLength, says
// "malformed" where a field points outside it, and shows a name's bytes that are not printable
// (and the backslash) as \xNN.
DWORD IPCAPI WkvipcDescribeBlock(const void* block, char* buffer, DWORD capacity);

#ifdef __cplusplus
}
#endif

#endif  // KVSERIAL_TESTBED_WKVIPC_WKVIPC_CONTROL_H
