// EncodeValueforXML and DecodeValueFromXML: decoding what was encoded gives
// the value back; encoded text holds no markup character; a list decodes
// entry by entry as single values do.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TessalInfraServices.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const QelUnicodeString value = tis_fuzz::Text(input);

  QelUnicodeString encoded(value);
  const long encodeRc = TessalInfraServices::EncodeValueforXML(encoded);
  bool special = false;
  for (char32_t c : value.Codes()) special = special || c == U'&' || c == U'<' || c == U'>' || c == U'"';
  FUZZ_CHECK(encodeRc == (special ? 0 : 1));
  if (!special) FUZZ_CHECK(encoded == value);
  for (char32_t c : encoded.Codes()) FUZZ_CHECK(c != U'<' && c != U'>' && c != U'"');

  QelUnicodeString decoded(encoded);
  const long decodeRc = TessalInfraServices::DecodeValueFromXML(decoded);
  FUZZ_CHECK(decoded == value);
  // Without a markup character there is no "&" either, so nothing to decode.
  FUZZ_CHECK(decodeRc == (special ? 0 : 1));

  // Any text decodes, never longer than it was.
  QelUnicodeString raw(value);
  const long rawRc = TessalInfraServices::DecodeValueFromXML(raw);
  FUZZ_CHECK(raw.GetLengthInChar() <= value.GetLengthInChar());
  FUZZ_CHECK(rawRc == 0 || raw == value);

  // A list: one entry per line.
  QelListValQelUnicodeString list;
  QelListValQelUnicodeString expected;
  std::size_t pos = 0;
  while (pos <= input.size() && list.Size() < 32) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    QelUnicodeString entry = tis_fuzz::Text(input.substr(pos, end - pos));
    list.Append(entry);
    TessalInfraServices::DecodeValueFromXML(entry);
    expected.Append(entry);
    pos = end + 1;
  }
  FUZZ_CHECK(TessalInfraServices::DecodeValueFromXML(list) == 0);
  FUZZ_CHECK(list == expected);
  QelListValQelUnicodeString empty;
  FUZZ_CHECK(TessalInfraServices::DecodeValueFromXML(empty) == 1);
  return 0;
}
