#include "ReportJSON.h"

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"

ReportJSON::ReportJSON() = default;

ReportJSON::~ReportJSON() {
  for (int i = 1; i <= _documents.Size(); ++i) {
    Document* document = _documents[i];
    if (!document) continue;
    // A document that a caller still holds must not tell a report that is gone.
    if (document->_owner == this) document->_owner = nullptr;
    document->Release();
  }
  for (int i = 1; i <= _errorDetails.Size(); ++i) {
    if (_errorDetails[i]) _errorDetails[i]->Release();
  }
  for (int i = 1; i <= _savedObjects.Size(); ++i) {
    if (_savedObjects[i]) _savedObjects[i]->Release();
  }
  _documents.RemoveAll();
  _errorDetails.RemoveAll();
  _savedObjects.RemoveAll();
}

// ------------------------------------------------------------------ index
//
// The index maps a name to the smallest position holding a document of that
// name and to how many documents hold it, so that a lookup gives exactly what
// a walk from position 1 would. Appends and renames keep it in step; when a
// rename takes away the first of several documents of one name (whose next
// one the index does not know), or memory runs out, the index is marked stale
// and rebuilt by the next lookup in one pass.

void ReportJSON::IndexDocument(const QelUnicodeString& iName, int iPosition) const noexcept {
  if (_indexStale) return;
  try {
    auto inserted = _nameIndex.try_emplace(iName.Utf8(), NameEntry{iPosition, 1});
    if (!inserted.second) {
      NameEntry& entry = inserted.first->second;
      if (iPosition < entry.first) entry.first = iPosition;
      ++entry.count;
    }
  } catch (...) {
    _indexStale = true;
  }
}

void ReportJSON::DocumentRenamed(const Document& iDocument, const QelUnicodeString& iOldName) noexcept {
  if (_indexStale) return;
  const int position = iDocument._ownerPosition;
  auto old = _nameIndex.find(iOldName.Utf8());
  if (old == _nameIndex.end()) {
    _indexStale = true;
    return;
  }
  NameEntry& entry = old->second;
  if (entry.count == 1 && entry.first == position) {
    _nameIndex.erase(old);
  } else if (entry.count > 1 && entry.first != position) {
    --entry.count;
  } else {
    _indexStale = true;
    return;
  }
  IndexDocument(iDocument._documentName, position);
}

bool ReportJSON::RebuildIndex() const noexcept {
  try {
    _nameIndex.clear();
    _indexStale = false;
    for (int i = 1; i <= _documents.Size(); ++i) {
      const Document* document = _documents[i];
      if (document) IndexDocument(document->_documentName, i);
    }
  } catch (...) {
    _indexStale = true;
  }
  return !_indexStale;
}

// ------------------------------------------------------------- documents

bool ReportJSON::Append(Document* iDocument) {
  try {
    _documents.Append(iDocument);
  } catch (...) {
    return false;
  }
  const int position = _documents.Size();
  if (iDocument) {
    if (!iDocument->_owner) {
      iDocument->_owner = this;
      iDocument->_ownerPosition = position;
    } else if (iDocument->_owner != this) {
      _sharesDocuments = true;
    }
    IndexDocument(iDocument->_documentName, position);
  }
  return true;
}

void ReportJSON::AppendDocument(Document* const& iDocument) {
  if (!Append(iDocument)) TRACE_ERROR("ReportJSON:AppendDocument <not enough memory>");
}

Document* ReportJSON::AddDocument(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                                  const QelUnicodeString& iExecutionMode,
                                  const QelListValQelUnicodeString& iPointed,
                                  const QelListValQelUnicodeString& iPointing) {
  Document* document = nullptr;
  LocateDocumentByName(iName, document);
  if (!document) {
    try {
      tis_json::RecordHolder<Document> created(new Document);
      if (!created) {
        TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
        return nullptr;
      }
      // Named before it is appended, so that the index sees its name at once.
      created->_documentName = iName;
      if (!Append(created.get())) {
        TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
        return nullptr;
      }
      document = created.release();  // the report owns it now
    } catch (...) {
      TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
      return nullptr;
    }
  }
  document->SetDocumentName(iName);
  document->SetDocumentStatus(iStatus);
  document->SetExecutionMode(iExecutionMode);
  document->SetPointedDocInfo(iPointed);
  document->SetPointingDocInfo(iPointing);
  return document;
}

void ReportJSON::AddDocument(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                             const QelUnicodeString& iExecutionMode, const QelListValQelUnicodeString& iPointed,
                             const QelListValQelUnicodeString& iPointing,
                             const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors) {
  Document* document = AddDocument(iName, iStatus, iExecutionMode, iPointed, iPointing);
  if (document) document->SetObjectExecutionDetails(iErrors);
}

void ReportJSON::AppendErrorDetails(ObjectExecutionDetails* iError) {
  try {
    _errorDetails.Append(iError);
  } catch (...) {
    TRACE_ERROR("ReportJSON:AppendErrorDetails <not enough memory>");
  }
}

void ReportJSON::AppendSavedObjectDetails(SavedObjectDetails* iSaved) {
  try {
    _savedObjects.Append(iSaved);
  } catch (...) {
    TRACE_ERROR("ReportJSON:AppendSavedObjectDetails <not enough memory>");
  }
}

void ReportJSON::GetAllDocuments(QelOmxArray<Document*>& oDocuments) const {
  if (!tis_json::CopyInto(oDocuments, _documents)) TRACE_ERROR("ReportJSON:GetAllDocuments <not enough memory>");
}

void ReportJSON::GetAllErrorDetails(QelOmxArray<ObjectExecutionDetails*>& oErrors) const {
  if (!tis_json::CopyInto(oErrors, _errorDetails)) TRACE_ERROR("ReportJSON:GetAllErrorDetails <not enough memory>");
}

void ReportJSON::GetAllSavedObjDetails(QelOmxArray<SavedObjectDetails*>& oSaved) const {
  if (!tis_json::CopyInto(oSaved, _savedObjects)) TRACE_ERROR("ReportJSON:GetAllSavedObjDetails <not enough memory>");
}

Document* ReportJSON::GetDocumentByIndex(const int& iIndex) const {
  if (_documents.Size() == 0 || iIndex < 1 || iIndex > _documents.Size()) return nullptr;
  return _documents[iIndex];
}

void ReportJSON::LocateDocumentByName(const QelUnicodeString& iName, Document*& oDocument) const {
  if (!_sharesDocuments && (!_indexStale || RebuildIndex())) {
    auto found = _nameIndex.find(iName.Utf8());
    if (found != _nameIndex.end()) oDocument = _documents[found->second.first];
    return;
  }
  // No memory for the index, or documents shared with another report: walk.
  for (int i = 1; i <= _documents.Size(); ++i) {
    Document* document = _documents[i];
    if (document && document->_documentName.Compare(iName)) {
      oDocument = document;
      return;
    }
  }
}

// ---------------------------------------------------------------- globals

QelUnicodeString& ReportJSON::getGlobalMessage() { return _globalMessage; }

QelUnicodeString& ReportJSON::getGlobalStatus() { return _globalStatus; }

QelUnicodeString& ReportJSON::getGlobalErrorMsg() { return _globalErrorMsg; }

void ReportJSON::setGlobalMessage(const QelUnicodeString& iMessage) {
  if (!tis_json::CopyInto(_globalMessage, iMessage)) TRACE_ERROR("ReportJSON:setGlobalMessage <not enough memory>");
}

void ReportJSON::setGlobalStatus(const QelUnicodeString& iStatus) {
  if (!tis_json::CopyInto(_globalStatus, iStatus)) TRACE_ERROR("ReportJSON:setGlobalStatus <not enough memory>");
}

void ReportJSON::setGlobalErrorMsg(const QelUnicodeString& iErrorMsg) {
  if (!tis_json::CopyInto(_globalErrorMsg, iErrorMsg)) TRACE_ERROR("ReportJSON:setGlobalErrorMsg <not enough memory>");
}
