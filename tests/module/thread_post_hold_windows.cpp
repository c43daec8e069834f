// The module's import slot of user32's PostThreadMessageA, patched.
#include <string.h>

#include "module_allocation_hooks.h"
#include "thread_post_hold.h"

namespace {

typedef BOOL(WINAPI* PostProc)(DWORD, UINT, WPARAM, LPARAM);

PostProc systemPost = nullptr;

BOOL WINAPI HeldPost(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  const BOOL posted = systemPost(threadId, message, wParam, lParam);
  RunThreadPostHold(message);
  return posted;
}

}  // namespace

bool InstallThreadPostHold(HMODULE module) {
  for (const ModuleImport& import : ReadModuleImports(module)) {
    if (import.name != "PostThreadMessageA") continue;
    // A slot that is already patched stays as it is: saving HeldPost as systemPost would make
    // HeldPost call itself without end.
    if (*import.slot == reinterpret_cast<void*>(HeldPost)) return true;
    // Saved before the slot changes, since a thread may enter HeldPost as soon as the slot points
    // to it.
    systemPost = reinterpret_cast<PostProc>(*import.slot);
    DWORD previous;
    if (!VirtualProtect(import.slot, sizeof *import.slot, PAGE_READWRITE, &previous)) return false;
    *import.slot = reinterpret_cast<void*>(HeldPost);
    // Restores the page's former protection.
    VirtualProtect(import.slot, sizeof *import.slot, previous, &previous);
    return true;
  }
  return false;
}
