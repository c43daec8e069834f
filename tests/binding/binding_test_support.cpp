/*
 * Reports what binding left behind in the process: which entry points of the table are filled in,
 * and which calls the loaded WKVIPC32.DLL has logged. The log is fetched anew on each request,
 * through two exports looked up in the module already loaded. The two prefix helpers each take
 * such a copy, one to count matches and the other to find the first.
 */
#include "binding_test_support.h"

#include "ipc_library.h"

namespace {

typedef DWORD(IPCAPI* CallCountProc)(void);
typedef DWORD(IPCAPI* GetCallProc)(DWORD index, char* buffer, DWORD capacity);

template <typename Proc>
std::pair<const char*, const void*> NamedEntry(const char* name, Proc proc) {
  // Entry points differ in their function types; one common pointer type lets a single array hold
  // them all for the null test.
  return {name, reinterpret_cast<const void*>(proc)};
}

}  // namespace

std::vector<std::string> BoundEntryPoints(const IpcEntryPointsRecord& table) {
// The field and its name, spelled once.
#define KV_ENTRY(field) NamedEntry(#field, table.field)
  // The order matters: CompleteLibrary compares the result, as a whole vector, with the required
  // names followed by the optional ones.
  const std::pair<const char*, const void*> entries[] = {
      KV_ENTRY(InitApplication),        KV_ENTRY(TermApplication),
      KV_ENTRY(AllocateMessage),        KV_ENTRY(FreeMessage),
      KV_ENTRY(EnqueueMessage),         KV_ENTRY(SvcNodeExists),
      KV_ENTRY(CreateSvcNode),          KV_ENTRY(DeleteSvcNode),
      KV_ENTRY(GetGlobalTimeout),       KV_ENTRY(SetGlobalTimeout),
      KV_ENTRY(SetLocalSysName),        KV_ENTRY(LocalSysName),
      KV_ENTRY(EnqueueMessage2),        KV_ENTRY(Queue32LocalMACAddr),
      KV_ENTRY(KVLocalUniqueID),        KV_ENTRY(KVUseInputDesktop),
      KV_ENTRY(Queue32SetFeatureFlags), KV_ENTRY(Queue32GetFeatureFlags)};
#undef KV_ENTRY
  std::vector<std::string> bound;
  for (const auto& entry : entries)
    if (entry.second != nullptr) bound.push_back(entry.first);
  return bound;
}

// A const array has internal linkage by default; the extern declaration in the header is what lets
// the tests link to this one.
const char LibraryAlreadyBoundNote[] =
    "an earlier case of this process bound the IPC library, and a binding lasts until the "
    "process ends: run this case in a process of its own (as ctest does)";

std::vector<std::string> LoadedLibraryCalls() {
  std::vector<std::string> calls;
  // GetModuleHandleA neither loads the library nor raises its reference count, so looking at the
  // log does not change whether it is loaded.
  HMODULE library = GetModuleHandleA("WKVIPC32.DLL");
  if (library == nullptr) return calls;
  auto count = reinterpret_cast<CallCountProc>(
      reinterpret_cast<void*>(GetProcAddress(library, "WkvipcCallCount")));
  auto get = reinterpret_cast<GetCallProc>(
      reinterpret_cast<void*>(GetProcAddress(library, "WkvipcGetCall")));
  if (count == nullptr || get == nullptr) return calls;
  const DWORD total = count();
  for (DWORD i = 0; i < total; ++i) {
    char line[256];
    get(i, line, sizeof line);
    calls.emplace_back(line);
  }
  return calls;
}

// End the prefix with the opening parenthesis to match one function only: "EnqueueMessage" would
// also count calls logged as "EnqueueMessage2(".
int CallsStartingWith(const std::string& prefix) {
  int found = 0;
  for (const std::string& call : LoadedLibraryCalls())
    if (call.compare(0, prefix.size(), prefix) == 0) ++found;
  return found;
}

// The result is an index into what LoadedLibraryCalls returns, so two results can be compared to
// see which call came first.
int FirstCallStartingWith(const std::string& prefix) {
  const std::vector<std::string> calls = LoadedLibraryCalls();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}
