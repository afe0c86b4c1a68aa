// A batch killed at any moment: its report is rebuilt from its journal by
// tessal-render with every notification whose call had returned and every
// object reported before it, and its time log shows what was running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "QelErrorManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelTimeProcessLog.h"
#include "QelXMLReporter.h"
#include "RenderTestSupport.h"
#include "TessalErrorServices.h"
#include "TestUtil.h"

namespace {

using render_test::Page;
using render_test::RenderAndLoad;
using render_test::Timeline;
using tis_test::TempDir;

constexpr int kObjects = 600;

class BatchTimeLog : public QelTimeProcessLog {
 public:
  static int Open(const std::string& path) { return Init(path.c_str()); }
};

void Tell(int fd, char what, int i) {
  const std::string line = std::string(1, what) + std::to_string(i) + "\n";
  (void)!::write(fd, line.data(), line.size());
}

// The batch: objects one by one, each timed, a warning on every fifth. It
// tells the parent over fd after each call has returned; it dies by a
// segmentation fault at crashAt (never with -1), or when it is killed.
[[noreturn]] void RunBatch(const std::string& dir, int fd, int crashAt) {
  ::signal(SIGSEGV, SIG_DFL);
  QelTimeProcessLog::Activate();
  BatchTimeLog::Open(dir + "/Dying.TimeLog.xml");
  QelXMLReporter* reporter = QelXMLReporter::CreateFactory("DyingBatch");
  reporter->SetReporterDirectory(dir.c_str());
  reporter->SetReporterName("Dying.xml", 0);
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  QelListValQelUnicodeString none;
  reporter->AddDataProviderInfo(1, "TravexXML", none, none);
  QelErrorManager manager;
  TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
  JSONReportManager* json = JSONReportManager::GetInstance();
  json->SetReportPath((dir + "/Dying.json").c_str());
  QelListValQelUnicodeString names;
  names.Append("PLMExternalId");
  names.Append("V_Name");
  for (int i = 0; i < kObjects; ++i) {
    const std::string oid = "OID-" + std::to_string(i);
    QelTimeProcessLog::StartPoint(("Object " + std::to_string(i)).c_str());
    QelListValQelUnicodeString values;
    values.Append(oid.c_str());
    values.Append(("Bracket " + std::to_string(i)).c_str());
    reporter->AddObject(oid.c_str(), ("Part-" + std::to_string(i)).c_str(), "PLMCoreReference", names, values,
                        nullptr);
    json->AddReportDetails(oid.c_str(), "Success", "Create", none, none);
    Tell(fd, 'o', i);
    if (i % 5 == 0) {
      QelListValQelUnicodeString infoNames, infoKeys, infoValues;
      infoNames.Append("Object");
      infoKeys.Append("Object");
      infoValues.Append(oid.c_str());
      int rc = 0;
      TessalErrorServices::SetErrorNotif(&manager, "ObjectsNotRetrieved", rc, infoNames, infoKeys, infoValues,
                                         nullptr, 0);
      json->AddObjectExecutionDetails(oid.c_str(), ("E-" + oid).c_str(), "not retrieved", "");
      Tell(fd, 'n', i);
    }
    if (i == crashAt) {
      // The batch's own crash: a store to an address no page holds (not
      // null, which the sanitizers catch before the store is made).
      volatile std::uintptr_t address = 64;
      *reinterpret_cast<volatile int*>(address) = 1;
    }
    ::usleep(150);
    QelTimeProcessLog::EndPoint(("Object " + std::to_string(i)).c_str());
  }
  ::_exit(3);  // never reached in these runs: the parent kills before
}

struct Death {
  std::set<int> objects, notifications;
  bool signalled = false;
};

// Runs the batch in a child and kills it once it has told `after` calls
// (or lets it crash).
Death Kill(const std::string& dir, int after, int crashAt) {
  Death death;
  int channel[2];
  if (::pipe(channel) != 0) return death;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    RunBatch(dir, channel[1], crashAt);
  }
  ::close(channel[1]);
  std::string pending;
  int told = 0;
  char buffer[4096];
  bool killed = false;
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const int i = std::stoi(pending.substr(1, end - 1));
      (pending[0] == 'o' ? death.objects : death.notifications).insert(i);
      if (++told == after && !killed) {
        ::kill(child, SIGKILL);
        killed = true;
      }
    }
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  death.signalled = WIFSIGNALED(status);
  return death;
}

void CheckRecovered(const std::string& dir, const Death& death, const std::string& round) {
  SCOPED_TRACE(round);
  ASSERT_TRUE(death.signalled);
  const std::string report = dir + "/Dying.xml";
  ASSERT_TRUE(tis_test::FileExists(report + ".journal"));
  ASSERT_FALSE(tis_test::FileExists(report));
  // tessal-render rebuilds it from its journal, then renders it.
  int code = -1;
  const std::string out = tis_test::RunOutput("'" + render_test::RenderTool() + "' '" + report + "' 2>&1", &code);
  ASSERT_EQ(0, code) << out;
  ASSERT_TRUE(tis_test::XmlWellFormed(report));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str()));
  std::set<std::string> notified;
  for (const pugi::xpath_node& n : document.select_nodes("//Notification/Metric/@key")) notified.insert(n.attribute().value());
  std::set<std::string> objects;
  for (const pugi::xpath_node& n : document.select_nodes("//Set[@name='ObjectSet']/Object/@oid")) objects.insert(n.attribute().value());
  // Every notification whose call returned, and every object reported
  // before the last of them (a notification writes all before it).
  const int last = death.notifications.empty() ? -1 : *death.notifications.rbegin();
  for (int i : death.notifications) EXPECT_TRUE(notified.count("OID-" + std::to_string(i))) << "notification " << i;
  for (int i : death.objects) {
    if (i <= last) {
      EXPECT_TRUE(objects.count("OID-" + std::to_string(i))) << "object " << i;
    }
  }
  Page page;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(report, page));
  ASSERT_TRUE(page.loaded) << page.problem;
  EXPECT_EQ("Stopped before its end", page.Str("//tr[@class='journal-row']/th"));
  EXPECT_NE("<none>", page.Str("//*[@id='journal-last-record']"));

  // The JSON report too: every error whose call returned.
  const std::string json = dir + "/Dying.json";
  const std::string jsonOut = tis_test::RunOutput("'" + render_test::RenderTool() + "' '" + json + "' 2>&1", &code);
  ASSERT_EQ(0, code) << jsonOut;
  ASSERT_EQ(0, tis_test::Run("python3 -m json.tool '" + json + "' > /dev/null"));
  const std::string jsonText = tis_test::ReadFile(json);
  for (int i : death.notifications) {
    EXPECT_NE(std::string::npos, jsonText.find("\"code\": \"E-OID-" + std::to_string(i) + "\"")) << "JSON error " << i;
  }

  // The time log, cut by the death, shows the operation that was running.
  Page log;
  ASSERT_EQ(TessalReportRenderer::kRendered, RenderAndLoad(dir + "/Dying.TimeLog.xml", log));
  const int running = death.objects.empty() ? 0 : *death.objects.rbegin();
  bool shown = false;
  for (const render_test::Row& r : Timeline(log)) {
    if (r[5] == "open" && (r[1] == "Object " + std::to_string(running) || r[1] == "Object " + std::to_string(running + 1))) {
      shown = true;
    }
  }
  if (!shown) {
    for (const render_test::Row& r : Timeline(log)) ADD_FAILURE() << r[1] << " | " << r[5];
  }
  EXPECT_TRUE(shown) << "no unfinished operation for object " << running;
}

TEST(DeadBatchTest, KilledAtTwentyPointsOrCrashedTheBatchLeavesItsReport) {
  std::mt19937 random(15);
  std::uniform_int_distribution<int> when(1, kObjects + kObjects / 5 - 10);
  for (int round = 0; round < 20; ++round) {
    TempDir dir("dead-batch");
    const int after = when(random);
    CheckRecovered(dir.path(), Kill(dir.path(), after, -1), "killed after " + std::to_string(after) + " calls");
  }
  TempDir dir("dead-batch-crash");
  CheckRecovered(dir.path(), Kill(dir.path(), -1, 137), "crashed at object 137");
}

}  // namespace
