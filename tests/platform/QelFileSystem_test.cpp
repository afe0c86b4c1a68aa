/*
 * Exercises the file-system functions on real files: paths as text, status and access, folders,
 * unique files, descriptors, copies and deletes. The fixture gives each of its tests a new folder
 * with a five-byte file. Paths go in with backslashes as well as slashes, and many results are
 * checked with plain POSIX calls or the test helpers, so that the functions do not vouch for
 * themselves. Cases that depend on permission bits run without root rights, and the file-size
 * limit is set in a forked child so that it does not reach later tests.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "QelFileSystem.h"
#include "QelFileSystem_Internal.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using tis_test::FileExists;
using tis_test::IsRoot;
using tis_test::OpenToOthers;
using tis_test::ReadFile;
using tis_test::RunUnprivileged;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// Turns a real path into backslash form, so that the tested call has to convert it back to find
// the file.
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  // lstat reports on the link itself, so a dangling link counts too.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Bytes that are not text, longer than one copy chunk.
std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed start value gives the same bytes on each run, and unsigned arithmetic may wrap
  // without undefined behaviour.
  unsigned int x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of this kind of generator repeat after a few
    // steps.
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace

// ------------------------------------------------------------------ paths

TEST(QelFileSystemPathTest, SplitPathAtLastSeparatorOfEitherKind) {
  // The separator at the split belongs to neither part, so "/x" gives an empty folder, just as
  // "c.txt" does, and "dir\" gives an empty file name.
  const struct {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"a\\b\\c.txt", "a\\b", "c.txt"}, {"c.txt", "", "c.txt"}, {"/x", "", "x"},
      {"a/b\\c", "a/b", "c"},           {"a\\b/c", "a\\b", "c"}, {"dir\\", "dir", ""},
      {"", "", ""},                     {"C:\\out\\report.xml", "C:\\out", "report.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both outputs start filled, so an expected empty part shows that the call clears what was
    // there.
    QelUnicodeString dir("stale");
    QelUnicodeString file("stale");
    EXPECT_EQ(0, QelSplitPath(QelUnicodeString(c.path), dir, file));
    EXPECT_STREQ(c.dir, dir.ConvertToChar());
    EXPECT_STREQ(c.file, file.ConvertToChar());
  }
}

TEST(QelFileSystemPathTest, SplitPathIntoItsOwnArgument) {
  QelUnicodeString path("a\\b\\c.txt");
  QelUnicodeString file;
  // Input and first output are the same string. The file name has to be taken from the whole path,
  // which is lost once "a\b" is stored in it.
  EXPECT_EQ(0, QelSplitPath(path, path, file));
  EXPECT_STREQ("a\\b", path.ConvertToChar());
  EXPECT_STREQ("c.txt", file.ConvertToChar());
}

TEST(QelFileSystemPathTest, MakePathJoinsWithOneSlash) {
  // A separator of either kind at the end of the folder is kept and no second one is added;
  // otherwise a slash joins, even after backslashes, as in "C:\out/r.xml". An empty folder adds no
  // slash, since "/b" would turn a relative name into an absolute one.
  const struct {
    const char* dir;
    const char* file;
    const char* joined;
  } cases[] = {
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a\\", "b", "a\\b"}, {"", "b", "b"},
      {"a", "", "a/"},   {"C:\\out", "r.xml", "C:\\out/r.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.file);
    char buffer[QEL_MAX_PATH];
    EXPECT_EQ(0, QelMakePath(c.dir, c.file, buffer, sizeof buffer));
    EXPECT_STREQ(c.joined, buffer);

    const QelUnicodeString dir(c.dir);
    const QelUnicodeString file(c.file);
    // This form returns a new string, which the caller has to delete.
    QelUnicodeString* made = QelMakePath(&dir, &file);
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ(c.joined, made->ConvertToChar());
    delete made;
  }
}

TEST(QelFileSystemPathTest, MakePathRefusesWhatDoesNotFit) {
  char buffer[8];
  EXPECT_EQ(0, QelMakePath("abc", "def", buffer, 8));  // 7 characters and the terminator
  EXPECT_STREQ("abc/def", buffer);
  // One character more needs 9 bytes. The call fails and leaves an empty string, not a cut path
  // that could name another file.
  EXPECT_EQ(-1, QelMakePath("abc", "defg", buffer, 8));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(-1, QelMakePath(nullptr, "x", buffer, 8));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(-1, QelMakePath("x", nullptr, buffer, 8));
  EXPECT_EQ(-1, QelMakePath("x", "y", nullptr, 8));
  EXPECT_EQ(-1, QelMakePath("x", "y", buffer, 0));
  const QelUnicodeString dir("d");
  EXPECT_EQ(nullptr, QelMakePath(&dir, nullptr));
  EXPECT_EQ(nullptr, QelMakePath(nullptr, &dir));
}

// The kinds are numbers of the platform's interface that callers compare with.
static_assert(QEL_PATH_ABSOLUTE == 10 && QEL_PATH_RELATIVE == 11 && QEL_PATH_DRIVE == 12 && QEL_PATH_COLON == 18,
              "path kinds");

TEST(QelFileSystemPathTest, PathTypes) {
  // One letter and a colon, followed by a separator or the end, make a drive, and later colons do
  // not change that: "C:\a:b" is a drive. Other colons give QEL_PATH_COLON, even after a leading
  // slash as in "/x:y". "C:x" lands there because no separator follows the colon, and "1:\x"
  // because 1 is not a letter.
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"/x", QEL_PATH_ABSOLUTE},    {"\\x\\y", QEL_PATH_ABSOLUTE}, {"x", QEL_PATH_RELATIVE},
      {"a\\b.txt", QEL_PATH_RELATIVE}, {"C:", QEL_PATH_DRIVE},       {"C:\\x", QEL_PATH_DRIVE},
      {"c:/x", QEL_PATH_DRIVE},     {"C:\\a:b", QEL_PATH_DRIVE},    {"host:dir", QEL_PATH_COLON},
      {"a:b", QEL_PATH_COLON},      {"C:x", QEL_PATH_COLON},       {"1:\\x", QEL_PATH_COLON},
      {"/x:y", QEL_PATH_COLON},     {"ab:\\x", QEL_PATH_COLON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int type = -1;
    EXPECT_EQ(0, QelSysPathType(QelUnicodeString(c.path), type));
    EXPECT_EQ(c.type, type);
  }
  // An empty path has no kind: the call fails and leaves the -7 in place.
  int type = -7;
  EXPECT_EQ(-1, QelSysPathType(QelUnicodeString(""), type));
  EXPECT_EQ(-7, type);
}

TEST(QelFileSystemPathTest, DecomposeConcatenatedPathDropsEmptyParts) {
  // Colons at the front, at the end or side by side give no empty entries, so "::/opt/x::/opt/y:"
  // yields two folders. Backslashes inside a part are kept as they are.
  const struct {
    const char* concatenated;
    std::vector<std::string> folders;
  } cases[] = {
      {"a:b", {"a", "b"}},
      {"::/opt/x::/opt/y:", {"/opt/x", "/opt/y"}},
      {"", {}},
      {":", {}},
      {"/one", {"/one"}},
      {"C\\x:D\\y", {"C\\x", "D\\y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.concatenated);
    QelListValQelUnicodeString out;
    // An entry from before the call must not survive in the result.
    out.Append("stale");
    EXPECT_EQ(static_cast<int>(c.folders.size()),
              QelSysDecomposeConcatenatedPath(QelUnicodeString(c.concatenated), out));
    EXPECT_EQ(c.folders, tis_test::ToStrings(out));
  }
}

TEST(QelFileSystemPathTest, DecomposeAnEntryOfItsOwnOutput) {
  QelListValQelUnicodeString out;
  out.Append("p:q");
  // The list counts from 1, so out[1] is "p:q". The text must be split in full even though the
  // list that holds it is emptied for the result.
  EXPECT_EQ(2, QelSysDecomposeConcatenatedPath(out[1], out));
  EXPECT_EQ((std::vector<std::string>{"p", "q"}), tis_test::ToStrings(out));
}

// ----------------------------------------------------------------- status

class QelFileSystemTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a folder or
  // file that could not be made.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    file = dir / "file.txt";
    ASSERT_TRUE(WriteFile(file, "12345"));
  }

  // gtest builds a new fixture object for each test, so no test sees files left by another.
  TempDir dir{"qelfs"};
  std::string file;
};

TEST_F(QelFileSystemTest, StatTellsFilesFromDirectories) {
  QelStat64 st;
  ASSERT_EQ(0, QelFileStat64(QelUnicodeString(file.c_str()), &st, 0));
  EXPECT_EQ(QEL_S_IFREG, st.st_mode & QEL_S_IFREG);
  EXPECT_EQ(0u, st.st_mode & QEL_S_IFDIR);
  EXPECT_EQ(5, st.st_size);
  EXPECT_GT(st.mtime, 0);

  ASSERT_EQ(0, QelFileStat64(QelUnicodeString(Backslashed(dir.path()).c_str()), &st, 0));
  EXPECT_EQ(QEL_S_IFDIR, st.st_mode & QEL_S_IFDIR);
  EXPECT_EQ(0u, st.st_mode & QEL_S_IFREG);

  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(0, QelFileStat64(QelUnicodeString(file.c_str()), &st, 0));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(QelFileSystemTest, StatFailsOnWhatIsNotThere) {
  QelStat64 st;
  EXPECT_EQ(-1, QelFileStat64(QelUnicodeString((dir / "missing").c_str()), &st, 0));
  EXPECT_EQ(-1, QelFileStat64(QelUnicodeString(""), &st, 0));
  EXPECT_EQ(-1, QelFileStat64(QelUnicodeString(file.c_str()), nullptr, 0));
  // A NUL inside would cut the path down to an existing folder.
  std::u32string cut = QelUnicodeString(dir.path().c_str()).Codes();
  // The NUL is added as a single character, because a literal that is appended ends at its first
  // NUL.
  cut += U'\0';
  cut += U"/file.txt";
  EXPECT_EQ(-1, QelFileStat64(QelUnicodeString(cut), &st, 0));
  // Status follows links, so a link to a missing target fails like a missing file.
  ASSERT_EQ(0, ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()));
  EXPECT_EQ(-1, QelFileStat64(QelUnicodeString((dir / "dangling").c_str()), &st, 0));
}

TEST_F(QelFileSystemTest, StatFollowsLinksAndRecordsItsOption) {
  ASSERT_EQ(0, ::symlink(file.c_str(), (dir / "link").c_str()));
  QelStat64 st;
  ASSERT_EQ(0, QelFileStat64(QelUnicodeString((dir / "link").c_str()), &st, 0));
  EXPECT_EQ(QEL_S_IFREG, st.st_mode & QEL_S_IFREG);
  EXPECT_EQ(5, st.st_size);
  EXPECT_EQ(0, QelFileStatLastOption());
  // The option is recorded even when the call fails: the path does not exist, and 7 is still read
  // back.
  QelFileStat64(QelUnicodeString((dir / "missing").c_str()), &st, 7);
  EXPECT_EQ(7, QelFileStatLastOption());
}

TEST_F(QelFileSystemTest, AccessOfWritableFileAndMissingPath) {
  const QelUnicodeString path(Backslashed(file).c_str());
  EXPECT_EQ(0, _QelFileAccess(path, QEL_ACCESS_EXIST, 0));
  EXPECT_EQ(0, _QelFileAccess(path, QEL_ACCESS_READ, 0));
  EXPECT_EQ(0, _QelFileAccess(path, QEL_ACCESS_WRITE, 0));
  EXPECT_EQ(0, QelFileAccess(Backslashed(file).c_str(), QEL_ACCESS_WRITE));
  const std::string missing = dir / "missing";
  EXPECT_EQ(-1, _QelFileAccess(QelUnicodeString(missing.c_str()), QEL_ACCESS_EXIST, 0));
  EXPECT_EQ(-1, QelFileAccess(missing.c_str(), QEL_ACCESS_EXIST));
  EXPECT_EQ(-1, QelFileAccess(nullptr, QEL_ACCESS_EXIST));
  EXPECT_EQ(-1, QelFileAccess("", QEL_ACCESS_EXIST));
  // The file exists and passed all three checks above, so with these numbers it is the mode itself
  // that is refused.
  for (int mode : {1, 3, 8, -1}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(-1, QelFileAccess(file.c_str(), mode));
  }
}

// Denied access is checked with an ordinary user's rights (as root, in a
// child that gives up root). Attention: root itself passes read and write
// checks whatever the permission bits say (access(2) only holds the execute
// bit against root), which the last lines pin.
TEST_F(QelFileSystemTest, AccessHonoursPermissionBits) {
  const std::string readOnly = dir / "ro.txt";
  const std::string locked = dir / "locked.txt";
  ASSERT_TRUE(WriteFile(readOnly, "r"));
  ASSERT_TRUE(WriteFile(locked, "l"));
  ASSERT_EQ(0, ::chmod(readOnly.c_str(), 0444));
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0000));
  // The child has to get into the folder first; otherwise a refusal would say nothing about the
  // bits of the file.
  OpenToOthers(dir.path());
  // Whether a file exists depends on rights to its folder, not to the file, so the one with mode
  // 0000 is still found by a user who may not read it.
  const struct {
    const char* what;
    std::function<int()> check;
    int expected;
  } cases[] = {
      {"read a read-only file", [&] { return QelFileAccess(readOnly.c_str(), QEL_ACCESS_READ); }, 0},
      {"write a read-only file", [&] { return QelFileAccess(readOnly.c_str(), QEL_ACCESS_WRITE); }, -1},
      {"write a read-only file (wide)",
       [&] { return _QelFileAccess(QelUnicodeString(readOnly.c_str()), QEL_ACCESS_WRITE, 0); }, -1},
      {"read a locked file", [&] { return QelFileAccess(locked.c_str(), QEL_ACCESS_READ); }, -1},
      {"a locked file exists", [&] { return QelFileAccess(locked.c_str(), QEL_ACCESS_EXIST); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value that no row expects, so a result that was not handed back cannot look like
    // a pass.
    long result = 1;
    ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(c.check()); }, result));
    EXPECT_EQ(c.expected, result);
  }
  if (IsRoot()) {
    EXPECT_EQ(0, QelFileAccess(readOnly.c_str(), QEL_ACCESS_WRITE));
    EXPECT_EQ(0, QelFileAccess(locked.c_str(), QEL_ACCESS_READ));
  }
}

TEST_F(QelFileSystemTest, FileInfo) {
  QelFileInfo info;
  ASSERT_EQ(0, QelGetFileInfo(Backslashed(file).c_str(), &info));
  EXPECT_EQ(QEL_S_IFREG, info.mode & QEL_S_IFREG);
  EXPECT_EQ(5, info.size);
  ASSERT_EQ(0, QelGetFileInfo(dir.path().c_str(), &info));
  EXPECT_EQ(QEL_S_IFDIR, info.mode & QEL_S_IFDIR);
  EXPECT_EQ(-1, QelGetFileInfo((dir / "missing").c_str(), &info));
  EXPECT_EQ(-1, QelGetFileInfo(nullptr, &info));
  EXPECT_EQ(-1, QelGetFileInfo(file.c_str(), nullptr));
}

// ------------------------------------------------------------ directories

TEST_F(QelFileSystemTest, CreateDirectoryWithParents) {
  // Neither a nor a/b is there yet, so success means that the parents were made too.
  const std::string deep = dir / "a/b/c";
  EXPECT_EQ(0, _QelCreateDirectory(QelUnicodeString(Backslashed(deep).c_str())));
  struct stat st;
  ASSERT_EQ(0, ::stat(deep.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0, _QelCreateDirectory(QelUnicodeString(deep.c_str())));  // already there
  // The slash at the end leaves an empty last part, which must not make the call fail.
  EXPECT_EQ(0, _QelCreateDirectory(QelUnicodeString((dir / "t/u/").c_str())));
  EXPECT_TRUE(FileExists(dir / "t/u"));
}

TEST_F(QelFileSystemTest, CreateDirectoryFailsOnFiles) {
  EXPECT_EQ(-1, _QelCreateDirectory(QelUnicodeString(file.c_str())));
  // A file in the middle of the path cannot hold a folder. The content check below shows that it
  // was not replaced to make room.
  EXPECT_EQ(-1, _QelCreateDirectory(QelUnicodeString((file + "/sub").c_str())));
  EXPECT_EQ(-1, _QelCreateDirectory(QelUnicodeString("")));
  EXPECT_EQ("12345", ReadFile(file));
}

TEST_F(QelFileSystemTest, CreateDirectoryUnderReadOnlyParent) {
  const std::string parent = dir / "ro";
  // Mode 0555 gives no right to write, so an ordinary user cannot make x, the first missing
  // folder, and y is out of reach.
  ASSERT_EQ(0, ::mkdir(parent.c_str(), 0555));
  OpenToOthers(dir.path());
  const QelUnicodeString deep((parent + "/x/y").c_str());
  long result = 0;
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(_QelCreateDirectory(deep)); }, result));
  EXPECT_EQ(-1, result);
  EXPECT_FALSE(FileExists(parent + "/x"));
  if (IsRoot()) {
    // Root writes into any folder.
    EXPECT_EQ(0, _QelCreateDirectory(deep));
    EXPECT_TRUE(FileExists(parent + "/x/y"));
  }
}

TEST_F(QelFileSystemTest, ReadDirectoryListsEveryEntryThenEnds) {
  ASSERT_TRUE(WriteFile(dir / "second", ""));
  ASSERT_EQ(0, ::mkdir((dir / "sub").c_str(), 0755));
  QelDirectory* handle = nullptr;
  ASSERT_EQ(0, QelOpenDirectory(Backslashed(dir.path()).c_str(), &handle));
  ASSERT_NE(nullptr, handle);
  std::set<std::string> names;
  char name[256];
  int end = -1;
  int rc;
  // A return of 0 brings a name, 1 means the end and -1 a failure. The loop stops on both of the
  // last two, so rc is checked afterwards to tell them apart.
  while ((rc = QelReadDirectory(handle, name, sizeof name, &end)) == 0) {
    EXPECT_EQ(0, end);
    names.insert(name);
  }
  EXPECT_EQ(1, rc);
  EXPECT_EQ(1, end);
  // The entries "." and ".." are handed out as well. A set is compared because the order of
  // entries in a folder is not fixed.
  EXPECT_EQ((std::set<std::string>{".", "..", "file.txt", "second", "sub"}), names);
  EXPECT_EQ(0, QelCloseDirectory(handle));
}

TEST_F(QelFileSystemTest, ReadDirectoryNeverCutsANameShort) {
  TempDir small("qelfs-names");
  ASSERT_TRUE(WriteFile(small / "a-rather-long-name", ""));
  QelDirectory* handle = nullptr;
  ASSERT_EQ(0, QelOpenDirectory(small.path().c_str(), &handle));
  // Eight bytes are enough for "." and ".." but not for the long name, so just that entry fails.
  char name[8];
  int end = -1;
  int failures = 0;
  std::set<std::string> names;
  // Four calls are enough, three entries and the end. The bound stops the test if the same entry
  // were to fail again and again.
  for (int i = 0; i < 10; ++i) {
    const int rc = QelReadDirectory(handle, name, sizeof name, &end);
    if (rc == 1) break;
    if (rc == -1) {
      ++failures;
      // A name that does not fit leaves end at 0, so the caller can go on with the next entry
      // instead of taking the listing as finished.
      EXPECT_EQ(0, end);
      EXPECT_STREQ("", name);
      continue;
    }
    names.insert(name);
  }
  EXPECT_EQ(1, end);  // the long name is passed over, the end is still reached
  EXPECT_EQ(1, failures);
  EXPECT_EQ((std::set<std::string>{".", ".."}), names);
  QelCloseDirectory(handle);
}

TEST_F(QelFileSystemTest, OpenDirectoryFailures) {
  // A non-null start value, here the variable's own address, shows that the failed open stores
  // null.
  QelDirectory* handle = reinterpret_cast<QelDirectory*>(&handle);
  EXPECT_EQ(-1, QelOpenDirectory((dir / "missing").c_str(), &handle));
  EXPECT_EQ(nullptr, handle);
  EXPECT_EQ(-1, QelOpenDirectory(file.c_str(), &handle));
  EXPECT_EQ(-1, QelOpenDirectory(nullptr, &handle));
  EXPECT_EQ(-1, QelOpenDirectory(dir.path().c_str(), nullptr));
  // Closing without a handle counts as success, while reading without one fails.
  EXPECT_EQ(0, QelCloseDirectory(nullptr));
  char name[16];
  int end = -1;
  EXPECT_EQ(-1, QelReadDirectory(nullptr, name, sizeof name, &end));
  // end changes from -1 to 0, so this failure cannot be taken for the end of a listing.
  EXPECT_EQ(0, end);
}

TEST(QelFileSystemTempTest, TempDirectoryFromTmpdir) {
  QelUnicodeString out;
  {
    // The value is handed back as it stands, here for a folder that the test does not create.
    ScopedEnv env("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(0, QelGetTempDirectory(out));
    EXPECT_STREQ("/var/tmp/x", out.ConvertToChar());
  }
  {
    // An empty value must not come back as an empty path; it falls back to /tmp.
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(0, QelGetTempDirectory(out));
    EXPECT_STREQ("/tmp", out.ConvertToChar());
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(0, QelGetTempDirectory(out));
    EXPECT_STREQ("/tmp", out.ConvertToChar());
  }
}

// ------------------------------------------------------------ unique files

namespace {

// Names tried in turn: AAAAAAAA, BBBBBBBB, ...
int g_nameCalls = 0;
// Fills the whole name with one letter and moves on by one letter for each call. After Z it starts
// again at A, so once these 26 names are taken each further try meets a taken one.
void Sequential(char* out, std::size_t length) {
  std::memset(out, 'A' + g_nameCalls++ % 26, length);
}

// Keeps the predictable names in use for its own lifetime. The destructor takes them out again
// even when an ASSERT leaves the test early, and the counter starts at 0 so that each user begins
// with AAAAAAAA.
class UniqueNames {
 public:
  UniqueNames() {
    g_nameCalls = 0;
    qel_fs_internal::SetUniqueNameSource(Sequential);
  }
  ~UniqueNames() { qel_fs_internal::SetUniqueNameSource(nullptr); }
};

}  // namespace

TEST_F(QelFileSystemTest, UniqueFileIsNewEmptyAndPrivate) {
  QelUnicodeString first;
  QelUnicodeString second;
  ASSERT_EQ(0, QelCreateUniqueFile(QelUnicodeString(Backslashed(dir.path()).c_str()), "tis_", first));
  ASSERT_EQ(0, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), "tis_", second));
  EXPECT_NE(first, second);
  for (const QelUnicodeString* made : {&first, &second}) {
    const std::string path = made->ConvertToChar();
    SCOPED_TRACE(path);
    // The path comes back with slashes, although the first folder was given with backslashes.
    EXPECT_EQ(0u, path.find(dir.path() + "/tis_"));
    // The folder, one slash, the four characters of "tis_" and eight generated ones.
    EXPECT_EQ(dir.path().size() + 1 + 4 + 8, path.size());
    struct stat st;
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Mode 0600 keeps other users out from the start, before anything is written to the file.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, st.st_size);
  }
}

TEST_F(QelFileSystemTest, UniqueFileNeverFollowsAPlantedLinkOrReusesAFile) {
  // The first three names are taken by a dangling link, a link to a real file and a plain file, so
  // the fourth try has to succeed and gives DDDDDDDD.
  UniqueNames names;
  const std::string victim = dir / "victim";
  ASSERT_EQ(0, ::symlink(victim.c_str(), (dir / "u_AAAAAAAA").c_str()));  // dangling
  ASSERT_EQ(0, ::symlink(file.c_str(), (dir / "u_BBBBBBBB").c_str()));
  ASSERT_TRUE(WriteFile(dir / "u_CCCCCCCC", "keep"));
  QelUnicodeString path;
  ASSERT_EQ(0, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), "u_", path));
  EXPECT_EQ(dir / "u_DDDDDDDD", std::string(path.ConvertToChar()));
  // A create that followed the dangling link would have made this file.
  EXPECT_FALSE(FileExists(victim));
  EXPECT_TRUE(IsSymlink(dir / "u_AAAAAAAA"));
  EXPECT_TRUE(IsSymlink(dir / "u_BBBBBBBB"));
  EXPECT_EQ("12345", ReadFile(file));
  EXPECT_EQ("keep", ReadFile(dir / "u_CCCCCCCC"));
}

TEST_F(QelFileSystemTest, UniqueFileFailures) {
  // This text must outlast the four failures below, which shows that a failed call leaves its
  // output alone.
  QelUnicodeString path("unchanged");
  EXPECT_EQ(-1, QelCreateUniqueFile(QelUnicodeString((dir / "missing").c_str()), "x", path));
  EXPECT_EQ(-1, QelCreateUniqueFile(QelUnicodeString(""), "x", path));
  // A separator of either kind in the prefix is refused, since it would change the folder that the
  // file goes to.
  EXPECT_EQ(-1, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), "../x", path));
  EXPECT_EQ(-1, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), "a\\x", path));
  EXPECT_STREQ("unchanged", path.ConvertToChar());
  {
    UniqueNames names;  // every name taken: gives up instead of looping
    // Takes all 26 names that the source can give, from f_AAAAAAAA to f_ZZZZZZZZ.
    for (char c = 'A'; c <= 'Z'; ++c) {
      ASSERT_TRUE(WriteFile(dir / ("f_" + std::string(8, c)), ""));
    }
    EXPECT_EQ(-1, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), "f_", path));
  }
  // A null prefix is accepted. The block above has ended, so the fixed names are no longer in use.
  EXPECT_EQ(0, QelCreateUniqueFile(QelUnicodeString(dir.path().c_str()), nullptr, path));
}

// ------------------------------------------------------------------ files

TEST_F(QelFileSystemTest, WriteAppendAndReadBack) {
  const std::string out = dir / "out.txt";
  unsigned int fd = 99;
  ASSERT_EQ(0, QelFOpen(QelUnicodeString(Backslashed(out).c_str()), "wb", &fd));
  // 0 is what a failed open stores, so no open file may have it as its descriptor.
  EXPECT_NE(0u, fd);
  unsigned int written = 0;
  EXPECT_EQ(0, QelFWrite(fd, "hello", 5, &written));
  EXPECT_EQ(5u, written);
  // Writing nothing succeeds, and the pointer for the count may be null.
  EXPECT_EQ(0, QelFWrite(fd, "", 0, nullptr));
  // Moves the bytes out of the stream's buffer; without it the read below could still find an
  // empty file.
  EXPECT_EQ(0, QelFFlush(fd));
  EXPECT_EQ("hello", ReadFile(out));
  EXPECT_EQ(0, QelFClose(fd));

  // Widens the path byte by byte, which is right for plain ASCII alone.
  std::wstring wide(out.begin(), out.end());
  // Mode "a" adds after the existing text, where "w" would have emptied the file.
  ASSERT_EQ(0, QelFOpen(wide.c_str(), "a", &fd));
  EXPECT_EQ(0, QelFWrite(fd, " world", 6, nullptr));
  EXPECT_EQ(0, QelFClose(fd));
  EXPECT_EQ("hello world", ReadFile(out));
}

TEST_F(QelFileSystemTest, DescriptorsAreReusedAndNeverZero) {
  unsigned int a = 0;
  unsigned int b = 0;
  ASSERT_EQ(0, QelFOpen(QelUnicodeString(file.c_str()), "r", &a));
  ASSERT_EQ(0, QelFOpen(QelUnicodeString(file.c_str()), "r", &b));
  EXPECT_NE(0u, a);
  EXPECT_NE(0u, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(0, QelFClose(a));
  unsigned int c = 0;
  ASSERT_EQ(0, QelFOpen(QelUnicodeString(file.c_str()), "r", &c));
  // The freed number is given out again, so a descriptor kept after its close may come to mean
  // another file.
  EXPECT_EQ(a, c);
  EXPECT_EQ(0, QelFClose(b));
  EXPECT_EQ(0, QelFClose(c));
  EXPECT_EQ(-1, QelFClose(c));  // already closed
}

TEST_F(QelFileSystemTest, OpenRefusesBadModesAndPaths) {
  const QelUnicodeString path((dir / "never").c_str());
  // A refused mode must set the descriptor to 0 and must not create the file, even where it begins
  // with a valid w, as "wbbbbbbb" does. The file is looked for after the loop.
  for (const char* mode : {"", "z", "rw", "r,ccs=UTF-8", "wbbbbbbb", "e"}) {
    SCOPED_TRACE(mode);
    unsigned int fd = 5;
    EXPECT_EQ(-1, QelFOpen(path, mode, &fd));
    EXPECT_EQ(0u, fd);
  }
  unsigned int fd = 5;
  EXPECT_EQ(-1, QelFOpen(path, nullptr, &fd));
  EXPECT_EQ(0u, fd);
  EXPECT_FALSE(FileExists(dir / "never"));
  EXPECT_EQ(-1, QelFOpen(QelUnicodeString((dir / "missing").c_str()), "r", &fd));
  EXPECT_EQ(0u, fd);
  EXPECT_EQ(-1, QelFOpen(QelUnicodeString(""), "w", &fd));
  EXPECT_EQ(-1, QelFOpen(static_cast<const wchar_t*>(nullptr), "w", &fd));
  EXPECT_EQ(-1, QelFOpen(path, "w", nullptr));
  EXPECT_FALSE(FileExists(dir / "never"));
  // Each mode is also the name of its file, so "wx" finds no file yet and succeeds; the same open
  // after the loop finds it there and fails.
  for (const char* mode : {"wt", "w+b", "wx"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(0, QelFOpen(QelUnicodeString((dir / mode).c_str()), mode, &fd));
    EXPECT_EQ(0, QelFClose(fd));
  }
  EXPECT_EQ(-1, QelFOpen(QelUnicodeString((dir / "wx").c_str()), "wx", &fd));  // exclusive
}

TEST_F(QelFileSystemTest, UnknownDescriptorsFail) {
  // The 7 shows that a failed write sets the count to 0 itself.
  unsigned int written = 7;
  EXPECT_EQ(-1, QelFWrite(0, "x", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(-1, QelFWrite(4242, "x", 1, nullptr));
  EXPECT_EQ(-1, QelFFlush(0));
  EXPECT_EQ(-1, QelFClose(0));
  EXPECT_EQ(-1, QelFClose(4242));
  unsigned int fd = 0;
  ASSERT_EQ(0, QelFOpen(QelUnicodeString(file.c_str()), "r", &fd));
  EXPECT_EQ(-1, QelFWrite(fd, nullptr, 3, nullptr));
  EXPECT_EQ(-1, QelFWrite(fd, "abc", 3, &written));  // opened for reading
  EXPECT_EQ(0u, written);
  EXPECT_EQ(-1, QelFClose(fd));  // the failed write is reported again at the close
}

TEST(QelFileSystemFullDiskTest, FullDeviceFailsAtWriteFlushOrClose) {
  // /dev/full can be opened like a file but answers writes with a full-disk error, so lost data
  // can be tested without filling a disk.
  if (!tis_test::FullDeviceWritable()) GTEST_SKIP() << "no /dev/full that this user may write";
  // A small write only fills the stream's buffer: the close must say it was lost.
  unsigned int fd = 0;
  ASSERT_EQ(0, QelFOpen(QelUnicodeString("/dev/full"), "wb", &fd));
  EXPECT_EQ(0, QelFWrite(fd, "abc", 3, nullptr));
  EXPECT_EQ(-1, QelFClose(fd));

  ASSERT_EQ(0, QelFOpen(QelUnicodeString("/dev/full"), "wb", &fd));
  EXPECT_EQ(0, QelFWrite(fd, "abc", 3, nullptr));
  // The flush brings the buffered bytes to the device and fails. The close fails after it too, so
  // a caller that checks just the close still learns of the loss.
  EXPECT_EQ(-1, QelFFlush(fd));
  EXPECT_EQ(-1, QelFClose(fd));

  ASSERT_EQ(0, QelFOpen(QelUnicodeString("/dev/full"), "wb", &fd));
  // One mebibyte is more than the stream's buffer holds back, so here the write itself has to
  // fail.
  const std::string big(1 << 20, 'x');
  unsigned int written = 0;
  EXPECT_EQ(-1, QelFWrite(fd, big.data(), static_cast<unsigned int>(big.size()), &written));
  // The count need not be 0, since the stream may have taken a part, but it must not claim the
  // whole.
  EXPECT_LT(written, big.size());
  EXPECT_EQ(-1, QelFClose(fd));
}

// ------------------------------------------------------------------ copies

TEST_F(QelFileSystemTest, CopyCreatesOrReplacesTheTarget) {
  const std::string source = dir / "source.bin";
  // This makes 204817 bytes; the odd 17 leave a last chunk that is not full.
  const std::string payload = Payload(200 * 1024 + 17);
  ASSERT_TRUE(WriteFile(source, payload));
  const std::string target = dir / "target.bin";
  EXPECT_EQ(0, QelFCopy(QelUnicodeString(Backslashed(source).c_str()),
                        QelUnicodeString(Backslashed(target).c_str()), 1));
  EXPECT_EQ(payload, ReadFile(target));

  ASSERT_TRUE(WriteFile(source, "short"));
  std::wstring from(source.begin(), source.end());
  std::wstring to(target.begin(), target.end());
  // The last argument is 0 here, and the existing target is replaced all the same.
  EXPECT_EQ(0, QelFCopy(from.c_str(), to.c_str(), 0));
  EXPECT_EQ("short", ReadFile(target));  // the longer old content is gone

  // An empty source is a valid one: the target must end up empty and not keep "short".
  ASSERT_TRUE(WriteFile(source, ""));
  EXPECT_EQ(0, QelFCopy(QelUnicodeString(source.c_str()), QelUnicodeString(target.c_str()), 0));
  EXPECT_EQ("", ReadFile(target));
}

TEST_F(QelFileSystemTest, CopyFailuresLeaveNoTarget) {
  const std::string target = dir / "target";
  const QelUnicodeString to(target.c_str());
  // Here and in the next call the source is at fault, so the target must not have been created.
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString((dir / "missing").c_str()), to, 0));
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString(dir.path().c_str()), to, 0));  // a directory
  EXPECT_FALSE(FileExists(target));
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString(file.c_str()), QelUnicodeString((dir / "no/such").c_str()), 0));
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString(file.c_str()), QelUnicodeString(""), 0));
  EXPECT_EQ(-1, QelFCopy(static_cast<const wchar_t*>(nullptr), L"x", 0));
  EXPECT_EQ(-1, QelFCopy(L"x", static_cast<const wchar_t*>(nullptr), 0));
  ASSERT_EQ(0, ::mkdir((dir / "sub").c_str(), 0755));
  // A folder in the target's place is refused, and the check below shows that it was not removed
  // or replaced by a file.
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString(file.c_str()), QelUnicodeString((dir / "sub").c_str()), 0));
  struct stat st;
  ASSERT_EQ(0, ::stat((dir / "sub").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(QelFileSystemTest, CopyOntoItselfLosesNothing) {
  const QelUnicodeString self(file.c_str());
  // Opening the file for writing before it is read would empty it, so the copy has to be refused.
  EXPECT_EQ(-1, QelFCopy(self, self, 1));
  EXPECT_EQ("12345", ReadFile(file));
  const std::string twin = dir / "twin";
  // A hard link is a second name for the same file, so comparing the two paths as text would not
  // reveal it.
  ASSERT_EQ(0, ::link(file.c_str(), twin.c_str()));
  EXPECT_EQ(-1, QelFCopy(self, QelUnicodeString(twin.c_str()), 1));
  EXPECT_EQ("12345", ReadFile(file));
  EXPECT_TRUE(FileExists(twin));
}

TEST_F(QelFileSystemTest, CopyNeverRemovesADevice) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  // Removing a failed target is right for a file but would delete the device node when run as
  // root.
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString(file.c_str()), QelUnicodeString("/dev/full"), 0));
  EXPECT_TRUE(FileExists("/dev/full"));
  // /dev/zero has no end, so a copy that accepted it as a source would go on until the disk was
  // full.
  EXPECT_EQ(-1, QelFCopy(QelUnicodeString("/dev/zero"), QelUnicodeString((dir / "zero").c_str()), 0));
  EXPECT_FALSE(FileExists(dir / "zero"));
}

TEST_F(QelFileSystemTest, CopyRemovesAPartlyWrittenTarget) {
  const std::string source = dir / "big";
  ASSERT_TRUE(WriteFile(source, Payload(256 * 1024)));
  const std::string target = dir / "partial";
  // A file-size limit makes the copy fail half way, for root too; in a child
  // so that the limit stays there.
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is 102400 bytes and the source has 262144, so the copy fails with a part already
    // written. With SIGXFSZ ignored, crossing the limit makes the write fail instead of killing
    // the child.
    struct rlimit limit = {100 * 1024, 100 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child answers by its exit code, 0 for the expected failure, because a gtest failure
    // recorded there would not reach the parent. _exit skips the exit handlers that it inherited.
    const int rc = QelFCopy(QelUnicodeString(source.c_str()), QelUnicodeString(target.c_str()), 0);
    ::_exit(rc == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_FALSE(FileExists(target));
}

TEST_F(QelFileSystemTest, CopyIntoReadOnlyFolder) {
  const std::string folder = dir / "ro";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0555));
  // The child must be able to enter the outer folder, so that what stops the copy is the mode 0555
  // of ro.
  OpenToOthers(dir.path());
  const QelUnicodeString source(file.c_str());
  const QelUnicodeString target((folder + "/x").c_str());
  long result = 0;
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(QelFCopy(source, target, 0)); }, result));
  EXPECT_EQ(-1, result);
  EXPECT_FALSE(FileExists(folder + "/x"));
  if (IsRoot()) {
    // Root writes into any folder.
    EXPECT_EQ(0, QelFCopy(source, target, 0));
    EXPECT_EQ("12345", ReadFile(folder + "/x"));
  }
}

TEST_F(QelFileSystemTest, DeleteFiles) {
  EXPECT_EQ(0, QelDeleteFile(Backslashed(file).c_str()));
  EXPECT_FALSE(FileExists(file));
  // A second delete fails: a file that is already gone does not count as deleted.
  EXPECT_EQ(-1, QelDeleteFile(file.c_str()));
  // Made again for the form that takes a QelUnicodeString, which must give the same results.
  ASSERT_TRUE(WriteFile(file, "x"));
  EXPECT_EQ(0, _QelDeleteFile(QelUnicodeString(Backslashed(file).c_str())));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(-1, _QelDeleteFile(QelUnicodeString(file.c_str())));
  EXPECT_EQ(-1, QelDeleteFile(nullptr));
  EXPECT_EQ(-1, _QelDeleteFile(QelUnicodeString("")));
  EXPECT_EQ(-1, QelDeleteFile(dir.path().c_str()));  // a directory stays
  EXPECT_TRUE(FileExists(dir.path()));
}
