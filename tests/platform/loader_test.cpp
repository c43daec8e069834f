// The loader: LoadLibraryA of a bare name, module references, DllMain at attach, GetProcAddress
// on a module's own exports, and LoadStringA on a module's own string table. The test runs in a
// working folder of its own, which holds LOADERCWD.DLL and the second of two LOADERTWIN.DLL; the
// other modules lie beside the test.
//
// Needs ctest's working folder: the cases about the current folder fail, saying so, when the
// test is started anywhere else (from bin/, say). A case cannot change the folder itself: the
// search order under test is the one the process was started with.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loader_dependency.h"
#include "loader_folder.h"
#include "loader_test_dll.h"
#include "loader_test_texts.h"

namespace {

constexpr char kModule[] = "LOADERTEST.DLL";
constexpr char kDependency[] = "LOADERDEP.DLL";
constexpr char kCurrentFolderModule[] = "LOADERCWD.DLL";
constexpr char kTwinModule[] = "LOADERTWIN.DLL";

// Holds one reference to a module for the length of a test.
class Library {
 public:
  explicit Library(const char* name) : module_(LoadLibraryA(name)) {}
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE get() const { return module_; }

  template <typename Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  const HMODULE module_;
};

// The export of the module whose name and type the export's declaration gives.
#define FIND_EXPORT(library, name) (library).Find<decltype(&name)>(#name)

// Which folder the module that LoadLibraryA found for this bare name came from, or 0.
int FolderMarkerOf(const char* bareName) {
  Library module(bareName);
  auto marker = module.Find<int(WINAPI*)(void)>("LoaderFolderMarker");
  return marker != nullptr ? marker() : 0;
}

std::string ModuleFileName(HMODULE module) {
  char buffer[1024];
  const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  return std::string(buffer, length);
}

std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool IsInCurrentFolder(const char* fileName) {
  std::FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Whether the process runs in the loader's working folder, the one ctest starts it in. Elsewhere a
// case about the current folder would judge the wrong folder, or pass without looking at one.
::testing::AssertionResult InTheLoaderFolder() {
  if (IsInCurrentFolder(kCurrentFolderModule) && !IsInCurrentFolder(kModule))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not started in the loader's working folder: run this test from " << KV_LOADER_CWD
         << " (ctest does)";
}

TEST(Loader, DllMainSeesProcessAttachAfterStaticInitialisersWithItsOwnHandle) {
  Library module(kModule);
  ASSERT_NE(module.get(), nullptr);
  auto attachCount = FIND_EXPORT(module, LoaderTestAttachCount);
  auto attachInstance = FIND_EXPORT(module, LoaderTestAttachInstance);
  auto initialisedBeforeAttach = FIND_EXPORT(module, LoaderTestInitialisedBeforeAttach);
  ASSERT_NE(attachCount, nullptr);
  ASSERT_NE(attachInstance, nullptr);
  ASSERT_NE(initialisedBeforeAttach, nullptr);
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(attachInstance(), module.get());
  EXPECT_TRUE(initialisedBeforeAttach());
}

TEST(Loader, BareNameIsFoundInTheFolderOfTheExecutable) {
  ASSERT_TRUE(InTheLoaderFolder());
  Library module(kModule);
  ASSERT_NE(module.get(), nullptr);
  EXPECT_EQ(FolderOf(ModuleFileName(module.get())), FolderOf(ModuleFileName(nullptr)));
}

TEST(Loader, BareNameIsFoundInTheCurrentFolder) {
  ASSERT_TRUE(InTheLoaderFolder());
  EXPECT_EQ(FolderMarkerOf(kCurrentFolderModule), LOADER_FOLDER_CURRENT);
}

TEST(Loader, BareNameIsSearchedInTheExecutableFolderBeforeTheCurrentFolder) {
  ASSERT_TRUE(InTheLoaderFolder());
  ASSERT_TRUE(IsInCurrentFolder(kTwinModule));
  EXPECT_EQ(FolderMarkerOf(kTwinModule), LOADER_FOLDER_EXECUTABLE);
}

TEST(Loader, LoadingAgainReturnsTheSameModuleWithoutAnotherAttach) {
  Library first(kModule);
  ASSERT_NE(first.get(), nullptr);
  const std::string path = ModuleFileName(first.get());
  for (const char* name : {kModule, "loadertest.dll", path.c_str()}) {
    SCOPED_TRACE(name);
    Library again(name);
    EXPECT_EQ(again.get(), first.get());
  }
  auto attachCount = FIND_EXPORT(first, LoaderTestAttachCount);
  ASSERT_NE(attachCount, nullptr);
  EXPECT_EQ(attachCount(), 1);
}

TEST(Loader, ModuleStaysLoadedUntilFreedAsOftenAsItWasLoaded) {
  const HMODULE first = LoadLibraryA(kModule);
  const HMODULE second = LoadLibraryA(kModule);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second, first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleA(kModule), first);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandleA(kModule), nullptr);
}

// A host shows which file it loaded by this name: the whole path, however the module was named.
TEST(Loader, ModuleLoadedByARelativePathIsNamedByItsFullPath) {
  const std::string relative = std::string("./") + kCurrentFolderModule;
  Library module(relative.c_str());
  ASSERT_NE(module.get(), nullptr);
  const std::string name = ModuleFileName(module.get());
  const bool absolute = (!name.empty() && name[0] == '/') || (name.size() > 2 && name[1] == ':');
  EXPECT_TRUE(absolute) << name;
  EXPECT_EQ(name.substr(name.find_last_of("\\/") + 1), kCurrentFolderModule) << name;
  EXPECT_EQ(name.find("./"), std::string::npos) << name;
  EXPECT_EQ(name.find(".\\"), std::string::npos) << name;
}

TEST(Loader, MissingFileIsNotLoaded) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryA("LOADERNONE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

bool WriteFileBytes(const char* path, const std::string& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A file that is no module, or a module cut short (a copy that did not finish), is refused with
// ERROR_BAD_EXE_FORMAT before anything of it is mapped; the process goes on. The cuts lie in the
// headers and in the first segments, which every build of the module has. The module cut is the
// one of the current folder, which needs no other module, so that its whole copy loads too.
TEST(Loader, FileThatIsNoWholeModuleIsRefusedAsABadFormat) {
  constexpr char kCut[] = "LOADERCUT.DLL";  // in the current folder, found by its bare name
  ASSERT_TRUE(InTheLoaderFolder());
  const std::string whole = FileBytes(kCurrentFolderModule);
  ASSERT_GT(whole.size(), 4000u);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"empty", ""},
      {"text", "not a module\n"},
      {"16 bytes", whole.substr(0, 16)},
      {"200 bytes", whole.substr(0, 200)},
      {"1000 bytes", whole.substr(0, 1000)},
      {"4000 bytes", whole.substr(0, 4000)},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_TRUE(WriteFileBytes(kCut, file.bytes));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA(kCut), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }
  ASSERT_TRUE(WriteFileBytes(kCut, whole));
  const HMODULE module = LoadLibraryA(kCut);
  EXPECT_NE(module, nullptr) << "the whole file loads";
  if (module != nullptr) FreeLibrary(module);
  std::remove(kCut);
}

TEST(Loader, GetProcAddressFindsTheExportsAndNoOtherName) {
  Library module(kModule);
  ASSERT_NE(module.get(), nullptr);
  for (const char* name : {"LoaderTestAttachCount", "LoaderTestAttachInstance",
                           "LoaderTestInitialisedBeforeAttach", "LoaderTestDependencyValue"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(module.get(), name), nullptr);
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(module.get(), "LoaderTestNoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(Loader, GetProcAddressDoesNotFindWhatOnlyADependencyExports) {
  Library module(kModule);
  ASSERT_NE(module.get(), nullptr);
  auto dependencyValue = FIND_EXPORT(module, LoaderTestDependencyValue);
  ASSERT_NE(dependencyValue, nullptr);
  EXPECT_EQ(dependencyValue(), LOADER_DEPENDENCY_VALUE + 1);
  Library dependency(kDependency);
  ASSERT_NE(dependency.get(), nullptr);
  EXPECT_NE(GetProcAddress(dependency.get(), "LoaderDependencyValue"), nullptr);
  EXPECT_EQ(GetProcAddress(module.get(), "LoaderDependencyValue"), nullptr);
}

// Windows ends the cut name with a NUL in its last character; Wine (like Windows XP) puts a
// character of the name there instead, so the test leaves that character alone.
TEST(Loader, ModuleFileNameTooLongForTheBufferIsCutAndReportsTheBufferSize) {
  const std::string full = ModuleFileName(nullptr);
  ASSERT_GT(full.size(), 4u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(buffer, 3), full.substr(0, 3));
  EXPECT_EQ(std::string(buffer + 4, 4), "xxxx");
}

// LoadStringA into a buffer of the given capacity; the text must be the start of the module's
// shared text, copiedCount characters long, and nothing may be written past the capacity.
struct LoadStringCase {
  const char* name;
  UINT id;
  int capacity;
  int copiedCount;
};

constexpr int kTextLength = sizeof LOADER_TEST_MODULE_SHARED_TEXT - 1;

const LoadStringCase kLoadStrings[] = {
    {"room to spare", LOADER_TEST_SHARED_ID, 64, kTextLength},
    {"room for the text and its NUL", LOADER_TEST_SHARED_ID, kTextLength + 1, kTextLength},
    {"one short", LOADER_TEST_SHARED_ID, kTextLength, kTextLength - 1},
    {"room for the NUL only", LOADER_TEST_SHARED_ID, 1, 0},
    {"missing text", 999, 64, 0},
};

// The test module, loaded for the string-table cases.
class StringTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(module.get(), nullptr); }
  Library module{kModule};
};

TEST_F(StringTable, CopiesAtMostCapacityLessOneCharactersAndANul) {
  for (const LoadStringCase& c : kLoadStrings) {
    SCOPED_TRACE(c.name);
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(module.get(), c.id, buffer, c.capacity), c.copiedCount);
    EXPECT_EQ(std::string(buffer), std::string(LOADER_TEST_MODULE_SHARED_TEXT, c.copiedCount));
    EXPECT_EQ(std::string(buffer + c.capacity, sizeof buffer - c.capacity),
              std::string(sizeof buffer - c.capacity, 'x'));
  }
}

struct TableCase {
  const char* name;
  bool fromModule;  // else from the executable
  UINT id;
  const char* text;  // empty: none
};

const TableCase kTables[] = {
    {"module, shared id", true, LOADER_TEST_SHARED_ID, LOADER_TEST_MODULE_SHARED_TEXT},
    {"module, own id", true, LOADER_TEST_MODULE_ONLY_ID, LOADER_TEST_MODULE_ONLY_TEXT},
    {"module, executable's id", true, LOADER_TEST_EXECUTABLE_ONLY_ID, ""},
    {"executable, shared id", false, LOADER_TEST_SHARED_ID, LOADER_TEST_EXECUTABLE_SHARED_TEXT},
    {"executable, own id", false, LOADER_TEST_EXECUTABLE_ONLY_ID, LOADER_TEST_EXECUTABLE_ONLY_TEXT},
    {"executable, module's id", false, LOADER_TEST_MODULE_ONLY_ID, ""},
};

TEST_F(StringTable, ReadsTheTableOfTheModuleItIsGivenOnly) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    char buffer[80];
    const HMODULE from = c.fromModule ? module.get() : GetModuleHandleA(nullptr);
    EXPECT_EQ(LoadStringA(from, c.id, buffer, sizeof buffer), static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
  }
}

}  // namespace
