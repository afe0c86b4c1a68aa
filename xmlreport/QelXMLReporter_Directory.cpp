// Report file name, directory, style sheet and the resources copied beside them.
#include "QelBatchTrace.h"
#include "QelFileSystem.h"
#include <cstring>

#include "PLMExchange.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"
#include "TessalHtmReportServices.h"
#include "TessalInfraServices.h"

using namespace qel_xml_reporter;

// Settles where the report lives and what lies beside it. SetReporterDirectory stores the folder,
// checks or creates it, copies style sheets and images into its Data folder, and only then starts
// the journal. The file name and folder together give the report and journal paths, so a rename
// while a journal is kept also moves the journal. Setters answer QEL_E_FAIL or QEL_E_INVALIDARG
// for empty input and keep the old value; getters leave their output untouched on failure.
long QelXMLReporter::SetReporterDirectory(const QelUnicodeString& directory) {
  if (directory.IsEmpty()) return QEL_E_FAIL;
  // Giving the folder already held returns at once: nothing is checked, copied or started again.
  if (!_ReporterDirectory.IsEmpty() && _ReporterDirectory == directory) {
    TRACE_LOG("QelXMLReporter:SetReporterDirectory <%s>", directory.ConvertToChar());
    return QEL_S_FALSE;
  }
  // Taken before the assignment below, because it depends on the old value: a first folder gives
  // QEL_S_OK, a change from one folder to another QEL_S_FALSE.
  long result = _ReporterDirectory.IsEmpty() ? QEL_S_OK : QEL_S_FALSE;

  TRACE_ENTER("QelXMLReporter:SetReporterDirectory <%s>", directory.ConvertToChar());
  _ReporterDirectory = directory;

  bool usable = false;
  QelUnicodeString message;
  const int check = TessalInfraServices::ValidDir(_ReporterDirectory, 1, &message);
  if (check == 0) {
    usable = true;
  } else if (check == TessalInfraServices::kDirMissing) {
    if (_QelCreateDirectory(_ReporterDirectory) == 0) {
      TRACE_LOG("QelXMLReporter:SetReporterDirectory <%s> successfully created", _ReporterDirectory.ConvertToChar());
      usable = true;
    } else {
      TRACE_WARNING("QelXMLReporter:SetReporterDirectory <%s> creation KO", _ReporterDirectory.ConvertToChar());
      result = QEL_E_FAIL;
    }
  } else if (check == TessalInfraServices::kDirNotWritable) {
    TRACE_WARNING("QelXMLReporter:SetReporterDirectory <%s> write access KO", _ReporterDirectory.ConvertToChar());
    result = QEL_E_FAIL;
  } else {
    TRACE_WARNING("QelXMLReporter:SetReporterDirectory  <%s> no Access", _ReporterDirectory.ConvertToChar());
    result = QEL_E_FAIL;
  }

  // Without its style sheets and images the report does not render: a copy
  // that fails (a full disk, "Data" taken by a file) fails the call. Each
  // copy replaces its file whole or not at all, so older copies stay.
  bool copied = true;
  if (usable) {
    // The call stands left of && so that it runs even after an earlier copy failed; with copied
    // first, one failure would skip the remaining copies.
    copied = CopyResource("\\resources\\graphic\\Web\\", 1) == QEL_S_OK && copied;
    copied = CopyResource("\\resources\\QelXMLReporter\\", 1) == QEL_S_OK && copied;
  }
  const QelListValQelUnicodeString mandatory = TessalHtmReportServices::GetMandatoryResource();
  for (int i = 1; i <= mandatory.Size(); ++i) copied = CopyResource(mandatory[i], 0) == QEL_S_OK && copied;
  // When the folder check has already failed the call, its own warning is enough and this one is
  // left out.
  if (!copied && result != QEL_E_FAIL) {
    TRACE_WARNING("QelXMLReporter:SetReporterDirectory <%s> resources not copied into Data",
                  _ReporterDirectory.ConvertToChar());
    result = QEL_E_FAIL;
  }

  // From now on the report keeps its journal beside its file (a directory
  // that cannot be used keeps the journal where it was).
  if (usable) StartJournal();
  TRACE_LEAVE("QelXMLReporter:SetReporterDirectory <%s>", _ReporterDirectory.ConvertToChar());
  return result;
}

long QelXMLReporter::GetReporterDirectory(QelUnicodeString& oDirectory) {
  if (_ReporterDirectory.IsEmpty()) return QEL_E_FAIL;
  oDirectory = _ReporterDirectory;
  return QEL_S_OK;
}

long QelXMLReporter::SetReporterName(const QelUnicodeString& name, int removeOld) {
  if (name.IsEmpty()) {
    TRACE_WARNING("QelXMLReporter:SetReporterName Null input - ReportName kept as <%s>", _ReporterName.ConvertToChar());
    return QEL_E_INVALIDARG;
  }
  if (!_ReporterName.IsEmpty() && _ReporterName != name && removeOld != 0) {
    // Built before _ReporterName is overwritten, as the old path could not be formed afterwards.
    const QelUnicodeString oldFile = InReportFolder(_ReporterDirectory, _ReporterName);
    int exists = 0;
    TessalInfraServices::CheckIfFile(oldFile, exists, 0, 0);
    if (exists == 1) _QelDeleteFile(oldFile);
  }
  // A failed journal move below does not undo the new name or change the QEL_S_OK result.
  _ReporterName = name;
  if (_pExecution && _pExecution->HasJournal()) {
    const QelUnicodeString journal = InReportFolder(_ReporterDirectory, _ReporterName) + ".journal";
    // A name whose journal cannot be made keeps the journal where it is.
    const int error = _pExecution->MoveJournal(journal);
    if (error != 0) {
      TRACE_WARNING("QelXMLReporter:Journal <%s> cannot be moved: %s", journal.ConvertToChar(), std::strerror(error));
    }
  }
  TRACE_LOG("QelXMLReporter:SetReporterName <%s>", _ReporterName.ConvertToChar());
  return QEL_S_OK;
}

long QelXMLReporter::GetReporterName(QelUnicodeString& oName) {
  if (_ReporterName.IsEmpty()) return QEL_E_FAIL;
  oName = _ReporterName;
  return QEL_S_OK;
}

// Takes a bare file name, since the folder is put in front on each call: "report.xsl" is stored as
// "Data\report.xsl", the folder CopyResource fills.
long QelXMLReporter::SetReporterXsl(const QelUnicodeString& fileName) {
  if (fileName.IsEmpty()) {
    TRACE_WARNING("QelXMLReporter:SetReporterXsl Null input - Xsl file kept as <%s>", _ReporterXsl.ConvertToChar());
    return QEL_E_INVALIDARG;
  }
  _ReporterXsl = "Data\\" + fileName;
  // Keeps the journal in step, because RecoverReport takes the style sheet of a rebuilt report
  // from the journal's content.
  if (_pExecution) _pExecution->NoteJournalStyleSheet(_ReporterXsl);
  TRACE_LOG("QelXMLReporter:SetReporterXsl <%s>", _ReporterXsl.ConvertToChar());
  return QEL_S_OK;
}

// The constructor leaves only "Data\" here, which holds no ".xsl", so this fails until a style
// sheet with that extension is set.
long QelXMLReporter::GetReporterXsl(QelUnicodeString& oXsl) {
  if (_ReporterXsl.SearchSubString(".xsl", 0, 1) < 0) return QEL_E_FAIL;
  oXsl = _ReporterXsl;
  return QEL_S_OK;
}

// Reads _ReporterDirectory for its target, so the folder must be stored before the first copy.
long QelXMLReporter::CopyResource(const QelUnicodeString& resourcePath, int type) {
  const QelUnicodeString target = InReportFolder(_ReporterDirectory, "Data\\");
  return TessalInfraServices::CopyResource(resourcePath, type, target);
}
