// The report's journal: what RecoverReport rebuilds is what the stream
// would have written, the journal goes with a successful stream, follows
// renames, and can be turned off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "PLMExchange.h"
#include "QelListValQelUnicodeString.h"
#include "QelXMLReporter.h"
#include "TestUtil.h"

namespace {

using tis_test::FileExists;
using tis_test::List;
using tis_test::ReadFile;
using tis_test::ScopedEnv;
using tis_test::TempDir;


// The report streamed now, and the one rebuilt from the journal as it is
// now, with the recovery's own metric and the end date left out of both.
struct Compared {
  std::string streamed, rebuilt;
};

std::string WithoutLines(std::string text, const char* marker) {
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    const std::size_t start = text.rfind('\n', at) + 1;
    text.erase(start, text.find('\n', at) + 1 - start);
  }
  return text;
}

Compared Compare(QelXMLReporter& reporter, const TempDir& dir) {
  Compared out;
  EXPECT_EQ(0, reporter.FlushJournal());
  // The journal as the batch would leave it if it died now.
  const std::string journal = dir / "r.xml.journal";
  const std::string kept = dir / "kept.journal";
  EXPECT_EQ(0, tis_test::Run("cp '" + journal + "' '" + kept + "'"));
  EXPECT_EQ(0, reporter.StreamReporterAsFile());
  out.streamed = WithoutLines(ReadFile(dir / "r.xml"), "EndReplayDate");
  EXPECT_FALSE(FileExists(journal)) << "a successful stream removes the journal";
  ::unlink((dir / "r.xml").c_str());
  EXPECT_EQ(0, tis_test::Run("mv '" + kept + "' '" + journal + "'"));
  QelXMLReporter::RecoveryOutcome outcome = QelXMLReporter::kNoJournal;
  QelUnicodeString message;
  EXPECT_EQ(0, QelXMLReporter::RecoverReport((dir / "r.xml").c_str(), outcome, message)) << message.ConvertToChar();
  EXPECT_EQ(QelXMLReporter::kRecovered, outcome);
  out.rebuilt = WithoutLines(ReadFile(dir / "r.xml"), "JournalRecovery");
  ::unlink(journal.c_str());
  return out;
}

TEST(XmlReporterJournalTest, TheRebuiltReportIsTheStreamedOne) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir dir("journal-report");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("Journaled"));
  // What comes before the directory is in the journal's first picture.
  reporter->AddOptionInfo("Early", "Early option", "before the directory");
  ASSERT_EQ(0, reporter->SetReporterDirectory(dir.path().c_str()));
  ASSERT_EQ(0, reporter->SetReporterName("r.xml", 0));
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  QelListValQelUnicodeString credentials = List({"User"}), values = List({"admin"});
  reporter->AddDataProviderInfo(1, "TravexXML", credentials, values);
  const QelListValQelUnicodeString names = List({"PLMExternalId", "V_Name"});
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    // Texts that need escaping, the same names, then other names.
    reporter->AddObject(("OID-" + n).c_str(), ("Part\t" + n + "\n\\").c_str(), "PLMCoreReference", names,
                        List({("EXT-" + n).c_str(), ("=" + n).c_str()}));
    if (i % 7 == 0) reporter->AddNotification(16, ("E" + n).c_str(), "text\r\nwith breaks");
  }
  reporter->AddObject("OID-x", "Other", "PLMCoreInstance", List({"="}), List({"\\="}));
  reporter->AddObject("OID-none", "Bare", "Other", List({}), List({}));
  reporter->AddObject("OID-bad", "Refused", "PLMCoreReference", List({"a", "b"}), List({"only one"}));
  PLMExchangeSet* group = reporter->CreateApplicativeGlobalNode("Group");
  reporter->AddObject("OID-g", "Grouped", "PLMCoreReference", names, List({"g1", "g2"}), group);
  // A later change of an object already recorded.
  PLMExchangeObject* object = reporter->SearchByOIDfromObject("OID-3", nullptr);
  ASSERT_NE(nullptr, object);
  object->SearchAttributeByName("V_Name")->SetValue("renamed later");
  reporter->AddNotification(8, "Under", "an object", object);
  reporter->AddGlobalReturnCodeInfo(12, "Error");
  const Compared compared = Compare(*reporter, dir);
  EXPECT_FALSE(compared.streamed.empty());
  EXPECT_EQ(compared.streamed, compared.rebuilt);
}

TEST(XmlReporterJournalTest, TheJournalFollowsTheReportAndStartsAgainAfterAStream) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  TempDir dir("journal-follow");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("Follow"));
  ASSERT_EQ(0, reporter->SetReporterDirectory(dir.path().c_str()));
  EXPECT_TRUE(FileExists(dir / "QelXMLReporter.journal"));
  ASSERT_EQ(0, reporter->SetReporterName("a.xml", 0));
  EXPECT_FALSE(FileExists(dir / "QelXMLReporter.journal"));
  EXPECT_TRUE(FileExists(dir / "a.xml.journal"));
  ASSERT_EQ(0, reporter->StreamReporterAsFile());
  EXPECT_FALSE(FileExists(dir / "a.xml.journal"));
  // Nothing changed since: no journal. A change starts one with all of it.
  reporter->AddOptionInfo("After", "After", "the stream");
  EXPECT_TRUE(FileExists(dir / "a.xml.journal"));
  ASSERT_EQ(0, reporter->FlushJournal());
  ::unlink((dir / "a.xml").c_str());
  QelXMLReporter::RecoveryOutcome outcome;
  QelUnicodeString message;
  ASSERT_EQ(0, QelXMLReporter::RecoverReport((dir / "a.xml").c_str(), outcome, message));
  EXPECT_EQ(QelXMLReporter::kRecovered, outcome);
  EXPECT_NE(std::string::npos, ReadFile(dir / "a.xml").find("name=\"After\""));
  EXPECT_NE(std::string::npos, ReadFile(dir / "a.xml").find("value=\"running\""));

  // A second reporter of that report name, while this one runs, keeps none.
  std::unique_ptr<QelXMLReporter> second(QelXMLReporter::CreateFactory("Second"));
  ASSERT_EQ(0, second->SetReporterName("a.xml", 0));
  tis_test::TraceCapture trace;
  second->SetReporterDirectory(dir.path().c_str());
  EXPECT_NE(std::string::npos, trace.Text().find("is kept by another running batch"));
  EXPECT_EQ(1, second->FlushJournal());
}

TEST(XmlReporterJournalTest, TurnedOffThereIsNone) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  ScopedEnv off("TESSAL_ReportJournal", "0");
  TempDir dir("journal-off");
  std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("Off"));
  ASSERT_EQ(0, reporter->SetReporterDirectory(dir.path().c_str()));
  reporter->AddNotification(16, "E", "text");
  EXPECT_FALSE(FileExists(dir / "QelXMLReporter.journal"));
  EXPECT_EQ(1, reporter->FlushJournal());
  QelXMLReporter::RecoveryOutcome outcome;
  QelUnicodeString message;
  EXPECT_EQ(0, QelXMLReporter::RecoverReport((dir / "QelXMLReporter").c_str(), outcome, message));
  EXPECT_EQ(QelXMLReporter::kNoJournal, outcome);
}

}  // namespace

namespace {

// The program that recovers may run without the installation's catalogs:
// the report still says when the batch stopped.
TEST(XmlReporterJournalTest, RecoveredWithoutCatalogsTheReportStillTellsWhen) {
  TempDir dir("journal-nocatalog");
  {
    ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
    std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("NoCatalog"));
    ASSERT_EQ(0, reporter->SetReporterDirectory(dir.path().c_str()));
    ASSERT_EQ(0, reporter->SetReporterName("r.xml", 0));
    reporter->AddNotification(16, "E", "stopped here");
    ASSERT_EQ(0, tis_test::Run("cp '" + (dir / "r.xml.journal") + "' '" + (dir / "kept") + "'"));
  }
  ASSERT_EQ(0, tis_test::Run("mv '" + (dir / "kept") + "' '" + (dir / "r.xml.journal") + "'"));
  ScopedEnv noInstall("QelInstallPath", nullptr);
  QelXMLReporter::RecoveryOutcome outcome;
  QelUnicodeString message;
  ASSERT_EQ(0, QelXMLReporter::RecoverReport((dir / "r.xml").c_str(), outcome, message));
  ASSERT_EQ(QelXMLReporter::kRecovered, outcome);
  const std::string xml = ReadFile(dir / "r.xml");
  const std::size_t at = xml.find("name=\"JournalRecovery\"");
  ASSERT_NE(std::string::npos, at);
  const std::string line = xml.substr(at, xml.find('\n', at) - at);
  EXPECT_NE(std::string::npos, line.find("nls=\"20")) << line;  // a date of this century
  EXPECT_NE(std::string::npos, line.find("value=\"stopped\"")) << line;
}

}  // namespace
