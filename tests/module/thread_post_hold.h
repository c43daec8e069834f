// A hold on the thread that posts a given thread message from inside the loaded module, just
// after the post: the moment at which a completing thread has told a waiting thread that its
// exchange is done and still runs inside the module. On Windows the module's import slot of
// PostThreadMessageA is patched; on POSIX the test executable's own PostThreadMessageA comes
// first in the dynamic linker's search and passes every post on to the Win32 layer.
#ifndef KVSERIAL_TESTS_MODULE_THREAD_POST_HOLD_H
#define KVSERIAL_TESTS_MODULE_THREAD_POST_HOLD_H

#include <windows.h>

#include <functional>

// Puts the hold in place for `module`; false when its import could not be found.
bool InstallThreadPostHold(HMODULE module);
// From now on each post of `message` runs `hold` on the posting thread, after the post.
void ArmThreadPostHold(UINT message, std::function<void()> hold);
void DisarmThreadPostHold();

// Runs the armed hold for a post that has just been made.
void RunThreadPostHold(UINT message);

#endif  // KVSERIAL_TESTS_MODULE_THREAD_POST_HOLD_H
