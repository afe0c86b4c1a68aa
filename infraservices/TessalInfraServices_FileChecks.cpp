// File and directory checks, and the repair of file names and paths.
#include <memory>
#include <string>

#include "QelBatchTrace.h"
#include "QelFileSystem.h"
#include "QelMsgCatalog.h"
#include "TessalInfraServices.h"
#include "TessalInfraServicesInternal.h"

using namespace tis_infra;

namespace {

// A ".model" name whose base exceeds this many characters is shortened.
constexpr int kModelBaseMax = 80;
// One less than the limit, because the "~" put after the kept part takes the last place. A base of
// 100 characters becomes 79 plus "~", so 80, and 86 with ".model". A second pass finds a base of
// exactly 80, which is not above kModelBaseMax, and leaves the name alone.
constexpr int kModelBaseKept = 79;

// Appends the replacement for every colon at or after position from, in one
// pass: a colon inside the replacement is never looked at again.
QelUnicodeString ReplaceColonsFrom(const QelUnicodeString& text, int from,
                                   const QelUnicodeString& replacement) {
  // The position from counts code points, as the loop index does. With from 2 and "_" as
  // replacement, "C:a:b" keeps the colon at index 1 and loses the one at index 3, giving "C:a_b".
  const std::u32string& codes = text.Codes();
  const std::u32string& with = replacement.Codes();
  std::u32string out;
  out.reserve(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == U':' && static_cast<int>(i) >= from) {
      out += with;
    } else {
      out.push_back(codes[i]);
    }
  }
  return QelUnicodeString(out);
}

}  // namespace

// Result codes: 0 for a writable directory, 1 for something writable that is not a directory, 2
// for no write access, 3 when the status can't be read. An empty path also gives 0, so a caller
// that must refuse it has to test for it first, as ValidDir does.
int TessalInfraServices::CheckIfDirectory(const QelUnicodeString& path) {
  if (path.IsEmpty()) return 0;
  QelStat64 status;
  if (QelFileStat64(path, &status, 0) < 0) return 3;
  // Write access is tested before the type, so a regular file without write access gives 2 and not
  // 1.
  if (_QelFileAccess(path, QEL_ACCESS_WRITE, 0) < 0) return 2;
  return (status.st_mode & QEL_S_IFDIR) ? 0 : 1;
}

// The answer comes in two parts. A path that can't be found is still kOk, with oExist 0; a regular
// file gives 1, or -1 when the access asked for by mode (1 read, 2 write) is refused. Any other
// mode checks existence alone. On kFail oExist is not written, so the caller must look at the
// return value first.
long TessalInfraServices::CheckIfFile(const QelUnicodeString& path, int& oExist, int mode, int option) {
  QelStat64 status;
  // A non-zero _BatchType overrides the caller's option, which counts only when _BatchType is 0.
  const int statOption = _BatchType != 0 ? _BatchType : option;
  if (QelFileStat64(path, &status, statOption) < 0) {
    oExist = 0;
    if (mode == 1) {
      TRACE_LOG("TessalInfraServices:CheckIfFile (read) <%s> : file doesn't exist -> Exist=0",
                path.ConvertToChar());
    } else if (mode == 2) {
      TRACE_LOG("TessalInfraServices:CheckIfFile (write) <%s> : file doesn't exist -> Exist=0",
                path.ConvertToChar());
    } else {
      TRACE_LOG("TessalInfraServices:CheckIfFile <%s> : file doesn't exist -> Exist=0",
                path.ConvertToChar());
    }
    return kOk;
  }
  if (!(status.st_mode & QEL_S_IFREG)) {
    TRACE_LOG("TessalInfraServices:CheckIfFile <%s> -> directory HR KO", path.ConvertToChar());
    return kFail;
  }
  oExist = 1;
  if (mode == 1) {
    if (QelFileAccess(path.ConvertToChar(), QEL_ACCESS_READ) != 0) {
      TRACE_WARNING("TessalInfraServices:CheckIfFile <%s> access Read KO", path.ConvertToChar());
      oExist = -1;
    } else {
      TRACE_LOG("TessalInfraServices:CheckIfFile <%s> Acces Read OK", path.ConvertToChar());
    }
  } else if (mode == 2) {
    if (QelFileAccess(path.ConvertToChar(), QEL_ACCESS_WRITE) != 0) {
      TRACE_WARNING("TessalInfraServices:CheckIfFile <%s> access Write KO", path.ConvertToChar());
      oExist = -1;
    } else {
      TRACE_LOG("TessalInfraServices:CheckIfFile <%s> Acces Write OK", path.ConvertToChar());
    }
  } else {
    TRACE_LOG("TessalInfraServices:CheckIfFile <%s> Doc Exist", path.ConvertToChar());
  }
  return kOk;
}

// Turns the codes of CheckIfDirectory into message numbers and returns 0 or that number. The text
// is appended to oMessage, so whatever the caller had gathered there stays; a null oMessage just
// drops the text.
int TessalInfraServices::ValidDir(QelUnicodeString path, int /*unused*/, QelUnicodeString* oMessage) {
  TRACE_ENTER("TessalInfraServices:ValidDir <%s>", path.ConvertToChar());
  int number = kDirEmptyPath;
  if (!path.IsEmpty()) {
    const int kind = CheckIfDirectory(path);
    if (kind == 0) {
      TRACE_LEAVE("TessalInfraServices:ValidDir : Ok - result = %d", 0);
      return 0;
    }
    // Codes 1 and 3 share one message: a path that is not a directory is reported like one that
    // can't be found.
    number = kind == 2 ? kDirNotWritable : kDirMissing;
  }
  if (oMessage) {
    QelUnicodeString message = read_errmsg(number, 1, &path);
    message.Append("\n");
    message.Append(read_errmsg(kMsgDirSecondLine, 1, &path));
    oMessage->Append(message);
  }
  TRACE_LEAVE("TessalInfraServices:ValidDir : Ok - result = %d", number);
  return number;
}

// An empty path counts as valid. Modes 3 and 4 check the target folder only, without looking at
// the extension or the file; the other modes want an "xml" extension first and then hand mode on
// to CheckIfFile. The return is 0 or the number of the message appended to oMessage.
int TessalInfraServices::ValidXmlFile(QelUnicodeString path, int mode, QelUnicodeString* oMessage) {
  TRACE_ENTER("TessalInfraServices:ValidXMLFile <%s>", path.ConvertToChar());
  if (path.IsEmpty()) {
    TRACE_LEAVE("TessalInfraServices:ValidXMLFile -> RC=%d", 0);
    return 0;
  }
  if (mode == 3 || mode == 4) {
    // Only the folder the file will be written to matters here.
    QelUnicodeString directory;
    QelUnicodeString file;
    QelSplitPath(path, directory, file);
    // ValidDir appends its own message on failure, so this branch returns without adding the file
    // messages below.
    const int rc = ValidDir(directory, 2, oMessage);
    if (rc != 0) {
      TRACE_ERROR("TessalInfraServices:ValidXMLFile : Bad directory - RC=%d", rc);
    } else {
      TRACE_LEAVE("TessalInfraServices:ValidXMLFile : Write access OK");
    }
    return rc;
  }

  int result = 0;
  if (GetPathFileExtn(path) != "xml") {
    result = kFileNotXml;
  } else {
    int exist = 0;
    const long status = CheckIfFile(path, exist, mode, 0);
    // The status has to be tested before exist: on failure exist still holds its starting 0 and
    // would be taken for a missing file.
    if (QEL_FAILED(status)) {
      result = kFileNotRegular;
    } else if (exist == 0) {
      result = kFileMissing;
    } else if (exist == -1) {
      // CheckIfFile sets -1 only in modes 1 and 2, so anything but 1 here means write access was
      // refused.
      result = mode == 1 ? kFileNotReadable : kFileNotWritable;
    }
  }
  if (result == 0) {
    TRACE_LEAVE("TessalInfraServices:ValidXMLFile -> RC=%d", 0);
    return 0;
  }

  if (oMessage) {
    oMessage->Append(read_errmsg(result, 1, &path));
    oMessage->Append(read_errmsg(kMsgFileSecondPart, 1, nullptr));
    oMessage->Append("\n\n");
  }
  switch (result) {
    case kFileNotXml:
      TRACE_ERROR("TessalInfraServices:ValidXMLFile <%s> extension Ko", path.ConvertToChar());
      break;
    case kFileNotRegular:
      TRACE_ERROR("TessalInfraServices:ValidXMLFile <%s> isa directory", path.ConvertToChar());
      break;
    case kFileMissing:
      TRACE_ERROR("TessalInfraServices:ValidXMLFile <%s> not found", path.ConvertToChar());
      break;
    default:
      TRACE_ERROR("TessalInfraServices:ValidXMLFile <%s> acces KO", path.ConvertToChar());
      break;
  }
  return result;
}

// Edits ioName in place and returns 1 if it ends up different from how it came in, else 0. A null
// replacement deletes the forbidden characters. With pathFlag 0 the text is a bare name and loses
// both slashes and colons; otherwise it is a path, where backslashes stay as separators. For a
// drive path with no replacement, "C:\a:b*.xml" becomes "C:\ab.xml".
int TessalInfraServices::ValidateFileName(QelUnicodeString& ioName, int pathFlag,
                                          const QelUnicodeString* replacement) {
  // Kept for the comparison at the end, since the steps below overwrite ioName.
  const QelUnicodeString entry = ioName;
  const QelUnicodeString with = replacement ? QelUnicodeString(replacement->ConvertToChar())
                                            : QelUnicodeString();

  static const char* const kAlwaysForbidden[] = {"*", "?", "<", ">", "|", "\""};
  for (const char* forbidden : kAlwaysForbidden) ioName.ReplaceAll(forbidden, with);

  if (pathFlag == 0) {
    static const char* const kNameForbidden[] = {"\\", "/", ":"};
    for (const char* forbidden : kNameForbidden) ioName.ReplaceAll(forbidden, with);

    int position = -1;
    int length = 0;
    // Done after the replacements, so that the length is measured on the name as it will be
    // returned.
    GetFileNamePosExt(ioName, position, length);
    if (position >= 0 && ioName.SubString(position, length) == "model") {
      // 6 is the length of ".model", dot included.
      const QelUnicodeString base = ioName.SubString(0, ioName.GetLengthInChar() - 6);
      if (base.GetLengthInChar() > kModelBaseMax) {
        ioName = base.SubString(0, kModelBaseKept) + "~" + ".model";
      }
    }
  } else {
    ioName.ReplaceAll("/", with);
    const int firstColon = ioName.SearchSubString(":", 0, 1);
    if (firstColon >= 0) {
      // A drive letter's colon stays; a colon of another kind of path
      // (QEL_PATH_COLON) goes like every later one.
      int type = -1;
      const bool foreign = QelSysPathType(ioName, type) == 0 && type == QEL_PATH_COLON;
      ioName = ReplaceColonsFrom(ioName, foreign ? firstColon : firstColon + 1, with);
    }
  }
  return ioName != entry ? 1 : 0;
}

int TessalInfraServices::CheckInvalidCharinName(QelUnicodeString& ioName) {
  TRACE_ENTER("TessalInfraServices:CheckInvalidCharinName <%s>", ioName.ConvertToChar());
  // Callers of this method get 2, not 1, for a changed name. The null replacement means that
  // characters are removed rather than substituted.
  const int modified = ValidateFileName(ioName, 0, nullptr) == 1 ? 2 : 0;
  TRACE_LEAVE("TessalInfraServices:CheckInvalidCharinName Modif=%d -> <%s>", modified,
              ioName.ConvertToChar());
  return modified;
}

int TessalInfraServices::CheckInvalidCharinPath(QelUnicodeString& ioPath) {
  TRACE_ENTER("TessalInfraServices:CheckInvalidCharinPath <%s>", ioPath.ConvertToChar());
  const int modified = ValidateFileName(ioPath, 1, nullptr) == 1 ? 2 : 0;
  TRACE_LEAVE("TessalInfraServices:CheckInvalidCharinPath Modif=%d -> <%s>", modified,
              ioPath.ConvertToChar());
  return modified;
}

// Works in two passes: ValidateFileName removes forbidden characters from the whole text, then
// each byte of the file name outside 32 to 126 becomes "_". Directory names are left out of the
// second pass. Returns 1 if either pass changed something.
unsigned char TessalInfraServices::ReplaceSpecialCharacters(QelUnicodeString& ioName) {
  TRACE_ENTER("TessalInfraServices:ReplaceSpecialCharacters: File to be replaced is <%s>",
              ioName.ConvertToChar());
  // A backslash decides between path and name. Path mode with no replacement removes no backslash,
  // so the answer still holds after the call below.
  const bool isPath = ioName.SearchSubString("\\", 0, 1) >= 0;
  bool changed = ValidateFileName(ioName, isPath ? 1 : 0, nullptr) == 1;

  QelUnicodeString directory;
  QelUnicodeString file;
  if (isPath) {
    QelSplitPath(ioName, directory, file);
  } else {
    file = ioName;
  }

  // The whole narrow form: a NUL character is a byte to replace, not the end.
  std::string bytes = file.Utf8();
  bool bytesChanged = false;
  for (char& byte : bytes) {
    const unsigned char value = static_cast<unsigned char>(byte);
    // The test is per UTF-8 byte, not per character, so "é", which takes two bytes, becomes "__".
    if (value < 32 || value > 126) {
      byte = '_';
      bytesChanged = true;
    }
  }

  if (bytesChanged) {
    const QelUnicodeString rebuilt(bytes.c_str(), bytes.size());
    if (!isPath) {
      ioName = rebuilt;
    } else {
      // The name is the text after the path's last separator: put the
      // rebuilt name in its place, so that the separator the caller wrote
      // (and a leading one) is kept as it was.
      const int keep = ioName.GetLengthInChar() - file.GetLengthInChar();
      // keep must come from the length of file, not of rebuilt, which can be longer. For
      // "C:\d\é.xml" it is 10 - 5 = 5, so "C:\d\" stays and "__.xml" follows.
      ioName = ioName.SubString(0, keep) + rebuilt;
    }
    changed = true;
  }

  TRACE_LEAVE("TessalInfraServices:ReplaceSpecialCharacters: File replaced to <%s>",
              ioName.ConvertToChar());
  return changed ? 1 : 0;
}
