// File and directory checks, and the repair of names and paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"
#include "Unprivileged.h"
#include "infraservices/TessalInfraServicesInternal.h"

using tis_test::IsRoot;
using tis_test::RunUnprivileged;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::TraceCapture;
using tis_test::WriteFile;

namespace {

// Every test gets a folder of its own with two files, a.xml and plain.txt, and two directories,
// sub and d.xml. gtest builds a new fixture object for each test, so files that a test adds and
// permission bits that it changes do not reach the next one. Path() turns a short name into a name
// under that folder, whether or not anything of that name exists.
class FileChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no check runs against a folder
    // that is only half built.
    ASSERT_FALSE(_dir.path().empty());
    // Some tests run a check without root's rights, and that check still has to reach the entries
    // below this folder.
    tis_test::OpenToOthers(_dir.path());
    ASSERT_TRUE(WriteFile(_dir / "a.xml", "<a/>"));
    ASSERT_TRUE(WriteFile(_dir / "plain.txt", "text"));
    ASSERT_EQ(::mkdir((_dir / "sub").c_str(), 0755), 0);
    // The name of this directory passes the extension check, so ValidXmlFile goes on and has to
    // find out by itself that it is not a regular file.
    ASSERT_EQ(::mkdir((_dir / "d.xml").c_str(), 0755), 0);
  }
  std::string Path(const std::string& name) const { return _dir / name; }

  // Members are built in the order of their declaration, so the variable is set before the folder
  // exists and before any test body asks read_errmsg for a text.
  ScopedEnv _install{"QelInstallPath", TIS_SOURCE_DIR};
  TempDir _dir{"tis-checks"};
};

// Builds the text expected after a directory failure: the message of the number, a newline, then
// the second line that all directory messages share. Nothing follows the second line, so two
// gathered messages stand directly one after the other.
QelUnicodeString DirMessage(int number, const QelUnicodeString& path) {
  QelUnicodeString text = read_errmsg(number, 1, &path);
  text.Append("\n");
  text.Append(read_errmsg(tis_infra::kMsgDirSecondLine, 1, &path));
  return text;
}

// Builds the text expected after a file failure. Unlike DirMessage it puts no newline between the
// two parts, because the texts read from the catalog already bring it, and it closes with an empty
// line. The shared second part is read with a null argument, as it names no path.
QelUnicodeString FileMessage(int number, const QelUnicodeString& path) {
  QelUnicodeString text = read_errmsg(number, 1, &path);
  text.Append(read_errmsg(tis_infra::kMsgFileSecondPart, 1, nullptr));
  text.Append("\n\n");
  return text;
}

// ------------------------------------------------------------ CheckIfDirectory

TEST_F(FileChecksTest, CheckIfDirectoryTellsTheKindOfPath) {
  // The empty path counts as a directory here and gives 0, whereas ValidDir answers 205 for it. A
  // path that exists but is a file gives 1, and a missing one gives 3, also when its parent is
  // missing. Result 2 needs a run without root's rights and has its own test below.
  const struct {
    std::string path;
    int expected;
  } cases[] = {
      {"", 0},
      {Path("sub"), 0},
      {Path("plain.txt"), 1},
      {Path("missing"), 3},
      {Path("missing/deeper"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TessalInfraServices::CheckIfDirectory(c.path.c_str()), c.expected);
  }
}

TEST_F(FileChecksTest, CheckIfDirectoryOfReadOnlyFolderIsNotWritable) {
  // Mode 0555 holds no write bit, and the umask can only take bits away, so the folder is
  // read-only from the start.
  ASSERT_EQ(::mkdir(Path("ro").c_str(), 0555), 0);
  const std::string ro = Path("ro");
  // No case here expects -1 from CheckIfDirectory, so a result that was never filled in cannot
  // pass for the expected 2.
  long result = -1;
  // RunUnprivileged hands the answer back through a long, hence the cast. The ASSERT stops the
  // test if the run itself fails, since there would be nothing to compare.
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(TessalInfraServices::CheckIfDirectory(ro.c_str())); },
                              result));
  EXPECT_EQ(result, 2);
  // Root may write any folder: the same check run as root finds it writable.
  if (IsRoot()) {
    EXPECT_EQ(TessalInfraServices::CheckIfDirectory(ro.c_str()), 0);
  }
}

// ----------------------------------------------------------------- CheckIfFile

TEST_F(FileChecksTest, CheckIfFileSetsTheExistenceFlag) {
  // Mode 0 asks only for existence, 1 for read access and 2 for write access; 7 gives the same
  // answer as 0 for a file that exists. A missing file is no failure: the status is 0 and the flag
  // tells of the absence.
  const struct {
    std::string path;
    int mode;
    long status;
    int flag;
  } cases[] = {
      {Path("missing.xml"), 1, 0, 0},
      {Path("missing.xml"), 2, 0, 0},
      {Path("missing.xml"), 0, 0, 0},
      {Path("a.xml"), 0, 0, 1},
      {Path("a.xml"), 1, 0, 1},
      {Path("a.xml"), 2, 0, 1},
      {Path("a.xml"), 7, 0, 1},
      // A directory: failure, flag left as it was.
      {Path("sub"), 1, QEL_E_FAIL, 42},
      {Path("d.xml"), 0, QEL_E_FAIL, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    // CheckIfFile sets -1, 0 or 1 in these tests, so a flag that is still 42 proves that it was
    // not written.
    int flag = 42;
    EXPECT_EQ(TessalInfraServices::CheckIfFile(c.path.c_str(), flag, c.mode, 0), c.status);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST_F(FileChecksTest, CheckIfFileReportsDeniedAccess) {
  ASSERT_TRUE(WriteFile(Path("readonly.xml"), "<r/>"));
  ASSERT_TRUE(WriteFile(Path("secret.xml"), "<s/>"));
  // The files are written first and lose their permission bits afterwards, because an ordinary
  // user could not open them for writing once the bits are gone.
  ASSERT_EQ(::chmod(Path("readonly.xml").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Path("secret.xml").c_str(), 0000), 0);
  const std::string readonly = Path("readonly.xml");
  const std::string secret = Path("secret.xml");

  // CheckIfFile answers in two places, its status and the flag, but RunUnprivileged carries back a
  // single number. The lambda returns the flag when the status is 0 and the status itself
  // otherwise.
  const auto flagOf = [](const std::string& path, int mode) {
    int flag = 42;
    const long status = TessalInfraServices::CheckIfFile(path.c_str(), flag, mode, 0);
    return status == 0 ? static_cast<long>(flag) : status;
  };
  long flag = 0;
  // Denied access shows as -1, distinct from the 0 of a missing file. Asking to write the 0444
  // file gives it, and so does asking to read the 0000 file, while reading the 0444 file gives 1.
  ASSERT_TRUE(RunUnprivileged([&] { return flagOf(readonly, 2); }, flag));
  EXPECT_EQ(flag, -1);
  ASSERT_TRUE(RunUnprivileged([&] { return flagOf(secret, 1); }, flag));
  EXPECT_EQ(flag, -1);
  ASSERT_TRUE(RunUnprivileged([&] { return flagOf(readonly, 1); }, flag));
  EXPECT_EQ(flag, 1);
  // Existence alone is never denied.
  ASSERT_TRUE(RunUnprivileged([&] { return flagOf(secret, 0); }, flag));
  EXPECT_EQ(flag, 1);
  if (IsRoot()) {
    // Root reads and writes whatever the permission bits say.
    EXPECT_EQ(flagOf(readonly, 2), 1);
    EXPECT_EQ(flagOf(secret, 1), 1);
  }
}

TEST_F(FileChecksTest, CheckIfFileTraceLines) {
  const std::string missing = Path("missing.xml");
  const std::string file = Path("a.xml");
  const std::string sub = Path("sub");
  // The capture starts after the paths are built, just ahead of the calls whose lines are
  // compared.
  TraceCapture trace;
  int flag = 0;
  TessalInfraServices::CheckIfFile(missing.c_str(), flag, 1, 0);
  TessalInfraServices::CheckIfFile(missing.c_str(), flag, 2, 0);
  TessalInfraServices::CheckIfFile(missing.c_str(), flag, 0, 0);
  TessalInfraServices::CheckIfFile(sub.c_str(), flag, 0, 0);
  TessalInfraServices::CheckIfFile(file.c_str(), flag, 1, 0);
  TessalInfraServices::CheckIfFile(file.c_str(), flag, 2, 0);
  TessalInfraServices::CheckIfFile(file.c_str(), flag, 0, 0);
  // Each of the seven calls leaves one line, in the order of the calls. The lines for modes 1 and
  // 2 name the access, the lines for mode 0 do not, and a directory is reported the same way
  // whether its caller wanted access or not. Whole lines are compared, so any change of wording
  // fails here.
  const std::vector<std::string> expected = {
      "LOG TessalInfraServices:CheckIfFile (read) <" + missing + "> : file doesn't exist -> Exist=0",
      "LOG TessalInfraServices:CheckIfFile (write) <" + missing + "> : file doesn't exist -> Exist=0",
      "LOG TessalInfraServices:CheckIfFile <" + missing + "> : file doesn't exist -> Exist=0",
      "LOG TessalInfraServices:CheckIfFile <" + sub + "> -> directory HR KO",
      "LOG TessalInfraServices:CheckIfFile <" + file + "> Acces Read OK",
      "LOG TessalInfraServices:CheckIfFile <" + file + "> Acces Write OK",
      "LOG TessalInfraServices:CheckIfFile <" + file + "> Doc Exist",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// -------------------------------------------------------------------- ValidDir

// The results are the keys of the operators' messages in the numbered
// catalogs that sites keep: they never change.
static_assert(TessalInfraServices::kDirMissing == 201 && TessalInfraServices::kDirNotWritable == 204 &&
                  TessalInfraServices::kDirEmptyPath == 205 && tis_infra::kMsgDirSecondLine == -201,
              "directory messages");
// A changed number stops the build instead of failing a test run. The negative -271 is no result
// of a check: it is the part that FileMessage appends to each of the five file messages, as
// DirMessage does with -201.
static_assert(TessalInfraServices::kFileNotRegular == 270 && TessalInfraServices::kFileMissing == 271 &&
                  TessalInfraServices::kFileNotReadable == 273 && TessalInfraServices::kFileNotWritable == 274 &&
                  TessalInfraServices::kFileNotXml == 275 && tis_infra::kMsgFileSecondPart == -271,
              "file messages");

TEST_F(FileChecksTest, EveryCheckResultHasItsMessageInTheCatalog) {
  // The list is kept by hand. A new result constant has to be added here, or nothing checks that
  // the catalog has a text for it.
  const int numbers[] = {TessalInfraServices::kDirMissing,      TessalInfraServices::kDirNotWritable,
                         TessalInfraServices::kDirEmptyPath,    tis_infra::kMsgDirSecondLine,
                         TessalInfraServices::kFileNotRegular,  TessalInfraServices::kFileMissing,
                         TessalInfraServices::kFileNotReadable, TessalInfraServices::kFileNotWritable,
                         TessalInfraServices::kFileNotXml,      tis_infra::kMsgFileSecondPart};
  const QelUnicodeString path("C:\\out");
  for (int number : numbers) {
    SCOPED_TRACE(number);
    // Only a text that is not empty is asked for; the wording of several messages is compared in
    // the tests below.
    EXPECT_FALSE(read_errmsg(number, 1, &path).IsEmpty());
  }
}


TEST_F(FileChecksTest, ValidDirOfEmptyPathGives205WithItsMessage) {
  // The string starts with some text to show that ValidDir appends to it and does not overwrite
  // what the caller already gathered.
  QelUnicodeString message("before|");
  EXPECT_EQ(TessalInfraServices::ValidDir("", 1, &message), TessalInfraServices::kDirEmptyPath);
  EXPECT_EQ(std::string(message.ConvertToChar()),
            "before|No directory is given: the path is empty.\n"
            "Give the path of an existing directory that the batch may write.");
  // Ties DirMessage to the literal text just compared, so that later tests can build their
  // expected messages with it.
  EXPECT_TRUE(message == QelUnicodeString("before|") + DirMessage(TessalInfraServices::kDirEmptyPath, ""));
}

TEST_F(FileChecksTest, ValidDirResultsAndMessages) {
  // CheckIfDirectory tells a plain file from a missing path, with 1 and 3. ValidDir gives 201 for
  // both, which is why the message says that the path does not exist or is not a directory.
  const struct {
    std::string path;
    int expected;
  } cases[] = {
      {Path("sub"), 0},
      {Path("plain.txt"), TessalInfraServices::kDirMissing},
      {Path("missing"), TessalInfraServices::kDirMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QelUnicodeString message("kept");
    // The second argument is 2 here and 1 in the call without a message further down, and the same
    // result is expected for both.
    EXPECT_EQ(TessalInfraServices::ValidDir(c.path.c_str(), 2, &message), c.expected);
    if (c.expected == 0) {
      // Success must not touch the string, so a caller can pass the same one to several checks and
      // see at the end whether anything was added.
      EXPECT_TRUE(message == "kept");
    } else {
      EXPECT_TRUE(message == QelUnicodeString("kept") + DirMessage(c.expected, c.path.c_str()));
    }
    // Without a message string the result is the same.
    EXPECT_EQ(TessalInfraServices::ValidDir(c.path.c_str(), 1, nullptr), c.expected);
  }
  QelUnicodeString missing;
  // The result was checked in the loop above. This call only fetches the message, to compare its
  // wording and the place where the path is put in.
  TessalInfraServices::ValidDir(Path("missing").c_str(), 1, &missing);
  EXPECT_EQ(std::string(missing.ConvertToChar()),
            "The path " + Path("missing") + " does not exist or is not a directory.\n"
            "Give the path of an existing directory that the batch may write.");
}

TEST_F(FileChecksTest, ValidDirGathersMessagesOfSeveralChecks) {
  // One string goes through both calls without being cleared. The second message follows the first
  // with no separator, exactly as two DirMessage texts joined by +.
  QelUnicodeString message;
  EXPECT_EQ(TessalInfraServices::ValidDir(Path("missing").c_str(), 1, &message), TessalInfraServices::kDirMissing);
  EXPECT_EQ(TessalInfraServices::ValidDir("", 1, &message), TessalInfraServices::kDirEmptyPath);
  EXPECT_TRUE(message == DirMessage(TessalInfraServices::kDirMissing, Path("missing").c_str()) +
                             DirMessage(TessalInfraServices::kDirEmptyPath, ""));
}

TEST_F(FileChecksTest, ValidDirOfReadOnlyFolderGives204) {
  ASSERT_EQ(::mkdir(Path("ro").c_str(), 0555), 0);
  const std::string ro = Path("ro");
  // Starts at 0, the value for success, so a result that was never filled in cannot pass for 204.
  long result = 0;
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(TessalInfraServices::ValidDir(ro.c_str(), 1, nullptr)); },
                              result));
  EXPECT_EQ(result, TessalInfraServices::kDirNotWritable);
  // The call above asked for no message, since RunUnprivileged gives back only a number. The text
  // for 204 is therefore read from the catalog through DirMessage.
  EXPECT_EQ(std::string(DirMessage(TessalInfraServices::kDirNotWritable, ro.c_str()).ConvertToChar()),
            "The directory " + ro + " cannot be written.\n"
            "Give the path of an existing directory that the batch may write.");
  // Permission bits do not hold root back, so the same folder is valid when the test process
  // itself runs as root.
  if (IsRoot()) {
    EXPECT_EQ(TessalInfraServices::ValidDir(ro.c_str(), 1, nullptr), 0);
  }
}

TEST_F(FileChecksTest, ValidDirTraceLines) {
  const std::string sub = Path("sub");
  TraceCapture trace;
  TessalInfraServices::ValidDir(sub.c_str(), 1, nullptr);
  TessalInfraServices::ValidDir("", 1, nullptr);
  // The closing line reads "Ok" for the empty path too; only the number 205 in it tells that the
  // check failed.
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:ValidDir <" + sub + ">",
      "LEAVE TessalInfraServices:ValidDir : Ok - result = 0",
      "ENTER TessalInfraServices:ValidDir <>",
      "LEAVE TessalInfraServices:ValidDir : Ok - result = 205",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// ---------------------------------------------------------------- ValidXmlFile

TEST_F(FileChecksTest, ValidXmlFileResults) {
  // data.txt and report.XML were never created, yet they give kFileNotXml and not kFileMissing,
  // which proves that the extension is looked at before the disk. An empty path is valid in modes
  // 0 to 4. In mode 3 the bare name report.xml gives 205, because its folder part is empty and
  // ValidDir does not accept that.
  const struct {
    std::string path;
    int mode;
    int expected;
  } cases[] = {
      {"", 0, 0},
      {"", 1, 0},
      {"", 2, 0},
      {"", 3, 0},
      {"", 4, 0},
      {Path("a.xml"), 0, 0},
      {Path("a.xml"), 1, 0},
      {Path("a.xml"), 2, 0},
      {Path("a.xml"), 9, 0},
      // The extension is checked first, and case-sensitively.
      {Path("data.txt"), 0, TessalInfraServices::kFileNotXml},
      {Path("report.XML"), 1, TessalInfraServices::kFileNotXml},
      {Path("missing.xml"), 0, TessalInfraServices::kFileMissing},
      {Path("missing.xml"), 1, TessalInfraServices::kFileMissing},
      {Path("d.xml"), 0, TessalInfraServices::kFileNotRegular},
      // Modes 3 and 4 check only the file's folder.
      {Path("missing.xml"), 3, 0},
      {Path("a.xml"), 4, 0},
      {Path("nodir/report.xml"), 3, TessalInfraServices::kDirMissing},
      {Path("plain.txt/report.xml"), 4, TessalInfraServices::kDirMissing},
      {"report.xml", 3, TessalInfraServices::kDirEmptyPath},
  };
  for (const auto& c : cases) {
    // Several rows share a path and differ only in the mode, so a failure has to show both to be
    // traced to its row.
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    EXPECT_EQ(TessalInfraServices::ValidXmlFile(c.path.c_str(), c.mode, nullptr), c.expected);
  }
}

TEST_F(FileChecksTest, ValidXmlFileAppendsTheFileMessage) {
  const std::string missing = Path("missing.xml");
  QelUnicodeString message("first|");
  EXPECT_EQ(TessalInfraServices::ValidXmlFile(missing.c_str(), 1, &message), TessalInfraServices::kFileMissing);
  // The first part ends its line without help from FileMessage, and the empty line at the end
  // separates this message from the next one.
  EXPECT_EQ(std::string(message.ConvertToChar()),
            "first|The file " + missing + " does not exist.\n"
            "Check the file name, its folder and its access rights.\n\n");
  // The same string is passed again, so the second message must land behind the first. data.txt
  // does not exist either, but the extension decides.
  EXPECT_EQ(TessalInfraServices::ValidXmlFile(Path("data.txt").c_str(), 0, &message),
            TessalInfraServices::kFileNotXml);
  EXPECT_TRUE(message == QelUnicodeString("first|") + FileMessage(TessalInfraServices::kFileMissing, missing.c_str()) +
                             FileMessage(TessalInfraServices::kFileNotXml, Path("data.txt").c_str()));
  // Modes 3 and 4 give the directory message.
  QelUnicodeString dirMessage;
  // The name has no folder part, so the answer and the text are those of ValidDir for an empty
  // path, without the two newlines that end a file message.
  EXPECT_EQ(TessalInfraServices::ValidXmlFile("report.xml", 3, &dirMessage), TessalInfraServices::kDirEmptyPath);
  EXPECT_TRUE(dirMessage == DirMessage(TessalInfraServices::kDirEmptyPath, ""));
  // A valid file leaves the message alone.
  QelUnicodeString untouched("same");
  EXPECT_EQ(TessalInfraServices::ValidXmlFile(Path("a.xml").c_str(), 2, &untouched), 0);
  EXPECT_TRUE(untouched == "same");
}

TEST_F(FileChecksTest, ValidXmlFileReportsDeniedAccess) {
  ASSERT_TRUE(WriteFile(Path("readonly.xml"), "<r/>"));
  ASSERT_TRUE(WriteFile(Path("secret.xml"), "<s/>"));
  ASSERT_EQ(::chmod(Path("readonly.xml").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Path("secret.xml").c_str(), 0000), 0);
  const std::string readonly = Path("readonly.xml");
  const std::string secret = Path("secret.xml");
  long result = 0;
  // A 0000 file fails the read check with 273, and a 0444 file fails the write check with 274.
  // Only the access that the mode asks for counts, so the same 0444 file is valid in mode 1.
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(TessalInfraServices::ValidXmlFile(secret.c_str(), 1, nullptr)); },
                              result));
  EXPECT_EQ(result, TessalInfraServices::kFileNotReadable);
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(TessalInfraServices::ValidXmlFile(readonly.c_str(), 2, nullptr)); },
                              result));
  EXPECT_EQ(result, TessalInfraServices::kFileNotWritable);
  ASSERT_TRUE(RunUnprivileged([&] { return static_cast<long>(TessalInfraServices::ValidXmlFile(readonly.c_str(), 1, nullptr)); },
                              result));
  // The variable still held 274 from the run before, so a 0 here has to come from this last call.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(FileMessage(TessalInfraServices::kFileNotWritable, readonly.c_str()).ConvertToChar()),
            "The file " + readonly + " cannot be written: write access is denied.\n"
            "Check the file name, its folder and its access rights.\n\n");
  // Run as root, both calls that were refused above succeed, since root is not bound by the
  // permission bits.
  if (IsRoot()) {
    EXPECT_EQ(TessalInfraServices::ValidXmlFile(secret.c_str(), 1, nullptr), 0);
    EXPECT_EQ(TessalInfraServices::ValidXmlFile(readonly.c_str(), 2, nullptr), 0);
  }
}

TEST_F(FileChecksTest, ValidXmlFileTraceLines) {
  const std::string dxml = Path("d.xml");
  const std::string missing = Path("missing.xml");
  TraceCapture trace;
  TessalInfraServices::ValidXmlFile(dxml.c_str(), 0, nullptr);
  TessalInfraServices::ValidXmlFile(missing.c_str(), 3, nullptr);
  TessalInfraServices::ValidXmlFile("", 1, nullptr);
  // The lines show three ways through ValidXmlFile. In mode 0 it reads the extension, calls
  // CheckIfFile and ends with an ERROR line in place of LEAVE. In mode 3 it passes the folder
  // straight to ValidDir, with no line about the extension. The empty path leaves at once with
  // RC=0.
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:ValidXMLFile <" + dxml + ">",
      "ENTER TessalInfraServices:GetPathFileExtn - iPath <" + dxml + ">",
      "LEAVE TessalInfraServices:GetPathFileExtn - Extention = <xml>",
      "LOG TessalInfraServices:CheckIfFile <" + dxml + "> -> directory HR KO",
      "ERROR TessalInfraServices:ValidXMLFile <" + dxml + "> isa directory",
      "ENTER TessalInfraServices:ValidXMLFile <" + missing + ">",
      "ENTER TessalInfraServices:ValidDir <" + _dir.path() + ">",
      "LEAVE TessalInfraServices:ValidDir : Ok - result = 0",
      "LEAVE TessalInfraServices:ValidXMLFile : Write access OK",
      "ENTER TessalInfraServices:ValidXMLFile <>",
      "LEAVE TessalInfraServices:ValidXMLFile -> RC=0",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

// ------------------------------------------------------------ name validation

struct Repair {
  const char* input;
  const char* expected;
  // 0 means that the text was left as it was and 2 that characters were removed without
  // replacement. The calls with a replacement text, further down, give 1 instead.
  int result;
};

TEST(ValidateFileNameTest, CheckInvalidCharinNameRemovesForbiddenCharacters) {
  // The whole text is taken as one name, so separators and the drive colon go as well:
  // "C:\dir\f.txt" loses one colon and two backslashes and becomes "Cdirf.txt".
  const Repair cases[] = {
      {"a*b?.txt", "ab.txt", 2},
      {"a\\b", "ab", 2},
      {"abc.txt", "abc.txt", 0},
      {"<a>|\"b\".txt", "ab.txt", 2},
      {"x/y:z", "xyz", 2},
      {"", "", 0},
      {"C:\\dir\\f.txt", "Cdirf.txt", 2},
  };
  for (const Repair& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString name(c.input);
    EXPECT_EQ(TessalInfraServices::CheckInvalidCharinName(name), c.result);
    EXPECT_STREQ(name.ConvertToChar(), c.expected);
  }
}

TEST(ValidateFileNameTest, CheckInvalidCharinPathKeepsSeparatorsAndDriveColon) {
  // Backslashes and the colon of a drive stay, but a forward slash is removed and not turned into
  // a backslash, so "dir/sub" becomes "dirsub". A single letter before a colon is not enough to
  // keep it: "a:b" loses its colon, "C:" and "C:\" do not.
  const Repair cases[] = {
      {"C:\\dir/sub\\a:b.txt", "C:\\dirsub\\ab.txt", 2},
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt", 0},
      {"dir\\a*b.txt", "dir\\ab.txt", 2},
      // Not a drive letter's colon (path type 18): it goes too.
      {"host:dir\\x", "hostdir\\x", 2},
      {"a:b", "ab", 2},
      {"C:", "C:", 0},
  };
  for (const Repair& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString path(c.input);
    EXPECT_EQ(TessalInfraServices::CheckInvalidCharinPath(path), c.result);
    EXPECT_STREQ(path.ConvertToChar(), c.expected);
  }
}

TEST(ValidateFileNameTest, ReplacementTextIsInsertedForEachCharacter) {
  // Flag 0 treats the text as a name, flag 1 as a path. Every forbidden character gets its own
  // copy of the replacement: "h:x:y" with "a:" becomes "h", "a:", "x", "a:", "y". Scanning the
  // inserted colons again would never come to an end. In the last row a colon replaces a colon, so
  // the text stays the same and the result is 0.
  const struct {
    const char* input;
    int pathFlag;
    const char* replacement;
    const char* expected;
    int result;
  } cases[] = {
      {"a:b:c", 0, "_", "a_b_c", 1},
      {"C:\\a:b:c", 1, "_", "C:\\a_b_c", 1},
      {"a:b:c", 1, "_", "a_b_c", 1},  // type 18: the first colon goes too
      {"a*b", 0, "-", "a-b", 1},
      {"a/b", 1, "_", "a_b", 1},
      // A replacement holding a colon is not looked at again.
      {"C:\\x:y:z", 1, "::", "C:\\x::y::z", 1},
      {"h:x:y", 1, "a:", "ha:xa:y", 1},
      {"C:\\x:y", 1, ":", "C:\\x:y", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString text(c.input);
    const QelUnicodeString replacement(c.replacement);
    EXPECT_EQ(TessalInfraServices::ValidateFileName(text, c.pathFlag, &replacement), c.result);
    EXPECT_STREQ(text.ConvertToChar(), c.expected);
  }
}

TEST(ValidateFileNameTest, LongModelNamesAreShortened) {
  const std::string base90(90, 'm');
  const std::string base81(81, 'm');
  const std::string base80(80, 'm');
  // Up to 80 characters may stand before ".model". From 81 on, the first 79 are kept and a "~" is
  // added, which makes 80 again. The ending is matched case-sensitively, and names with another
  // ending keep any length tested here.
  const struct {
    std::string input;
    std::string expected;
    int result;
  } cases[] = {
      {base90 + ".model", std::string(79, 'm') + "~.model", 1},
      {base81 + ".model", std::string(79, 'm') + "~.model", 1},
      {base80 + ".model", base80 + ".model", 0},
      {base90 + ".MODEL", base90 + ".MODEL", 0},
      {base90 + ".prt", base90 + ".prt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString name(c.input.c_str());
    EXPECT_EQ(TessalInfraServices::ValidateFileName(name, 0, nullptr), c.result);
    EXPECT_EQ(std::string(name.ConvertToChar()), c.expected);
  }
  QelUnicodeString shortened((base90 + ".model").c_str());
  TessalInfraServices::ValidateFileName(shortened, 0, nullptr);
  // 79 letters, the "~" and the 6 characters of ".model" make 86, as long as the longest name that
  // is left alone.
  EXPECT_EQ(shortened.GetLengthInChar(), 86);
  // Path mode leaves ".model" names alone.
  QelUnicodeString path((base90 + ".model").c_str());
  EXPECT_EQ(TessalInfraServices::ValidateFileName(path, 1, nullptr), 0);
}

TEST(ValidateFileNameTest, ReplaceSpecialCharactersTurnsBytesIntoUnderscores) {
  // Two repairs meet here. Characters forbidden in names are removed, as "?" is, while a tab and
  // each byte of an accented letter become an underscore. Underscores are put only into the part
  // after the last backslash, but removal covers the folders too: "C:\dir/sub\x?.txt" loses its
  // slash, while an accented folder name stays.
  const struct {
    const char* input;
    const char* expected;
    unsigned char result;
  } cases[] = {
      {"x?.txt", "x.txt", 1},
      {"x.txt", "x.txt", 0},
      {"\xC3\xA9t\xC3\xA9.txt", "__t__.txt", 1},  // two bytes per accented letter
      {"tab\there", "tab_here", 1},
      {"C:\\dir\\\xC3\xA9.txt", "C:\\dir\\__.txt", 1},
      {"C:\\dir\\x.txt", "C:\\dir\\x.txt", 0},
      {"C:\\d\xC3\xA9r\\x.txt", "C:\\d\xC3\xA9r\\x.txt", 0},  // only the name part
      {"C:\\dir/sub\\x?.txt", "C:\\dirsub\\x.txt", 1},
      {"\\\xC3\xA9", "\\__", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QelUnicodeString text(c.input);
    EXPECT_EQ(TessalInfraServices::ReplaceSpecialCharacters(text), c.result);
    EXPECT_STREQ(text.ConvertToChar(), c.expected);
  }
}

TEST(ValidateFileNameTest, TraceLines) {
  TraceCapture trace;
  QelUnicodeString name("a*b.txt");
  TessalInfraServices::CheckInvalidCharinName(name);
  QelUnicodeString path("C:\\x/y");
  TessalInfraServices::CheckInvalidCharinPath(path);
  QelUnicodeString special("x?.txt");
  TessalInfraServices::ReplaceSpecialCharacters(special);
  // A direct call of ValidateFileName writes no trace line, so the four calls leave only six
  // lines.
  QelUnicodeString quiet("q:r");
  TessalInfraServices::ValidateFileName(quiet, 0, nullptr);
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:CheckInvalidCharinName <a*b.txt>",
      "LEAVE TessalInfraServices:CheckInvalidCharinName Modif=2 -> <ab.txt>",
      "ENTER TessalInfraServices:CheckInvalidCharinPath <C:\\x/y>",
      "LEAVE TessalInfraServices:CheckInvalidCharinPath Modif=2 -> <C:\\xy>",
      "ENTER TessalInfraServices:ReplaceSpecialCharacters: File to be replaced is <x?.txt>",
      "LEAVE TessalInfraServices:ReplaceSpecialCharacters: File replaced to <x.txt>",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

}  // namespace
