// The time log: one line per start and end of an operation, appended to an
// XML file that is opened and closed for every line.
#include "QelTimeProcessLog.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelFileSystem.h"
#include "QelPlatformInternal.h"
#include "QelTime.h"
#include "TessalInfraServices.h"

int QelTimeProcessLog::_iDepth = 0;
int QelTimeProcessLog::_isActive = 0;
int QelTimeProcessLog::_isActiveTrk = 0;
int QelTimeProcessLog::_iNbInfo = 0;
int QelTimeProcessLog::_lDepth1 = 0;
int QelTimeProcessLog::_lDepth2 = 0;
int QelTimeProcessLog::_lDepth3 = 0;
int QelTimeProcessLog::_lDepth4 = 0;
int QelTimeProcessLog::_lDepth5 = 0;
int QelTimeProcessLog::_lDepth6 = 0;
int QelTimeProcessLog::_lDepth7 = 0;
int QelTimeProcessLog::_lDepth8 = 0;
QelUnicodeString QelTimeProcessLog::_LogReportFile;

namespace {

constexpr const char* kTrackingVariable = "TESSAL_TimeProcessLog";
constexpr const char* kStackTracking = "2";

constexpr int kRawText = 0;
constexpr int kStart = 1;
constexpr int kEnd = 2;

// Statuses of a write.
constexpr int kWritten = 0;
constexpr int kShortWrite = 1;
constexpr int kWriteFailed = 2;
constexpr int kOpenFailed = 3;

// Deepest level whose start time is kept and whose end gets a duration.
constexpr int kTimedDepth = 8;

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Copyright (c) TessalInfraServices contributors -->\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"Data\\TimeProcessLog.xsl\"?>\n"
    "\n"
    "<TimeLog>\n";
constexpr const char* kRootClose = "</TimeLog>";
constexpr const char* kStyleSheetResource = "\\resources\\QelXMLReporter\\TimeProcessLog";
constexpr const char* kDataFolder = "\\Data\\";
constexpr const char* kTimeFormat = "%d-%m-%Y_%H.%M.%S";

// Checks a folder of the log and creates it when it is missing; problems
// leave trace lines only.
void PrepareFolder(const QelUnicodeString& folder) {
  switch (TessalInfraServices::ValidDir(folder, 1, nullptr)) {
    case 0:
      return;
    case TessalInfraServices::kDirMissing:
      TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> does not exist", folder.ConvertToChar());
      if (_QelCreateDirectory(folder) < 0) {
        TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> creation KO",
                      folder.ConvertToChar());
      } else {
        TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> successfully created",
                  folder.ConvertToChar());
      }
      return;
    case TessalInfraServices::kDirNotWritable:
      TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> write access KO",
                    folder.ConvertToChar());
      return;
    default:
      TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init ReportDir <%s> no Access", folder.ConvertToChar());
      return;
  }
}

// The folder of the log file. A bare file name lies in the current
// directory, and a file right under the root in the root: never an empty
// folder, whose "Data" folder would land in the root for a relative path.
QelUnicodeString LogFolder(const QelUnicodeString& path) {
  QelUnicodeString folder;
  QelUnicodeString file;
  QelSplitPath(path, folder, file);
  if (folder.IsEmpty()) {
    const QelUnicodeChar first = path[0];
    folder = first == '/' || first == '\\' ? QelUnicodeString(first, 1) : QelUnicodeString(".");
  }
  return folder;
}

void AppendDecimal(std::string& out, int value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  if (n > 0) out.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

int QelTimeProcessLog::Activate() {
  _isActive = 1;
  _isActiveTrk = 1;
  return 0;
}

int QelTimeProcessLog::Init(const QelUnicodeString& path) {
  const char* tracking = QelGetEnv(kTrackingVariable);
  if (tracking != nullptr && tracking[0] != '\0') {
    _isActiveTrk = QelUnicodeString(tracking) == kStackTracking ? 2 : 1;
  }
  if (path.IsEmpty()) {
    TRACE_WARNING("QelTimeProcessLog:Init can not initialize with null directory <%s>", path.ConvertToChar());
    return 1;
  }
  if (!_LogReportFile.IsEmpty()) {
    TRACE_WARNING("QelTimeProcessLog:Init already initialized with file <%s>", _LogReportFile.ConvertToChar());
    return 2;
  }
  _iDepth = 0;
  _lDepth1 = 0;
  _lDepth2 = 0;
  _lDepth3 = 0;
  _iNbInfo = 0;
  _LogReportFile = path;
  if (_isActiveTrk != 0) {
    TRACE_LOG("QelTimeProcessLog:Init initialize log with file <%s>", _LogReportFile.ConvertToChar());
  }
  return 0;
}

int QelTimeProcessLog::StartPoint(QelUnicodeString name) {
  ++_iDepth;
  WriteTimeProcessInfo(kStart, name);
  if (_isActiveTrk == 2) TRACE_STACK();
  return 0;
}

int QelTimeProcessLog::EndPoint(QelUnicodeString name) {
  const int status = WriteTimeProcessInfo(kEnd, name);
  --_iDepth;
  return status;
}

int QelTimeProcessLog::End() {
  if (_isActiveTrk != 0) TRACE_ENTER("QelTimeProcessLog:End with final Depth=%d", _iDepth);
  int status = WriteTimeProcessInfo(kRawText, kRootClose);
  // The root is closed with operations still open.
  if (_iDepth != 0 && status == kWritten) status = 1;
  if (_isActiveTrk != 0) TRACE_LEAVE("QelTimeProcessLog:End with final rc=%d", status);
  return status;
}

QelUnicodeString QelTimeProcessLog::GetLogFilePath() { return _LogReportFile; }

int QelTimeProcessLog::WriteTimeProcessInfo(int kind, QelUnicodeString text) {
  if (_isActiveTrk == 0) return kWritten;
  if (kind == kRawText) TRACE_ENTER("QelTimeProcessLog:WriteTimeProcessInfo <%d-%d>", _iNbInfo, 0);

  int status = kWritten;
  if (_iNbInfo == 0 && kind != kRawText) {
    TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo Initialize the header of the file");
    if (_LogReportFile.IsEmpty()) {
      TRACE_WARNING("QelTimeProcessLog:WriteTimeProcessInfo - Init No ReportDir defined");
    } else {
      const QelUnicodeString folder = LogFolder(_LogReportFile);
      const QelUnicodeString dataFolder = folder + kDataFolder;
      PrepareFolder(folder);
      PrepareFolder(dataFolder);
      TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Init RessourceXSL <%s>", kStyleSheetResource);
      TessalInfraServices::CopyResource(kStyleSheetResource, 1, dataFolder);
    }
    // The first write: it starts a new file.
    status = WriteTimeProcessInfo(kRawText, kHeader);
  }

  std::string bytes;
  if (kind == kStart || kind == kEnd) {
    TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo - Info[%d]=<%s>", kind, text.ConvertToChar());
    text.ReplaceAll("  ", " ");
    text.ReplaceAll("( ", "(");
    const int depth = _iDepth;
    if (depth > 0) bytes.append(static_cast<std::size_t>(depth) * 3, ' ');
    bytes.append(kind == kStart ? "<Proc Flux=\"In\"  Name=\"" : "<Proc Flux=\"Out\" Name=\"");
    // Escaped after the replacements: a name never breaks the file.
    bytes.append(qel_internal::EscapeXmlAttribute(text.Utf8()));
    bytes.append("\" Time=\"");
    bytes.append(QelTime().ConvertToString(kTimeFormat, 0).Utf8());
    bytes.append("\" Depth=\"");
    AppendDecimal(bytes, depth);
    bytes.append("\"");
    if (depth <= kTimedDepth) {
      int* const startTimes[kTimedDepth] = {&_lDepth1, &_lDepth2, &_lDepth3, &_lDepth4,
                                            &_lDepth5, &_lDepth6, &_lDepth7, &_lDepth8};
      QelCurrentTime now{0, 0};
      QelGetCurrentTime(&now);
      int* const startTime = depth >= 1 ? startTimes[depth - 1] : nullptr;
      if (kind == kStart) {
        if (startTime) *startTime = now.milliseconds;
      } else {
        // The counter wraps in 32 bits: the difference is taken in 32 bits
        // too. An end without a start (depth 0 or less) lasts 0.
        const int duration =
            startTime ? static_cast<int>(static_cast<uint32_t>(now.milliseconds) - static_cast<uint32_t>(*startTime))
                      : 0;
        bytes.append(" Duration=\"");
        AppendDecimal(bytes, duration);
        bytes.append("\"");
      }
    }
    bytes.append(" />");
    TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo <%s>", bytes.c_str());
    bytes.append("\n");
  } else {
    bytes = text.Utf8();
  }

  if (_iNbInfo == 0) _QelDeleteFile(_LogReportFile);
  unsigned int fd = 0;
  const int opened = QelFOpen(_LogReportFile, "a", &fd);
  TRACE_LOG("QelTimeProcessLog:WriteTimeProcessInfo Open=%s", _LogReportFile.ConvertToChar());
  if (opened != 0) {
    status = kOpenFailed;
  } else {
    const unsigned int count = static_cast<unsigned int>(bytes.size());
    unsigned int written = 0;
    if (QelFWrite(fd, bytes.data(), count, &written) != 0) {
      status = written == 0 ? kWriteFailed : kShortWrite;
    }
    // The writes are buffered: a full disk may only show at the close.
    if (QelFClose(fd) != 0 && status == kWritten) status = kWriteFailed;
  }
  ++_iNbInfo;

  if (kind == kRawText) TRACE_LEAVE("QelTimeProcessLog:WriteTimeProcessInfo rc=%d", status);
  return status;
}
