// TessalInfraServices::ConvertVariablefromString in an environment of its
// own: a few variables whose values come from the input and may refer to
// themselves or to each other. Every input must terminate (libFuzzer's
// -timeout catches a loop) and the text stays within the expansion bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "TessalInfraServices.h"

namespace {

const char* const kNames[] = {"FZ0", "FZ1", "FZ2", "FZ3", "FZ"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  for (const char* name : kNames) {
    if (provider.ConsumeBool()) {
      const std::string value = provider.ConsumeRandomLengthString(64);
      ::setenv(name, value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const QelUnicodeString before = tis_fuzz::Text(provider.ConsumeRemainingBytesAsString());
  QelUnicodeString text(before);
  const int rc = TessalInfraServices::ConvertVariablefromString(text);
  FUZZ_CHECK(rc == 0 || rc == 1);
  if (rc == 0) FUZZ_CHECK(text == before);
  const int bound = before.GetLengthInChar() > (1 << 20) ? before.GetLengthInChar() : (1 << 20);
  FUZZ_CHECK(text.GetLengthInChar() <= bound);
  FUZZ_CHECK(tis_fuzz::IsValidUtf8(text.Utf8()));

  for (int i = 0; i < kNameCount; ++i) ::unsetenv(kNames[i]);
  return 0;
}
