// Byte values carried as hexadecimal text.
#include <string>

#include "QelBatchTrace.h"
#include "QelStatus.h"
#include "TessalString.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit (either case), or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Letters continue after the decimal digits, so 'C' gives 2 + 10 = 12.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Writes two uppercase digits for each byte, high half first: 0x3F gives '3' (0x3F >> 4) and 'F'
// (0x3F & 0x0F = 15). The caller provides room for 2 * count characters. The result points just
// past the last one written, so a further call can continue there; with null bytes or a count of
// zero or less it is output itself.
char* TessalString::MarshallDbBinary(char* output, const unsigned char* bytes, short count) {
  int written = 0;
  if (output && bytes) {
    for (int i = 0; i < count; ++i) {
      output[written++] = kDigits[bytes[i] >> 4];
      output[written++] = kDigits[bytes[i] & 0x0F];
    }
  }
  // The output has no terminator: show exactly the characters written.
  TRACE_LOG("TessalString:MarshallDbBinary -><%s>",
            std::string(output ? output : "", static_cast<std::size_t>(written)).c_str());
  return output ? output + written : output;
}

// Reads the digits in pairs, so "3F" becomes 3 * 16 + 15 = 63, and weight needs room for length /
// 2 bytes. A bad digit stops the conversion with QEL_E_FAIL, but the bytes of the earlier pairs
// are already in weight. A length of zero succeeds and writes nothing.
long TessalString::UnMarshallDbBinary(const char* stringToConvert, int length, unsigned char* weight) {
  if (!stringToConvert) TRACE_WARNING("TessalString:UnMarshallDbBinary - null arg1 stringToConvert");
  if (!stringToConvert || length % 2 != 0) {
    // This branch returns before the check of weight below, so a null weight is traced here too.
    if (!weight) TRACE_WARNING("TessalString:UnMarshallDbBinary - null arg3 weight");
    if (length % 2 != 0) {
      TRACE_WARNING("TessalString:UnMarshallDbBinary - pb arg2 - no parity on length =%d-%d", length, length % 2);
    }
    return QEL_E_FAIL;
  }
  if (!weight) {
    TRACE_WARNING("TessalString:UnMarshallDbBinary - null arg3 weight");
    return QEL_E_FAIL;
  }
  int produced = 0;
  for (int i = 0; i < length; i += 2) {
    const int high = DigitValue(stringToConvert[i]);
    if (high < 0) {
      TRACE_WARNING("TessalString:UnMarshallDbBinary - pb char[%d]=<%s>", i, std::string(1, stringToConvert[i]).c_str());
      return QEL_E_FAIL;
    }
    const int low = DigitValue(stringToConvert[i + 1]);
    if (low < 0) {
      TRACE_WARNING("TessalString:UnMarshallDbBinary - pb char[%d]=<%s>", i + 1,
                    std::string(1, stringToConvert[i + 1]).c_str());
      return QEL_E_FAIL;
    }
    weight[produced++] = static_cast<unsigned char>(high * 16 + low);
  }
  // Neither buffer has a terminator: show exactly the characters read and the bytes written.
  TRACE_LOG("TessalString:UnMarshallDbBinary <%s>-><%s>",
            std::string(stringToConvert, static_cast<std::size_t>(length > 0 ? length : 0)).c_str(),
            std::string(reinterpret_cast<const char*>(weight), static_cast<std::size_t>(produced)).c_str());
  return QEL_S_OK;
}
