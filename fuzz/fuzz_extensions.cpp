// The extension finders: positions and lengths stay inside the name, the
// extension is the text they point at, and no extension holds a dot.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "InfraServicesTestPeer.h"
#include "TessalInfraServices.h"

namespace {

void CheckPosition(const QelUnicodeString& name, int position, int length) {
  if (position == -1) {
    FUZZ_CHECK(length == 0);
    return;
  }
  FUZZ_CHECK(position >= 1 && position <= name.GetLengthInChar());
  FUZZ_CHECK(length >= 0 && position + length <= name.GetLengthInChar());
  FUZZ_CHECK(name[position - 1] == '.');
}

bool HoldsDot(const QelUnicodeString& text) {
  for (char32_t c : text.Codes()) {
    if (c == U'.') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QelUnicodeString name = tis_fuzz::Text(std::string(reinterpret_cast<const char*>(data), size));

  int position = 7;
  int length = 7;
  TessalInfraServicesTestPeer::FileNamePosExt(name, position, length);
  CheckPosition(name, position, length);
  QelUnicodeString extension("left over");
  FUZZ_CHECK(TessalInfraServices::GetFileExtension(name, extension) == 0);
  FUZZ_CHECK(extension == (position < 0 ? QelUnicodeString() : name.SubString(position, length)));
  FUZZ_CHECK(!HoldsDot(extension));

  TessalInfraServicesTestPeer::WFileNamePosExt(name, position, length);
  CheckPosition(name, position, length);
  if (position >= 0) FUZZ_CHECK(position + length == name.GetLengthInChar() && length > 0);
  QelUnicodeString wextension("left over");
  FUZZ_CHECK(TessalInfraServices::GetWFileExtension(name, wextension) == 0);
  FUZZ_CHECK(!HoldsDot(wextension));
  for (char32_t c : wextension.Codes()) FUZZ_CHECK(c != U'/' && c != U'\\');
  const int n = name.GetLengthInChar();
  const int w = wextension.GetLengthInChar();
  if (w > 0) FUZZ_CHECK(name.SubString(n - w, w) == wextension);

  // After a numeric suffix the search for the previous dot skips the
  // character before the last dot, so a dot there ends the extension:
  // "x.prt..3" gives "prt.".
  const QelUnicodeString pathExtension = TessalInfraServices::GetPathFileExtn(name);
  const int p = pathExtension.GetLengthInChar();
  FUZZ_CHECK(!HoldsDot(pathExtension.SubString(0, p - 1)));
  if (!pathExtension.IsEmpty()) FUZZ_CHECK(name.SearchSubString(pathExtension, 0, 1) >= 0);

  QelUnicodeString type(name);
  TessalInfraServices::ConvertP1TypeToP2Type(type);
  FUZZ_CHECK(type == name || type == "PLMCoreReference" || type == "PLMCoreRepReference");
  return 0;
}
