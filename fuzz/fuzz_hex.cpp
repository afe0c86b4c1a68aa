// Hexadecimal marshalling: any text decodes without writing past length / 2
// bytes, hexadecimal text decodes to the bytes it spells, and bytes survive
// Marshall then UnMarshall.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QelStatus.h"
#include "TessalString.h"

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;
  const int length = static_cast<int>(size);
  // Exactly the bytes the text may fill, each in its own allocation, so
  // that the address sanitizer sees any write or read past them.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  std::memcpy(text.get(), data, size);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size / 2 ? size / 2 : 1]);

  const long rc = TessalString::UnMarshallDbBinary(text.get(), length, bytes.get());
  bool hex = length % 2 == 0;
  for (int i = 0; hex && i < length; ++i) hex = Digit(text[i]) >= 0;
  FUZZ_CHECK(rc == (hex ? QEL_S_OK : QEL_E_FAIL));
  if (hex) {
    for (int i = 0; i < length / 2; ++i) {
      FUZZ_CHECK(bytes[i] == Digit(text[2 * i]) * 16 + Digit(text[2 * i + 1]));
    }
    // Written back in upper case.
    std::unique_ptr<char[]> again(new char[size ? size : 1]);
    char* end = TessalString::MarshallDbBinary(again.get(), bytes.get(), static_cast<short>(length / 2));
    FUZZ_CHECK(end == again.get() + length);
    for (int i = 0; i < length; ++i) {
      FUZZ_CHECK(again[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
  }

  // Bytes through text and back.
  const int count = static_cast<int>(size > 32767 ? 32767 : size);
  std::unique_ptr<char[]> written(new char[2 * static_cast<std::size_t>(count) + 1]);
  char* end = TessalString::MarshallDbBinary(written.get(), data, static_cast<short>(count));
  FUZZ_CHECK(end == written.get() + 2 * count);
  std::unique_ptr<unsigned char[]> back(new unsigned char[count ? count : 1]);
  FUZZ_CHECK(TessalString::UnMarshallDbBinary(written.get(), 2 * count, back.get()) == QEL_S_OK);
  FUZZ_CHECK(std::memcmp(back.get(), data, static_cast<std::size_t>(count)) == 0);

  // Argument checks.
  FUZZ_CHECK(TessalString::UnMarshallDbBinary(nullptr, length, bytes.get()) == QEL_E_FAIL);
  FUZZ_CHECK(TessalString::UnMarshallDbBinary(text.get(), length - length % 2, nullptr) == QEL_E_FAIL);
  FUZZ_CHECK(TessalString::UnMarshallDbBinary(text.get(), -2 * length, bytes.get()) == QEL_S_OK);
  FUZZ_CHECK(TessalString::MarshallDbBinary(written.get(), data, static_cast<short>(-count)) == written.get());
  return 0;
}
