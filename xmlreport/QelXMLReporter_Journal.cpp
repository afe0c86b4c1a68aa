// The report's journal, and the report rebuilt from it after a death.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelDurableFile.h"
#include "QelEnv.h"
#include "QelJournal.h"
#include "QelPlatformInternal.h"
#include "QelTime.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"

using namespace qel_xml_reporter;

namespace {

// Keeps a journal beside the report while a batch runs, and rebuilds the report from it when the
// batch died before writing one. StartJournal opens the journal once folder and name are known,
// and FlushJournal gives it up on a write error; neither failure stops the report itself.
// RecoverReport works from the report path alone: it compares the ages of the two files, rebuilds
// the tree, adds a metric telling when the journal was last written, and saves the result as the
// report.
constexpr const char* kJournalVariable = "TESSAL_ReportJournal";

bool JournalTurnedOff() {
  const char* value = QelGetEnv(kJournalVariable);
  // An unset variable leaves the journal on, and so does a value outside the list below, such as
  // "1".
  if (!value) return false;
  const QelUnicodeString setting(value);
  return setting == "0" || setting == "off" || setting == "no" || setting == "false" || setting == "OFF" ||
         setting == "NO" || setting == "FALSE";
}

// RecoverReport finds the journal through this suffix, and SetReporterName appends the same one by
// hand; the two must stay equal.
QelUnicodeString JournalOf(const QelUnicodeString& report) { return report + ".journal"; }

// Modification time of a file, in nanoseconds; -1 when it is not there.
long long ModifiedAt(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  // Nanoseconds keep apart two files written within one second: 5 s and 20 ns give 5000000020.
  return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// The named set among the children of node, or null.
PLMExchangeNode* ChildSet(PLMExchangeNode* node, const char* name) {
  // Accepting a null node lets lookups be nested without a test at each level.
  return node ? node->ScanChildrenByName(PLM_EXCHANGE_SET_KIND, name, nullptr) : nullptr;
}

}  // namespace

void QelXMLReporter::StartJournal() {
  // Cleared ahead of the checks, so it stays cleared even when no journal is started.
  _journalPending = false;
  if (!_pExecution || _ReporterDirectory.IsEmpty() || _ReporterName.IsEmpty() || JournalTurnedOff()) return;
  const QelUnicodeString path = JournalOf(InReportFolder(_ReporterDirectory, _ReporterName));
  const int error = _pExecution->StartJournal(path);
  if (error == EBUSY) {
    TRACE_WARNING("QelXMLReporter:Journal <%s> is kept by another running batch: this report keeps none",
                  path.ConvertToChar());
    return;
  }
  if (error != 0) {
    TRACE_WARNING("QelXMLReporter:Journal <%s> cannot be written: %s", path.ConvertToChar(), std::strerror(error));
    return;
  }
  // Noted at once because the style sheet may have been set before there was a journal to record
  // it.
  _pExecution->NoteJournalStyleSheet(_ReporterXsl);
}

// QEL_S_FALSE means there is no journal to flush. After a failed flush the journal is ended, and
// its path is traced before that.
long QelXMLReporter::FlushJournal() {
  if (!_pExecution || !_pExecution->HasJournal()) return QEL_S_FALSE;
  const int error = _pExecution->FlushJournal();
  if (error == 0) return QEL_S_OK;
  TRACE_WARNING("QelXMLReporter:Journal <%s> stopped: %s", _pExecution->JournalPath().ConvertToChar(),
                std::strerror(error));
  _pExecution->EndJournal(false);
  return QEL_E_FAIL;
}

long QelXMLReporter::RecoverReport(const QelUnicodeString& reportPath, RecoveryOutcome& outcome,
                                   QelUnicodeString& message) {
  outcome = kNoJournal;
  message = "";
  // The outputs are already reset here, so each early return leaves kNoJournal and an empty
  // message.
  if (reportPath.IsEmpty()) return QEL_E_INVALIDARG;
  try {
    const QelUnicodeString journal = JournalOf(reportPath);
    const std::string report = qel_internal::ToSystemPath(reportPath.Utf8());
    const long long journalTime = ModifiedAt(qel_internal::ToSystemPath(journal.Utf8()));
    if (journalTime < 0) return QEL_S_OK;
    const long long reportTime = ModifiedAt(report);
    // A report written after its journal's last record holds all of it.
    if (reportTime >= 0 && reportTime > journalTime) return QEL_S_OK;
    TRACE_ENTER("QelXMLReporter:RecoverReport <%s>", reportPath.ConvertToChar());

    PLMExchangeExecution::JournalContent content;
    PLMExchangeExecution* root = PLMExchangeExecution::RebuildFromJournal(journal, content);
    if (!root) {
      outcome = kJournalUnreadable;
      message = content.message;
      TRACE_ERROR("QelXMLReporter:RecoverReport <%s> %s", journal.ConvertToChar(), message.ConvertToChar());
      return QEL_E_FAIL;
    }
    // When the batch stopped, for the page's summary: the date of the
    // journal's last record, in the report's own date format.
    PLMExchangeNode* metrics = ChildSet(ChildSet(root, "GlobalInformation"), "ExecutionMetrics");
    if (metrics) {
      auto* metric = NewNode<PLMExchangeMetric>(metrics, PLM_EXCHANGE_METRIC_KIND);
      if (metric) {
        // lastWrite is in milliseconds and time_t takes seconds: 5999 becomes 5, the rest being
        // cut off.
        const std::time_t seconds = static_cast<std::time_t>(content.lastWrite / 1000);
        const QelTime when(seconds);
        metric->SetName("JournalRecovery");
        metric->SetKey(ReporterText(content.writerAlive ? "XMLReporter.Metric.JournalRecovery.Running"
                                                        : "XMLReporter.Metric.JournalRecovery.Stopped"));
        // The report's own date format; the catalog may be out of reach of
        // the program that recovers (no QelInstallPath): a plain one then.
        QelUnicodeString format = ReporterText("XMLReporter.Metric.Date.Format");
        if (format.IsEmpty()) format = "%Y-%m-%d %H:%M:%S";
        metric->SetNlsValue(QelString(when.ConvertToString(format, 0)));
        // The key is text from the catalog, while this value is a fixed word that does not change
        // with the language.
        metric->SetValue(content.writerAlive ? "running" : "stopped");
      }
    }
    const int status = root->SaveStreamAsFile(reportPath, 27, content.styleSheet, 1);
    // The tree is needed only for the save, so it is deleted before the status is looked at, which
    // covers both results.
    root->Delete();
    if (status < 0) {
      message = "the rebuilt report cannot be written";
      TRACE_ERROR("QelXMLReporter:RecoverReport <%s> cannot be written", reportPath.ConvertToChar());
      return QEL_E_FAIL;
    }
    outcome = kRecovered;
    TRACE_LEAVE("QelXMLReporter:RecoverReport <%s> rebuilt from its journal", reportPath.ConvertToChar());
    return QEL_S_OK;
  } catch (...) {
    outcome = kJournalUnreadable;
    message = "out of memory";
    return QEL_E_FAIL;
  }
}
