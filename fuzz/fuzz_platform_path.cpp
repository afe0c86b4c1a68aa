// The platform's path services: splitting gives back the parts of the path,
// joining never writes past its buffer, and a concatenated path splits into
// non-empty folders without ":".
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QelFileSystem.h"
#include "QelPlatformInternal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string dirBytes = provider.ConsumeRandomLengthString(64);
  const int bufferSize = provider.ConsumeIntegralInRange<int>(0, 160);
  const std::string pathBytes = provider.ConsumeRemainingBytesAsString();
  const QelUnicodeString path = tis_fuzz::Text(pathBytes);

  // Split at the last separator of either kind.
  QelUnicodeString dir("left over");
  QelUnicodeString file("left over");
  FUZZ_CHECK(QelSplitPath(path, dir, file) == 0);
  const std::u32string& codes = path.Codes();
  const std::size_t last = codes.find_last_of(U"/\\");
  if (last == std::u32string::npos) {
    FUZZ_CHECK(dir.IsEmpty());
    FUZZ_CHECK(file == path);
  } else {
    FUZZ_CHECK(dir.Codes() == codes.substr(0, last));
    FUZZ_CHECK(file.Codes() == codes.substr(last + 1));
  }
  // In place: the outputs may be the input itself.
  QelUnicodeString inPlace(path);
  QelUnicodeString other;
  QelSplitPath(inPlace, inPlace, other);
  QelUnicodeString inPlace2(path);
  QelSplitPath(inPlace2, other, inPlace2);
  FUZZ_CHECK(inPlace2 == file);

  // Narrow join into an exact-size buffer.
  std::unique_ptr<char[]> buffer(new char[bufferSize > 0 ? bufferSize : 1]);
  const int joined = QelMakePath(dirBytes.c_str(), pathBytes.c_str(), buffer.get(), bufferSize);
  if (bufferSize > 0) {
    const std::size_t length = strnlen(buffer.get(), static_cast<std::size_t>(bufferSize));
    FUZZ_CHECK(length < static_cast<std::size_t>(bufferSize));
    if (joined != 0) FUZZ_CHECK(length == 0);
  } else {
    FUZZ_CHECK(joined == -1);
  }
  FUZZ_CHECK(QelMakePath(nullptr, "x", buffer.get(), bufferSize) == -1);

  // Wide join.
  const QelUnicodeString dirText = tis_fuzz::Text(dirBytes);
  std::unique_ptr<QelUnicodeString> made(QelMakePath(&dirText, &path));
  FUZZ_CHECK(made != nullptr);
  FUZZ_CHECK(made->GetLengthInChar() >= dirText.GetLengthInChar() + path.GetLengthInChar());
  FUZZ_CHECK(QelMakePath(nullptr, &path) == nullptr);

  // Kinds.
  int type = -7;
  const int typeRc = QelSysPathType(path, type);
  if (path.IsEmpty()) {
    FUZZ_CHECK(typeRc == -1 && type == -7);
  } else {
    FUZZ_CHECK(typeRc == 0 && (type == QEL_PATH_ABSOLUTE || type == QEL_PATH_RELATIVE || type == QEL_PATH_DRIVE ||
                               type == QEL_PATH_COLON));
  }

  // Concatenated paths.
  QelListValQelUnicodeString folders;
  folders.Append("left over");
  const int count = QelSysDecomposeConcatenatedPath(path, folders);
  FUZZ_CHECK(count == folders.Size());
  QelUnicodeString rejoined;
  for (int i = 1; i <= folders.Size(); ++i) {
    FUZZ_CHECK(!folders[i].IsEmpty());
    FUZZ_CHECK(folders[i].SearchSubString(":", 0, 1) < 0);
    rejoined.Append(folders[i]);
  }
  QelUnicodeString withoutColons(path);
  withoutColons.Strip(4, QelUnicodeChar(':'));
  FUZZ_CHECK(rejoined == withoutColons);
  if (folders.Size() > 0) QelSysDecomposeConcatenatedPath(folders[1], folders);

  // System form.
  const std::string system = qel_internal::ToSystemPath(path.Utf8());
  FUZZ_CHECK(system.size() == path.Utf8().size());
  FUZZ_CHECK(system.find('\\') == std::string::npos);
  return 0;
}
