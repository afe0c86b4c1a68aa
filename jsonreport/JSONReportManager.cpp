// JSONReportManager.cpp: the instance, the global outcome and the feeding of
// the report. The JSON text is built in JSONReportManager_Json.cpp.
#include "JSONReportManager.h"

#include "JSONReportInternal.h"
#include "JSONReportJournal.h"
#include "QelBatchTrace.h"

JSONReportManager* JSONReportManager::_pSingletonObj = nullptr;

JSONReportManager::JSONReportManager() = default;

// A manager that goes (Kill) keeps its journal: the report was not written
// whole since its last change.
JSONReportManager::~JSONReportManager() { EndJournal(false); }

JSONReportManager*& JSONReportManager::GetInstance() {
  if (!_pSingletonObj) {
    try {
      _pSingletonObj = new JSONReportManager;  // class operator new: null when memory is short
    } catch (...) {
      _pSingletonObj = nullptr;
    }
    if (!_pSingletonObj) TRACE_ERROR("JSONReportManager:GetInstance <not enough memory>");
  }
  return _pSingletonObj;
}

void JSONReportManager::Kill() {
  if (!_pSingletonObj) return;
  JSONReportManager* manager = _pSingletonObj;
  _pSingletonObj = nullptr;
  // Released rather than deleted: a caller that took a reference keeps a live object.
  manager->Release();
}

void JSONReportManager::SetReportPath(const QelUnicodeString& iPath) {
  if (!tis_json::CopyInto(_reportPath, iPath)) {
    TRACE_ERROR("JSONReportManager:SetReportPath <not enough memory>");
    return;
  }
  // The journal follows the file it stands for.
  if (_reportPath.IsEmpty()) EndJournal(true);
  else StartJournal();
}

QelUnicodeString& JSONReportManager::GetReportPath() { return _reportPath; }

void JSONReportManager::setGlobalMessage(const QelUnicodeString& iMessage) {
  ResumeJournal();
  _report.setGlobalMessage(iMessage);
  if (_journal) _journal->Texts('m', {&iMessage}, false);
}

void JSONReportManager::setGlobalStatus(const QelUnicodeString& iStatus) {
  ResumeJournal();
  _report.setGlobalStatus(iStatus);
  if (_journal) _journal->Texts('t', {&iStatus}, false);
}

void JSONReportManager::setGlobalErrorMsg(const QelUnicodeString& iErrorMsg) {
  ResumeJournal();
  _report.setGlobalErrorMsg(iErrorMsg);
  if (_journal) _journal->Texts('e', {&iErrorMsg}, false);
}

void JSONReportManager::getGlobalMessage(QelUnicodeString& oMessage) {
  if (!tis_json::CopyInto(oMessage, _report.getGlobalMessage())) {
    TRACE_ERROR("JSONReportManager:getGlobalMessage <not enough memory>");
  }
}

void JSONReportManager::getGlobalStatus(QelUnicodeString& oStatus) {
  if (!tis_json::CopyInto(oStatus, _report.getGlobalStatus())) {
    TRACE_ERROR("JSONReportManager:getGlobalStatus <not enough memory>");
  }
}

void JSONReportManager::AddReportDetails(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                                         const QelUnicodeString& iExecutionMode,
                                         const QelListValQelUnicodeString& iPointed,
                                         const QelListValQelUnicodeString& iPointing) {
  ResumeJournal();
  _report.AddDocument(iName, iStatus, iExecutionMode, iPointed, iPointing);
  if (_journal) {
    _journal->Document('d', iName, iStatus, iExecutionMode, iPointed, iPointing);
    _journal->End(false);
  }
}

void JSONReportManager::AddReportDetails(
    const QelUnicodeString& iName, const QelUnicodeString& iStatus, const QelUnicodeString& iExecutionMode,
    const QelListValQelUnicodeString& iPointed, const QelListValQelUnicodeString& iPointing,
    const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors) {
  ResumeJournal();
  _report.AddDocument(iName, iStatus, iExecutionMode, iPointed, iPointing, iErrors);
  if (_journal) JournalMaps(iName, iStatus, iExecutionMode, iPointed, iPointing, iErrors);
}

void JSONReportManager::AddObjectExecutionDetails(const QelUnicodeString& iDocumentName,
                                                  const QelUnicodeString& iCode,
                                                  const QelUnicodeString& iDescription,
                                                  const QelUnicodeString& iDetails) {
  ResumeJournal();
  if (_journal) _journal->Texts('o', {&iDocumentName, &iCode, &iDescription, &iDetails}, true);
  Document* document = nullptr;
  _report.LocateDocumentByName(iDocumentName, document);
  if (!document) {
    try {
      // Named before it is appended (same result), so the name index sees it at once.
      tis_json::RecordHolder<Document> created(Document::Make(&iDocumentName, nullptr, nullptr, nullptr, nullptr));
      if (!created || !_report.Append(created.get())) {
        TRACE_ERROR("JSONReportManager:AddObjectExecutionDetails <not enough memory>");
        return;
      }
      if (!_report._sharesDocuments && !_report._indexStale) {
        _report._lastFound = _report._documents.Size();  // no other of its name
      }
      document = created.release();  // the report owns it now
    } catch (...) {
      TRACE_ERROR("JSONReportManager:AddObjectExecutionDetails <not enough memory>");
      return;
    }
  }
  document->SetObjectExecutionDetails(iCode, iDescription, iDetails);
}

void JSONReportManager::AddGlobalErrorDetails(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                                              const QelUnicodeString& iDetails) {
  ResumeJournal();
  if (_journal) _journal->Texts('g', {&iCode, &iDescription, &iDetails}, true);
  tis_json::RecordHolder<ObjectExecutionDetails> error;
  try {
    error.reset(ObjectExecutionDetails::Make(iCode.Utf8(), iDescription.Utf8(), iDetails.Utf8()));
  } catch (...) {
    // a text's UTF-8 form could not be made: reported below
  }
  if (!error) {
    TRACE_ERROR("JSONReportManager:AddGlobalErrorDetails <not enough memory>");
    return;
  }
  const int before = _report._errorDetails.Size();
  _report.AppendErrorDetails(error.get());
  if (_report._errorDetails.Size() > before) error.release();  // the report owns it now
}

void JSONReportManager::AddSavedObjectDetails(const QelUnicodeString& iName, const QelUnicodeString& iRevision,
                                              const QelUnicodeString& iMinorRevision) {
  ResumeJournal();
  if (_journal) _journal->Texts('v', {&iName, &iRevision, &iMinorRevision}, false);
  tis_json::RecordHolder<SavedObjectDetails> saved;
  try {
    saved.reset(SavedObjectDetails::Make(iName.Utf8(), iRevision.Utf8(), iMinorRevision.Utf8()));
  } catch (...) {
    // a text's UTF-8 form could not be made: reported below
  }
  if (!saved) {
    TRACE_ERROR("JSONReportManager:AddSavedObjectDetails <not enough memory>");
    return;
  }
  const int before = _report._savedObjects.Size();
  _report.AppendSavedObjectDetails(saved.get());
  if (_report._savedObjects.Size() > before) saved.release();  // the report owns it now
}
