// TessalString::CleanXMLString: every entry ends in "<br>", the lines hold no
// "<br>" and no duplicate, and the count is the number of lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>

#include "FuzzSupport.h"
#include "TessalString.h"

// Cuts the input into at most 16 texts, cleans them in one call, then checks both the texts, which
// the call edits in place, and the lines it collects.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  QelListValQelUnicodeString texts;
  while (provider.remaining_bytes() > 0 && texts.Size() < 16) {
    texts.Append(tis_fuzz::Text(provider.ConsumeRandomLengthString(512)));
  }
  QelListValQelUnicodeString lines;
  // A stale entry: if it survived the call, the count or the zero expected for no texts would be
  // off.
  lines.Append("left over");
  const int count = TessalString::CleanXMLString(texts, lines);
  FUZZ_CHECK(count == lines.Size());
  FUZZ_CHECK(texts.Size() == 0 ? count == 0 : count >= 1);
  for (int i = 1; i <= texts.Size(); ++i) {
    // Lists count from 1 but SubString from 0: "ab<br>" has n = 6, so its tail starts at 2.
    const QelUnicodeString& entry = texts[i];
    const int n = entry.GetLengthInChar();
    FUZZ_CHECK(n >= 4 && entry.SubString(n - 4, 4) == "<br>");
  }
  std::set<std::u32string> seen;
  for (int i = 1; i <= lines.Size(); ++i) {
    FUZZ_CHECK(lines[i].SearchSubString("<br>", 0, 1) < 0);
    FUZZ_CHECK(seen.insert(lines[i].Codes()).second);
  }
  return 0;
}
