// The installation folder as a batch may find it: missing, a file, empty,
// unreadable; catalogs with broken lines, 10 MB lines, invalid UTF-8, NUL
// characters. Texts come back empty, resources are not copied, the good
// lines are still found, and the report is still written whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"
#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "QelString.h"
#include "QelXMLReporter.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

using tis_faults::Entries;
using tis_faults::ReporterPtr;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;
using tis_test::XmlWellFormed;

namespace {

// Relative to the installation folder. No case below has this folder, so copying it must succeed
// and yield nothing.
constexpr const char* kWebResources = "\\resources\\graphic\\Web\\";

// The catalog is named without its folder or the .QelNls suffix that MakeInstallation adds. An
// empty result is how these tests recognise "no text".
QelUnicodeString Text(const char* key, const char* catalog) {
  return read_catalog(QelString(key), QelString(catalog), nullptr, 1, 0);
}

// An installation folder holding the given catalog files.
std::string MakeInstallation(const TempDir& base, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& catalogs) {
  const std::string root = base / name;
  const std::string folder = root + "/resources/msgcatalog";
  // The single quotes guard spaces in the path, but a name holding a quote would break the
  // command. EXPECT is used because ASSERT cannot return from a function that gives back a string.
  EXPECT_EQ(0, tis_test::Run("mkdir -p '" + folder + "'"));
  for (const auto& catalog : catalogs) {
    EXPECT_TRUE(WriteFile(folder + "/" + catalog.first + ".QelNls", catalog.second));
  }
  return root;
}

// Creates a reporter in dir, streams it, and tells whether the report is whole.
bool StreamsWholeReport(const std::string& dir) {
  // Every problem comes back as false instead of a gtest failure, so the unprivileged body below
  // can turn it into one of its bits.
  ReporterPtr reporter(QelXMLReporter::CreateFactory("FaultBatch"));
  if (!reporter) return false;
  if (QEL_FAILED(reporter->SetReporterDirectory(dir.c_str()))) return false;
  reporter->SetReporterName("report.xml", 0);
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  reporter->AddOptionInfo("Mode", "Run mode", "Full");
  if (reporter->StreamReporterAsFile() != 0) return false;
  pugi::xml_document document;
  // Well-formed is not enough: the one option added above must be there exactly once, so a report
  // that lost or repeated it is not whole.
  return XmlWellFormed(dir + "/report.xml") && document.load_file((dir + "/report.xml").c_str()) &&
         tis_faults::CountNamed(document, "Option", "Mode") == 1;
}

TEST(InstallationFaults, MissingOrUnusableInstallationFolderGivesNoTextNoCopyAndNoCrash) {
  TempDir dir("faults-install");
  ASSERT_TRUE(WriteFile(dir / "afile", "not a folder"));
  ASSERT_EQ(0, ::mkdir((dir / "empty").c_str(), 0755));
  struct Case {
    const char* value;  // null: unset
    std::string path;
    const char* what;
  };
  // These strings must outlive cases, which keeps only the raw c_str() pointers. A temporary in
  // the initializer would leave them dangling.
  const std::string missing = dir / "missing";
  const std::string file = dir / "afile";
  const std::string empty = dir / "empty";
  const std::vector<Case> cases = {
      {nullptr, "", "unset"},
      {"", "", "empty"},
      {":::", "", "separators only"},
      {missing.c_str(), missing, "a missing folder"},
      {file.c_str(), file, "a file"},
      {empty.c_str(), empty, "a folder without resources"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("QelInstallPath ") + c.what);
    ScopedEnv install("QelInstallPath", c.value);
    // Has to follow the change of QelInstallPath, or lookups could be answered from what an
    // earlier pass or test had cached.
    QelMsgCatalog::ResetCache();
    EXPECT_TRUE(Text("XMLReporter.Report.Title", "QelXMLReporter").IsEmpty());
    const QelUnicodeString parameter("x");
    EXPECT_TRUE(read_errmsg(TessalInfraServices::kDirMissing, 1, &parameter).IsEmpty());
    QelUnicodeString message;
    // The status must be right even when no catalog can supply its text, because callers test the
    // status and not the message.
    EXPECT_EQ(TessalInfraServices::kDirMissing,
              TessalInfraServices::ValidDir(QelUnicodeString(missing.c_str()), 1, &message));
    EXPECT_EQ("\n", message);  // both lines of the message are empty

    // Each pass gets its own folder, out1 to out6, so files from one case cannot satisfy or spoil
    // the checks of the next.
    const std::string target = dir / ("out" + std::to_string(++index));
    EXPECT_EQ(0, TessalInfraServices::CopyResource(kWebResources, 1, (target + "/Data/").c_str()));
    EXPECT_TRUE(Entries(target + "/Data").empty());
    EXPECT_TRUE(StreamsWholeReport(target));
    // Checked again because streaming a report that names a stylesheet could itself bring
    // resources into Data.
    EXPECT_TRUE(Entries(target + "/Data").empty());
  }
  EXPECT_EQ("not a folder", ReadFile(file));
  QelMsgCatalog::ResetCache();
}

TEST(InstallationFaults, UnreadableInstallationFolderGivesNoTextForAnOrdinaryUser) {
  TempDir dir("faults-install");
  tis_test::OpenToOthers(dir.path());
  const std::string catalog = ReadFile(std::string(TIS_SOURCE_DIR) + "/resources/msgcatalog/QelXMLReporter.QelNls");
  ASSERT_FALSE(catalog.empty());
  // The two installations hold the same catalog and will differ only in their mode, so an empty
  // text from the second can only come from the permissions.
  const std::string readable = MakeInstallation(dir, "readable", {{"QelXMLReporter", catalog}});
  const std::string unreadable = MakeInstallation(dir, "unreadable", {{"QelXMLReporter", catalog}});
  // Must run before the chmod to 0000, since a recursive a+rX afterwards would open the folder
  // again.
  ASSERT_EQ(0, tis_test::Run("chmod -R a+rX '" + readable + "' '" + unreadable + "'"));
  // Root's only: an ordinary user, its owner too, may not open it.
  ASSERT_EQ(0, ::chmod(unreadable.c_str(), 0000));
  const std::string out = tis_faults::OpenFolder(dir, "out", 0777);

  // Starts at -1 so that a result never filled in cannot pass for 0, which means no failure.
  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        // One bit for each check, so that a single number names all that failed: 5 is the control
        // (1) and the report (4).
        long bits = 0;
        ::setenv("QelInstallPath", readable.c_str(), 1);
        QelMsgCatalog::ResetCache();
        if (Text("XMLReporter.Report.Title", "QelXMLReporter") != "Report") bits |= 1;  // the control
        ::setenv("QelInstallPath", unreadable.c_str(), 1);
        // Without this second reset the text cached from the readable folder could be returned,
        // and the check below would fail for the wrong reason.
        QelMsgCatalog::ResetCache();
        if (!Text("XMLReporter.Report.Title", "QelXMLReporter").IsEmpty()) bits |= 2;
        if (!StreamsWholeReport(out)) bits |= 4;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 readable catalog not read, 2 unreadable catalog read, 4 report not whole";
}

TEST(CatalogFaults, BrokenHugeAndInvalidLinesNeverHideTheGoodOnes) {
  TempDir dir("faults-catalog");
  const std::size_t huge = 10u * 1024 * 1024;
  std::string content;
  content += "First = \"first\";\n";
  content += "Broken1 \"no equals\";\n";
  // With its closing quote missing, this text must end at its own line and not swallow the entries
  // after it.
  content += "Broken2 = \"unterminated\n";
  content += "Broken3 = \"junk after\" junk;\n";
  content += "= \"no key\";\n";
  content += "Huge = \"" + std::string(huge, 'x') + "\";\n";
  content += "HugeBroken = \"" + std::string(huge, 'y') + "\n";
  content += std::string(huge, 'z') + "\n";
  // Four bad sequences: 0xff, 0xfe, a 0xc3 without its second byte, and the three bytes of an
  // encoded surrogate, which count as one.
  content += "Invalid = \"a\xff\xfe b \xc3 c \xed\xa0\x80 d\";\n";
  content += "\xff\xfeKey = \"bad key bytes\";\n";
  // The length 13 is given because a plain C string would stop at the NUL, after 8 bytes, and lose
  // the rest of the line.
  content += std::string("Nul = \"a\0b\";\n", 13);
  content += "Last = \"last\";";  // no final line feed
  ScopedEnv install("QelInstallPath", MakeInstallation(dir, "install", {{"Faulty", content}}).c_str());
  QelMsgCatalog::ResetCache();

  EXPECT_EQ("first", Text("First", "Faulty"));
  EXPECT_EQ("last", Text("Last", "Faulty"));
  // "No" appears nowhere in the file: an absent key and a broken line must give the same empty
  // text.
  for (const char* broken : {"Broken1", "Broken2", "Broken3", "HugeBroken", "No"}) {
    SCOPED_TRACE(broken);
    EXPECT_TRUE(Text(broken, "Faulty").IsEmpty());
  }
  const QelUnicodeString big = Text("Huge", "Faulty");
  EXPECT_EQ(static_cast<int>(huge), big.GetLengthInChar());
  EXPECT_EQ(std::string(huge, 'x'), big.Utf8());
  // Each bad sequence becomes one U+FFFD.
  EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD b \xEF\xBF\xBD c \xEF\xBF\xBD d", Text("Invalid", "Faulty").Utf8());
  EXPECT_EQ("bad key bytes", Text("\xff\xfeKey", "Faulty"));
  // The NUL counts as a character like the others: a, NUL, b.
  EXPECT_EQ(3, Text("Nul", "Faulty").GetLengthInChar());
  // The failed lookups above are included, so a miss must not send the reader back to the file.
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());  // one parse, whatever the lines
  QelMsgCatalog::ResetCache();
}

TEST(CatalogFaults, ReportTitlesWithMarkupControlCharactersAndBadBytesGiveAWellFormedReport) {
  TempDir dir("faults-catalog");
  std::string catalog = ReadFile(std::string(TIS_SOURCE_DIR) + "/resources/msgcatalog/QelXMLReporter.QelNls");
  ASSERT_FALSE(catalog.empty());
  // The first text of a key wins: these come before the real ones.
  const std::string hostile = "<&>\\\"]]>\x01\x02\x0b\x1f\xff\xfe\xed\xa0\x80\xef\xbf\xbe";
  std::string texts;
  for (const char* key : {"XMLReporter.Report.Title", "XMLReporter.Metrics.Title", "XMLReporter.Metric.Version",
                          "XMLReporter.Metric.Date.Format", "XMLReporter.Metric.EndReplayDate"}) {
    // The text mixes XML markup, a CDATA end, control characters, invalid UTF-8 and U+FFFE, which
    // is valid UTF-8 but not allowed in XML.
    texts += std::string(key) + " = \"" + hostile + "\";\n";
  }
  texts += "XMLReporter.Objects.Title = \"" + std::string(1024 * 1024, 'o') + "\";\n";
  ScopedEnv install("QelInstallPath",
                    MakeInstallation(dir, "install", {{"QelXMLReporter", texts + catalog}}).c_str());
  QelMsgCatalog::ResetCache();
  // Makes sure the hostile title was really read. With an empty one the report would be
  // well-formed and prove nothing.
  ASSERT_FALSE(Text("XMLReporter.Report.Title", "QelXMLReporter").IsEmpty());

  EXPECT_TRUE(StreamsWholeReport(dir / "out"));
  // The full 1,048,576 characters must be found in one run, so a title that was cut or split fails
  // here.
  EXPECT_NE(std::string::npos, ReadFile(dir / "out/report.xml").find(std::string(1024 * 1024, 'o')));
  // Keeps the hostile titles from reaching later tests in this process.
  QelMsgCatalog::ResetCache();
}

}  // namespace
