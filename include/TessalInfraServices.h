// TessalInfraServices.h: file, path and value services of the batch platform.
//
// A static service class. A batch program (and the reporters of this library)
// uses it to:
//   - check directories and files for existence and access, with the
//     operator's message from the numbered catalog (ValidDir, ValidXmlFile);
//   - clean file names and paths of characters a file name may not hold;
//   - tell file extensions and document types apart;
//   - copy installation resources into a report's "Data" folder, list the
//     files of a directory, copy one file through a temporary file, find a
//     documentation file;
//   - escape values for XML and back, expand "${NAME}" references;
//   - keep the batch type and open or close batch-server transactions.
//
// Example:
//   QelUnicodeString message;
//   if (TessalInfraServices::ValidDir(dir, 1, &message) != 0) { /* show message */ }
//   QelUnicodeString ext;
//   TessalInfraServices::GetFileExtension("part.prt.3", ext);   // ext == "prt"
//
// The header also declares the library's marker function,
// VELMORA_QUB2_INTERNAL_TessalInfraServices(), which returns 1.
//
// Ownership: GetListOfFiles hands out a list allocated with new, which the
// caller deletes. Everything else is returned by value or changed in place.
//
// Single-threaded, takes no lock. The only state is the batch type, a plain
// process-wide integer meant to be set once before the file services run.
// Failures are reported by statuses, message numbers, flags or empty
// results, never by exceptions.
#ifndef TESSAL_INFRA_SERVICES_H
#define TESSAL_INFRA_SERVICES_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class QelIPLMCompProviderRestrictedAccess;

class TIS_API TessalInfraServices {
 public:
  TessalInfraServices& operator=(const TessalInfraServices&) = default;
  TessalInfraServices& operator=(TessalInfraServices&&) = default;

  // ------------------------------------------------ file and directory checks

  // Results of ValidDir and ValidXmlFile other than 0: each is also the
  // number of the operator's message in the numbered catalog
  // (QelErrorMessages).
  static constexpr int kDirMissing = 201;       // missing, or not a directory
  static constexpr int kDirNotWritable = 204;   // the directory may not be written
  static constexpr int kDirEmptyPath = 205;     // the path is empty
  static constexpr int kFileNotRegular = 270;   // exists, but is not a regular file
  static constexpr int kFileMissing = 271;      // the file does not exist
  static constexpr int kFileNotReadable = 273;  // read access denied (mode 1)
  static constexpr int kFileNotWritable = 274;  // write access denied (mode 2)
  static constexpr int kFileNotXml = 275;       // the extension is not "xml"

  // 0 writable directory (or empty path), 1 writable but not a directory,
  // 2 not writable, 3 missing.
  static int CheckIfDirectory(const QelUnicodeString& path);
  // Sets oExist to 0 (missing), 1 (regular file, access granted) or -1
  // (access denied); mode 1 checks read, 2 write, others existence only.
  // option goes to the file-status query when the batch type is 0.
  // Returns 0, or 0x80004005 when the path exists but is not a regular file
  // (oExist then untouched).
  static long CheckIfFile(const QelUnicodeString& path, int& oExist, int mode, int option);
  // 0 when path is a writable directory, else kDirMissing (201, missing or
  // not a directory), kDirNotWritable (204) or kDirEmptyPath (205), after
  // appending the operator's message to *oMessage when not null (never
  // cleared).
  static int ValidDir(QelUnicodeString path, int unused, QelUnicodeString* oMessage);
  // 0 when valid, else kFileNotRegular (270), kFileMissing (271),
  // kFileNotReadable (273, mode 1), kFileNotWritable (274, mode 2) or
  // kFileNotXml (275); modes 3 and 4 only check the file's directory
  // (ValidDir result). An empty path is valid.
  static int ValidXmlFile(QelUnicodeString path, int mode, QelUnicodeString* oMessage);
  // Replaces the characters a name (pathFlag 0) or a path (pathFlag not 0)
  // may not hold by *replacement (removes them when null) and shortens
  // over-long ".model" names. 1 when the string changed, else 0. In path
  // mode the first colon stays only when it is a drive letter's
  // (QelSysPathType gives QEL_PATH_DRIVE).
  // Example: "a:b:c" with "_": name mode "a_b_c", path mode "a_b_c";
  // "C:\b:c" with "_" in path mode: "C:\b_c".
  static int ValidateFileName(QelUnicodeString& ioName, int pathFlag,
                              const QelUnicodeString* replacement = nullptr);
  // Removes the forbidden characters of a name. 2 when changed, else 0.
  // Example: "a*b?.txt" -> "ab.txt", 2.
  static int CheckInvalidCharinName(QelUnicodeString& ioName);
  // Removes the forbidden characters of a path. 2 when changed, else 0.
  // Example: "C:\dir/sub\a:b.txt" -> "C:\dirsub\ab.txt", 2.
  static int CheckInvalidCharinPath(QelUnicodeString& ioPath);
  // As CheckInvalidCharin*, then every byte of the file name's narrow form
  // outside space..tilde becomes "_". 1 when changed, else 0.
  static unsigned char ReplaceSpecialCharacters(QelUnicodeString& ioName);

  // ------------------------------------------- extensions and document types

  // Extension, a numeric version suffix skipped: "part.prt.3" -> "prt",
  // "file." -> "". Always 0.
  static long GetFileExtension(const QelUnicodeString& name, QelUnicodeString& oExtension);
  // Text after the last dot of the last path part: "part.prt.3" -> "3",
  // "file." -> "". Always 0.
  static long GetWFileExtension(const QelUnicodeString& name, QelUnicodeString& oExtension);
  // Text after the last dot of the whole path, separators not considered, a
  // numeric suffix skipped: "model.prt.12" -> "prt", "C:\dir.d\file" -> "d\file".
  static QelUnicodeString GetPathFileExtn(QelUnicodeString path);
  // The extension the file-descriptor service finds, or the empty string.
  static QelUnicodeString GetRealExtension(QelUnicodeString path);
  // Replaces a listed file type (".dwg", "*.dwg" or "dwg (*.dwg)") by the PLM
  // type of its object; any other text is left unchanged.
  // Example: ".QelProduct" -> "PLMCoreReference".
  static void ConvertP1TypeToP2Type(QelUnicodeString& ioType);
  // The 22 file-type filters for kind "File", else the 4 PLM types.
  static QelListValQelUnicodeString GetQueriableObjectsList(QelUnicodeString kind);

  // ------------------------------------------- copies, listing and resources

  // Copies the installation resource (a folder of files when type is 1, else
  // one file) found first under the folders of QelInstallPath into
  // targetDir, which is created when missing. 0, or 0x80004005 when targetDir
  // cannot be created or written.
  static long CopyResource(const QelUnicodeString& resourcePath, int type,
                           const QelUnicodeString& targetDir);
  // Full paths of the readable regular files of directory, kept by the
  // filters (mode 1: name holds a filter, 0: holds none; no filter: all).
  // New list owned by the caller (empty when the directory cannot be opened);
  // null only when it cannot be allocated.
  static QelListValQelUnicodeString* GetListOfFiles(const QelUnicodeString& directory,
                                                    QelListValQelUnicodeString filters, int mode);
  // Copies iDir/iFile to oDir/oFile through a unique temporary file. 0, a
  // negative status of the failed copy, or 0x80004005 when the target exists
  // and may not be written.
  static long CopyOneFileToDir(const QelUnicodeString& iDir, const QelUnicodeString& iFile,
                               const QelUnicodeString& oDir, const QelUnicodeString& oFile);
  // Full path of docPath under the first folder of QelDocView that holds it
  // as a regular file, or the empty string.
  static QelUnicodeString GetOfficialDocPath(QelUnicodeString docPath);

  // --------------------------------------------- XML values and variables

  // Escapes & > " < as entity references. 0 when something was replaced,
  // 1 when nothing was (or the value is empty).
  // Example: "a<b&c>d" -> "a&lt;b&amp;c&gt;d".
  static long EncodeValueforXML(QelUnicodeString& ioValue);
  // Resolves &gt; &quot; &lt; &amp; (in this order). 0 when something was
  // replaced, else 1. Example: "&amp;lt;" -> "&lt;".
  static long DecodeValueFromXML(QelUnicodeString& ioValue);
  // The same on every entry. 0 when the list has entries, 1 when empty.
  static long DecodeValueFromXML(QelListValQelUnicodeString& ioValues);
  // Expands "${NAME}" references with environment values (unset: removed).
  // 0 when the string holds no "${" before its last "}", else 1.
  // Example: HOME=/h: "${HOME}/x" -> "/h/x", 1.
  static int ConvertVariablefromString(QelUnicodeString& ioString);

  // ------------------------------------------ batch type and transactions

  // Stores the batch type that the file checks pass to the file-status query.
  static void SetBatchType(int batchType);
  // The batch type last set, 0 at start.
  static int GetBatchType();
  // Starts (mode not 0) or ends (mode 0) a batch-server mode transaction on
  // repository. The platform's status (0x80004001 counts as 0); 0x80004005
  // without restricted-access service; always 0 when Brenn_Quist_TMP is set.
  static long ManageBatchSrvModeTransaction(const QelUnicodeString& batchName, int mode,
                                            const QelUnicodeString& repository);

 private:
  friend class TessalInfraServicesTestPeer;

  // Position and length of GetFileExtension's extension; -1 and 0 for none.
  static void GetFileNamePosExt(const QelUnicodeString& name, int& oPosition, int& oLength);
  // Position and length of GetWFileExtension's extension; -1 and 0 for none.
  static void GetWFileNamePosExt(const QelUnicodeString& name, int& oPosition, int& oLength);
  // The restricted-access interface (released by the caller), or null.
  static QelIPLMCompProviderRestrictedAccess* GetPLMCompProviderRestrictedAccess_X();

  static int _BatchType;
};

// Marker of the library: takes no argument and returns 1.
extern "C" TIS_API int VELMORA_QUB2_INTERNAL_TessalInfraServices();

#endif
