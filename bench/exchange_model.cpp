// The exchange model against pugixml used directly: a report of 1,000,000
// metrics (name, key, NLS value each) under 1,000 sets, built, saved to a
// file and freed. Texts are made once, outside the timing, for both.
//
// bench_exchange_model --side-by-side: the model and pugixml with the same
// safe save (temporary file, fsync, rename), each in a child process of its
// own (peak resident memory of that child), five runs a side, medians.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchChild.h"
#include "PLMExchange.h"

namespace {

// The same document is built through the PLMExchange classes and through pugixml, from one shared
// set of prepared texts, then saved and freed. Google Benchmark drives the loops in this process
// by default. In side-by-side mode the program starts itself again with --child for each run, and
// the child prints its seconds for the parent to parse. Building, saving and freeing must stay
// inside the timed part on both sides, or the ratios compare different work.
constexpr int kSets = 1000;
constexpr int kMetricsPerSet = 1000;

// Holds each text twice, as std::string for pugixml and as the library's string types for the
// model, with equal indexes meaning equal text. Every set reuses the same 1,000 metric texts, so
// index j alone selects a metric's name, key and NLS value.
struct Texts {
  std::vector<std::string> setNames, names, keys, nls;
  std::vector<QelUnicodeString> uSetNames, uNames, uKeys;
  std::vector<QelString> qNls;

  Texts() {
    char text[64];
    for (int i = 0; i < kSets; ++i) {
      // Padded to four digits: index 7 gives Group0007.
      std::snprintf(text, sizeof text, "Group%04d", i);
      setNames.emplace_back(text);
    }
    for (int j = 0; j < kMetricsPerSet; ++j) {
      std::snprintf(text, sizeof text, "Metric%04d", j);
      names.emplace_back(text);
      std::snprintf(text, sizeof text, "Title of metric %d", j);
      keys.emplace_back(text);
      std::snprintf(text, sizeof text, "XMLReporter.Metric.%d", j);
      nls.emplace_back(text);
    }
    // The library strings are converted here once, so the timed loops do not pay for it.
    for (const std::string& s : setNames) uSetNames.emplace_back(s.c_str());
    for (const std::string& s : names) uNames.emplace_back(s.c_str());
    for (const std::string& s : keys) uKeys.emplace_back(s.c_str());
    for (const std::string& s : nls) qNls.emplace_back(s);
  }
};

// The texts are built at the first call, so callers must call this before their clock starts. Both
// kinds of child build the full tables, which adds the same base to either side's peak memory.
const Texts& SharedTexts() {
  static const Texts texts;
  return texts;
}

// An unset or empty TMPDIR falls back to /tmp. The process id keeps simultaneous runs from writing
// to one another's files: process 4242 gets /tmp/bench-pugixml-4242.xml.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(::getpid()) + ".xml";
}

// withTab: one value of the document holds a tab (as report dates do), so the
// whole output goes through the writer's rewriting of values.
void BuildAndSaveWithModel(benchmark::State& state, bool withTab) {
  const Texts& t = SharedTexts();
  const std::string path = TempPath("bench-exchange-model");
  const QelUnicodeString target(path.c_str());
  const QelUnicodeString styleSheet("Data\\QelXMLReporter.xsl");
  for (auto _ : state) {
    PLMExchangeExecution* root = new PLMExchangeExecution();
    root->SetName(withTab ? "Bench\tdated" : "Bench");
    for (int i = 0; i < kSets; ++i) {
      // The parent is given at construction and the pointer is not kept; nothing here deletes sets
      // or metrics one by one.
      PLMExchangeSet* set = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
      set->SetName(t.uSetNames[i]);
      for (int j = 0; j < kMetricsPerSet; ++j) {
        PLMExchangeMetric* metric = new PLMExchangeMetric(set, PLM_EXCHANGE_METRIC_KIND);
        metric->SetName(t.uNames[j]);
        metric->SetKey(t.uKeys[j]);
        metric->SetNlsValue(t.qNls[j]);
      }
    }
    // Any result other than 0 counts as a failed save.
    if (root->SaveStreamAsFile(target, 27, styleSheet, 1) != 0) state.SkipWithError("save failed");
    // Inside the loop on purpose: freeing a million metrics is part of the measured cost, and each
    // pass starts from a new tree.
    root->Delete();
  }
  // Passes save to the same path, so a single removal after the loop is enough, and it stays out
  // of the timing.
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kSets * kMetricsPerSet);
}

void BM_ExchangeModel(benchmark::State& state) { BuildAndSaveWithModel(state, false); }
void BM_ExchangeModelTabbed(benchmark::State& state) { BuildAndSaveWithModel(state, true); }

// The same document with pugixml alone. safeSave: written as the model
// writes a report (temporary file beside the target, flushed to disk,
// renamed over it), to tell the model's own cost from that of the safe save.
void BuildAndSaveWithPugixml(benchmark::State& state, bool safeSave) {
  const Texts& t = SharedTexts();
  const std::string path = TempPath("bench-pugixml");
  const std::string temporary = path + ".tmp";
  for (auto _ : state) {
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node declaration = doc->append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    doc->append_child(pugi::node_pi).set_name("xml-stylesheet");
    doc->last_child().set_value("type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"");
    pugi::xml_node root = doc->append_child("Execution");
    root.append_attribute("name").set_value("Bench");
    for (int i = 0; i < kSets; ++i) {
      pugi::xml_node set = root.append_child("Set");
      set.append_attribute("kind").set_value(PLM_EXCHANGE_SET_KIND);
      // Passing the length spares pugixml from measuring the string again.
      set.append_attribute("name").set_value(t.setNames[i].data(), t.setNames[i].size());
      for (int j = 0; j < kMetricsPerSet; ++j) {
        pugi::xml_node metric = set.append_child("Metric");
        metric.append_attribute("kind").set_value(PLM_EXCHANGE_METRIC_KIND);
        metric.append_attribute("name").set_value(t.names[j].data(), t.names[j].size());
        metric.append_attribute("key").set_value(t.keys[j].data(), t.keys[j].size());
        metric.append_attribute("nls").set_value(t.nls[j].data(), t.nls[j].size());
      }
    }
    // The declaration was added as a node above and is written as such; format_no_declaration only
    // holds back the one pugixml would add by itself.
    const unsigned flags = pugi::format_indent | pugi::format_no_declaration;
    if (!safeSave) {
      if (!doc->save_file(path.c_str(), "\t", flags)) state.SkipWithError("save failed");
    } else {
      FILE* file = std::fopen(temporary.c_str(), "wb");
      if (!file) {
        state.SkipWithError("open failed");
        break;
      }
      // The writer only borrows the FILE, so closing it remains the job of the code below.
      pugi::xml_writer_file writer(file);
      doc->save(writer, "\t", flags);
      // The order matters: fflush hands stdio's buffer to the kernel, and only then can fsync push
      // those bytes to the disk.
      const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
      // Runs even when the flush failed, so the handle is released in either case.
      const bool closed = std::fclose(file) == 0;
      // The rename is reached only after a good write and close, so a failed save never replaces
      // the target with a partial file.
      if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        state.SkipWithError("save failed");
      }
    }
    doc.reset();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kSets * kMetricsPerSet);
}

void BM_PugixmlDirect(benchmark::State& state) { BuildAndSaveWithPugixml(state, false); }
void BM_PugixmlDirectSafeSave(benchmark::State& state) { BuildAndSaveWithPugixml(state, true); }

// One build + save + free in this process: prints its seconds.
int Child(const std::string& side) {
  // Taken before the clock starts, so building the tables is not counted.
  const Texts& t = SharedTexts();
  const auto start = std::chrono::steady_clock::now();
  if (side == "model") {
    const std::string path = TempPath("bench-exchange-model");
    PLMExchangeExecution* root = new PLMExchangeExecution();
    root->SetName("Bench");
    for (int i = 0; i < kSets; ++i) {
      PLMExchangeSet* set = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
      set->SetName(t.uSetNames[i]);
      for (int j = 0; j < kMetricsPerSet; ++j) {
        PLMExchangeMetric* metric = new PLMExchangeMetric(set, PLM_EXCHANGE_METRIC_KIND);
        metric->SetName(t.uNames[j]);
        metric->SetKey(t.uKeys[j]);
        metric->SetNlsValue(t.qNls[j]);
      }
    }
    const int saved = root->SaveStreamAsFile(path.c_str(), 27, "Data\\QelXMLReporter.xsl", 1);
    // Freed before the result is checked, so a failed save releases the tree too.
    root->Delete();
    std::remove(path.c_str());
    // Leaves without printing a number; the nonzero exit status makes the parent drop this run.
    if (saved != 0) return 1;
  } else {
    // Every side name other than "model" lands here, including the "pugixml-durable" that
    // SideBySide passes.
    const std::string path = TempPath("bench-pugixml");
    const std::string temporary = path + ".tmp";
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node declaration = doc->append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    doc->append_child(pugi::node_pi).set_name("xml-stylesheet");
    doc->last_child().set_value("type=\"text/xsl\" href=\"Data\\QelXMLReporter.xsl\"");
    pugi::xml_node root = doc->append_child("Execution");
    root.append_attribute("name").set_value("Bench");
    for (int i = 0; i < kSets; ++i) {
      pugi::xml_node set = root.append_child("Set");
      set.append_attribute("kind").set_value(PLM_EXCHANGE_SET_KIND);
      set.append_attribute("name").set_value(t.setNames[i].data(), t.setNames[i].size());
      for (int j = 0; j < kMetricsPerSet; ++j) {
        pugi::xml_node metric = set.append_child("Metric");
        metric.append_attribute("kind").set_value(PLM_EXCHANGE_METRIC_KIND);
        metric.append_attribute("name").set_value(t.names[j].data(), t.names[j].size());
        metric.append_attribute("key").set_value(t.keys[j].data(), t.keys[j].size());
        metric.append_attribute("nls").set_value(t.nls[j].data(), t.nls[j].size());
      }
    }
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return 1;
    pugi::xml_writer_file writer(file);
    doc->save(writer, "\t", pugi::format_indent | pugi::format_no_declaration);
    const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose stands first so that short-circuiting cannot skip it when the flush has failed.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) return 1;
    doc.reset();
    // Both branches delete their file before the clock is read, so each side pays for it equally.
    std::remove(path.c_str());
  }
  // SideBySide reads this back with sscanf, so the number must come first on standard output.
  std::printf("%.4f\n", tis_bench::Seconds(start));
  return 0;
}

int SideBySide(int runs) {
  std::printf("1,000,000 metrics under 1,000 sets, build + safe save + free, median of %d runs\n", runs);
  // Indexed by side, then by figure: 0 is seconds, 1 is peak memory.
  double figures[2][2] = {};
  const char* const sides[] = {"model", "pugixml-durable"};
  for (int s = 0; s < 2; ++s) {
    std::vector<double> seconds, peaks;
    for (int r = 0; r < runs; ++r) {
      const tis_bench::ChildRun run = tis_bench::RunChild({"--child", sides[s]});
      double value = 0;
      // A run whose child failed or printed no number is left out, so the medians may rest on
      // fewer values than runs.
      if (!run.ok || std::sscanf(run.output.c_str(), "%lf", &value) != 1) continue;
      seconds.push_back(value);
      // Linux reports ru_maxrss in KiB, so 2048 becomes 2.0.
      peaks.push_back(run.peakKiB / 1024.0);
    }
    figures[s][0] = tis_bench::Median(seconds);
    // Sorted apart from the times, so the two medians of a side may come from different runs.
    figures[s][1] = tis_bench::Median(peaks);
    std::printf("%-16s %8.3f s %9.1f MB peak\n", sides[s], figures[s][0], figures[s][1]);
  }
  // Above 1 means the model costs more: 3 s against 2 s prints 1.50x.
  std::printf("model / pugixml: time %.2fx, peak %.2fx\n", figures[0][0] / figures[1][0], figures[0][1] / figures[1][1]);
  return 0;
}

// Wall time is used because waiting for the disk, as in fsync, takes no CPU time and would
// otherwise not show.
BENCHMARK(BM_ExchangeModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ExchangeModelTabbed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PugixmlDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PugixmlDirectSafeSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // Both private modes are handled before Google Benchmark sees the arguments, since it would
  // report them as unrecognized. Child's result becomes the exit status that the parent checks.
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--side-by-side") == 0) return SideBySide(5);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
