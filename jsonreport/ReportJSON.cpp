#include "ReportJSON.h"

#include <functional>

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
// and rebuilt by the next lookup in one pass. Slots hold no copy of the name:
// it is read from the first document of the slot.

namespace {

std::uint32_t HashOf(std::string_view name) noexcept {
  const std::size_t h = std::hash<std::string_view>()(name);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

constexpr std::size_t kFirstSlots = 64;

}  // namespace

long ReportJSON::FindSlot(std::string_view iName, std::uint32_t iHash) const noexcept {
  const std::size_t size = _nameSlots.size();
  if (size == 0) return -1;
  const std::size_t mask = size - 1;
  for (std::size_t i = iHash & mask;; i = (i + 1) & mask) {
    const NameSlot& slot = _nameSlots[i];
    if (slot.count == 0) return -1;
    if (slot.hash == iHash && _documents[slot.first]->Name() == iName) return static_cast<long>(i);
  }
}

void ReportJSON::IndexDocument(std::string_view iName, int iPosition) const noexcept {
  if (_indexStale) return;
  const std::uint32_t hash = HashOf(iName);
  const long found = FindSlot(iName, hash);
  if (found >= 0) {
    NameSlot& slot = _nameSlots[static_cast<std::size_t>(found)];
    if (iPosition < slot.first) slot.first = iPosition;
    ++slot.count;
    return;
  }
  if ((_namesUsed + 1) * 2 > _nameSlots.size()) {
    // Grows to twice the size, the names placed again by their kept hashes.
    try {
      std::vector<NameSlot> grown(_nameSlots.empty() ? kFirstSlots : _nameSlots.size() * 2, NameSlot{0, 0, 0});
      const std::size_t mask = grown.size() - 1;
      for (const NameSlot& slot : _nameSlots) {
        if (slot.count == 0) continue;
        std::size_t i = slot.hash & mask;
        while (grown[i].count != 0) i = (i + 1) & mask;
        grown[i] = slot;
      }
      _nameSlots.swap(grown);
    } catch (...) {
      _indexStale = true;
      return;
    }
  }
  const std::size_t mask = _nameSlots.size() - 1;
  std::size_t i = hash & mask;
  while (_nameSlots[i].count != 0) i = (i + 1) & mask;
  _nameSlots[i] = NameSlot{hash, iPosition, 1};
  ++_namesUsed;
}

void ReportJSON::DocumentRenaming(const Document& iDocument) noexcept {
  _lastFound = 0;  // another document may become the first of a name
  if (_indexStale) return;
  const int position = iDocument._ownerPosition;
  const std::string_view name = iDocument.Name();
  const long found = FindSlot(name, HashOf(name));
  if (found < 0) {
    _indexStale = true;
    return;
  }
  NameSlot& slot = _nameSlots[static_cast<std::size_t>(found)];
  if (slot.count > 1 && slot.first != position) {
    --slot.count;
    return;
  }
  if (slot.count != 1 || slot.first != position) {
    _indexStale = true;  // the first of several goes: the next one is not known
    return;
  }
  // Removed with a backward shift, so that no probe chain is broken.
  const std::size_t mask = _nameSlots.size() - 1;
  std::size_t hole = static_cast<std::size_t>(found);
  for (std::size_t i = (hole + 1) & mask; _nameSlots[i].count != 0; i = (i + 1) & mask) {
    const std::size_t home = _nameSlots[i].hash & mask;
    // The entry at i may fill the hole when its home is not between the hole and i.
    const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (!between) {
      _nameSlots[hole] = _nameSlots[i];
      hole = i;
    }
  }
  _nameSlots[hole] = NameSlot{0, 0, 0};
  --_namesUsed;
}

void ReportJSON::DocumentRenamed(const Document& iDocument) noexcept {
  IndexDocument(iDocument.Name(), iDocument._ownerPosition);
}

bool ReportJSON::RebuildIndex() const noexcept {
  _lastFound = 0;
  _nameSlots.clear();
  _namesUsed = 0;
  _indexStale = false;
  for (int i = 1; i <= _documents.Size() && !_indexStale; ++i) {
    const Document* document = _documents[i];
    if (document) IndexDocument(document->Name(), i);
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
      _sharesDocuments = true;  // lookups walk from now on
    }
    if (!_sharesDocuments) IndexDocument(iDocument->Name(), position);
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
      // Filled before it is appended (same result), so that the index sees
      // its name at once; its texts are made with it.
      tis_json::RecordHolder<Document> created(
          Document::Make(&iName, &iExecutionMode, &iStatus, &iPointed, &iPointing));
      if (!created || !Append(created.get())) {
        TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
        return nullptr;
      }
      if (!_sharesDocuments && !_indexStale) _lastFound = _documents.Size();  // no other of its name
      return created.release();  // the report owns it now
    } catch (...) {
      TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
      return nullptr;
    }
  }
  // Every field at once: one block of texts.
  if (!document->Rebuild(&iName, &iExecutionMode, &iStatus, &iPointed, &iPointing)) {
    TRACE_ERROR("ReportJSON:AddDocument <not enough memory>");
  }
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
  std::string_view name;
  if (!tis_json::Utf8Of(iName, name)) {
    TRACE_ERROR("ReportJSON:LocateDocumentByName <not enough memory>");
    return;
  }
  if (!_sharesDocuments && (!_indexStale || RebuildIndex())) {
    if (_lastFound > 0 && _documents[_lastFound]->Name() == name) {
      oDocument = _documents[_lastFound];
      return;
    }
    const long found = FindSlot(name, HashOf(name));
    if (found < 0) return;
    _lastFound = _nameSlots[static_cast<std::size_t>(found)].first;
    oDocument = _documents[_lastFound];
    return;
  }
  // No memory for the index, or documents shared with another report: walk.
  for (int i = 1; i <= _documents.Size(); ++i) {
    Document* document = _documents[i];
    if (document && document->Name() == name) {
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
