// Files named by a person: only a regular file is read, nothing waits, and every refusal says
// what the path names or the system's reason. (A FIFO needs a POSIX folder to make it in: the
// programs' tests in tests/alerthost show it refused on both lanes.)
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "outside_file.h"

namespace {

// A file of the running test's own in the temporary folder, for as long as the object lives; the
// process's number in its name keeps apart the same case run at once in other processes (a
// whole run beside a shuffled one).
class TempFile {
 public:
  explicit TempFile(const std::string& contents)
      : path_(testing::TempDir() + "kv-outside-file-" + std::to_string(getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name()) {
    for (char& c : path_)
      if (c == '/' && &c > &path_[testing::TempDir().size()]) c = '-';
    FILE* file = fopen(path_.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path_;
    if (file == nullptr) return;
    EXPECT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
    fclose(file);
  }
  ~TempFile() { remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const size_t Limit = 64;

struct SizeCase {
  const char* label;
  size_t size;
  bool read;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.label; }

class RegularFileSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RegularFileSize, IsReadWholeUpToTheLimitAndRefusedBeyondIt) {
  const std::string contents(GetParam().size, 'c');
  const TempFile file(contents);
  std::string bytes = "left alone";
  std::string reason;
  EXPECT_EQ(ReadRegularFile(file.path(), Limit, &bytes, &reason), GetParam().read) << reason;
  if (GetParam().read) {
    EXPECT_EQ(bytes, contents);
  } else {
    EXPECT_EQ(bytes, "left alone");
    EXPECT_EQ(reason, "is larger than 64 bytes: not read");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RegularFileSize,
                         testing::Values(SizeCase{"Empty", 0, true}, SizeCase{"Short", 5, true},
                                         SizeCase{"AtTheLimit", Limit, true},
                                         SizeCase{"OneBeyond", Limit + 1, false},
                                         SizeCase{"FarBeyond", 100 * Limit, false}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return info.param.label;
                         });

struct RefusedCase {
  const char* label;
  std::string path;
  FileKind kind;
  std::string reason;  // what the refusal starts with
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class RefusedPath : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPath, IsNamedByItsKindOrTheSystemsReason) {
  const RefusedCase& c = GetParam();
  std::string looked;
  EXPECT_EQ(LookAtPath(c.path, &looked), c.kind);
  std::string bytes;
  std::string reason;
  EXPECT_FALSE(ReadRegularFile(c.path, Limit, &bytes, &reason));
  EXPECT_EQ(reason.compare(0, c.reason.size(), c.reason), 0) << reason;
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadFileStart(c.path, 4, &bytes, &reason));
  EXPECT_EQ(reason.compare(0, c.reason.size(), c.reason), 0) << reason;
  if (c.kind == FileKind::Missing) {
    // The system's own words follow, whatever language they are in.
    EXPECT_GT(reason.size(), c.reason.size()) << reason;
    EXPECT_EQ(looked, reason);
  }
}

// /dev/null is a device on both lanes: Wine maps a path from / onto the POSIX file.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPath,
    testing::Values(
        RefusedCase{"Missing", testing::TempDir() + "kv-no-such-file", FileKind::Missing,
                    "cannot be read: "},
        RefusedCase{"InAMissingFolder", testing::TempDir() + "kv-no-such-folder/file",
                    FileKind::Missing, "cannot be read: "},
        RefusedCase{"FiveThousandCharacters", testing::TempDir() + std::string(5000, 'a'),
                    FileKind::Missing, "cannot be read: "},
        RefusedCase{"Directory", testing::TempDir(), FileKind::Directory, "is a directory"},
        RefusedCase{"Device", "/dev/null", FileKind::Device, "is a device"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

TEST(ReadFileStart, GivesTheFirstBytesOrTheWholeOfAShorterFile) {
  const TempFile file(
      "\x7f"
      "ELF and more");
  std::string bytes;
  std::string reason;
  ASSERT_TRUE(ReadFileStart(file.path(), 4, &bytes, &reason)) << reason;
  EXPECT_EQ(bytes,
            "\x7f"
            "ELF");
  ASSERT_TRUE(ReadFileStart(file.path(), 100, &bytes, &reason)) << reason;
  EXPECT_EQ(bytes,
            "\x7f"
            "ELF and more");
}

// A file that the user may not read is a regular file all the same: the system's reason says why.
TEST(ReadRegularFile, FileWithoutTheRightToReadItGivesTheSystemsReason) {
  const TempFile file("secret");
  ASSERT_EQ(chmod(file.path().c_str(), 0), 0);
  FILE* probe = fopen(file.path().c_str(), "rb");
  if (probe != nullptr) {
    fclose(probe);
    chmod(file.path().c_str(), S_IRUSR | S_IWUSR);
    GTEST_SKIP() << "this user may read any file (root, or a system without such rights)";
  }
  std::string bytes;
  std::string reason;
  EXPECT_FALSE(ReadRegularFile(file.path(), Limit, &bytes, &reason));
  chmod(file.path().c_str(), S_IRUSR | S_IWUSR);
  EXPECT_EQ(reason.compare(0, 16, "cannot be read: "), 0) << reason;
  EXPECT_GT(reason.size(), 16u) << reason;
}

TEST(LookAtPath, NamesARegularFileAsOne) {
  const TempFile file("x");
  std::string reason;
  EXPECT_EQ(LookAtPath(file.path(), &reason), FileKind::Regular) << reason;
}

}  // namespace
