// The executable's PostThreadMessageA: the module's reference to it binds here first.
#include <dlfcn.h>

#include "thread_post_hold.h"

namespace {

typedef BOOL(WINAPI* PostProc)(DWORD, UINT, WPARAM, LPARAM);

PostProc LayerPost() {
  // RTLD_NEXT skips this executable's own definition and finds the next one in the search order; a
  // lookup that found the function below would make it call itself without end.
  static const PostProc post = reinterpret_cast<PostProc>(dlsym(RTLD_NEXT, "PostThreadMessageA"));
  return post;
}

}  // namespace

extern "C" BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  const BOOL posted = LayerPost()(threadId, message, wParam, lParam);
  RunThreadPostHold(message);
  return posted;
}

// Resolves the next definition early, before any post needs it.
bool InstallThreadPostHold(HMODULE) { return LayerPost() != nullptr; }
