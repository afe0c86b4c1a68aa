// Runs a fuzz target's logic over inputs outside libFuzzer, with the
// project's own compiler, and keeps the files it writes, so that tests can
// check them (the report fuzz target's reports against their schemas).
//
// Usage: replay OUTPUT_FOLDER INPUT...
// After each input, every file named by TIS_REPLAY_KEEP (":"-separated, in
// the target's work folder) is copied to OUTPUT_FOLDER/<input name>.<its
// name>. Exits non-zero when a file to keep is missing; a broken check of
// the target aborts, as under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#ifndef TIS_REPLAY_KEEP
#define TIS_REPLAY_KEEP ""
#endif

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: %s OUTPUT_FOLDER INPUT...\n", argc > 0 ? argv[0] : "replay");
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> keep;
  std::stringstream names(TIS_REPLAY_KEEP);
  for (std::string name; std::getline(names, name, ':');) {
    if (!name.empty()) keep.push_back(name);
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    const std::string input = std::filesystem::path(argv[i]).filename().string();
    for (const std::string& name : keep) {
      const std::filesystem::path from = std::filesystem::path(tis_fuzz::WorkDir()) / name;
      const std::filesystem::path to =
          std::filesystem::path(argv[1]) / (input + "." + std::filesystem::path(name).filename().string());
      std::error_code ec;
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) {
        std::fprintf(stderr, "replay: %s: %s not written: %s\n", argv[i], from.c_str(), ec.message().c_str());
        status = 1;
      }
    }
  }
  return status;
}
