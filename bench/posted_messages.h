// An exchange of a waiting SendRequest that completes on another thread posts WakeMessage to the
// waiting thread, and the wait may end on the done flag before it has taken that message: when
// the reply comes before the wait reaches GetMessageA. A host's own message loop takes such
// messages later; a benchmark has no other loop, so it takes them after each exchange, or they
// would pile up in the thread's queue and wake later waits for nothing.
#ifndef KVSERIAL_BENCH_POSTED_MESSAGES_H
#define KVSERIAL_BENCH_POSTED_MESSAGES_H

#include <windows.h>

inline void TakePostedMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

#endif  // KVSERIAL_BENCH_POSTED_MESSAGES_H
