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

#include <utf8.h>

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
// QelUnicodeString keeps exactly; anything else becomes U+FFFD). Asked of
// utfcpp directly, not of the library's own code.
inline bool IsValidUtf8(const std::string& data) { return utf8::is_valid(data.begin(), data.end()); }

inline QelUnicodeString Text(const std::string& bytes) {
  return QelUnicodeString(bytes.data(), bytes.size());
}

}  // namespace tis_fuzz

#endif
