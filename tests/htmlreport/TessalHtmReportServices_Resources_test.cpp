// The page's data directory and its resources.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HtmlReportTestSupport.h"
#include "Unprivileged.h"

using html_report_test::HtmlReportTest;
using html_report_test::HtmlTraceLines;

namespace {

// The expected files are read from the source tree, whose root the build passes in as
// TIS_SOURCE_DIR, so the tests compare with the real resources and not with a list kept here.
const std::string kWebFolder = std::string(TIS_SOURCE_DIR) + "/resources/graphic/Web";

// Gives the bare names of the direct entries, sorted and without paths, so that two folders can be
// compared with ==. A folder that cannot be opened sets ec and gives an empty set instead of an
// exception, so an empty result may also mean a missing folder.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

using ResourceTest = HtmlReportTest;

TEST_F(ResourceTest, GetMandatoryResourceListsTheFourSectionResources) {
  const QelListValQelUnicodeString resources = TessalHtmReportServices::GetMandatoryResource();
  // The list counts from 1, so four entries are read as [1] to [4]. The size is asserted first
  // because the reads below need all four to be there.
  ASSERT_EQ(resources.Size(), 4);
  EXPECT_EQ(std::string(resources[1].ConvertToChar()), "\\resources\\graphic\\RepEngineReport\\ReportVond.js");
  EXPECT_EQ(std::string(resources[2].ConvertToChar()), "\\resources\\graphic\\RepEngineReport\\ReportVond.css");
  EXPECT_EQ(std::string(resources[3].ConvertToChar()), "\\resources\\graphic\\RepEngineReport\\Plus.gif");
  EXPECT_EQ(std::string(resources[4].ConvertToChar()), "\\resources\\graphic\\RepEngineReport\\Minus.gif");
}

TEST_F(ResourceTest, InitResourceWithEmptyDirectoryOnlyWarns) {
  tis_test::TraceCapture trace;
  TestHtmlWriter::InitResource("");
  // The empty path is turned down before the ENTER line is written: the warning is the only trace
  // and no data directory is taken.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), "");
  EXPECT_EQ(HtmlTraceLines(trace),
            std::vector<std::string>{"WARNING TessalHtmReportServices:InitResource-NullReportDirectory"});
}

// An existing directory gets every file of the installation's Web folder.
TEST_F(ResourceTest, InitResourceCopiesTheWebResources) {
  tis_test::TraceCapture trace;
  TestHtmlWriter::InitResource(Dir().path().c_str());
  // The data directory is kept as text with backslashes and a closing one, for example
  // "/tmp/x\Data\" for "/tmp/x". The files themselves are looked up under "/tmp/x/Data", so the
  // two forms are checked separately.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), Dir().path() + "\\Data\\");
  const std::set<std::string> expected = FileNames(kWebFolder);
  // Pins the number of files in the Web folder, so adding or removing one there means changing
  // this 6. It also stops the test when the folder was not found, where the loop below would run
  // over nothing and still pass.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(FileNames(Dir() / "Data"), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    // Equal names would also be found for empty or cut-off copies, so the contents are compared as
    // well.
    EXPECT_EQ(tis_test::ReadFile(Dir() / ("Data/" + name)), tis_test::ReadFile(kWebFolder + "/" + name));
  }
  EXPECT_EQ(HtmlTraceLines(trace), (std::vector<std::string>{
                                       "ENTER TessalHtmReportServices:InitResource",
                                       "LEAVE TessalHtmReportServices:InitResource - files copied",
                                   }));
}

TEST_F(ResourceTest, InitResourceCreatesAMissingReportDirectory) {
  // Neither "out" nor "out/report" is made by the test, so InitResource has to create the parent
  // as well as the report directory.
  const std::string report = Dir() / "out/report";
  tis_test::TraceCapture trace;
  TestHtmlWriter::InitResource(report.c_str());
  EXPECT_TRUE(std::filesystem::is_directory(report));
  EXPECT_EQ(FileNames(report + "/Data"), FileNames(kWebFolder));
  EXPECT_EQ(HtmlTraceLines(trace),
            (std::vector<std::string>{
                "ENTER TessalHtmReportServices:InitResource",
                "LOG TessalHtmReportServices:InitResource-ReportDir <" + report + "> does not exist",
                "LOG TessalHtmReportServices:InitResource-ReportDir <" + report + "> successfully created",
                "LEAVE TessalHtmReportServices:InitResource - files copied",
            }));
}

// A report directory that cannot be made (a file stands in its way): no
// copy, but the data directory was taken when none was known.
TEST_F(ResourceTest, InitResourceReportsAReportDirectoryThatCannotBeCreated) {
  // An ordinary file used as a parent makes the creation fail for root too, so this case needs no
  // drop of rights, unlike the read-only one.
  ASSERT_TRUE(tis_test::WriteFile(Dir() / "file", "x"));
  const std::string report = Dir() / "file/report";
  tis_test::TraceCapture trace;
  TestHtmlWriter::InitResource(report.c_str());
  EXPECT_FALSE(tis_test::FileExists(report));
  // The data directory is set although the folder does not exist: the value tells where Data would
  // be, not that it is there.
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), report + "\\Data\\");
  EXPECT_EQ(HtmlTraceLines(trace),
            (std::vector<std::string>{
                "ENTER TessalHtmReportServices:InitResource",
                "LOG TessalHtmReportServices:InitResource-ReportDir <" + report + "> does not exist",
                "ERROR TessalHtmReportServices:InitResource-ReportDir <" + report + "> creation KO",
            }));
}

// A report directory that may not be written (checked with an ordinary
// user's rights, also as root): an error line, and nothing is copied.
TEST_F(ResourceTest, InitResourceReportsAReadOnlyReportDirectory) {
  const std::string report = Dir() / "locked";
  // Mode 0555 gives nobody write access, but root passes over permission bits, hence the call
  // through RunUnprivileged below.
  ASSERT_EQ(0, ::mkdir(report.c_str(), 0555));
  // The temporary folder is open to its owner only. Without this step the ordinary user could not
  // reach "locked" at all, and InitResource would not get as far as the write check.
  tis_test::OpenToOthers(Dir().path());
  tis_test::TraceCapture trace;
  long done = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        // As root this runs in a forked child, whose changes to static data are lost to the
        // parent. So only the file system and the trace are checked afterwards, not the data
        // directory.
        TestHtmlWriter::InitResource(report.c_str());
        return 0;
      },
      done));
  EXPECT_EQ(0, done);
  EXPECT_FALSE(tis_test::FileExists(report + "/Data"));
  EXPECT_EQ(HtmlTraceLines(trace),
            (std::vector<std::string>{
                "ENTER TessalHtmReportServices:InitResource",
                "ERROR TessalHtmReportServices:InitResource-ReportDir <" + report + "> write access KO",
            }));
}

// The banner image in Data tells the folder is ready: nothing is copied, and
// the data directory is still taken when none was known.
TEST_F(ResourceTest, InitResourceWithResourcesAlreadyThereCopiesNothing) {
  std::filesystem::create_directories(Dir() / "Data");
  // Only the banner is put there, with content of its own. A copy would show up as further names
  // in the folder.
  ASSERT_TRUE(tis_test::WriteFile(Dir() / "Data/Tessal_TzBanner.jpg", "banner"));
  tis_test::TraceCapture trace;
  TestHtmlWriter::InitResource(Dir().path().c_str());
  EXPECT_EQ(FileNames(Dir() / "Data"), std::set<std::string>{"Tessal_TzBanner.jpg"});
  EXPECT_EQ(tis_test::ReadFile(Dir() / "Data/Tessal_TzBanner.jpg"), "banner");
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), Dir().path() + "\\Data\\");
  EXPECT_EQ(HtmlTraceLines(trace),
            std::vector<std::string>{"LOG TessalHtmReportServices:InitResource-already available"});
}

// A second report directory: a ready one leaves the known data directory,
// one that gets its copies replaces it.
TEST_F(ResourceTest, InitResourceReplacesTheDataDirectoryOnlyWhenItCopies) {
  const std::string first = Dir() / "first";
  const std::string ready = Dir() / "ready";
  const std::string second = Dir() / "second";
  TestHtmlWriter::InitResource(first.c_str());
  ASSERT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), first + "\\Data\\");

  // Here a directory is already known, so the ready folder changes nothing. In the test above none
  // was known, and the same kind of folder was taken.
  std::filesystem::create_directories(ready + "/Data");
  ASSERT_TRUE(tis_test::WriteFile(ready + "/Data/Tessal_TzBanner.jpg", "banner"));
  TestHtmlWriter::InitResource(ready.c_str());
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), first + "\\Data\\");

  TestHtmlWriter::InitResource(second.c_str());
  EXPECT_EQ(TessalHtmReportServicesTestPeer::DataDirectory(), second + "\\Data\\");
  EXPECT_EQ(FileNames(second + "/Data"), FileNames(kWebFolder));
}
