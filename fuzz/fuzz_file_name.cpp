// ValidateFileName, CheckInvalidCharin* and ReplaceSpecialCharacters: the
// forbidden characters are gone afterwards (when the replacement holds
// none), the results tell exactly whether the string changed, and the file
// name that ReplaceSpecialCharacters leaves is printable ASCII.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "QelFileSystem.h"
#include "TessalInfraServices.h"

namespace {

// Feeds one string to four cleaning functions, each working on its own copy because they edit in
// place. Each result code is compared with whether the copy really differs from the input, so a
// false report of a change fails as surely as a missed one. The helpers then search the copies for
// characters that should be gone. A zero ends the forbidden list, so a zero character in the text
// never matches.
bool HoldsAny(const QelUnicodeString& text, const char32_t* characters) {
  for (char32_t c : text.Codes()) {
    for (const char32_t* f = characters; *f; ++f) {
      if (c == *f) return true;
    }
  }
  return false;
}

int Count(const QelUnicodeString& text, char32_t c) {
  int n = 0;
  for (char32_t x : text.Codes()) n += x == c ? 1 : 0;
  return n;
}

const char32_t kNameForbidden[] = U"*?<>|\"\\/:";
// Backslash and colon are left out because a path may hold them; the limit of one colon is checked
// with Count.
const char32_t kPathForbidden[] = U"*?<>|\"/";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  // 0 selects the rules for names; -1, 1 and 2 must all follow those for paths.
  const int pathFlag = provider.ConsumeIntegralInRange<int>(-1, 2);
  const bool withReplacement = provider.ConsumeBool();
  const QelUnicodeString replacement = tis_fuzz::Text(provider.ConsumeRandomLengthString(4));
  const QelUnicodeString input = tis_fuzz::Text(provider.ConsumeRemainingBytesAsString());

  QelUnicodeString name(input);
  const int rc = TessalInfraServices::ValidateFileName(name, pathFlag, withReplacement ? &replacement : nullptr);
  FUZZ_CHECK(rc == (name != input ? 1 : 0));
  // The wider name set is used for paths too, since a replacement holding ":" could itself break
  // the one-colon limit.
  const bool cleanReplacement = !withReplacement || !HoldsAny(replacement, kNameForbidden);
  if (cleanReplacement) {
    if (pathFlag == 0) {
      FUZZ_CHECK(!HoldsAny(name, kNameForbidden));
      QelUnicodeString extension;
      TessalInfraServices::GetFileExtension(name, extension);
      // A longer "model" name passes only if the call left it untouched.
      if (extension == "model") FUZZ_CHECK(name.GetLengthInChar() <= 86 || name == input);
    } else {
      FUZZ_CHECK(!HoldsAny(name, kPathForbidden));
      FUZZ_CHECK(Count(name, U':') <= 1);
    }
  }

  QelUnicodeString asName(input);
  const int nameRc = TessalInfraServices::CheckInvalidCharinName(asName);
  FUZZ_CHECK(nameRc == (asName != input ? 2 : 0));
  FUZZ_CHECK(!HoldsAny(asName, kNameForbidden));

  QelUnicodeString asPath(input);
  const int pathRc = TessalInfraServices::CheckInvalidCharinPath(asPath);
  FUZZ_CHECK(pathRc == (asPath != input ? 2 : 0));
  FUZZ_CHECK(!HoldsAny(asPath, kPathForbidden));

  QelUnicodeString special(input);
  const unsigned char specialRc = TessalInfraServices::ReplaceSpecialCharacters(special);
  FUZZ_CHECK(specialRc == (special != input ? 1 : 0));
  QelUnicodeString directory;
  QelUnicodeString file(special);
  // With a backslash in the input only the file part must be ASCII; otherwise the whole string is
  // checked.
  if (input.SearchSubString("\\", 0, 1) >= 0) QelSplitPath(special, directory, file);
  // Unsigned bytes matter here: UTF-8 bytes of non-ASCII characters are 128 or more and so fail
  // the upper limit.
  for (unsigned char byte : file.Utf8()) FUZZ_CHECK(byte >= 32 && byte <= 126);
  return 0;
}
