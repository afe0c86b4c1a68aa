// File copies, directory listing and installation resources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QelStatus.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using tis_test::FileExists;
using tis_test::IsRoot;
using tis_test::ReadFile;
using tis_test::RunUnprivileged;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::TraceCapture;
using tis_test::WriteFile;

namespace {

using tis_test::ToStrings;

// Directory order is unspecified, so lists of names are sorted before they are compared. The
// parameter is taken by value, which leaves the caller's vector in its own order.
std::vector<std::string> Sorted(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Names of the entries of a folder, sorted.
std::vector<std::string> FolderContent(const std::string& path) {
  std::vector<std::string> names;
  // With the error_code overload, a folder that can't be opened gives an end iterator instead of
  // an exception. A missing folder therefore looks the same as an empty one, and an empty result
  // doesn't prove that the folder exists.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return Sorted(names);
}

// Success is judged by the error code, because create_directories also returns false when the
// folder is already there, which is no failure here. Missing parents are made along the way.
bool MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

// --------------------------------------------------------------- CopyResource

class CopyResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_root.path().empty());
    tis_test::OpenToOthers(_root.path());
    // Two installations with overlapping resources. Web has files in both, with different names,
    // so a listing of the target shows which one was used. both.xsl has the same name in both and
    // differs in content, so there the content tells.
    ASSERT_TRUE(MakeDir(_root / "inst1/res/Web/nested"));
    ASSERT_TRUE(MakeDir(_root / "inst2/res/Web"));
    // Empty in inst1 holds a subfolder but no file of its own, while Empty in inst2 holds y.gif
    // directly. FolderWithoutFilesGivesWayToTheNext depends on this difference.
    ASSERT_TRUE(MakeDir(_root / "inst1/res/Empty/nested"));
    ASSERT_TRUE(MakeDir(_root / "inst2/res/Empty"));
    ASSERT_TRUE(WriteFile(_root / "inst1/res/Web/a.gif", "first a"));
    ASSERT_TRUE(WriteFile(_root / "inst1/res/Web/b.gif", "first b"));
    ASSERT_TRUE(WriteFile(_root / "inst1/res/Web/nested/deep.gif", "deep"));
    ASSERT_TRUE(WriteFile(_root / "inst2/res/Web/c.gif", "second c"));
    ASSERT_TRUE(WriteFile(_root / "inst1/res/both.xsl", "first both"));
    ASSERT_TRUE(WriteFile(_root / "inst2/res/both.xsl", "second both"));
    ASSERT_TRUE(WriteFile(_root / "inst2/res/only2.xsl", "second only"));
    ASSERT_TRUE(WriteFile(_root / "inst1/res/Empty/nested/x.gif", "nested"));
    ASSERT_TRUE(WriteFile(_root / "inst2/res/Empty/y.gif", "second y"));
    ASSERT_TRUE(MakeDir(_root / "out"));
  }
  // The colon separates the folders and their order is the search order, so inst1 must stay first
  // for the precedence tests to mean anything.
  std::string InstallPath() const { return (_root / "inst1") + ":" + (_root / "inst2"); }
  // A report's data folder as callers write it: ending in a backslash.
  std::string Target(const std::string& name) const { return (_root / name) + "\\"; }

  TempDir _root{"tis-resource"};
};

// both.xsl exists in both installations and must come from inst1. only2.xsl is missing from inst1,
// so the search has to go on to inst2.
TEST_F(CopyResourceTest, OneFileComesFromTheFirstFolderThatHoldsIt) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  const struct {
    const char* resource;
    const char* expected;
  } cases[] = {
      {"\\res\\both.xsl", "first both"},
      {"\\res\\only2.xsl", "second only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    // A fresh target for each case lets the listing below prove that exactly one file arrived,
    // with nothing left over from the case before.
    TempDir target("tis-target");
    const std::string data = target.path() + "\\";
    EXPECT_EQ(TessalInfraServices::CopyResource(c.resource, 0, data.c_str()), 0);
    // Drops the five characters of "\res\", so "\res\both.xsl" gives "both.xsl": the file lands
    // directly in the target, without its resource folder.
    const std::string name = std::string(c.resource).substr(5);
    EXPECT_EQ(ReadFile(target / name), c.expected);
    EXPECT_EQ(FolderContent(target.path()), std::vector<std::string>{name});
  }
}

TEST_F(CopyResourceTest, FolderResourceCopiesItsFilesOnly) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Web\\", 1, Target("out").c_str()), 0);
  // Two things are absent on purpose. nested/deep.gif shows that subfolders are not entered, and
  // c.gif shows that the search stops at the first installation that yields files instead of
  // merging both.
  EXPECT_EQ(FolderContent(_root / "out"), (std::vector<std::string>{"a.gif", "b.gif"}));
  EXPECT_EQ(ReadFile(_root / "out/a.gif"), "first a");
}

TEST_F(CopyResourceTest, FolderWithoutFilesGivesWayToTheNext) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  // nested/x.gif does not count as a file of Empty, so inst1 yields nothing and the copy falls
  // through to inst2. Finding the folder is not enough to end the search.
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Empty\\", 1, Target("out").c_str()), 0);
  EXPECT_EQ(FolderContent(_root / "out"), std::vector<std::string>{"y.gif"});
}

TEST_F(CopyResourceTest, MissingTargetIsCreated) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  // Neither report nor Data exists yet, so both levels have to be created.
  const std::string target = Target("report/Data");
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Web\\", 1, target.c_str()), 0);
  EXPECT_EQ(FolderContent(_root / "report/Data"), (std::vector<std::string>{"a.gif", "b.gif"}));
}

TEST_F(CopyResourceTest, TargetThatCannotBeCreatedFails) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  // A regular file stands where a parent folder is needed, so creation fails whatever the user's
  // rights. That is why this test, unlike the read-only one, can run as root without switching
  // user.
  ASSERT_TRUE(WriteFile(_root / "afile", "x"));
  const std::string target = Target("afile/Data");
  TraceCapture trace;
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Web\\", 1, target.c_str()), QEL_E_FAIL);
  EXPECT_TRUE(trace.Contains("LOG TessalInfraServices:CopyResource <" + target + "> Creation fails"));
}

TEST_F(CopyResourceTest, ReadOnlyTargetFails) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  // Mode 0555 lets the folder be listed but not written. The umask can only take bits away, so the
  // folder is never writable by mode.
  ASSERT_EQ(::mkdir((_root / "ro").c_str(), 0555), 0);
  const std::string target = Target("ro");
  long status = 0;
  // Permission bits don't hold root back, so the call is run without root's rights. Its result
  // comes back through status, while the boolean tells whether the run itself worked.
  ASSERT_TRUE(RunUnprivileged([&] { return TessalInfraServices::CopyResource("\\res\\Web\\", 1, target.c_str()); },
                              status));
  EXPECT_EQ(status, QEL_E_FAIL);
  EXPECT_TRUE(FolderContent(_root / "ro").empty());
  // This must come after the check for an empty folder, since root's copy fills the same target.
  if (IsRoot()) {
    // Root writes into any folder: the copy goes through.
    EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Web\\", 1, target.c_str()), 0);
    EXPECT_EQ(FolderContent(_root / "ro"), (std::vector<std::string>{"a.gif", "b.gif"}));
  }
}

// A search without a hit returns 0, just as a copy does, so callers can't tell from the status
// whether a file arrived. The cases cover a variable that is unset, one that is empty and one that
// names folders which don't exist.
TEST_F(CopyResourceTest, NothingFoundStillSucceeds) {
  const struct {
    const char* installPath;
    const char* resource;
    int type;
  } cases[] = {
      {nullptr, "\\res\\both.xsl", 0},
      {"", "\\res\\Web\\", 1},
      {"/nonexistent/a:/nonexistent/b", "\\res\\both.xsl", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installPath ? c.installPath : "(unset)");
    ScopedEnv install("QelInstallPath", c.installPath);
    TraceCapture trace;
    EXPECT_EQ(TessalInfraServices::CopyResource(c.resource, c.type, Target("out").c_str()), 0);
    // The closing trace line is what separates this outcome from a real copy, which ends with
    // "copy 1 files into" and the target.
    EXPECT_EQ(trace.Lines().back(), "LEAVE TessalInfraServices:CopyResource copy NO file");
    EXPECT_TRUE(FolderContent(_root / "out").empty());
  }
}

TEST_F(CopyResourceTest, FolderGivenAsFileResourceIsPassedOver) {
  // Type 0 wants a regular file: a folder of that name is not one.
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  TraceCapture trace;
  // Web exists in both installations, so both candidates are passed over and the search ends
  // without a copy, again with status 0.
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\Web", 0, Target("out").c_str()), 0);
  EXPECT_EQ(trace.Lines().back(), "LEAVE TessalInfraServices:CopyResource copy NO file");
}

TEST_F(CopyResourceTest, TraceLines) {
  ScopedEnv install("QelInstallPath", InstallPath().c_str());
  // The target doesn't exist yet, so the trace must also show its creation.
  const std::string target = Target("new");
  // The search path part keeps its slashes and the resource keeps its backslashes: the trace shows
  // the joined text as it stands, not a normalized path.
  const std::string second = (_root / "inst2") + "\\res\\only2.xsl";
  const std::string first = (_root / "inst1") + "\\res\\only2.xsl";
  TraceCapture trace;
  EXPECT_EQ(TessalInfraServices::CopyResource("\\res\\only2.xsl", 0, target.c_str()), 0);
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:CopyResource <\\res\\only2.xsl> of type 0",
      "ENTER TessalInfraServices:ValidDir <" + target + ">",
      "LEAVE TessalInfraServices:ValidDir : Ok - result = 201",
      "LOG TessalInfraServices:CopyResource-<" + target + "> creation",
      "LOG TessalInfraServices:CopyResource Check <" + first + ">",
      "LOG TessalInfraServices:CheckIfFile (read) <" + first + "> : file doesn't exist -> Exist=0",
      "LOG TessalInfraServices:CopyResource Check <" + second + ">",
      "LOG TessalInfraServices:CheckIfFile <" + second + "> Acces Read OK",
      "LEAVE TessalInfraServices:CopyResource copy 1 files into <" + target + ">",
  };
  // Comparing the whole list pins the order as well: the target is checked and created before the
  // search starts, and inst1 is tried before inst2.
  EXPECT_EQ(trace.Lines(), expected);
  EXPECT_EQ(ReadFile(_root / "new/only2.xsl"), "second only");
}

// Runs against the project's own resources instead of a made-up tree, so it also notices when one
// of the four icons is renamed or removed.
TEST(CopyResourceRepositoryTest, CopiesTheInstalledIcons) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir report("tis-report");
  const std::string data = (report / "Data") + "\\";
  EXPECT_EQ(TessalInfraServices::CopyResource("\\resources\\graphic\\Web\\", 1, data.c_str()), 0);
  const std::vector<std::string> copied = FolderContent(report / "Data");
  for (const char* icon : {"Infra_Icon_Success.gif", "Infra_Icon_Error.gif", "Infra_Icon_Warning.gif",
                           "Infra_Icon_Process.gif"}) {
    SCOPED_TRACE(icon);
    // Looks for each icon instead of comparing the whole listing, so further files in the Web
    // folder don't break the test.
    EXPECT_NE(std::find(copied.begin(), copied.end(), icon), copied.end());
    // Comparing with the installed file shows that the binary content arrives unchanged, not just
    // that a file of that name exists.
    EXPECT_EQ(ReadFile(report / ("Data/" + std::string(icon))),
              ReadFile(std::string(TIS_SOURCE_DIR) + "/resources/graphic/Web/" + icon));
  }
}

// -------------------------------------------------------------- GetListOfFiles

class GetListOfFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    tis_test::OpenToOthers(_dir.path());
    ASSERT_TRUE(WriteFile(_dir / "report.xsl", "x"));
    ASSERT_TRUE(WriteFile(_dir / "logo.gif", "g"));
    // A file whose whole name is the filter text: it has to count as a match for ".xsl" just like
    // report.xsl.
    ASSERT_TRUE(WriteFile(_dir / ".xsl", "dot"));
    // The folder's name matches the ".xsl" filter, so its absence from the results shows that
    // folders are left out whatever they are called. inner.xsl would show up if the listing went
    // down into subfolders.
    ASSERT_TRUE(MakeDir(_dir / "sub.xsl"));
    ASSERT_TRUE(WriteFile(_dir / "sub.xsl/inner.xsl", "i"));
  }
  std::string Full(const std::string& name) const { return _dir / name; }
  // Builds the filter list, calls GetListOfFiles on the fixture's folder and returns the paths
  // sorted. The returned list belongs to the caller, hence the unique_ptr.
  std::vector<std::string> List(const std::vector<const char*>& filters, int mode) const {
    QelListValQelUnicodeString filterList;
    for (const char* f : filters) filterList.Append(f);
    std::unique_ptr<QelListValQelUnicodeString> files(
        TessalInfraServices::GetListOfFiles(_dir.path().c_str(), filterList, mode));
    // ASSERT_NE can't be used in a function that returns a value, so the null case is recorded
    // here and then handled in the return statement.
    EXPECT_NE(files, nullptr);
    return files ? Sorted(ToStrings(*files)) : std::vector<std::string>{};
  }

  TempDir _dir{"tis-list"};
};

// With no filter the mode makes no difference. With filters, mode 1 keeps names that match at
// least one of them and mode 0 keeps names that match none: for "logo" and "report", mode 1 gives
// logo.gif and report.xsl, and mode 0 leaves .xsl. Mode 2 with a filter gives nothing. An empty
// filter text differs from an empty list: the first matches no file, the second lets all files
// through.
TEST_F(GetListOfFilesTest, FiltersAndModes) {
  const std::vector<std::string> all = Sorted({Full(".xsl"), Full("logo.gif"), Full("report.xsl")});
  const struct {
    const char* label;
    std::vector<const char*> filters;
    int mode;
    std::vector<std::string> expected;
  } cases[] = {
      {"no filter, mode 1", {}, 1, all},
      {"no filter, mode 0", {}, 0, all},
      {"no filter, mode 7", {}, 7, all},
      {"xsl, mode 1", {".xsl"}, 1, Sorted({Full(".xsl"), Full("report.xsl")})},
      {"xsl, mode 0", {".xsl"}, 0, {Full("logo.gif")}},
      {"xsl, mode 2", {".xsl"}, 2, {}},
      {"two filters, mode 1", {"logo", "report"}, 1, Sorted({Full("logo.gif"), Full("report.xsl")})},
      {"two filters, mode 0", {"logo", "report"}, 0, {Full(".xsl")}},
      {"no match, mode 1", {"zzz"}, 1, {}},
      {"empty filter text matches nothing", {""}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(List(c.filters, c.mode), c.expected);
  }
}

TEST_F(GetListOfFilesTest, DirectoryGivenWithSeparatorOrBackslash) {
  for (const std::string& dir : {_dir.path() + "/", _dir.path() + "\\"}) {
    SCOPED_TRACE(dir);
    std::unique_ptr<QelListValQelUnicodeString> files(
        TessalInfraServices::GetListOfFiles(dir.c_str(), QelListValQelUnicodeString(), 1));
    ASSERT_NE(files, nullptr);
    // No second separator is put after the one given.
    EXPECT_EQ(Sorted(ToStrings(*files)), Sorted({dir + ".xsl", dir + "logo.gif", dir + "report.xsl"}));
    for (const std::string& entry : ToStrings(*files)) {
      // Reset for each entry, so that a 1 from the entry before can't pass for this one. The check
      // shows that the returned paths can be used as they are, including those joined with a
      // backslash.
      int flag = 0;
      EXPECT_EQ(TessalInfraServices::CheckIfFile(entry.c_str(), flag, 1, 0), 0);
      EXPECT_EQ(flag, 1) << entry;
    }
  }
}

// A folder that can't be opened gives an empty list, not null, so the caller still has a list to
// delete and may read its size without a null check.
TEST_F(GetListOfFilesTest, UnopenableDirectoryGivesAnEmptyList) {
  const std::string missing = _dir / "missing";
  TraceCapture trace;
  std::unique_ptr<QelListValQelUnicodeString> files(
      TessalInfraServices::GetListOfFiles(missing.c_str(), QelListValQelUnicodeString(), 1));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Size(), 0);
  // The warning is the one line written. The ENTER line that TraceLines expects for a readable
  // folder is absent here.
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{
                               "WARNING TessalInfraServices:GetListOfFiles Can not open directory <" +
                               missing + ">"});
  // A plain file is no directory either.
  files.reset(TessalInfraServices::GetListOfFiles(Full("logo.gif").c_str(), QelListValQelUnicodeString(), 1));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Size(), 0);
}

TEST_F(GetListOfFilesTest, UnreadableEntriesAreSkipped) {
  // Both files are written before the modes are taken away: afterwards a user other than root
  // could no longer create in.txt inside the closed folder.
  ASSERT_TRUE(WriteFile(Full("secret.xsl"), "s"));
  ASSERT_EQ(::chmod(Full("secret.xsl").c_str(), 0000), 0);
  ASSERT_TRUE(MakeDir(Full("closed")));
  ASSERT_TRUE(WriteFile(Full("closed/in.txt"), "c"));
  ASSERT_EQ(::chmod(Full("closed").c_str(), 0000), 0);
  const std::string dir = _dir.path();
  const std::string closed = Full("closed");
  // Reduces the result to a number that RunUnprivileged can hand back. -1 stands for a null list,
  // so it can't be mistaken for an empty one.
  const auto count = [](const std::string& path) {
    std::unique_ptr<QelListValQelUnicodeString> files(
        TessalInfraServices::GetListOfFiles(path.c_str(), QelListValQelUnicodeString(), 1));
    return files ? static_cast<long>(files->Size()) : -1L;
  };
  long size = 0;
  ASSERT_TRUE(RunUnprivileged([&] { return count(dir); }, size));
  // The three files from SetUp remain. The folders sub.xsl and closed don't count, and root gets 4
  // below because it can read secret.xsl too.
  EXPECT_EQ(size, 3);  // secret.xsl is not readable
  ASSERT_TRUE(RunUnprivileged([&] { return count(closed); }, size));
  EXPECT_EQ(size, 0);
  if (IsRoot()) {
    // Root reads every file and opens every folder.
    EXPECT_EQ(count(dir), 4);
    EXPECT_EQ(count(closed), 1);
  }
}

TEST_F(GetListOfFilesTest, TraceLines) {
  // A folder of its own with a single file keeps the trace predictable, since several files would
  // be logged in whatever order the directory gives them. The subfolder must leave no line.
  TempDir one("tis-one");
  ASSERT_TRUE(WriteFile(one / "only.txt", "o"));
  ASSERT_TRUE(MakeDir(one / "folder"));
  TraceCapture trace;
  std::unique_ptr<QelListValQelUnicodeString> files(
      TessalInfraServices::GetListOfFiles(one.path().c_str(), QelListValQelUnicodeString(), 0));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(ToStrings(*files), std::vector<std::string>{one / "only.txt"});
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:GetListOfFiles for dir <" + one.path() + ">",
      "LOG TessalInfraServices:GetListOfFiles Find File <only.txt>",
      "LEAVE TessalInfraServices:GetListOfFiles Find 1 files",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// ------------------------------------------------------------ CopyOneFileToDir

class CopyOneFileToDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_root.path().empty());
    tis_test::OpenToOthers(_root.path());
    ASSERT_TRUE(MakeDir(_root / "src"));
    ASSERT_TRUE(MakeDir(_root / "dst"));
    // Folders are created under the umask, so tmp and dst get their modes set explicitly
    // afterwards. Without this, unprivileged copies could fail on the folders before reaching the
    // condition a test is about.
    ASSERT_TRUE(MakeDir(_root / "tmp"));
    ::chmod((_root / "tmp").c_str(), 0777);
    ::chmod((_root / "dst").c_str(), 0777);
    ASSERT_TRUE(WriteFile(_root / "src/in.txt", "source content"));
  }
  std::string Src() const { return _root / "src"; }
  std::string Dst() const { return _root / "dst"; }
  std::string Tmp() const { return _root / "tmp"; }

  // Must stay declared before _tmp, whose initializer uses it: members are built in declaration
  // order.
  TempDir _root{"tis-copy"};
  ScopedEnv _tmp{"Brenn_Quist_TMP", (_root / "tmp").c_str()};
  // Unset, so that a value from the developer's environment can't stand in for a source. The test
  // that needs the fallback sets its own.
  ScopedEnv _default{"TESSAL_Default_ReportDir", nullptr};
};

TEST_F(CopyOneFileToDirTest, CopiesThroughATemporaryFileThatIsRemoved) {
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(Src().c_str(), "in.txt", Dst().c_str(), "out.txt"), 0);
  EXPECT_EQ(ReadFile(_root / "dst/out.txt"), "source content");
  // A successful copy must clean up after itself: the temporary folder is as empty as before.
  EXPECT_TRUE(FolderContent(Tmp()).empty());
  // An existing writable target is replaced.
  ASSERT_TRUE(WriteFile(_root / "src/in.txt", "newer"));
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(Src().c_str(), "in.txt", Dst().c_str(), "out.txt"), 0);
  EXPECT_EQ(ReadFile(_root / "dst/out.txt"), "newer");
}

TEST_F(CopyOneFileToDirTest, MissingSourceFailsAndLeavesNoTemporaryFile) {
  TraceCapture trace;
  const long status = TessalInfraServices::CopyOneFileToDir(Src().c_str(), "none.txt", Dst().c_str(), "out.txt");
  // Just the sign is checked: callers may rely on a negative status for a missing source, while
  // its exact value is left open.
  EXPECT_TRUE(status < 0) << status;
  EXPECT_FALSE(FileExists(_root / "dst/out.txt"));
  EXPECT_TRUE(FolderContent(Tmp()).empty());
  const std::vector<std::string> lines = trace.Lines();
  // Has to be an ASSERT: with fewer than two lines, size() - 2 would wrap around and index far
  // outside the vector.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "ERROR TessalInfraServices:CopyOneFileToDir KO");
  // Compared by its beginning, because the temporary name continues after "XXX_To" with a part
  // that isn't known beforehand. rfind with position 0 returns 0 exactly when the line starts with
  // the given text.
  EXPECT_EQ(lines[lines.size() - 2].rfind("WARNING TessalInfraServices:CopyOneFileToDir on TempoPath KO <" + Tmp() +
                                              "/XXX_To",
                                          0),
            0u);
}

TEST_F(CopyOneFileToDirTest, ReadOnlyTargetIsLeftAlone) {
  ASSERT_TRUE(WriteFile(_root / "dst/locked.txt", "locked content"));
  // dst itself is open to everybody, so the folder's rights would allow the file to be removed or
  // renamed over. It is the file's own mode that has to stop the copy.
  ASSERT_EQ(::chmod((_root / "dst/locked.txt").c_str(), 0444), 0);
  const std::string src = Src();
  const std::string dst = Dst();
  long status = 0;
  ASSERT_TRUE(RunUnprivileged(
      [&] { return TessalInfraServices::CopyOneFileToDir(src.c_str(), "in.txt", dst.c_str(), "locked.txt"); },
      status));
  EXPECT_EQ(status, QEL_E_FAIL);
  // The refusal must come before the target is touched. The source and the temporary folder are
  // checked too, so a failed copy leaves nothing changed.
  EXPECT_EQ(ReadFile(_root / "dst/locked.txt"), "locked content");
  EXPECT_EQ(ReadFile(_root / "src/in.txt"), "source content");
  EXPECT_TRUE(FolderContent(Tmp()).empty());
  if (IsRoot()) {
    // Root may write the read-only file: the copy replaces it.
    EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(src.c_str(), "in.txt", dst.c_str(), "locked.txt"), 0);
    EXPECT_EQ(ReadFile(_root / "dst/locked.txt"), "source content");
  }
}

TEST_F(CopyOneFileToDirTest, PlantedLinkInTheTemporaryFolderIsNotFollowed) {
  ASSERT_TRUE(WriteFile(_root / "victim.txt", "precious"));
  // Two names that a copy with a fixed temporary name might open. Writing through either link
  // would overwrite victim.txt.
  for (const char* name : {"XXX_To", "XXX_To.tmp"}) {
    ASSERT_EQ(::symlink((_root / "victim.txt").c_str(), (Tmp() + "/" + name).c_str()), 0);
  }
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(Src().c_str(), "in.txt", Dst().c_str(), "out.txt"), 0);
  EXPECT_EQ(ReadFile(_root / "victim.txt"), "precious");
  EXPECT_EQ(ReadFile(_root / "dst/out.txt"), "source content");
  // The planted links are someone else's: they stay, and nothing else is left.
  EXPECT_EQ(FolderContent(Tmp()), (std::vector<std::string>{"XXX_To", "XXX_To.tmp"}));
}

// Two processes copy different files at the same time through one temporary folder. A temporary
// name shared between them would let one deliver the other's content or delete its file half way.
TEST_F(CopyOneFileToDirTest, ConcurrentCopiesThroughOneTemporaryFolderDoNotMix) {
  constexpr int kCopies = 40;
  // Each source consists of a single repeated letter, so any foreign or missing part makes the
  // comparison fail. The size gives the copies time to overlap.
  const std::string big(256 * 1024, 'a');
  ASSERT_TRUE(WriteFile(_root / "src/one.bin", big));
  ASSERT_TRUE(WriteFile(_root / "src/two.bin", std::string(256 * 1024, 'b')));
  // Separate targets keep the temporary folder as the one place where the processes can get in
  // each other's way.
  ASSERT_TRUE(MakeDir(_root / "dst1"));
  ASSERT_TRUE(MakeDir(_root / "dst2"));

  std::vector<pid_t> children;
  for (const char* which : {"one", "two"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string source = std::string(which) + ".bin";
      const std::string target = _root / (std::string(which) == "one" ? "dst1" : "dst2");
      const std::string expected = ReadFile(_root / ("src/" + source));
      for (int i = 0; i < kCopies; ++i) {
        // The child reports through its exit code: 1 for a failed copy, 2 for wrong content. The
        // content is compared after each of the 40 rounds, since a later good copy would hide an
        // earlier bad one.
        if (TessalInfraServices::CopyOneFileToDir(Src().c_str(), source.c_str(), target.c_str(), "copy.bin") != 0)
          _exit(1);
        if (ReadFile(target + "/copy.bin") != expected) _exit(2);
      }
      // _exit ends the child at once. A normal return would run the fixture's destructors and the
      // remaining tests a second time in the child.
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning just for a child that exited by itself, so one ended by a signal
    // must be ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadFile(_root / "dst1/copy.bin"), big);
  EXPECT_EQ(ReadFile(_root / "dst2/copy.bin"), std::string(256 * 1024, 'b'));
  EXPECT_TRUE(FolderContent(Tmp()).empty());
}

TEST_F(CopyOneFileToDirTest, EmptySourceUsesTheDefaultReportFile) {
  ASSERT_TRUE(WriteFile(_root / "default.xml", "<default/>"));
  // Despite its name the variable holds the path of a file, and the path is wrapped in double
  // quotes. The copy has to strip them, as no file has a name with the quotes in it.
  const std::string quoted = "\"" + (_root / "default.xml") + "\"";
  ScopedEnv fallback("TESSAL_Default_ReportDir", quoted.c_str());
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir("", "", Dst().c_str(), "report.xml"), 0);
  EXPECT_EQ(ReadFile(_root / "dst/report.xml"), "<default/>");
}

TEST_F(CopyOneFileToDirTest, TemporaryFolderDefaultsToThePlatformsOne) {
  TempDir platformTmp("tis-ptmp");
  // Overrides the fixture's value with an empty one, which must count as not set, so that TMPDIR
  // decides.
  ScopedEnv quist("Brenn_Quist_TMP", "");
  ScopedEnv tmpdir("TMPDIR", platformTmp.path().c_str());
  TraceCapture trace;
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(Src().c_str(), "in.txt", Dst().c_str(), "out.txt"), 0);
  bool seen = false;
  for (const std::string& line : trace.Lines()) {
    // The trace is the one witness of where the temporary file was, because it is gone by the time
    // the call returns.
    if (line.rfind("LOG TessalInfraServices:CopyOneFileToDir Temporary Path <" + platformTmp.path() + "/XXX_To", 0) == 0)
      seen = true;
  }
  EXPECT_TRUE(seen);
  // The trace capture keeps its own folder there too; no temporary file stays.
  for (const std::string& name : FolderContent(platformTmp.path())) EXPECT_NE(name.rfind("XXX_To", 0), 0u) << name;
}

TEST_F(CopyOneFileToDirTest, TraceLines) {
  TraceCapture trace;
  EXPECT_EQ(TessalInfraServices::CopyOneFileToDir(Src().c_str(), "in.txt", Dst().c_str(), "out.txt"), 0);
  const std::vector<std::string> lines = trace.Lines();
  // An ASSERT, since the lines are indexed below and a shorter trace would be read past its end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ENTER TessalInfraServices:CopyOneFileToDir iFile <in.txt> to oFile <out.txt>");
  EXPECT_EQ(lines[1], "LOG CopyOneFileToDir iDir  <" + Src() + "> to oDir <" + Dst() + ">");
  // The temporary file has a name of its own under the temporary folder.
  const std::string head = "LOG TessalInfraServices:CopyOneFileToDir Temporary Path <" + Tmp() + "/XXX_To";
  EXPECT_EQ(lines[2].rfind(head, 0), 0u) << lines[2];
  // The 1 stands for the closing bracket. A line ending in "XXX_To>" would have exactly that size,
  // so being larger proves that at least one more character belongs to the name.
  EXPECT_GT(lines[2].size(), head.size() + 1);
  EXPECT_EQ(lines[2].back(), '>');
  EXPECT_EQ(lines[3], "LEAVE TessalInfraServices:CopyOneFileToDir OK");
}

// ---------------------------------------------------------- GetOfficialDocPath

TEST(GetOfficialDocPathTest, FirstFolderHoldingTheFileWins) {
  TempDir root("tis-doc");
  ASSERT_TRUE(MakeDir(root / "doc1/guide/index.html"));  // a folder, not the file
  ASSERT_TRUE(MakeDir(root / "doc2/guide"));
  ASSERT_TRUE(MakeDir(root / "doc3/guide"));
  ASSERT_TRUE(WriteFile(root / "doc2/guide/index.html", "2"));
  ASSERT_TRUE(WriteFile(root / "doc3/guide/index.html", "3"));
  ASSERT_TRUE(WriteFile(root / "doc3/only3.html", "3"));
  const std::string view = (root / "doc1") + ":" + (root / "doc2") + ":" + (root / "doc3");
  ScopedEnv docView("QelDocView", view.c_str());
  // guide\index.html is a folder in doc1 and a file in doc2 and doc3, so doc2 wins. "guide" is a
  // folder in all three and gives an empty path, like a missing file. The result joins folder and
  // name with a backslash, whatever separators the folder itself uses.
  const struct {
    const char* doc;
    std::string expected;
  } cases[] = {
      {"guide\\index.html", (root / "doc2") + "\\guide\\index.html"},
      {"only3.html", (root / "doc3") + "\\only3.html"},
      {"missing.html", ""},
      {"guide", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // The text is copied into a std::string while the returned object still exists, and the
    // comparison is then by content, not by pointer.
    EXPECT_EQ(std::string(TessalInfraServices::GetOfficialDocPath(c.doc).ConvertToChar()), c.expected);
  }
}

TEST(GetOfficialDocPathTest, TraceLinesAndUnsetDocView) {
  TempDir root("tis-doc");
  ASSERT_TRUE(WriteFile(root / "a.html", "a"));
  {
    // The inner block ends this setting and its capture before the second part starts its own.
    ScopedEnv docView("QelDocView", nullptr);
    TraceCapture trace;
    EXPECT_TRUE(TessalInfraServices::GetOfficialDocPath("a.html").IsEmpty());
    // Without a search path the call stops after its ENTER line: no search and no LEAVE line.
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{"ENTER TessalInfraServices:GetOfficialDocPath from <a.html>"});
  }
  ScopedEnv docView("QelDocView", root.path().c_str());
  TraceCapture trace;
  const std::string found = root.path() + "\\a.html";
  EXPECT_EQ(std::string(TessalInfraServices::GetOfficialDocPath("a.html").ConvertToChar()), found);
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:GetOfficialDocPath from <a.html>",
      "LOG TessalInfraServices:GetOfficialDocPath-Search in <" + found + ">",
      "LOG TessalInfraServices:CheckIfFile <" + found + "> Doc Exist",
      "LEAVE TessalInfraServices:GetOfficialDocPath <" + found + ">",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

}  // namespace
