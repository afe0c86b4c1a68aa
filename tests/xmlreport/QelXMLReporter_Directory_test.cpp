// Report directory with its copied resources, file name, style sheet and streaming.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TessalHtmReportServices.h"
#include "Unprivileged.h"
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

// These tests watch what the setters and the streaming do on disk, in the status they return and
// in the trace. Setting a directory stores it, makes it if needed and copies resources into its
// Data folder; the name then decides which file the streaming writes there. A trace capture sees
// only what happens after it is created, so its place in a test decides which calls the expected
// lines cover.
class XmlReporterDirectoryTest : public ReporterTest {
 protected:
  std::string Sub(const std::string& name) const { return Dir() / name; }
};

// The files every usable report directory receives in its Data folder.
std::vector<std::string> ExpectedResources() {
  std::vector<std::string> files = {"Infra_Icon_Success.gif", "Infra_Icon_Error.gif",  "Infra_Icon_Warning.gif",
                                    "Infra_Icon_Process.gif", "Tessal_TzBackGround.jpg", "Tessal_TzBanner.jpg",
                                    "QelXMLReporter.xsl"};
  // The mandatory list is read from the service itself, so a resource added there is expected here
  // without a change to this test.
  const QelListValQelUnicodeString mandatory = TessalHtmReportServices::GetMandatoryResource();
  // The list is indexed from 1 to Size(), not from 0.
  for (int i = 1; i <= mandatory.Size(); ++i) {
    const std::string entry = mandatory[i].ConvertToChar();
    // Entries are paths with backslashes, and only the part after the last one is the file name in
    // Data. Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
    // whole entry.
    files.push_back(entry.substr(entry.find_last_of('\\') + 1));
  }
  return files;
}

void ExpectResourcesIn(const std::string& dir) {
  for (const std::string& file : ExpectedResources()) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(tis_test::FileExists(dir + "/Data/" + file));
  }
}

// ENTER lines of the copy service, by type.
int CopiesOfType(const tis_test::TraceCapture& trace, int type) {
  int count = 0;
  const std::string suffix = " of type " + std::to_string(type);
  for (const std::string& line : trace.Lines()) {
    // The line must start with the prefix and end with the suffix. The size check comes first
    // because the unsigned subtraction below would wrap for a line shorter than the suffix, and
    // compare would then throw.
    if (line.rfind("ENTER TessalInfraServices:CopyResource <", 0) == 0 && line.size() > suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace

TEST_F(XmlReporterDirectoryTest, FirstDirectoryGetsTheResourcesAndTheSameOneAgainCopiesNothing) {
  ReporterPtr reporter = Make();
  const std::string dir = Sub("out");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  QelUnicodeString stored("untouched");
  // Before a directory is set, the getter fails and leaves its output argument as it was.
  EXPECT_EQ(reporter->GetReporterDirectory(stored), QEL_E_FAIL);
  EXPECT_EQ(stored, "untouched");

  EXPECT_EQ(reporter->SetReporterDirectory(dir.c_str()), 0);
  ExpectResourcesIn(dir);
  // One copied file is removed so that a second round of copying would show by bringing it back.
  ASSERT_EQ(::unlink((dir + "/Data/Infra_Icon_Error.gif").c_str()), 0);

  tis_test::TraceCapture trace;
  // Giving the stored directory again returns 1 and leaves just one LOG line, without the ENTER
  // and LEAVE pair of a real change.
  EXPECT_EQ(reporter->SetReporterDirectory(dir.c_str()), 1);
  EXPECT_FALSE(tis_test::FileExists(dir + "/Data/Infra_Icon_Error.gif")) << "nothing copied again";
  EXPECT_EQ(ReporterLines(trace), std::vector<std::string>{"LOG QelXMLReporter:SetReporterDirectory <" + dir + ">"});
  EXPECT_EQ(reporter->GetReporterDirectory(stored), 0);
  EXPECT_EQ(stored, dir.c_str());
}

TEST_F(XmlReporterDirectoryTest, AnotherDirectoryCopiesAgainAndReturnsOne) {
  ReporterPtr reporter = Make();
  EXPECT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  const std::string second = Sub("second");
  ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
  // The resources are copied here and the status is still 1. So 1 tells that a directory had been
  // set before, not that copying was skipped.
  EXPECT_EQ(reporter->SetReporterDirectory(second.c_str()), 1);
  ExpectResourcesIn(second);
}

TEST_F(XmlReporterDirectoryTest, MissingDirectoryIsCreated) {
  ReporterPtr reporter = Make();
  // Neither "made" nor "deeper" exists yet, so more than the last level has to be created.
  const std::string dir = Sub("made/deeper");
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->SetReporterDirectory(dir.c_str()), 0);
  ExpectResourcesIn(dir);
  const std::vector<std::string> expected = {
      "ENTER QelXMLReporter:SetReporterDirectory <" + dir + ">",
      "LOG QelXMLReporter:SetReporterDirectory <" + dir + "> successfully created",
      "LEAVE QelXMLReporter:SetReporterDirectory <" + dir + ">",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
}

TEST_F(XmlReporterDirectoryTest, DirectoryThatCannotBeMadeStaysStoredAndStillGetsThePageResourcesTried) {
  ReporterPtr reporter = Make();
  const std::string file = Sub("plain-file");
  // A plain file already has the name, so no folder can be created there, whatever rights the
  // process has.
  ASSERT_TRUE(tis_test::WriteFile(file, "not a folder"));
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->SetReporterDirectory(file.c_str()), QEL_E_FAIL);
  const std::vector<std::string> expected = {
      "ENTER QelXMLReporter:SetReporterDirectory <" + file + ">",
      "WARNING QelXMLReporter:SetReporterDirectory <" + file + "> creation KO",
      "LEAVE QelXMLReporter:SetReporterDirectory <" + file + ">",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
  EXPECT_EQ(CopiesOfType(trace, 1), 0) << "no style sheets or images for an unusable folder";
  // Type 0 copies are still tried, one for each mandatory resource, even though the folder is
  // unusable.
  EXPECT_EQ(CopiesOfType(trace, 0), TessalHtmReportServices::GetMandatoryResource().Size());
  QelUnicodeString stored;
  // The failed directory replaces the stored one. A caller that ignores the status will stream
  // into it, which the last part of this test does.
  EXPECT_EQ(reporter->GetReporterDirectory(stored), 0);
  EXPECT_EQ(stored, file.c_str());

  // Streaming into it fails with the writer's negative status.
  trace.Clear();
  // Only the sign of failure is checked, because the exact value comes from the writer.
  const long status = reporter->StreamReporterAsFile();
  EXPECT_TRUE(QEL_FAILED(status));
  EXPECT_TRUE(trace.Contains("ERROR QelXMLReporter:StreamReporterAsFile KO"));
}

TEST_F(XmlReporterDirectoryTest, ReadOnlyDirectory) {
  ReporterPtr reporter = Make();
  const std::string dir = Sub("locked");
  // Mode 0555 lets others list and enter the folder but not write into it.
  ASSERT_EQ(::mkdir(dir.c_str(), 0555), 0);
  // The parent must be open to the unprivileged run too; otherwise the failure could come from the
  // path and not from the missing write access.
  tis_test::OpenToOthers(Dir().path());
  tis_test::TraceCapture trace;
  long status = 0;
  // Root is not held back by the mode bits, so the call runs without privileges. The return value
  // tells whether that run worked, and the reporter's own result arrives in status.
  ASSERT_TRUE(tis_test::RunUnprivileged([&] { return reporter->SetReporterDirectory(dir.c_str()); }, status));
  EXPECT_EQ(status, QEL_E_FAIL);
  EXPECT_TRUE(trace.Contains("WARNING QelXMLReporter:SetReporterDirectory <" + dir + "> write access KO"));
  EXPECT_FALSE(tis_test::FileExists(dir + "/Data"));
  if (tis_test::IsRoot()) {
    // Root writes into a read-only folder: it is usable.
    ReporterPtr asRoot = Make();
    // A new reporter is used so that this is its first directory and the status is 0; one with a
    // directory already stored would return 1.
    EXPECT_EQ(asRoot->SetReporterDirectory(dir.c_str()), 0);
    ExpectResourcesIn(dir);
  }
}

TEST_F(XmlReporterDirectoryTest, EmptyDirectoryIsRefusedSilently) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  tis_test::TraceCapture trace;
  // The empty path fails without a trace line, and the directory set before stays in force.
  EXPECT_EQ(reporter->SetReporterDirectory(""), QEL_E_FAIL);
  EXPECT_TRUE(ReporterLines(trace).empty());
  QelUnicodeString stored;
  reporter->GetReporterDirectory(stored);
  EXPECT_EQ(stored, Dir().path().c_str());
}

TEST_F(XmlReporterDirectoryTest, DirectCopyResourceGoesIntoData) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  const std::string icon = Dir() / "Data/Infra_Icon_Warning.gif";
  // Setting the directory has already copied this icon. Removing it first makes sure that the file
  // checked below comes from the direct call.
  ASSERT_EQ(::unlink(icon.c_str()), 0);
  // The source is given with backslashes, relative to the installation folder, and only its last
  // part is kept as the name in Data.
  EXPECT_EQ(reporter->CopyResource("\\resources\\graphic\\Web\\Infra_Icon_Warning.gif", 0), 0);
  EXPECT_EQ(tis_test::ReadFile(icon), tis_test::ReadFile(std::string(TIS_SOURCE_DIR) + "/resources/graphic/Web/Infra_Icon_Warning.gif"));
}

TEST_F(XmlReporterDirectoryTest, DefaultNameHasNoExtension) {
  ReporterPtr reporter = Make();
  QelUnicodeString name;
  EXPECT_EQ(reporter->GetReporterName(name), 0);
  EXPECT_EQ(name, "QelXMLReporter");
  ASSERT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  EXPECT_EQ(reporter->StreamReporterAsFile(), 0);
  // The file is written under exactly the stored name; no ".xml" is added.
  EXPECT_TRUE(tis_test::XmlWellFormed(Dir() / "QelXMLReporter"));
}

TEST_F(XmlReporterDirectoryTest, EmptyNameIsRefused) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(reporter->SetReporterName("kept.xml", 0), 0);
  tis_test::TraceCapture trace;
  // The flag asks for the old file to be deleted, but the empty name is refused and "kept.xml"
  // remains the report name.
  EXPECT_EQ(reporter->SetReporterName("", 1), QEL_E_INVALIDARG);
  EXPECT_EQ(ReporterLines(trace),
            std::vector<std::string>{"WARNING QelXMLReporter:SetReporterName Null input - ReportName kept as <kept.xml>"});
  QelUnicodeString name;
  reporter->GetReporterName(name);
  EXPECT_EQ(name, "kept.xml");
}

TEST_F(XmlReporterDirectoryTest, RenamingWithTheFlagDeletesTheOldFileOnly) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  // The third row is the edge case: with equal names the flag must not delete the file, as it is
  // still the current report.
  const struct {
    const char* from;
    const char* to;
    int flag;
    bool oldRemains;
  } table[] = {
      {"one.xml", "two.xml", 1, false},
      {"three.xml", "four.xml", 0, true},
      {"same.xml", "same.xml", 1, true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
    // Flag 0 is used for this step so that preparing a row never deletes the file left by the row
    // before.
    ASSERT_EQ(reporter->SetReporterName(row.from, 0), 0);
    ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
    // The old file must exist before the rename, or the check that it is gone would pass without
    // any deletion.
    ASSERT_TRUE(tis_test::FileExists(Dir() / row.from));
    tis_test::TraceCapture trace;
    EXPECT_EQ(reporter->SetReporterName(row.to, row.flag), 0);
    EXPECT_TRUE(trace.Contains(std::string("LOG QelXMLReporter:SetReporterName <") + row.to + ">"));
    EXPECT_EQ(tis_test::FileExists(Dir() / row.from), row.oldRemains);
  }
}

TEST_F(XmlReporterDirectoryTest, StyleSheetPathNeedsAnXslName) {
  ReporterPtr reporter = Make();
  QelUnicodeString xsl("untouched");
  EXPECT_EQ(reporter->GetReporterXsl(xsl), QEL_E_FAIL);
  EXPECT_EQ(xsl, "untouched");
  // The setter accepts a name of any type. The check is in the getter, which fails for "style.css"
  // and leaves its argument alone.
  EXPECT_EQ(reporter->SetReporterXsl("style.css"), 0);
  EXPECT_EQ(reporter->GetReporterXsl(xsl), QEL_E_FAIL);
  tis_test::TraceCapture trace;
  EXPECT_EQ(reporter->SetReporterXsl(""), QEL_E_INVALIDARG);
  EXPECT_EQ(ReporterLines(trace),
            std::vector<std::string>{"WARNING QelXMLReporter:SetReporterXsl Null input - Xsl file kept as <Data\\style.css>"});
  EXPECT_EQ(reporter->SetReporterXsl("QelXMLReporter.xsl"), 0);
  EXPECT_EQ(reporter->GetReporterXsl(xsl), 0);
  // The setter puts "Data\" in front of the bare name, and the stored path is what the getter
  // returns and the style sheet line of the report carries.
  EXPECT_EQ(xsl, "Data\\QelXMLReporter.xsl");

  const std::string path = Stream(*reporter);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(tis_test::ReadFile(path).find("<?xml-stylesheet type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"?>"),
            std::string::npos);
}

// Without a directory the report is a file of the current folder, as a time
// log given a bare name is: never the file-system root, where root would
// delete and write files.
TEST_F(XmlReporterDirectoryTest, WithoutDirectoryTheReportIsAFileOfTheCurrentFolder) {
  tis_test::TempDir cwd("xmlrep-cwd");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The current folder belongs to the whole process, so it is saved above and must be restored at
  // the end for the tests that follow.
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
  // The process id keeps the names apart from files that other runs may have at the root.
  const std::string tag = std::to_string(::getpid());
  const std::string oldName = "tis-old-" + tag + ".xml";
  const std::string newName = "tis-new-" + tag + ".xml";
  // A file of the old name at the root must survive the rename below.
  const std::string atRoot = "/" + oldName;
  // Writing at the root needs rights the process may not have. If it fails, the check on that file
  // is skipped and the rest of the test still runs.
  const bool planted = tis_test::WriteFile(atRoot, "keep");
  ASSERT_TRUE(tis_test::WriteFile(cwd / oldName, "old report"));
  {
    ReporterPtr reporter = Make();
    ASSERT_EQ(reporter->SetReporterName(oldName.c_str(), 0), 0);
    // Flag 1 deletes the old report. With no directory set, the bare name must resolve to the
    // current folder, so the copy in cwd goes and the one at the root stays.
    ASSERT_EQ(reporter->SetReporterName(newName.c_str(), 1), 0);
    EXPECT_FALSE(tis_test::FileExists(cwd / oldName));
    if (planted) {
      EXPECT_EQ(tis_test::ReadFile(atRoot), "keep");
    }
    tis_test::TraceCapture trace;
    ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
    // Without a directory the trace shows the bare name, with no separator in front of it.
    EXPECT_TRUE(trace.Contains("LEAVE QelXMLReporter:StreamReporterAsFile successfully <" + newName + ">"));
    EXPECT_TRUE(tis_test::XmlWellFormed(cwd / newName));
    EXPECT_FALSE(tis_test::FileExists("/" + newName));
    // A direct copy of a resource lands in the current folder's Data too.
    EXPECT_EQ(reporter->CopyResource("\\resources\\QelXMLReporter\\", 1), 0);
    EXPECT_TRUE(tis_test::FileExists(cwd / "Data/QelXMLReporter.xsl"));
  }
  if (planted) ::unlink(atRoot.c_str());
  ::unlink(("/" + newName).c_str());
  // This comes before cwd is destroyed, so the temporary folder is no longer the current one when
  // it is removed.
  ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(XmlReporterDirectoryTest, StreamTraceLines) {
  ReporterPtr reporter = Make();
  ASSERT_EQ(reporter->SetReporterDirectory(Dir().path().c_str()), 0);
  ASSERT_EQ(reporter->SetReporterName("traced.xml", 0), 0);
  // The capture starts after the directory and name are set, so that their own trace lines stay
  // out of the expected list.
  tis_test::TraceCapture trace;
  ASSERT_EQ(reporter->StreamReporterAsFile(), 0);
  // Streaming first records the end date as a metric, which is why the AddMetricDate lines lie
  // between its own ENTER and LEAVE. The date is predictable only because the clock is fixed. The
  // last line joins directory and name with a backslash, although the file itself is found under a
  // normal slash path.
  const std::vector<std::string> expected = {
      "ENTER QelXMLReporter:StreamReporterAsFile <traced.xml>",
      "ENTER QelXMLReporter:AddMetricDate <EndReplayDate>",
      "LOG QelXMLReporter:AddMetricInfo-<EndReplayDate-End date>-<" + DateText(kStartTime) + ">",
      "LEAVE QelXMLReporter:AddMetricDate",
      "LEAVE QelXMLReporter:StreamReporterAsFile successfully <" + Dir().path() + "\\traced.xml>",
  };
  EXPECT_EQ(ReporterLines(trace), expected);
}
