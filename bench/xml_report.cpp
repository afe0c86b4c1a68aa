// An XML report of N objects (5 attributes each) and N notifications, built
// through QelXMLReporter and streamed, beside the same tree built with the
// exchange model's calls directly (what the reporter itself adds) and the
// same document built and saved with pugixml directly. Trace off. 10,000 and
// 100,000 show the growth.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelListValQelUnicodeString.h"
#include "QelXMLReporter.h"
#include "tests/common/TestUtil.h"

namespace {

constexpr const char* kAttributeNames[] = {"PLMExternalId", "V_Name", "V_description", "V_version", "V_maturity"};
constexpr int kAttributes = 5;


// The run's data, made once per size, outside the timed loops.
struct Input {
  std::vector<std::string> ids, names, notificationIds, notificationTexts;
  std::vector<std::vector<std::string>> values;
  std::vector<QelUnicodeString> uIds, uNames, uNotificationIds, uNotificationTexts;
  std::vector<QelListValQelUnicodeString> uValues;
  QelListValQelUnicodeString uAttributeNames;

  explicit Input(int count) {
    for (const char* name : kAttributeNames) uAttributeNames.Append(name);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      ids.push_back("OID-" + n);
      names.push_back("Part-" + n);
      notificationIds.push_back("Error_Infra_Object_" + n);
      notificationTexts.push_back("Object Part-" + n + " could not be saved: <reason> & details");
      std::vector<std::string> row = {"EXT-" + n, "Bracket " + n, "Bracket of assembly " + n, "A." + n, "IN_WORK"};
      QelListValQelUnicodeString uRow;
      for (const std::string& v : row) uRow.Append(v.c_str());
      values.push_back(std::move(row));
      uValues.push_back(std::move(uRow));
      uIds.emplace_back(ids.back().c_str());
      uNames.emplace_back(names.back().c_str());
      uNotificationIds.emplace_back(notificationIds.back().c_str());
      uNotificationTexts.emplace_back(notificationTexts.back().c_str());
    }
  }
};

const Input& InputOf(int count) {
  static std::unique_ptr<Input> small, large;
  std::unique_ptr<Input>& slot = count <= 10000 ? small : large;
  if (!slot || static_cast<int>(slot->ids.size()) != count) slot = std::make_unique<Input>(count);
  return *slot;
}

void Prepare() {
  ::setenv("QelInstallPath", TIS_SOURCE_DIR, 1);
  ::unsetenv("QelBatchTrace");
  BatchTrace.Close();
}

void BM_Reporter(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  QelListValQelUnicodeString noCredentials;
  for (auto _ : state) {
    std::unique_ptr<QelXMLReporter> reporter(QelXMLReporter::CreateFactory("BenchBatch"));
    state.PauseTiming();  // copying the style sheets and images is not the report
    reporter->SetReporterDirectory(dir.path().c_str());
    state.ResumeTiming();
    reporter->SetReporterName("report.xml", 0);
    reporter->AddDataProviderInfo(1, "TravexXML", noCredentials, noCredentials);
    for (int i = 0; i < count; ++i) {
      reporter->AddObject(input.uIds[i], input.uNames[i], "PLMCoreReference", input.uAttributeNames,
                          input.uValues[i]);
    }
    for (int i = 0; i < count; ++i) {
      reporter->AddNotification(16, input.uNotificationIds[i], input.uNotificationTexts[i]);
    }
    reporter->AddGlobalReturnCodeInfo(12, "Error");
    if (reporter->StreamReporterAsFile() != 0) state.SkipWithError("stream failed");
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(dir.path() + "/report.xml"));
}

// The reporter's node calls without the reporter: its own share is the
// difference to BM_Reporter.
void BM_ExchangeModel(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  const QelUnicodeString path = (dir.path() + "/report.xml").c_str();
  for (auto _ : state) {
    PLMExchangeExecution* root = new PLMExchangeExecution();
    root->SetName("BenchBatch");
    root->InitOidAccess();
    root->SetOid("75186", 1);
    PLMExchangeSet* objectSet = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
    objectSet->SetName("ObjectSet");
    objectSet->SetOid("ObjectSet", 1);
    objectSet->InitOidAccess();
    PLMExchangeDataSource* source = new PLMExchangeDataSource(root);
    source->SetName("TravexXML Provider");
    source->SetRepositoryType("In");
    for (int i = 0; i < count; ++i) {
      PLMExchangeClassObject* cls = nullptr;
      PLMExchangeReportService::CreateObjectClass(1, input.uNames[i], cls, source);
      for (int a = 1; a <= kAttributes; ++a) (new PLMExchangeClassAttribute(cls))->SetName(input.uAttributeNames[a]);
      PLMExchangeObject* object = new PLMExchangeObject(objectSet);
      object->SetProperty(4, 1);
      object->SetObjectClass(cls, 1);
      object->SetOid(QelString(input.uIds[i]), 1);
      object->SetObjectType(1);
      for (int a = 1; a <= kAttributes; ++a) {
        object->SearchAttributeByName(input.uAttributeNames[a])->SetValue(input.uValues[i][a]);
      }
    }
    for (int i = 0; i < count; ++i) {
      (new PLMExchangeNotification(root))->SetNotification(16, input.uNotificationIds[i], input.uNotificationTexts[i]);
    }
    if (root->SaveStreamAsFile(path, 27, "Data\\QelXMLReporter.xsl", 1) != 0) state.SkipWithError("save failed");
    source->Delete();
    objectSet->Delete();
    root->Delete();
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
}

void BM_Pugixml(benchmark::State& state) {
  Prepare();
  const int count = static_cast<int>(state.range(0));
  const Input& input = InputOf(count);
  tis_test::TempDir dir("bench-xmlreport");
  const std::string path = dir.path() + "/report.xml";
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("xml-stylesheet");
    pi.set_value("type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"");
    pugi::xml_node root = doc.append_child("Execution");
    root.append_attribute("name") = "BenchBatch";
    root.append_attribute("oid") = "75186";
    auto set = [](pugi::xml_node parent, const char* name) {
      pugi::xml_node s = parent.append_child("Set");
      s.append_attribute("kind") = 6;
      s.append_attribute("name") = name;
      return s;
    };
    pugi::xml_node resource = set(root, "Resource");
    for (int i = 0; i < 16; ++i) {
      pugi::xml_node m = resource.append_child("Metric");
      m.append_attribute("kind") = 12290;
      m.append_attribute("name") = "Resource";
      m.append_attribute("key") = "Title";
      m.append_attribute("nls") = "Value";
    }
    pugi::xml_node global = set(root, "GlobalInformation");
    pugi::xml_node metrics = set(global, "ExecutionMetrics");
    for (int i = 0; i < 7; ++i) {
      pugi::xml_node m = metrics.append_child("Metric");
      m.append_attribute("kind") = 12290;
      m.append_attribute("name") = "Metric";
      m.append_attribute("key") = "Title";
      m.append_attribute("nls") = "2024-01-01 00:00:00";
    }
    set(global, "ExecutionOption");
    set(global, "EnvironmentVariable");
    set(root, "GlobalEngineInformation");
    pugi::xml_node objectSet = set(root, "ObjectSet");
    objectSet.append_attribute("oid") = "ObjectSet";
    pugi::xml_node source = root.append_child("DataSource");
    source.append_attribute("name") = "TravexXML Provider";
    source.append_attribute("repository") = "In";
    for (int i = 0; i < count; ++i) {
      pugi::xml_node cls = source.append_child("ClassObject");
      cls.append_attribute("name") = input.names[i].c_str();
      cls.append_attribute("type") = 1;
      for (const char* name : kAttributeNames) cls.append_child("ClassAttribute").append_attribute("name") = name;
      pugi::xml_node object = objectSet.append_child("Object");
      object.append_attribute("property") = 4;
      object.append_attribute("class") = input.names[i].c_str();
      object.append_attribute("oid") = input.ids[i].c_str();
      object.append_attribute("type") = 1;
      for (int a = 0; a < kAttributes; ++a) {
        pugi::xml_node attribute = object.append_child("Attribute");
        attribute.append_attribute("name") = kAttributeNames[a];
        attribute.append_attribute("value") = input.values[i][a].c_str();
      }
    }
    for (int i = 0; i < count; ++i) {
      pugi::xml_node n = root.append_child("Notification");
      n.append_attribute("type") = 16;
      n.append_attribute("id") = input.notificationIds[i].c_str();
      n.append_attribute("text") = input.notificationTexts[i].c_str();
    }
    if (!doc.save_file(path.c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) {
      state.SkipWithError("save failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

}  // namespace

BENCHMARK(BM_Reporter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ExchangeModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Pugixml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
