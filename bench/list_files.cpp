// Listing a folder of 100,000 files: GetListOfFiles beside a plain
// readdir + stat loop over the same folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QelListValQelUnicodeString.h"
#include "TessalInfraServices.h"
#include "tests/common/TestUtil.h"

namespace {

// Also the item count per iteration in both benchmarks, so their items-per-second rates share one
// base.
constexpr int kFiles = 100000;

// The folder of files, made once for the whole program and removed at exit.
class Folder {
 public:
  Folder() {
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
      // Even numbers give .gif and odd ones .xsl: 0 becomes /file000000.gif, 1 becomes
      // /file000001.xsl. The leading slash joins the name to the folder's path.
      std::snprintf(name, sizeof name, "/file%06d.%s", i, i % 2 ? "xsl" : "gif");
      const int fd = ::open((_dir.path() + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
  const std::string& path() const { return _dir.path(); }

 private:
  tis_test::TempDir _dir{"tis-bench-list"};
};

const Folder& TheFolder() {
  // Built on the first call, which each benchmark makes before its timed loop, so creating the
  // files is not measured.
  static const Folder folder;
  return folder;
}

void BM_GetListOfFiles(benchmark::State& state) {
  const QelUnicodeString dir(TheFolder().path().c_str());
  QelListValQelUnicodeString filters;
  // Half the names, 50,000, end in .xsl.
  if (state.range(0)) filters.Append(".xsl");
  int count = 0;
  for (auto _ : state) {
    // The list is owned here and freed within the iteration, so its release is timed too, like
    // that of the vector in BM_ReaddirStat.
    std::unique_ptr<QelListValQelUnicodeString> files(TessalInfraServices::GetListOfFiles(dir, filters, 1));
    // A null result shows as -1, distinct from an empty list's 0.
    count = files ? files->Size() : -1;
    benchmark::DoNotOptimize(count);
  }
  state.counters["files"] = count;
  // Counts the folder's entries, not the matches, so runs with and without the filter stay
  // comparable.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_GetListOfFiles)->Arg(0)->Arg(1)->ArgName("filter")->Unit(benchmark::kMillisecond);

// The floor: read the entries and stat each, keeping the regular files' paths.
void BM_ReaddirStat(benchmark::State& state) {
  const std::string& dir = TheFolder().path();
  int count = 0;
  for (auto _ : state) {
    std::vector<std::string> files;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) {
      state.SkipWithError("cannot open the folder");
      return;
    }
    while (const dirent* entry = ::readdir(handle)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      std::string path = dir + "/" + entry->d_name;
      struct stat st;
      // An entry whose stat fails is passed over without ending the run.
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      files.push_back(std::move(path));
    }
    ::closedir(handle);
    count = static_cast<int>(files.size());
    benchmark::DoNotOptimize(count);
  }
  state.counters["files"] = count;
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
