// bench_json_report: the JSON report of N documents (two object errors and
// two pointed documents each) fed through JSONReportManager, beside the same
// JSON built as a RapidJSON document and written by its pretty writer.
//
// Two ways to run it:
//   bench_json_report [Google Benchmark flags]
//       micro benchmarks at 10,000 and 100,000 documents (linear growth);
//   bench_json_report --arena [--rounds R]
//       the allocator under the platform's JSON values (JsonArena) against
//       RapidJSON's MemoryPoolAllocator, each run in a child of its own;
//   bench_json_report --figure [N,N,...] [--rounds R]
//       the figure: each side (feed + Stringify + Kill, and RapidJSON build +
//       pretty writer + free) runs in a child process of its own, R rounds
//       taken in turns; times are the median, peak memory is the child's
//       ru_maxrss. Sizes default to 100,000 and 1,000,000. Run it under
//       flock /tmp/tis-heavy.lock: a million documents take gigabytes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "QelListValQelUnicodeString.h"
#include "QelOmxJsonInternal.h"
#include "QelRapidJson.h"
#include "QelUnicodeString.h"
#include "tests/common/TestUtil.h"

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

// WriteInFile alone on a fed report, into a file of a temporary folder: the
// JSON as UTF-8 bytes, written durably (temporary file, fsync, rename).
void BM_ManagerWriteInFile(benchmark::State& state) {
  const RunData& data = Data(static_cast<int>(state.range(0)));
  JSONReportManager* manager = Feed(data);
  const tis_test::TempDir dir("bench-json");
  manager->SetReportPath((dir / "report.json").c_str());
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


// ------------------------------------------------------------------ figure
//
// The texts of document i are made on the fly by both sides, the same way,
// so that neither side's peak holds a table of inputs.
namespace figure {

// Writes value in decimal, at least width digits, and returns the end.
char* Digits(char* out, unsigned value, int width) {
  char reversed[16];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) reversed[n++] = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}

char* Text(char* out, const char* text) {
  const std::size_t size = std::strlen(text);
  std::memcpy(out, text, size);
  return out + size;
}

// The texts of one document, as a batch would format them.
struct DocTexts {
  char name[32], pointed[2][16], codes[2][8], details[2][64];
  std::size_t nameSize, pointedSize[2], codeSize[2], detailsSize[2];
  const char* status;
  const char* mode;
  const char* descriptions[2];
  unsigned positions[2];

  void Make(unsigned i, unsigned count) {
    nameSize = NameOf(i, name);
    status = i % 7 ? "Success" : "Failed";
    mode = i % 3 ? "Update" : "Create";
    positions[0] = (i + 1) % count + 1;  // positions from 1
    positions[1] = (i + 2) % count + 1;
    for (int k = 0; k < 2; ++k) {
      pointedSize[k] = static_cast<std::size_t>(Digits(pointed[k], positions[k], 1) - pointed[k]);
      char* p = Text(codes[k], "E");
      codeSize[k] = static_cast<std::size_t>(Digits(p, (i + static_cast<unsigned>(k)) % 1000, 3) - codes[k]);
      descriptions[k] = k ? "Attribute check failed" : "Missing mass";
      p = Text(details[k], "Object Part");
      p = Digits(p, i + 1, 7);
      p = Text(p, "-");
      p = Digits(p, static_cast<unsigned>(k), 1);
      p = Text(p, " has no mass property set");
      detailsSize[k] = static_cast<std::size_t>(p - details[k]);
    }
  }
  // The name of the document at index i (from 0).
  static std::size_t NameOf(unsigned i, char* out) {
    char* p = Text(out, "Document");
    p = Digits(p, i + 1, 7);
    p = Text(p, ".part");
    return static_cast<std::size_t>(p - out);
  }
};

struct Outcome {
  double milliseconds = 0;
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
};

double Now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::uint64_t Checksum(const char* data, std::size_t size) {
  if (std::getenv("TIS_BENCH_NO_CHECKSUM")) return 0;  // profiling one side
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
  return h;
}

// Feed + Stringify + Kill through the library.
Outcome Ours(unsigned count) {
  Outcome outcome;
  const double start = Now();
  JSONReportManager* manager = JSONReportManager::GetInstance();
  if (!manager) return outcome;
  // The fixed texts are the batch's constants; the list is reused.
  const QelUnicodeString statuses[2] = {"Failed", "Success"};
  const QelUnicodeString modes[2] = {"Create", "Update"};
  const QelUnicodeString descriptions[2] = {"Missing mass", "Attribute check failed"};
  const QelListValQelUnicodeString pointing;
  QelListValQelUnicodeString pointed;
  DocTexts t;
  for (unsigned i = 0; i < count; ++i) {
    t.Make(i, count);
    const QelUnicodeString name(t.name, t.nameSize);
    pointed.RemoveAll();
    pointed.Append(QelUnicodeString(t.pointed[0], t.pointedSize[0]));
    pointed.Append(QelUnicodeString(t.pointed[1], t.pointedSize[1]));
    manager->AddReportDetails(name, statuses[i % 7 ? 1 : 0], modes[i % 3 ? 1 : 0], pointed, pointing);
    for (int k = 0; k < 2; ++k) {
      manager->AddObjectExecutionDetails(name, QelUnicodeString(t.codes[k], t.codeSize[k]), descriptions[k],
                                         QelUnicodeString(t.details[k], t.detailsSize[k]));
    }
  }
  manager->setGlobalMessage("Batch finished");
  manager->setGlobalStatus("Successful");
  const double fed = Now();
  if (std::getenv("TIS_BENCH_FEED_ONLY")) std::_Exit(0);
  QelUnicodeString text;
  if (manager->Stringify(text, kDocumentsKey) != 0) return outcome;
  const double printed = Now();
  JSONReportManager::Kill();
  outcome.milliseconds = Now() - start;
  if (std::getenv("TIS_BENCH_PHASES")) {
    std::fprintf(stderr, "feed %.0f ms, Stringify %.0f ms, Kill %.0f ms\n", fed - start, printed - fed,
                 start + outcome.milliseconds - printed);
  }
  outcome.bytes = text.Utf8().size();
  outcome.checksum = Checksum(text.Utf8().data(), text.Utf8().size());
  return outcome;
}

// The same JSON as a RapidJSON document, written by its pretty writer.
Outcome Rapid(unsigned count) {
  Outcome outcome;
  const double start = Now();
  double built = start, printed = start;
  rapidjson::StringBuffer out;
  {
    rapidjson::Document root;
    root.SetObject();
    rapidjson::Document::AllocatorType& a = root.GetAllocator();
    rapidjson::Value documents(rapidjson::kArrayType);
    DocTexts t;
    char points[96];
    for (unsigned i = 0; i < count; ++i) {
      t.Make(i, count);
      rapidjson::Value object(rapidjson::kObjectType);
      object.AddMember("document", rapidjson::Value(t.name, static_cast<rapidjson::SizeType>(t.nameSize), a), a);
      object.AddMember("status", rapidjson::Value(t.status, a), a);
      object.AddMember("exmode", rapidjson::Value(t.mode, a), a);
      rapidjson::Value errors(rapidjson::kArrayType);
      for (int k = 0; k < 2; ++k) {
        rapidjson::Value error(rapidjson::kObjectType);
        error.AddMember("code", rapidjson::Value(t.codes[k], static_cast<rapidjson::SizeType>(t.codeSize[k]), a), a);
        error.AddMember("desc", rapidjson::Value(t.descriptions[k], a), a);
        error.AddMember("details",
                        rapidjson::Value(t.details[k], static_cast<rapidjson::SizeType>(t.detailsSize[k]), a), a);
        errors.PushBack(error, a);
      }
      object.AddMember("add_info", errors, a);
      std::size_t size = DocTexts::NameOf(t.positions[0] - 1, points);
      size = static_cast<std::size_t>(Text(points + size, " | ") - points);
      size += DocTexts::NameOf(t.positions[1] - 1, points + size);
      object.AddMember("points", rapidjson::Value(points, static_cast<rapidjson::SizeType>(size), a), a);
      documents.PushBack(object, a);
    }
    root.AddMember(rapidjson::StringRef(kDocumentsKey), documents, a);
    root.AddMember("message", "Batch finished", a);
    root.AddMember("status", "Successful", a);
    built = Now();
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    writer.SetIndent(' ', 2);
    root.Accept(writer);
    printed = Now();
  }  // the document is freed, as Kill frees the report
  outcome.milliseconds = Now() - start;
  if (std::getenv("TIS_BENCH_PHASES")) {
    std::fprintf(stderr, "build %.0f ms, write %.0f ms, free %.0f ms\n", built - start, printed - built,
                 start + outcome.milliseconds - printed);
  }
  outcome.bytes = out.GetSize();
  outcome.checksum = Checksum(out.GetString(), out.GetSize());
  return outcome;
}

struct Measure {
  Outcome outcome;
  long peakKilobytes = 0;
  bool ok = false;
};

// Runs side in a child process of its own: its outcome and its peak memory.
Measure InChild(Outcome (*side)(unsigned), unsigned count) {
  Measure m;
  int channel[2];
  if (::pipe(channel) != 0) return m;
  const pid_t child = ::fork();
  if (child < 0) return m;
  if (child == 0) {
    ::close(channel[0]);
    const Outcome outcome = side(count);
    const bool sent = ::write(channel[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  const bool received = ::read(channel[0], &m.outcome, sizeof m.outcome) == static_cast<ssize_t>(sizeof m.outcome);
  ::close(channel[0]);
  int status = 0;
  struct rusage usage;
  if (::wait4(child, &status, 0, &usage) != child) return m;
  m.peakKilobytes = usage.ru_maxrss;
  m.ok = received && WIFEXITED(status) && WEXITSTATUS(status) == 0 && m.outcome.bytes > 0;
  return m;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(const std::vector<unsigned>& sizes, int rounds) {
  std::printf("%10s %12s %14s %7s %13s %15s %7s %12s\n", "documents", "library ms", "rapidjson ms", "ratio",
              "library MB", "rapidjson MB", "ratio", "output MB");
  int failures = 0;
  for (unsigned count : sizes) {
    std::vector<double> ours, rapid, oursPeak, rapidPeak;
    std::uint64_t bytes = 0;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
      const Measure a = InChild(Ours, count);
      const Measure b = InChild(Rapid, count);
      if (!a.ok || !b.ok) {
        std::fprintf(stderr, "a child failed at %u documents\n", count);
        return 1;
      }
      same = same && a.outcome.bytes == b.outcome.bytes && a.outcome.checksum == b.outcome.checksum;
      bytes = a.outcome.bytes;
      ours.push_back(a.outcome.milliseconds);
      rapid.push_back(b.outcome.milliseconds);
      oursPeak.push_back(static_cast<double>(a.peakKilobytes) / 1024.0);
      rapidPeak.push_back(static_cast<double>(b.peakKilobytes) / 1024.0);
    }
    const double t0 = Median(ours), t1 = Median(rapid), m0 = Median(oursPeak), m1 = Median(rapidPeak);
    std::printf("%10u %12.0f %14.0f %7.2f %13.0f %15.0f %7.2f %12.1f%s\n", count, t0, t1, t0 / t1, m0, m1, m0 / m1,
                static_cast<double>(bytes) / 1e6, same ? "" : "  OUTPUTS DIFFER");
    if (!same) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

std::vector<unsigned> ParseSizes(const char* text) {
  std::vector<unsigned> sizes;
  while (text && *text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text) break;
    if (value > 0) sizes.push_back(static_cast<unsigned>(value));
    text = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

}  // namespace figure

// ------------------------------------------------------------------ arena
//
// The allocator under the platform's JSON values (JsonArena) against
// RapidJSON's MemoryPoolAllocator, used the way those values use memory:
// every value owns its allocator, a small value taken into another one is
// copied into the other's memory, a large one is handed over (the arena
// adopts its chunks; the pool cannot, so it is copied), and a value emptied
// for reuse keeps its memory (arena Rewind; pool Clear). Same RapidJSON code
// on both sides, only the allocator differs.
namespace arena {

using rapidjson::kArrayType;
using rapidjson::kObjectType;

struct ArenaSide {
  using Alloc = qel_internal::JsonArena;
  static constexpr const char* kName = "JsonArena";
  static std::unique_ptr<Alloc> Make(std::size_t first) { return std::make_unique<Alloc>(first); }
  static void Rewind(Alloc& a) { a.Rewind(); }
  static bool Adopt(Alloc& to, Alloc& from) {
    to.Adopt(from);
    return true;
  }
};

template <std::size_t kChunk>
struct PoolSide {
  using Alloc = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
  static constexpr const char* kName = kChunk == 1024 ? "MemoryPool 1 KiB" : "MemoryPool 64 KiB";
  static std::unique_ptr<Alloc> Make(std::size_t) { return std::make_unique<Alloc>(kChunk); }
  static void Rewind(Alloc& a) { a.Clear(); }
  static bool Adopt(Alloc&, Alloc&) { return false; }
};

template <class Side>
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, typename Side::Alloc>;

template <class Side>
void BuildDocument(unsigned i, unsigned count, Value<Side>& doc, typename Side::Alloc& a) {
  figure::DocTexts t;
  t.Make(i, count);
  using V = Value<Side>;
  doc.SetObject();
  doc.AddMember("document", V(t.name, static_cast<rapidjson::SizeType>(t.nameSize), a), a);
  doc.AddMember("status", V(t.status, a), a);
  doc.AddMember("exmode", V(t.mode, a), a);
  V errors(kArrayType);
  for (int k = 0; k < 2; ++k) {
    V error(kObjectType);
    error.AddMember("code", V(t.codes[k], static_cast<rapidjson::SizeType>(t.codeSize[k]), a), a);
    error.AddMember("desc", V(t.descriptions[k], a), a);
    error.AddMember("details", V(t.details[k], static_cast<rapidjson::SizeType>(t.detailsSize[k]), a), a);
    errors.PushBack(error, a);
  }
  doc.AddMember("add_info", errors, a);
}

template <class Writer, class V>
std::size_t Print(const V& value) {
  rapidjson::StringBuffer out;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
  writer.SetIndent(' ', 2);
  value.Accept(writer);
  return out.GetSize();
}

// A report built as the values are: each document in a reused scratch
// value, copied into the array, the array taken into the root, printed.
template <class Side>
figure::Outcome Report(unsigned count) {
  figure::Outcome outcome;
  const double start = figure::Now();
  {
    auto arrayMemory = Side::Make(480);
    auto scratchMemory = Side::Make(992);
    Value<Side> array(kArrayType);
    Value<Side> doc(kObjectType);
    for (unsigned i = 0; i < count; ++i) {
      BuildDocument<Side>(i, count, doc, *scratchMemory);
      Value<Side> copy(doc, *arrayMemory);
      array.PushBack(copy, *arrayMemory);
      doc.SetObject();
      Side::Rewind(*scratchMemory);
    }
    auto rootMemory = Side::Make(992);
    Value<Side> root(kObjectType);
    if (Side::Adopt(*rootMemory, *arrayMemory)) {
      root.AddMember("documents", array, *rootMemory);
    } else {
      Value<Side> copy(array, *rootMemory);
      root.AddMember("documents", copy, *rootMemory);
    }
    outcome.bytes = Print<void>(root);
  }
  outcome.milliseconds = figure::Now() - start;
  return outcome;
}

// Many small values alive at once, each with its own memory.
template <class Side>
figure::Outcome SmallValues(unsigned count) {
  figure::Outcome outcome;
  const double start = figure::Now();
  {
    struct Small {
      std::unique_ptr<typename Side::Alloc> memory;
      Value<Side> value{kObjectType};
    };
    std::vector<Small> values(count);
    for (unsigned i = 0; i < count; ++i) {
      values[i].memory = Side::Make(992);
      BuildDocument<Side>(i, count, values[i].value, *values[i].memory);
    }
    for (const Small& small : values) outcome.bytes += small.value.MemberCount();
  }
  outcome.milliseconds = figure::Now() - start;
  return outcome;
}

// One large tree built in place in one allocator, printed.
template <class Side>
figure::Outcome Tree(unsigned count) {
  figure::Outcome outcome;
  const double start = figure::Now();
  {
    auto memory = Side::Make(992);
    Value<Side> root(kObjectType);
    Value<Side> array(kArrayType);
    for (unsigned i = 0; i < count; ++i) {
      Value<Side> doc(kObjectType);
      BuildDocument<Side>(i, count, doc, *memory);
      array.PushBack(doc, *memory);
    }
    root.AddMember("documents", array, *memory);
    outcome.bytes = Print<void>(root);
  }
  outcome.milliseconds = figure::Now() - start;
  return outcome;
}

struct Row {
  const char* workload;
  const char* allocator;
  figure::Outcome (*run)(unsigned);
  unsigned count;
};

int Run(int rounds) {
  const Row rows[] = {
      {"report", ArenaSide::kName, Report<ArenaSide>, 100000},
      {"report", PoolSide<65536>::kName, Report<PoolSide<65536>>, 100000},
      {"report", PoolSide<1024>::kName, Report<PoolSide<1024>>, 100000},
      {"report", ArenaSide::kName, Report<ArenaSide>, 1000000},
      {"report", PoolSide<65536>::kName, Report<PoolSide<65536>>, 1000000},
      {"report", PoolSide<1024>::kName, Report<PoolSide<1024>>, 1000000},
      {"small values", ArenaSide::kName, SmallValues<ArenaSide>, 100000},
      {"small values", PoolSide<65536>::kName, SmallValues<PoolSide<65536>>, 10000},
      {"small values", PoolSide<1024>::kName, SmallValues<PoolSide<1024>>, 100000},
      {"small values", ArenaSide::kName, SmallValues<ArenaSide>, 1000000},
      {"small values", PoolSide<1024>::kName, SmallValues<PoolSide<1024>>, 1000000},
      {"tree", ArenaSide::kName, Tree<ArenaSide>, 1000000},
      {"tree", PoolSide<65536>::kName, Tree<PoolSide<65536>>, 1000000},
  };
  std::printf("%-13s %-18s %9s %10s %10s\n", "workload", "allocator", "values", "ms", "peak MB");
  for (const Row& row : rows) {
    std::vector<double> times, peaks;
    for (int r = 0; r < rounds; ++r) {
      const figure::Measure m = figure::InChild(row.run, row.count);
      if (!m.ok) {
        std::fprintf(stderr, "a child failed: %s %s\n", row.workload, row.allocator);
        return 1;
      }
      times.push_back(m.outcome.milliseconds);
      peaks.push_back(static_cast<double>(m.peakKilobytes) / 1024.0);
    }
    std::printf("%-13s %-18s %9u %10.0f %10.0f\n", row.workload, row.allocator, row.count, figure::Median(times),
                figure::Median(peaks));
  }
  return 0;
}

}  // namespace arena

}  // namespace

BENCHMARK(BM_ManagerFeedAndStringify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerStringify)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerWriteInFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectRapidJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // One side alone, in this process (for a profiler): --side ours|rapidjson N
  if (argc == 4 && std::strcmp(argv[1], "--side") == 0) {
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const figure::Outcome outcome =
        std::strcmp(argv[2], "ours") == 0 ? figure::Ours(count) : figure::Rapid(count);
    std::printf("%.0f ms, %llu bytes\n", outcome.milliseconds, static_cast<unsigned long long>(outcome.bytes));
    return outcome.bytes > 0 ? 0 : 1;
  }
  // The allocator of the JSON values against RapidJSON's pool: --arena [--rounds R]
  if (argc >= 2 && std::strcmp(argv[1], "--arena") == 0) {
    const int rounds = argc >= 4 && std::strcmp(argv[2], "--rounds") == 0 ? std::max(1, std::atoi(argv[3])) : 3;
    return arena::Run(rounds);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--figure") != 0) continue;
    std::vector<unsigned> sizes = {100000, 1000000};
    int rounds = 3;
    for (int j = i + 1; j < argc; ++j) {
      if (std::strcmp(argv[j], "--rounds") == 0 && j + 1 < argc) {
        rounds = std::max(1, std::atoi(argv[++j]));
      } else if (argv[j][0] != '-') {
        sizes = figure::ParseSizes(argv[j]);
      }
    }
    return figure::Run(sizes, rounds);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
