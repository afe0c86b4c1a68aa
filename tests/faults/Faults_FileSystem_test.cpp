// The file services on what a batch's file system may hold: a folder of
// 100,000 files, paths beyond PATH_MAX, names of 255 bytes and more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"
#include "QelFileSystem.h"
#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

using tis_faults::Entries;
using tis_faults::ReporterPtr;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// Passes the byte count along with the pointer, so the length comes from the string itself and not
// from a search for the terminator.
QelUnicodeString U(const std::string& text) { return QelUnicodeString(text.data(), text.size()); }

// A set makes the comparison independent of the order in which a folder is read. It also merges
// duplicates, so a caller that must notice a file listed twice has to check the list's Size() as
// well.
std::set<std::string> Paths(const QelListValQelUnicodeString& list) {
  std::set<std::string> paths;
  for (const QelUnicodeString& entry : list.Items()) paths.insert(entry.Utf8());
  return paths;
}

// A folder for many files: in memory (/dev/shm) when the machine has it, as
// making and removing 100,000 files there takes a third of the time.
class ManyFilesDir {
 public:
  ManyFilesDir() {
    struct stat st;
    // It must be a folder and writable by this process; otherwise the ordinary temp folder is
    // used.
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
    std::string pattern = (shm ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
                          "/faults-many-XXXXXX";
    // mkdtemp writes the final name over the six X's, so it needs the string's own buffer. On
    // failure _path stays empty, which a test must check before it builds paths from it.
    if (const char* made = ::mkdtemp(&pattern[0])) _path = made;
  }
  ~ManyFilesDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal in ec, where the plain one would throw out
    // of a destructor.
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  ManyFilesDir(const ManyFilesDir&) = delete;
  ManyFilesDir& operator=(const ManyFilesDir&) = delete;
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

TEST(FileSystemFaults, AFolderOf100000FilesIsListedWhole) {
  ManyFilesDir dir;
  ASSERT_FALSE(dir.path().empty());
  constexpr int kFiles = 100000;
  std::set<std::string> all;
  std::set<std::string> kindA;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    // Even numbers get ".a" and odd ones ".b": 6 gives "f000006.a", 7 gives "f000007.b". That
    // makes 50,000 of each kind.
    std::snprintf(name, sizeof name, "f%06d.%c", i, i % 2 == 0 ? 'a' : 'b');
    const std::string path = dir / name;
    // Each descriptor is closed in its own round, as 100,000 open at once would pass the usual
    // limit per process.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
    all.insert(path);
    if (i % 2 == 0) kindA.insert(path);
  }
  // Its name ends in ".a", so it would also show up in the filtered listing if folders were let
  // through.
  ASSERT_EQ(0, ::mkdir((dir / "sub.a").c_str(), 0755));  // a folder is never listed

  const QelUnicodeString folder(dir.path().c_str());
  QelListValQelUnicodeString noFilter;
  std::unique_ptr<QelListValQelUnicodeString> listed(TessalInfraServices::GetListOfFiles(folder, noFilter, 0));
  ASSERT_NE(nullptr, listed);
  // The count catches duplicates that the set comparison below would hide.
  EXPECT_EQ(kFiles, listed->Size());
  EXPECT_EQ(all, Paths(*listed));

  QelListValQelUnicodeString filter;
  filter.Append(".a");
  struct Case {
    int mode;
    // Points at the sets of the test, which must outlive the cases.
    const std::set<std::string>* expected;
    std::size_t count;
  };
  std::set<std::string> kindB;
  for (const std::string& path : all) {
    if (!kindA.count(path)) kindB.insert(path);
  }
  // Mode 1 keeps the names that match the filter, mode 0 those that don't. The two results
  // together make up the whole folder.
  for (const Case& c : {Case{1, &kindA, kFiles / 2}, Case{0, &kindB, kFiles / 2}}) {
    SCOPED_TRACE("filter mode " + std::to_string(c.mode));
    std::unique_ptr<QelListValQelUnicodeString> kept(TessalInfraServices::GetListOfFiles(folder, filter, c.mode));
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(c.count, static_cast<std::size_t>(kept->Size()));
    EXPECT_EQ(*c.expected, Paths(*kept));
  }
}

class LongPathTest : public ::testing::Test {
 protected:
  LongPathTest() : _install("QelInstallPath", TIS_SOURCE_DIR), _dir("faults-long"), _temporary("faults-tmp"),
                   _tmp("Brenn_Quist_TMP", _temporary.path().c_str()) {}

  void SetUp() override {
    QelMsgCatalog::ResetCache();
    ASSERT_TRUE(WriteFile(_dir / "source.txt", "source content"));
    // Beyond PATH_MAX: components of 200 bytes, none of which exists.
    _beyondPathMax = _dir.path();
    while (_beyondPathMax.size() <= PATH_MAX + 100) _beyondPathMax += "/" + std::string(200, 'd');
    // With NAME_MAX at 255 this is 251 letters plus the 4 of ".txt", the longest name allowed; the
    // next one is a single byte longer.
    _name255 = std::string(NAME_MAX - 4, 'n') + ".txt";
    _name256 = std::string(NAME_MAX - 3, 'n') + ".txt";
  }

  ScopedEnv _install;
  TempDir _dir;
  TempDir _temporary;
  // Must stay declared after _temporary: members are built in declaration order, and this one
  // takes its value from that folder's path.
  ScopedEnv _tmp;
  // Grows by 201 bytes a step until it passes PATH_MAX + 100. Each component stays below NAME_MAX,
  // so only the total length is out of bounds.
  std::string _beyondPathMax;
  std::string _name255;
  std::string _name256;
};

TEST_F(LongPathTest, ChecksOfPathsBeyondPathMaxOrWithTooLongNamesReportMissing) {
  ASSERT_EQ(255u, _name255.size());
  const std::vector<std::pair<std::string, const char*>> cases = {
      {_beyondPathMax, "beyond PATH_MAX"},
      {_dir / _name256, "a 256-byte name"},
      {_dir / (_name256 + "/" + _name255), "under a 256-byte name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const QelUnicodeString path = U(c.first);
    EXPECT_EQ(3, TessalInfraServices::CheckIfDirectory(path));
    // Starts at a value that is neither answer, so the 0 expected below must have been written by
    // the call.
    int exists = 7;
    EXPECT_EQ(0, TessalInfraServices::CheckIfFile(path, exists, 1, 0));
    EXPECT_EQ(0, exists);
    QelUnicodeString message;
    EXPECT_EQ(TessalInfraServices::kDirMissing, TessalInfraServices::ValidDir(path, 1, &message));
    EXPECT_NE(std::string::npos, message.Utf8().find(c.first));  // the operator sees the whole path
    // The same kind of path gives two answers: mode 1 reports the file as missing, mode 3 the
    // folder that should hold it.
    EXPECT_EQ(TessalInfraServices::kFileMissing, TessalInfraServices::ValidXmlFile(U(c.first + ".xml"), 1, nullptr));
    EXPECT_EQ(TessalInfraServices::kDirMissing,
              TessalInfraServices::ValidXmlFile(U(c.first + "/report.xml"), 3, nullptr));
    QelListValQelUnicodeString noFilter;
    std::unique_ptr<QelListValQelUnicodeString> listed(TessalInfraServices::GetListOfFiles(path, noFilter, 1));
    // A folder that can't be read gives an empty list, not a null pointer.
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ(0, listed->Size());
    // Written with backslashes it is a path, and nothing in it needs cleaning.
    std::string backslashed = c.first;
    for (char& ch : backslashed) ch = ch == '/' ? '\\' : ch;
    QelUnicodeString cleaned = U(backslashed);
    EXPECT_EQ(0, TessalInfraServices::ReplaceSpecialCharacters(cleaned));
    EXPECT_EQ(backslashed, cleaned.Utf8());
  }
}

TEST_F(LongPathTest, FoldersBeyondPathMaxOrWithTooLongNamesAreNotCreated) {
  // The longest allowed name works, which pins the later failures on the extra byte. The folder
  // made here is also the parent in the third case, so there only the last component is at fault.
  EXPECT_EQ(0, _QelCreateDirectory(U(_dir / _name255)));
  EXPECT_EQ(0, TessalInfraServices::CheckIfDirectory(U(_dir / _name255)));

  const std::vector<std::pair<std::string, const char*>> cases = {
      {_beyondPathMax, "beyond PATH_MAX"},
      {_dir / _name256, "a 256-byte name"},
      {_dir / (_name255 + "/" + _name256), "a 256-byte name under a 255-byte one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(-1, _QelCreateDirectory(U(c.first)));
    EXPECT_EQ(QEL_E_FAIL, TessalInfraServices::CopyResource("\\resources\\graphic\\Web\\", 1, U(c.first + "/Data/")));
    ReporterPtr reporter(QelXMLReporter::CreateFactory("FaultBatch"));
    ASSERT_TRUE(reporter);
    EXPECT_EQ(QEL_E_FAIL, reporter->SetReporterDirectory(U(c.first)));
    // The name is accepted although the folder was refused; the failure shows again when the
    // report is streamed.
    ASSERT_EQ(0, reporter->SetReporterName("report.xml", 0));
    EXPECT_LT(reporter->StreamReporterAsFile(), 0);
  }
}

TEST_F(LongPathTest, CopiesToTooLongTargetsFailAndLeaveNoTemporaryFile) {
  const QelUnicodeString sourceDir(_dir.path().c_str());
  // A 255-byte name is a name like any other.
  ASSERT_EQ(0, TessalInfraServices::CopyOneFileToDir(sourceDir, "source.txt", sourceDir, U(_name255)));
  EXPECT_EQ("source content", ReadFile(_dir / _name255));
  // And so as a source.
  ASSERT_EQ(0, TessalInfraServices::CopyOneFileToDir(sourceDir, U(_name255), sourceDir, "copy.txt"));
  EXPECT_EQ("source content", ReadFile(_dir / "copy.txt"));

  struct Case {
    std::string directory;
    std::string name;
    const char* what;
  };
  const std::vector<Case> cases = {
      {_dir.path(), _name256, "a 256-byte target name"},
      {_beyondPathMax, "copy.txt", "a target folder beyond PATH_MAX"},
      {_dir.path(), std::string(PATH_MAX + 10, 'n'), "a target name beyond PATH_MAX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long status = TessalInfraServices::CopyOneFileToDir(sourceDir, "source.txt", U(c.directory), U(c.name));
    // Any failing code will do, since the cases break different limits; the value is printed if
    // the check fails.
    EXPECT_TRUE(QEL_FAILED(status)) << status;
    // The fixture's environment variable names this folder, so a temporary file left there by a
    // failed copy would be seen.
    EXPECT_TRUE(Entries(_temporary.path()).empty());
    // Nor as a source.
    const long back = TessalInfraServices::CopyOneFileToDir(U(c.directory), U(c.name), sourceDir, "back.txt");
    EXPECT_TRUE(QEL_FAILED(back)) << back;
    // A source that can't be opened must not leave an empty target behind. The rounds share this
    // folder, so a leftover would fail the later ones too.
    EXPECT_FALSE(tis_test::FileExists(_dir / "back.txt"));
    EXPECT_TRUE(Entries(_temporary.path()).empty());
  }
}

}  // namespace
