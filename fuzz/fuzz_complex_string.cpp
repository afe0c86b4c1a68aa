// Composite strings: any composite string splits without harm and agrees
// with GetComplexeStringSeparator; values without ":" (and not ending in
// "SEP", which the closing colon would turn into the separator mark) with a
// separator without ":" survive Build then Split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "FuzzSupport.h"
#include "QelStatus.h"
#include "TessalString.h"

namespace {

// Makes two passes over one input. The first splits an arbitrary string and compares the separator
// found with the one GetComplexeStringSeparator reports. The second builds a string from up to
// eight values, splits it again and expects the same values and separator back if all of them are
// plain. At the end the same objects serve as input and output, with no check on the result beyond
// surviving the calls.
bool EndsWithSep(const QelUnicodeString& value) {
  const int n = value.GetLengthInChar();
  return n >= 3 && value.SubString(n - 3, 3) == "SEP";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);

  // Any composite string.
  const QelUnicodeString composite = tis_fuzz::Text(provider.ConsumeRandomLengthString(256));
  QelListValQelUnicodeString values;
  values.Append("left over");
  QelUnicodeString separator("left over");
  const long rc = TessalString::SplitComplexeString(composite, values, separator);
  // Unlike the split, which empties its separator when there is none, this call must leave the old
  // text alone, so a marker value shows which happened.
  QelUnicodeString kept("kept");
  TessalString::GetComplexeStringSeparator(composite, kept);
  if (composite.IsEmpty()) {
    FUZZ_CHECK(rc == QEL_E_FAIL);
    FUZZ_CHECK(values.Size() == 0);
    FUZZ_CHECK(separator.IsEmpty());
    FUZZ_CHECK(kept == "kept");
  } else {
    FUZZ_CHECK(rc == QEL_S_OK);
    for (int i = 1; i <= values.Size(); ++i) FUZZ_CHECK(values[i].SearchSubString(":", 0, 1) < 0);
    FUZZ_CHECK(separator.SearchSubString(":", 0, 1) < 0);
    // The added colon lets a mark at the very end count: "a:SEP" becomes "a:SEP:" and matches.
    if ((composite + ":").SearchSubString(":SEP:", 0, 1) >= 0) {
      FUZZ_CHECK(kept == separator);
    } else {
      FUZZ_CHECK(kept == "kept");
      FUZZ_CHECK(separator.IsEmpty());
    }
  }

  // Build then Split.
  QelListValQelUnicodeString packed;
  const int count = provider.ConsumeIntegralInRange<int>(0, 8);
  bool plain = true;
  for (int i = 0; i < count; ++i) {
    packed.Append(tis_fuzz::Text(provider.ConsumeRandomLengthString(32)));
    const QelUnicodeString& value = packed[packed.Size()];
    // One such value drops the equality checks for the whole list, but the split must still
    // succeed.
    if (value.SearchSubString(":", 0, 1) >= 0 || EndsWithSep(value)) plain = false;
  }
  const QelUnicodeString packedSeparator = tis_fuzz::Text(provider.ConsumeRemainingBytesAsString());
  if (packedSeparator.SearchSubString(":", 0, 1) >= 0) plain = false;

  QelUnicodeString built("left over");
  TessalString::BuildComplexeString(packed, packedSeparator, built);
  QelListValQelUnicodeString back;
  QelUnicodeString backSeparator;
  const long splitRc = TessalString::SplitComplexeString(built, back, backSeparator);
  if (count == 0) {
    FUZZ_CHECK(built.IsEmpty());
    FUZZ_CHECK(splitRc == QEL_E_FAIL);
    // The calls at the end use packed[1], which needs at least one value.
    return 0;
  }
  FUZZ_CHECK(splitRc == QEL_S_OK);
  if (plain) {
    FUZZ_CHECK(back == packed);
    FUZZ_CHECK(backSeparator == packedSeparator);
  }

  // Outputs that are also inputs.
  TessalString::BuildComplexeString(packed, packed[1], packed[1]);
  // An empty string would only take the failure branch, so built stands in for an empty first
  // value.
  TessalString::SplitComplexeString(back[1].IsEmpty() ? built : back[1], back, back[back.Size()]);
  return 0;
}
