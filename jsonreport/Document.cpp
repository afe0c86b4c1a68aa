#include "Document.h"

#include <utility>

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"
#include "ReportJSON.h"

Document::Document() = default;

Document::~Document() {
  // Released, not destroyed: a caller that took a reference keeps its error.
  for (int i = 1; i <= _objectErrors.Size(); ++i) {
    if (_objectErrors[i]) _objectErrors[i]->Release();
  }
  _objectErrors.RemoveAll();
}

void Document::GetDocumentName(QelUnicodeString& oName) const {
  if (!tis_json::CopyInto(oName, _documentName)) TRACE_ERROR("Document:GetDocumentName <not enough memory>");
}

void Document::SetDocumentName(const QelUnicodeString& iName) {
  if (_documentName == iName) return;
  try {
    QelUnicodeString name(iName);
    QelUnicodeString oldName(std::move(_documentName));
    _documentName = std::move(name);
    if (_owner) _owner->DocumentRenamed(*this, oldName);
  } catch (...) {
    TRACE_ERROR("Document:SetDocumentName <not enough memory>");
  }
}

void Document::GetExecutionMode(QelUnicodeString& oMode) const {
  if (!tis_json::CopyInto(oMode, _executionMode)) TRACE_ERROR("Document:GetExecutionMode <not enough memory>");
}

void Document::SetExecutionMode(const QelUnicodeString& iMode) {
  if (!tis_json::CopyInto(_executionMode, iMode)) TRACE_ERROR("Document:SetExecutionMode <not enough memory>");
}

void Document::GetDocumentStatus(QelUnicodeString& oStatus) const {
  if (!tis_json::CopyInto(oStatus, _documentStatus)) TRACE_ERROR("Document:GetDocumentStatus <not enough memory>");
}

void Document::SetDocumentStatus(const QelUnicodeString& iStatus) {
  if (!tis_json::CopyInto(_documentStatus, iStatus)) TRACE_ERROR("Document:SetDocumentStatus <not enough memory>");
}

void Document::GetPointedDocInfo(QelListValQelUnicodeString& oPointed) const {
  if (!tis_json::CopyInto(oPointed, _pointedDocs)) TRACE_ERROR("Document:GetPointedDocInfo <not enough memory>");
}

void Document::SetPointedDocInfo(const QelListValQelUnicodeString& iPointed) {
  if (!tis_json::CopyInto(_pointedDocs, iPointed)) TRACE_ERROR("Document:SetPointedDocInfo <not enough memory>");
}

void Document::GetPointingDocInfo(QelListValQelUnicodeString& oPointing) const {
  if (!tis_json::CopyInto(oPointing, _pointingDocs)) TRACE_ERROR("Document:GetPointingDocInfo <not enough memory>");
}

void Document::SetPointingDocInfo(const QelListValQelUnicodeString& iPointing) {
  if (!tis_json::CopyInto(_pointingDocs, iPointing)) TRACE_ERROR("Document:SetPointingDocInfo <not enough memory>");
}

void Document::GetAllObjectExecutionDetails(QelOmxArray<ObjectExecutionDetails*>& oErrors) const {
  if (!tis_json::CopyInto(oErrors, _objectErrors)) {
    TRACE_ERROR("Document:GetAllObjectExecutionDetails <not enough memory>");
  }
}

bool Document::AppendNewError(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                              const QelUnicodeString& iDetails) {
  try {
    tis_json::RecordHolder<ObjectExecutionDetails> error(new ObjectExecutionDetails);
    if (!error) return false;
    error->setCode(iCode);
    error->setDescription(iDescription);
    error->setDetails(iDetails);
    _objectErrors.Append(error.get());
    error.release();  // the document owns it now
    return true;
  } catch (...) {
    return false;
  }
}

void Document::SetObjectExecutionDetails(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                                         const QelUnicodeString& iDetails) {
  if (!AppendNewError(iCode, iDescription, iDetails)) {
    TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
  }
}

void Document::SetObjectExecutionDetails(
    const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors) {
  try {
    const QelUnicodeString codeKey("code");
    const QelUnicodeString descKey("desc");
    const QelUnicodeString detailsKey("details");
    QelUnicodeString code, description, details;
    for (int i = 1; i <= iErrors.Size(); ++i) {
      // A missing key reads as empty, which leaves the field empty.
      const QelOmxOMap<QelUnicodeString, QelUnicodeString>& map = iErrors[i];
      map.Get(codeKey, code);
      map.Get(descKey, description);
      map.Get(detailsKey, details);
      if (!AppendNewError(code, description, details)) {
        TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
        return;
      }
    }
  } catch (...) {
    TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
  }
}
