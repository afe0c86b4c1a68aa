// File extensions and document types.
#include <memory>

#include "QelBatchTrace.h"
#include "QelTravexInternalDescriptor.h"
#include "TessalInfraServices.h"
#include "TessalInfraServicesInternal.h"

using namespace tis_infra;

namespace {

// Finds the extension of a file name and maps file types to PLM object types. The position methods
// scan the text backwards and report where the extension starts and how long it is; the extension
// getters cut it out from there. Another getter asks a file descriptor instead of reading the
// name. The type conversion and the lists for queries read constant tables, so no state is kept
// between calls.
bool IsSeparator(QelUnicodeChar c) { return c == '/' || c == '\\'; }

// One file type in its three written forms and the PLM type of its object.
struct DocumentType {
  // The three forms are compared as whole texts, so a new row must spell each one exactly as
  // callers pass it, blanks included.
  const char* dotForm;
  const char* wildcardForm;
  const char* filterLabel;
  const char* plmType;
};

constexpr const char* kReference = "PLMCoreReference";
constexpr const char* kRepReference = "PLMCoreRepReference";

// Assemblies and products are references, every other document a
// representation. The ".prt.* " and ".drw.* " rows carry their blanks on
// purpose: they are the texts the file dialogs hand over.
constexpr DocumentType kDocumentTypes[] = {
    {".QelPart", "*.QelPart", "QelPart (*.QelPart)", kRepReference},
    {".QelProduct", "*.QelProduct", "QelProduct (*.QelProduct)", kReference},
    {".QelDrawing", "*.QelDrawing", "QelDrawing (*.QelDrawing)", kRepReference},
    {".model", "*.model", "model (*.model)", kRepReference},
    {".vtz", "*.vtz", "vtz (*.vtz)", kRepReference},
    {".FYRPRT", "*.FYRPRT", "FYRPRT (*.FYRPRT)", kRepReference},
    {".FYRASM", "*.FYRASM", "FYRASM (*.FYRASM)", kReference},
    {".FYRDRW", "*.FYRDRW", "FYRDRW (*.FYRDRW)", kRepReference},
    {".prt", "*.prt", "prt (*.prt)", kRepReference},
    {".asm", "*.asm", "asm (*.asm)", kReference},
    {".par", "*.par", "par (*.par)", kRepReference},
    {".dft", "*.dft", "dft (*.dft)", kRepReference},
    {".prt.* ", "*.prt.* ", ".prt.*  (*.prt.* )", kRepReference},
    {".drw.* ", "*.drw.* ", ".drw.*  (*.drw.* )", kRepReference},
    {".dwg", "*.dwg", "dwg (*.dwg)", kRepReference},
};

// Entries go in pairs, the wildcard first and its label second, and reach the caller as one flat
// list: keep both halves together and in this order. Some types here, such as "*.session", have no
// row in kDocumentTypes, so ConvertP1TypeToP2Type leaves them as they are.
constexpr const char* kQueriableFileTypes[] = {
    "*.QelPart",     "QelPart (*.QelPart)",         "*.QelProduct",  "QelProduct (*.QelProduct)",
    "*.QelDrawing",  "QelDrawing (*.QelDrawing)",   "*.QelAnalysis", "QelAnalysis (*.QelAnalysis)",
    "*.QelProcess",  "QelProcess (*.QelProcess)",   "*.QelMaterial", "QelMaterial (*.QelMaterial)",
    "*.model",       "model (*.model)",             "*.session",     "session (*.session)",
    "*.asm",         "asm (*.asm)",                 "*.dlv3",        "sequential (*.dlv3)",
    "*.exp",         "sequential (*.exp)",
};

constexpr const char* kQueriablePLMTypes[] = {
    "PLMCoreReference", "PLMCoreRepReference", "PLMConnection", "PLMPort"};

// Releases a descriptor handed out by the descriptor service.
struct DescriptorRelease {
  void operator()(QelIFileDescriptor* descriptor) const {
    if (descriptor) descriptor->Release();
  }
};

}  // namespace

// Takes the text after the last dot as it is, even a version number: "part.prt.3" gives position
// 9, length 1. Position stays -1 and length 0 for a name under two characters, without a dot in
// its last path part, or ending in a dot.
void TessalInfraServices::GetWFileNamePosExt(const QelUnicodeString& name, int& oPosition,
                                             int& oLength) {
  oPosition = -1;
  oLength = 0;
  const int n = name.GetLengthInChar();
  if (n < 2) return;
  for (int i = n - 1; i >= 0; --i) {
    const QelUnicodeChar c = name[i];
    if (IsSeparator(c)) return;
    if (c == '.') {
      if (i == n - 1) return;
      oPosition = i + 1;
      oLength = n - oPosition;
      return;
    }
  }
}

// Like GetWFileNamePosExt, but looks behind a numeric suffix: in "part.prt.3" the last dot is at 8
// and the one before it at 4, which gives position 5, length 3, "prt". A name ending in a dot also
// differs: "part." gives position 5, length 0, not -1.
void TessalInfraServices::GetFileNamePosExt(const QelUnicodeString& name, int& oPosition,
                                            int& oLength) {
  oPosition = -1;
  oLength = 0;
  const int n = name.GetLengthInChar();
  if (n < 2) return;

  int lastDot = -1;
  bool allDigits = true;
  for (int i = n - 1; i >= 0; --i) {
    const QelUnicodeChar c = name[i];
    if (IsSeparator(c)) break;
    if (c == '.') {
      lastDot = i;
      break;
    }
    if (!c.IsDigit()) allDigits = false;
  }
  if (lastDot < 0) return;

  // allDigits is still true when nothing follows the dot, so the first test keeps a trailing dot
  // from passing for a version suffix.
  if (lastDot < n - 1 && allDigits) {
    // A version suffix ("part.prt.3"): the extension is the one before it.
    // The search stays within the last path part, like the first one.
    for (int d = lastDot - 1; d >= 0; --d) {
      const QelUnicodeChar c = name[d];
      if (IsSeparator(c)) break;
      if (c == '.') {
        oPosition = d + 1;
        oLength = lastDot - oPosition;
        return;
      }
    }
  }
  // Also reached when a numeric suffix has no earlier dot in the last path part: "file.3" gives
  // position 5, length 1.
  oPosition = lastDot + 1;
  oLength = n - oPosition;
}

// The status is 0 even when there is no extension; callers can only tell from the empty
// oExtension.
long TessalInfraServices::GetFileExtension(const QelUnicodeString& name, QelUnicodeString& oExtension) {
  int position = -1;
  int length = 0;
  GetFileNamePosExt(name, position, length);
  oExtension = position < 0 ? QelUnicodeString() : name.SubString(position, length);
  return kOk;
}

long TessalInfraServices::GetWFileExtension(const QelUnicodeString& name, QelUnicodeString& oExtension) {
  int position = -1;
  int length = 0;
  GetWFileNamePosExt(name, position, length);
  oExtension = position < 0 ? QelUnicodeString() : name.SubString(position, length);
  return kOk;
}

QelUnicodeString TessalInfraServices::GetPathFileExtn(QelUnicodeString path) {
  QelUnicodeString result;
  const int n = path.GetLengthInChar();
  if (n < 2) return result;
  TRACE_ENTER("TessalInfraServices:GetPathFileExtn - iPath <%s>", path.ConvertToChar());

  const int lastDot = path.SearchSubString(".", 0, 2);
  if (lastDot >= 0) {
    result = path.SubString(lastDot + 1, -1);

    // Numeric when the text reads as a number and writes back the same,
    // leading zeros aside: "3" and "007" are, "3a", " 3" and "0" are not.
    bool numeric = false;
    int number = 0;
    if (result.ConvertToNum(&number, "%d")) {
      QelUnicodeString written;
      written.BuildFromNum(number, "%d");
      QelUnicodeString stripped = result;
      // "007" is stripped to "7", which equals the number written back; "0" is stripped to
      // nothing, which differs from "0", so it is not taken as a version.
      stripped.Strip(1, '0');
      numeric = written == stripped;
    }
    if (numeric) {
      const int previousDot = path.SearchSubString(".", n - lastDot + 1, 2);
      // For "part.prt.3", with dots at 4 and 8, this is SubString(5, 3), "prt". When no earlier
      // dot is found, the number itself stays the result.
      if (previousDot >= 0) result = path.SubString(previousDot + 1, lastDot - previousDot - 1);
    }
  }

  TRACE_LEAVE("TessalInfraServices:GetPathFileExtn - Extention = <%s>", result.ConvertToChar());
  return result;
}

QelUnicodeString TessalInfraServices::GetRealExtension(QelUnicodeString path) {
  QelUnicodeString result;
  QelIFileDescriptor* raw = nullptr;
  const long status = QelTravexInternalDescriptor::CreateFileDescriptor(path, &raw);
  // Whatever the status, a descriptor handed out is given back.
  const std::unique_ptr<QelIFileDescriptor, DescriptorRelease> descriptor(raw);
  // The result stays empty when the descriptor cannot be made; there is no fallback to the
  // extension written in the path.
  if (!QEL_FAILED(status) && descriptor) {
    QelUnicodeString extension;
    descriptor->GetExtension(extension);
    result = extension;
  }
  TRACE_LOG("TessalInfraServices:GetRealExtension <%s> =<%s>\n", path.ConvertToChar(),
            result.ConvertToChar());
  return result;
}

// The first row with an equal form wins: "*.asm" becomes "PLMCoreReference". A text that matches
// no row is left unchanged, so a type already converted can be passed again without harm.
void TessalInfraServices::ConvertP1TypeToP2Type(QelUnicodeString& ioType) {
  QelUnicodeString result = ioType;
  for (const DocumentType& row : kDocumentTypes) {
    if (ioType == row.dotForm || ioType == row.wildcardForm || ioType == row.filterLabel) {
      result = row.plmType;
      break;
    }
  }
  TRACE_LOG("TessalInfraServices:ConvertP1TypeToP2Type <%s> -> <%s>", ioType.ConvertToChar(),
            result.ConvertToChar());
  ioType = result;
}

QelListValQelUnicodeString TessalInfraServices::GetQueriableObjectsList(QelUnicodeString kind) {
  QelListValQelUnicodeString list;
  // Only the exact text "File" selects the file types; any other kind, an empty one included, gets
  // the PLM types.
  if (kind == "File") {
    for (const char* entry : kQueriableFileTypes) list.Append(entry);
  } else {
    for (const char* entry : kQueriablePLMTypes) list.Append(entry);
  }
  TRACE_LOG("TessalInfraServices:Get the %d GetQueriableObjectsList", list.Size());
  return list;
}
