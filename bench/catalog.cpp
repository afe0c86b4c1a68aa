// Catalog lookups answered from memory: 1,000,000 lookups spread over a
// generated catalog of 1,000 keys in a temporary installation folder. The
// FilesRead counter shows that the file was opened once for the whole run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QelMsgCatalog.h"

namespace {

// An Installation object builds a throwaway folder with one generated catalog and points
// QelInstallPath at it. The benchmark then cycles through prepared keys, so the timed loop creates
// no key objects. ResetCache is called before the first lookup and after the last.
constexpr int kKeys = 1000;
constexpr int kLookups = 1000000;

class Installation {
 public:
  Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tis-bench-XXXXXX").string();
    // Returning early leaves _path empty, which is how Ready and the destructor recognise a folder
    // that was never made.
    if (!::mkdtemp(pattern.data())) return;
    _path = pattern;
    std::error_code ec;
    std::filesystem::create_directories(_path + "/resources/msgcatalog", ec);
    std::ofstream out(_path + "/resources/msgcatalog/BenchCatalog.QelNls");
    out << "// generated for the benchmark\n";
    for (int i = 0; i < kKeys; ++i) {
      out << "Bench.Key." << i << " = \"Text number " << i;
      // Odd entries carry /p1: key 3 reads "Text number 3 about /p1, done", key 2 just "Text
      // number 2".
      if (i % 2) out << " about /p1, done";
      out << "\";\n";
    }
    for (int i = 0; i < kKeys; ++i) _keys.emplace_back(("Bench.Key." + std::to_string(i)).c_str());
    ::setenv("QelInstallPath", _path.c_str(), 1);
  }
  ~Installation() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  bool Ready() const { return !_path.empty(); }
  const QelString& Key(int i) const { return _keys[static_cast<std::size_t>(i)]; }

 private:
  std::string _path;
  std::vector<QelString> _keys;
};

void BM_CatalogLookup(benchmark::State& state) {
  Installation installation;
  if (!installation.Ready()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Comes after the Installation constructor, which has already set QelInstallPath for the lookups
  // that follow.
  QelMsgCatalog::ResetCache();
  const QelString catalog("BenchCatalog");
  const QelUnicodeString parameter("the parameter");
  int i = 0;
  std::size_t characters = 0;
  for (auto _ : state) {
    QelUnicodeString text = read_catalog(installation.Key(i), catalog, &parameter, 1, 1);
    characters += static_cast<std::size_t>(text.GetLengthInChar());
    benchmark::DoNotOptimize(text);
    // Wraps from 999 to 0, so a million lookups visit each key 1,000 times.
    if (++i == kKeys) i = 0;
  }
  // The summed length exposes a run in which every lookup came back empty.
  if (characters == 0) state.SkipWithError("no text was found");
  state.counters["FilesRead"] = QelMsgCatalog::FilesRead();
  state.counters["keys"] = kKeys;
  QelMsgCatalog::ResetCache();
}

}  // namespace

BENCHMARK(BM_CatalogLookup)->Iterations(kLookups)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
