// Writing the report tree to its file.
#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"

using namespace qel_xml_reporter;

long QelXMLReporter::StreamReporterAsFile() {
  if (!_pExecution) {
    TRACE_WARNING("QelXMLReporter:StreamReporterAsFile null node");
    return QEL_E_FAIL;
  }
  TRACE_ENTER("QelXMLReporter:StreamReporterAsFile <%s>", _ReporterName.ConvertToChar());
  const QelUnicodeString path = InReportFolder(_ReporterDirectory, _ReporterName);

  // One end date per report: a later stream updates it. A report streamed
  // before, unchanged since but for this date, starts no journal for it.
  const bool pending = _journalPending;
  _journalPending = false;
  AddMetricDate("EndReplayDate", ReporterText("XMLReporter.Metric.EndReplayDate"));

  const int status = _pExecution->SaveStreamAsFile(path, 27, _ReporterXsl, 1);
  if (status < 0) {
    _journalPending = pending;
    TRACE_ERROR("QelXMLReporter:StreamReporterAsFile KO");
  } else {
    // The file holds it all: the journal goes, and a later change starts a
    // new one.
    if (_pExecution->HasJournal()) {
      _pExecution->EndJournal(true);
      _journalPending = true;
    } else {
      _journalPending = pending;
    }
    TRACE_LEAVE("QelXMLReporter:StreamReporterAsFile successfully <%s>", path.ConvertToChar());
  }
  return status;
}
