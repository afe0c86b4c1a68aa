// The catalog parser: the input is a catalog file of a temporary
// installation folder. Every key the input seems to define is looked up with
// and without parameters; two probe lines around the input must always be
// found, whatever the input holds (a bad line never hides another key).
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QelMsgCatalog.h"
#include "QelString.h"

namespace {

std::string g_catalogPath;
constexpr std::size_t kMaxKeys = 64;

// What a line's key would be: from the first non-blank up to a blank, "=" or
// a double quote.
std::vector<std::string> CandidateKeys(const std::string& content) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while (pos < content.size() && keys.size() < kMaxKeys) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::size_t i = pos;
    while (i < end && (content[i] == ' ' || content[i] == '\t')) ++i;
    std::size_t k = i;
    while (k < end && content[k] != ' ' && content[k] != '\t' && content[k] != '=' && content[k] != '"') ++k;
    if (k > i) keys.emplace_back(content, i, k - i);
    pos = end + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  const std::string& dir = tis_fuzz::WorkDir();
  ::mkdir((dir + "/resources").c_str(), 0755);
  ::mkdir((dir + "/resources/msgcatalog").c_str(), 0755);
  g_catalogPath = dir + "/resources/msgcatalog/Fuzz.QelNls";
  ::setenv("QelInstallPath", dir.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(g_catalogPath, std::ios::binary | std::ios::trunc);
    out << "FuzzFirstProbe = \"first /p1\";\n" << input << "\nFuzzLastProbe = \"last\";\n";
    if (!out) std::abort();
  }
  QelMsgCatalog::ResetCache();

  const QelString catalog("Fuzz");
  QelUnicodeString parameters[9];
  // Never empty, so that an empty filled text means "no text".
  for (int i = 0; i < 9; ++i) parameters[i] = QelUnicodeString(std::string(static_cast<std::size_t>(i) + 1, 'p').c_str());
  parameters[1] = "/p1 stays /p2";  // a parameter's own text is never filled in

  const QelUnicodeString first = read_catalog(QelString("FuzzFirstProbe"), catalog, parameters, 1, 1);
  FUZZ_CHECK(first == "first p");
  if (input.find("FuzzLastProbe") == std::string::npos) {
    FUZZ_CHECK(read_catalog(QelString("FuzzLastProbe"), catalog, nullptr, 1, 0) == "last");
  }
  FUZZ_CHECK(QelMsgCatalog::FilesRead() == 1);

  for (const std::string& key : CandidateKeys(input)) {
    const QelString k(key);
    const QelUnicodeString bare = read_catalog(k, catalog, nullptr, 1, 0);
    const QelUnicodeString filled = read_catalog(k, catalog, parameters, 1, 9);
    const QelUnicodeString built = QelMsgCatalog::BuildMessage(catalog, k, parameters, 3, "default", nullptr);
    FUZZ_CHECK(tis_fuzz::IsValidUtf8(bare.Utf8()));
    FUZZ_CHECK(tis_fuzz::IsValidUtf8(filled.Utf8()));
    // Without parameters every /pN is dropped, so that text is never longer.
    FUZZ_CHECK(bare.GetLengthInChar() <= filled.GetLengthInChar());
    if (filled.IsEmpty()) {
      FUZZ_CHECK(bare.IsEmpty());
      FUZZ_CHECK(built == "default");
    } else {
      FUZZ_CHECK(built == read_catalog(k, catalog, parameters, 1, 3));
    }
    // Answered from memory: no file is read again.
    FUZZ_CHECK(read_catalog(k, catalog, nullptr, 1, 0) == bare);
  }
  FUZZ_CHECK(QelMsgCatalog::FilesRead() == 1);
  FUZZ_CHECK(read_catalog(QelString("\x01 no such key"), catalog, nullptr, 1, 0).IsEmpty());
  return 0;
}
