// File copies, directory listing and installation resources.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelFileSystem.h"
#include "TessalInfraServices.h"
#include "TessalInfraServicesInternal.h"

using namespace tis_infra;

namespace {

// Name stem of the temporary file of a copy; the platform makes it unique.
constexpr const char* kTemporaryStem = "XXX_To";

// Closes a directory handle on every way out.
struct DirectoryClose {
  void operator()(QelDirectory* directory) const { QelCloseDirectory(directory); }
};
using DirectoryHandle = std::unique_ptr<QelDirectory, DirectoryClose>;

// The folders of a concatenated path held by an environment variable; none
// when it is unset or empty.
QelListValQelUnicodeString FoldersOf(const char* variable) {
  QelListValQelUnicodeString folders;
  const char* value = QelGetEnv(variable);
  if (value && *value) QelSysDecomposeConcatenatedPath(QelUnicodeString(value), folders);
  return folders;
}

// A wide copy of a path, of its length in characters plus the terminator.
std::vector<wchar_t> WideOf(const QelUnicodeString& path) {
  std::vector<wchar_t> wide(static_cast<std::size_t>(path.GetLengthInChar()) + 1, L'\0');
  path.ConvertToWChar(wide.data());
  return wide;
}

// Removes the temporary file of a copy on every way out once it exists.
class TemporaryFile {
 public:
  explicit TemporaryFile(const QelUnicodeString& path) : _path(path) {}
  ~TemporaryFile() { QelDeleteFile(_path.ConvertToChar()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

 private:
  QelUnicodeString _path;
};

}  // namespace

long TessalInfraServices::CopyResource(const QelUnicodeString& resourcePath, int type,
                                       const QelUnicodeString& targetDir) {
  TRACE_ENTER("TessalInfraServices:CopyResource <%s> of type %d", resourcePath.ConvertToChar(), type);
  const int targetState = ValidDir(targetDir, 1, nullptr);
  if (targetState == kDirMissing) {
    if (_QelCreateDirectory(targetDir) != 0) {
      TRACE_LOG("TessalInfraServices:CopyResource <%s> Creation fails", targetDir.ConvertToChar());
      return kFail;
    }
    TRACE_LOG("TessalInfraServices:CopyResource-<%s> creation", targetDir.ConvertToChar());
  } else if (targetState == kDirNotWritable) {
    TRACE_ERROR("TessalInfraServices:CopyResource-No Write Access <%s>", targetDir.ConvertToChar());
    return kFail;
  }

  const QelListValQelUnicodeString folders = FoldersOf("QelInstallPath");
  std::unique_ptr<QelListValQelUnicodeString> listed;  // a folder's files
  QelListValQelUnicodeString single;                   // or the one file
  const QelListValQelUnicodeString* found = nullptr;
  for (int i = 1; i <= folders.Size() && !found; ++i) {
    // Resource paths start with a separator: the folder is joined as it is.
    const QelUnicodeString candidate = folders[i] + resourcePath;
    TRACE_LOG("TessalInfraServices:CopyResource Check <%s>", candidate.ConvertToChar());
    if (type == 1) {
      const int state = ValidDir(candidate, 1, nullptr);
      if (state == 0 || state == kDirNotWritable) {
        listed.reset(GetListOfFiles(candidate, QelListValQelUnicodeString(), 1));
        if (listed && listed->Size() > 0) found = listed.get();
        else listed.reset();
      }
    } else {
      int exist = 0;
      CheckIfFile(candidate, exist, 1, 0);
      if (exist != 0) {
        single.Append(candidate);
        found = &single;
      }
    }
  }

  if (!found) {
    TRACE_LEAVE("TessalInfraServices:CopyResource copy NO file");
    return kOk;
  }

  int failed = 0;
  for (int i = 1; i <= found->Size(); ++i) {
    const QelUnicodeString& source = (*found)[i];
    QelUnicodeString directory;
    QelUnicodeString file;
    QelSplitPath(source, directory, file);
    // A file that cannot be copied does not stop the others. Each copy
    // replaces its target whole or not at all, so the older copy stays.
    if (QelFCopy(source, targetDir + file, 1) != 0) {
      ++failed;
      TRACE_ERROR("TessalInfraServices:CopyResource copy of <%s> into <%s> KO", source.ConvertToChar(),
                  targetDir.ConvertToChar());
    }
  }
  if (failed > 0) {
    // A report whose style sheet or images are missing does not render:
    // the caller must hear of it.
    TRACE_ERROR("TessalInfraServices:CopyResource %d of %d files not copied into <%s>", failed, found->Size(),
                targetDir.ConvertToChar());
    return kFail;
  }
  TRACE_LEAVE("TessalInfraServices:CopyResource copy %d files into <%s>", found->Size(),
              targetDir.ConvertToChar());
  return kOk;
}

QelListValQelUnicodeString* TessalInfraServices::GetListOfFiles(const QelUnicodeString& directory,
                                                                QelListValQelUnicodeString filters,
                                                                int mode) {
  std::unique_ptr<QelListValQelUnicodeString> result(new (std::nothrow) QelListValQelUnicodeString);
  if (!result) return nullptr;

  const char* const directoryName = directory.ConvertToChar();
  QelDirectory* opened = nullptr;
  if (QelOpenDirectory(directoryName, &opened) != 0 || !opened) {
    TRACE_WARNING("TessalInfraServices:GetListOfFiles Can not open directory <%s>", directoryName);
    return result.release();  // the caller owns the list
  }
  const DirectoryHandle handle(opened);

  TRACE_ENTER("TessalInfraServices:GetListOfFiles for dir <%s>", directoryName);
  const int filterCount = filters.Size();

  char name[QEL_MAX_PATH];
  char joined[QEL_MAX_PATH];
  int end = 0;
  while (QelReadDirectory(handle.get(), name, sizeof name, &end) == 0 && end == 0) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (QelMakePath(directoryName, name, joined, sizeof joined) != 0) continue;
    QelFileInfo info;
    if (QelGetFileInfo(joined, &info) != 0) continue;
    // Only regular files are asked for read access: folders never count.
    if (!(info.mode & QEL_S_IFREG)) continue;
    if (QelFileAccess(joined, QEL_ACCESS_READ) != 0) continue;

    QelUnicodeString path(joined);
    bool matched = false;
    if (filterCount > 0) {
      QelUnicodeString folder;
      QelUnicodeString file;
      QelSplitPath(path, folder, file);
      for (int i = 1; i <= filterCount && !matched; ++i) {
        matched = file.SearchSubString(filters[i], 0, 1) >= 0;
      }
    }
    // Without filters every file stays, whatever the mode.
    const bool keep = filterCount == 0 || (mode == 1 && matched) || (mode == 0 && !matched);
    if (!keep) continue;
    TRACE_LOG("TessalInfraServices:GetListOfFiles Find File <%s>", name);
    result->Append(std::move(path));
  }

  TRACE_LEAVE("TessalInfraServices:GetListOfFiles Find %d files", result->Size());
  return result.release();  // the caller owns the list
}

long TessalInfraServices::CopyOneFileToDir(const QelUnicodeString& iDir, const QelUnicodeString& iFile,
                                           const QelUnicodeString& oDir, const QelUnicodeString& oFile) {
  TRACE_ENTER("TessalInfraServices:CopyOneFileToDir iFile <%s> to oFile <%s>", iFile.ConvertToChar(),
              oFile.ConvertToChar());
  TRACE_LOG("CopyOneFileToDir iDir  <%s> to oDir <%s>", iDir.ConvertToChar(), oDir.ConvertToChar());

  // A path too long to join names no file: the copy fails, rather than
  // working on a cut or default path.
  char joined[QEL_MAX_PATH];
  if (QelMakePath(oDir.ConvertToChar(), oFile.ConvertToChar(), joined, sizeof joined) != 0) {
    TRACE_ERROR("TessalInfraServices:CopyOneFileToDir KO");
    return kCopyFailed;
  }
  const QelUnicodeString targetPath(joined);
  if (QelFileAccess(joined, QEL_ACCESS_EXIST) == 0 && QelFileAccess(joined, QEL_ACCESS_WRITE) == -1) {
    return kFail;
  }

  if (QelMakePath(iDir.ConvertToChar(), iFile.ConvertToChar(), joined, sizeof joined) != 0) {
    TRACE_ERROR("TessalInfraServices:CopyOneFileToDir KO");
    return kCopyFailed;
  }
  QelUnicodeString sourcePath(joined);
  if (sourcePath.IsEmpty()) {
    sourcePath = QelGetEnv("TESSAL_Default_ReportDir");
    sourcePath.Strip(4, '"');
  }

  QelUnicodeString temporaryFolder(QelGetEnv("Brenn_Quist_TMP"));
  if (temporaryFolder.IsEmpty()) QelGetTempDirectory(temporaryFolder);

  // A temporary file of its own, made exclusively: copies that run at the
  // same time through one folder, or a link planted there, cannot meet it.
  QelUnicodeString temporaryPath;
  if (QelCreateUniqueFile(temporaryFolder, kTemporaryStem, temporaryPath) != 0) {
    TRACE_WARNING("TessalInfraServices:CopyOneFileToDir on TempoPath KO <%s>",
                  temporaryFolder.ConvertToChar());
    TRACE_ERROR("TessalInfraServices:CopyOneFileToDir KO");
    return kCopyFailed;
  }
  const TemporaryFile temporary(temporaryPath);
  TRACE_LOG("TessalInfraServices:CopyOneFileToDir Temporary Path <%s>", temporaryPath.ConvertToChar());

  const std::vector<wchar_t> wideSource = WideOf(sourcePath);
  const std::vector<wchar_t> wideTarget = WideOf(targetPath);
  const std::vector<wchar_t> wideTemporary = WideOf(temporaryPath);

  long status = QelFCopy(wideSource.data(), wideTemporary.data(), 0);
  if (QEL_FAILED(status)) {
    TRACE_WARNING("TessalInfraServices:CopyOneFileToDir on TempoPath KO <%s>",
                  temporaryPath.ConvertToChar());
  } else {
    status = QelFCopy(wideTemporary.data(), wideTarget.data(), 0);
    if (QEL_FAILED(status)) {
      TRACE_WARNING("TessalInfraServices:CopyOneFileToDir on FinalPath KO <%s>",
                    targetPath.ConvertToChar());
    }
  }

  if (QEL_FAILED(status)) {
    TRACE_ERROR("TessalInfraServices:CopyOneFileToDir KO");
  } else {
    TRACE_LEAVE("TessalInfraServices:CopyOneFileToDir OK");
  }
  return status;
}

QelUnicodeString TessalInfraServices::GetOfficialDocPath(QelUnicodeString docPath) {
  TRACE_ENTER("TessalInfraServices:GetOfficialDocPath from <%s>", docPath.ConvertToChar());
  QelUnicodeString result;
  const char* docView = QelGetEnv("QelDocView");
  if (!docView || !*docView) return result;

  QelListValQelUnicodeString folders;
  QelSysDecomposeConcatenatedPath(QelUnicodeString(docView), folders);
  for (int i = 1; i <= folders.Size(); ++i) {
    const QelUnicodeString candidate = folders[i] + "\\" + docPath;
    TRACE_LOG("TessalInfraServices:GetOfficialDocPath-Search in <%s>", candidate.ConvertToChar());
    int exist = 0;
    if (CheckIfFile(candidate, exist, 0, 0) == kOk && exist != 0) {
      result = candidate;
      break;
    }
  }
  TRACE_LEAVE("TessalInfraServices:GetOfficialDocPath <%s>", result.ConvertToChar());
  return result;
}
