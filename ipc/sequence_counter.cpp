// The counter's seed is a dynamic initialiser, so it runs with the other static initialisers
// when the module is loaded, before the library entry; numbers then differ from those of an
// earlier load of the module in the same system session.
#include "sequence_counter.h"

SequenceCounterRecord SequenceCounter{GetTickCount()};

// Unsigned arithmetic wraps, so after 0xFFFFFFFF comes 0.
DWORD TakeSequenceNumber() { return SequenceCounter.next.fetch_add(1, std::memory_order_relaxed); }
