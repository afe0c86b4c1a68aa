// FuzzSupport.h: what the fuzz targets share.
//
// A target asserts only properties that hold for every input: no crash, no
// leak, well-formed output, and the round trips the services promise. A
// broken property prints what broke and aborts, so libFuzzer keeps the input.
#ifndef TIS_FUZZ_SUPPORT_H
#define TIS_FUZZ_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QelBatchTrace.h"
#include "QelUnicodeString.h"

#ifndef TIS_SOURCE_DIR
#define TIS_SOURCE_DIR "."
#endif

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace tis_fuzz {

// Turns the batch trace on into /dev/null, so that every trace line's
// arguments are built and formatted as in a traced batch run. FUZZ_NO_TRACE
// set keeps it off (for speed).
inline void TraceIntoNothing() {
  if (!std::getenv("FUZZ_NO_TRACE")) BatchTrace.Open("/dev/null");
}

// A folder of its own under the temporary directory, removed at exit.
inline const std::string& WorkDir() {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tis-fuzz-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    if (!made) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string path = made;
    static std::string removeAtExit;
    removeAtExit = path;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return path;
  }();
  return dir;
}

// True when data is well-formed UTF-8 of Unicode scalar values (what
// QelUnicodeString keeps exactly; anything else becomes U+FFFD).
inline bool IsValidUtf8(const std::string& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t code;
    char32_t minimum;
    if ((b & 0xE0) == 0xC0) { len = 2; code = b & 0x1F; minimum = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; code = b & 0x0F; minimum = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; code = b & 0x07; minimum = 0x10000; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

inline QelUnicodeString Text(const std::string& bytes) {
  return QelUnicodeString(bytes.data(), bytes.size());
}

}  // namespace tis_fuzz

#endif
