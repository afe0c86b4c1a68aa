// TessalString::SplitaString: the pieces followed each by the separator
// rebuild the text up to the end of its last separator.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "FuzzSupport.h"
#include "QelStatus.h"
#include "TessalString.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const QelUnicodeString separator = tis_fuzz::Text(provider.ConsumeRandomLengthString(16));
  const QelUnicodeString text = tis_fuzz::Text(provider.ConsumeRemainingBytesAsString());

  QelListValQelUnicodeString pieces;
  pieces.Append("left over");
  const long rc = TessalString::SplitaString(text, separator, pieces);
  if (text.IsEmpty()) {
    FUZZ_CHECK(rc == QEL_E_FAIL);
    FUZZ_CHECK(pieces.Size() == 0);
    return 0;
  }
  FUZZ_CHECK(rc == QEL_S_OK);
  FUZZ_CHECK(pieces.Size() >= 1);

  const int last = separator.IsEmpty() ? -1 : text.SearchSubString(separator, 0, 1);
  if (last < 0) {
    FUZZ_CHECK(pieces.Size() == 1);
    FUZZ_CHECK(pieces[1] == text);
    return 0;
  }
  QelUnicodeString rebuilt;
  for (int i = 1; i <= pieces.Size(); ++i) {
    FUZZ_CHECK(pieces[i].SearchSubString(separator, 0, 1) < 0);
    rebuilt.Append(pieces[i]);
    rebuilt.Append(separator);
  }
  FUZZ_CHECK(rebuilt.GetLengthInChar() <= text.GetLengthInChar());
  FUZZ_CHECK(text.SubString(0, rebuilt.GetLengthInChar()) == rebuilt);
  // What is left holds no further separator.
  FUZZ_CHECK(text.SubString(rebuilt.GetLengthInChar(), -1).SearchSubString(separator, 0, 1) < 0);

  // The caller may pass a piece of the list itself as text or separator.
  TessalString::SplitaString(pieces[1].IsEmpty() ? text : pieces[1], pieces[pieces.Size()], pieces);
  return 0;
}
