// bench_json_report: a JSON report of N documents (two object errors and two
// pointed documents each) fed through JSONReportManager and stringified, next
// to the same JSON built directly with a RapidJSON document and its
// PrettyWriter. Run with 10,000 and 100,000 documents: the cost must grow
// linearly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelRapidJson.h"
#include "QelUnicodeString.h"

namespace {

const char* const kDocumentsKey = "documents";

// The data of a run, as the batch holds it (strings) and as a direct
// RapidJSON writer would hold it (UTF-8).
struct RunData {
  struct Error {
    std::string code, description, details;
  };
  struct Doc {
    std::string name, status, mode;
    int pointed[2];
    Error errors[2];
  };
  std::vector<Doc> docs;

  // The same, as library strings.
  struct Input {
    QelUnicodeString name, status, mode;
    QelListValQelUnicodeString pointed, pointing;
    QelUnicodeString codes[2], descriptions[2], details[2];
  };
  std::vector<Input> inputs;
};

const RunData& Data(int count) {
  static std::map<int, std::unique_ptr<RunData>> cache;
  std::unique_ptr<RunData>& slot = cache[count];
  if (slot) return *slot;
  slot = std::make_unique<RunData>();
  RunData* data = slot.get();
  data->docs.resize(static_cast<size_t>(count));
  data->inputs.resize(static_cast<size_t>(count));
  char buffer[128];
  for (int i = 0; i < count; ++i) {
    RunData::Doc& doc = data->docs[static_cast<size_t>(i)];
    std::snprintf(buffer, sizeof buffer, "Document%06d.part", i + 1);
    doc.name = buffer;
    doc.status = i % 7 ? "Success" : "Failed";
    doc.mode = i % 3 ? "Update" : "Create";
    doc.pointed[0] = (i + 1) % count + 1;  // positions from 1
    doc.pointed[1] = (i + 2) % count + 1;
    for (int e = 0; e < 2; ++e) {
      std::snprintf(buffer, sizeof buffer, "E%03d", (i + e) % 1000);
      doc.errors[e].code = buffer;
      doc.errors[e].description = e ? "Attribute check failed" : "Missing mass";
      std::snprintf(buffer, sizeof buffer, "Object Part%06d-%d has no mass property set", i + 1, e);
      doc.errors[e].details = buffer;
    }
    RunData::Input& in = data->inputs[static_cast<size_t>(i)];
    in.name = doc.name.c_str();
    in.status = doc.status.c_str();
    in.mode = doc.mode.c_str();
    for (int p : doc.pointed) in.pointed.Append(std::to_string(p).c_str());
    for (int e = 0; e < 2; ++e) {
      in.codes[e] = doc.errors[e].code.c_str();
      in.descriptions[e] = doc.errors[e].description.c_str();
      in.details[e] = doc.errors[e].details.c_str();
    }
  }
  return *data;
}

JSONReportManager* Feed(const RunData& data) {
  JSONReportManager::Kill();
  JSONReportManager* manager = JSONReportManager::GetInstance();
  if (!manager) return nullptr;
  for (const RunData::Input& in : data.inputs) {
    manager->AddReportDetails(in.name, in.status, in.mode, in.pointed, in.pointing);
    for (int e = 0; e < 2; ++e) {
      manager->AddObjectExecutionDetails(in.name, in.codes[e], in.descriptions[e], in.details[e]);
    }
  }
  manager->setGlobalMessage("Batch finished");
  manager->setGlobalStatus("Successful");
  return manager;
}

// The same JSON, built directly.
void Direct(const RunData& data, rapidjson::StringBuffer& out) {
  rapidjson::Document root;
  root.SetObject();
  rapidjson::Document::AllocatorType& a = root.GetAllocator();
  rapidjson::Value documents(rapidjson::kArrayType);
  std::string points;
  for (const RunData::Doc& doc : data.docs) {
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("document", rapidjson::Value(doc.name, a), a);
    object.AddMember("status", rapidjson::Value(doc.status, a), a);
    object.AddMember("exmode", rapidjson::Value(doc.mode, a), a);
    rapidjson::Value errors(rapidjson::kArrayType);
    for (const RunData::Error& e : doc.errors) {
      rapidjson::Value error(rapidjson::kObjectType);
      error.AddMember("code", rapidjson::Value(e.code, a), a);
      error.AddMember("desc", rapidjson::Value(e.description, a), a);
      error.AddMember("details", rapidjson::Value(e.details, a), a);
      errors.PushBack(error, a);
    }
    object.AddMember("add_info", errors, a);
    points = data.docs[static_cast<size_t>(doc.pointed[0] - 1)].name;
    points += " | ";
    points += data.docs[static_cast<size_t>(doc.pointed[1] - 1)].name;
    object.AddMember("points", rapidjson::Value(points, a), a);
    documents.PushBack(object, a);
  }
  root.AddMember(rapidjson::StringRef(kDocumentsKey), documents, a);
  root.AddMember("message", "Batch finished", a);
  root.AddMember("status", "Successful", a);
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
  writer.SetIndent(' ', 2);
  root.Accept(writer);
}

// Both ways must give the same bytes, or the comparison means nothing.
void CheckSame(benchmark::State& state, const RunData& data) {
  JSONReportManager* manager = Feed(data);
  QelUnicodeString text;
  if (!manager || manager->Stringify(text, kDocumentsKey) != 0) {
    state.SkipWithError("Stringify failed");
    return;
  }
  rapidjson::StringBuffer direct;
  Direct(data, direct);
  if (text.Utf8() != std::string(direct.GetString(), direct.GetSize())) state.SkipWithError("outputs differ");
  JSONReportManager::Kill();
}

// Feeding the manager and stringifying, from an empty report to the text.
void BM_ManagerFeedAndStringify(benchmark::State& state) {
  const RunData& data = Data(static_cast<int>(state.range(0)));
  CheckSame(state, data);
  QelUnicodeString text;
  for (auto _ : state) {
    JSONReportManager* manager = Feed(data);
    manager->Stringify(text, kDocumentsKey);
    benchmark::DoNotOptimize(text.GetLengthInByte());
    JSONReportManager::Kill();
  }
  state.counters["bytes"] = static_cast<double>(text.GetLengthInByte());
}

// Stringify alone on a fed report (the text as the string type).
void BM_ManagerStringify(benchmark::State& state) {
  const RunData& data = Data(static_cast<int>(state.range(0)));
  JSONReportManager* manager = Feed(data);
  QelUnicodeString text;
  for (auto _ : state) {
    manager->Stringify(text, kDocumentsKey);
    benchmark::DoNotOptimize(text.GetLengthInByte());
  }
  JSONReportManager::Kill();
}

// WriteInFile alone on a fed report, to /dev/null: the JSON as UTF-8 bytes.
void BM_ManagerWriteInFile(benchmark::State& state) {
  const RunData& data = Data(static_cast<int>(state.range(0)));
  JSONReportManager* manager = Feed(data);
  manager->SetReportPath("/dev/null");
  for (auto _ : state) {
    if (manager->WriteInFile(kDocumentsKey) != 0) state.SkipWithError("WriteInFile failed");
  }
  JSONReportManager::Kill();
}

// The same JSON built directly with RapidJSON, from the same data, into a
// fresh document and a fresh output buffer each time, as a one-shot writer does.
void BM_DirectRapidJson(benchmark::State& state) {
  const RunData& data = Data(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer out;
    Direct(data, out);
    benchmark::DoNotOptimize(out.GetString());
    bytes = out.GetSize();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_ManagerFeedAndStringify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerStringify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerWriteInFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectRapidJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
