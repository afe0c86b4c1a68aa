/*
 * Keeps a report document as one packed block of UTF-8 texts, plus a growing array of error
 * pointers. The block holds the name, mode and status first, then the pointed names, then the
 * pointing names, and the two stored counts are needed to find an entry in it. Make lays out the
 * object, room for its first errors and its texts in a single allocation. Setters go through
 * Rebuild, which prepares a whole new block before it replaces the current one. When memory runs
 * out, the public setters and getters write a trace and return normally.
 */
#include "Document.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"
#include "ReportJSON.h"

namespace {

// Texts of a block made at once, in place for the usual few.
class TextList {
 public:
  // Must be called before Data, since it decides which storage is used. Up to 16 entries stay in
  // the object; 17 or more go to the heap. A failed allocation gives false instead of an
  // exception, which the noexcept callers depend on.
  bool Reserve(std::size_t count) noexcept {
    if (count <= kInline) return true;
    _heap.reset(new (std::nothrow) std::string_view[count]);
    return _heap != nullptr;
  }
  // The pointer may lead into this object itself, so it must not outlive the TextList.
  std::string_view* Data() noexcept { return _heap ? _heap.get() : _inline; }

 private:
  static constexpr std::size_t kInline = 16;
  std::string_view _inline[kInline];
  std::unique_ptr<std::string_view[]> _heap;
};

// Puts the UTF-8 forms of the list's entries at out; false when memory runs out.
bool ListTexts(const QelListValQelUnicodeString& list, std::string_view* out) noexcept {
  for (int i = 1; i <= list.Size(); ++i) {
    // The list counts from 1 and the output from 0: entry 1 goes to out[0].
    if (!tis_json::Utf8Of(list[i], out[i - 1])) return false;
  }
  return true;
}

}  // namespace

Document::Document() = default;

// Gives back the document's reference on each error, then whatever storage was allocated apart
// from the document.
Document::~Document() {
  // Released, not destroyed: a caller that took a reference keeps its error.
  for (unsigned i = 0; i < _errorCount; ++i) {
    if (_objectErrors[i]) _objectErrors[i]->Release();
  }
  // The first error array lies in the document's own allocation and must not be passed to free;
  // only one that AppendNewError allocated may be. _textsInline tells DropBlock the same about the
  // texts.
  if (!_errorsInline) std::free(_objectErrors);
  tis_json::DropBlock(_texts, _textsInline);
}

// The view does not own its text. It reads from _texts, so it must not be kept across a setter
// call that puts a new block in place.
std::string_view Document::Name() const noexcept {
  return tis_json::BlockText(_texts, tis_json::kDocumentLists + _pointedCount + _pointingCount,
                             tis_json::kDocumentName);
}

// Measures everything first and allocates once. Every failure returns null before the Document is
// constructed, and no step after the allocation can fail, so there is nothing to undo. A null list
// counts as empty here, whereas Rebuild takes null as "keep".
Document* Document::Make(const QelUnicodeString* iName, const QelUnicodeString* iMode,
                         const QelUnicodeString* iStatus, const QelListValQelUnicodeString* iPointed,
                         const QelListValQelUnicodeString* iPointing) noexcept {
  using tis_json::kDocumentLists;
  const std::size_t pointed = iPointed ? static_cast<std::size_t>(iPointed->Size()) : 0;
  const std::size_t pointing = iPointing ? static_cast<std::size_t>(iPointing->Size()) : 0;
  // The counts are stored as unsigned, so larger ones are refused before the casts below could cut
  // them.
  if (pointed > 0xFFFFFFFFu || pointing > 0xFFFFFFFFu) return nullptr;
  const std::size_t count = kDocumentLists + pointed + pointing;
  TextList list;
  if (!list.Reserve(count)) return nullptr;
  std::string_view* texts = list.Data();
  const QelUnicodeString* fields[kDocumentLists] = {iName, iMode, iStatus};
  for (std::size_t i = 0; i < kDocumentLists; ++i) {
    // A null field is skipped and keeps the empty view that the list was created with.
    if (fields[i] && !tis_json::Utf8Of(*fields[i], texts[i])) return nullptr;
  }
  if (iPointed && !ListTexts(*iPointed, texts + kDocumentLists)) return nullptr;
  if (iPointing && !ListTexts(*iPointing, texts + kDocumentLists + pointed)) return nullptr;
  const std::size_t bytes = tis_json::BlockSize(texts, count);
  if (bytes == tis_json::kNoBlock) return nullptr;
  constexpr std::size_t kErrorRoom = 2;
  constexpr std::size_t kErrorBytes = kErrorRoom * sizeof(ObjectExecutionDetails*);
  // The pointer array starts at document + 1 with no padding, so the size of Document must be a
  // multiple of the pointer alignment.
  static_assert(sizeof(Document) % alignof(ObjectExecutionDetails*) == 0, "errors right after the document");
  // One piece of memory holds the Document, two error pointers and then the text bytes. With
  // 8-byte pointers the texts start 16 bytes after the end of the Document.
  void* memory = tis_json::RecordMemory(sizeof(Document) + kErrorBytes, bytes);
  if (!memory) return nullptr;
  Document* document = ::new (memory) Document;
  char* room = reinterpret_cast<char*>(document + 1);
  document->_objectErrors = reinterpret_cast<ObjectExecutionDetails**>(room);
  document->_errorCapacity = kErrorRoom;
  // Marks the array as part of this allocation, which keeps the destructor and AppendNewError from
  // freeing it.
  document->_errorsInline = true;
  document->_pointedCount = static_cast<unsigned>(pointed);
  document->_pointingCount = static_cast<unsigned>(pointing);
  if (bytes > 0) {
    document->_texts = room + kErrorBytes;
    document->_textsInline = true;
    tis_json::FillBlock(texts, count, document->_texts);
  }
  return document;
}

// Replaces the texts whose argument is not null and carries the others over from the current
// block. To clear a list, pass an empty one, not null. On false the document is as it was before
// the call.
bool Document::Rebuild(const QelUnicodeString* iName, const QelUnicodeString* iMode, const QelUnicodeString* iStatus,
                       const QelListValQelUnicodeString* iPointed,
                       const QelListValQelUnicodeString* iPointing) noexcept {
  using tis_json::kDocumentLists;
  // The old total is needed to read the current block and must be taken while the stored counts
  // still describe it.
  const std::size_t oldCount = kDocumentLists + _pointedCount + _pointingCount;
  const std::size_t pointed = iPointed ? static_cast<std::size_t>(iPointed->Size()) : _pointedCount;
  const std::size_t pointing = iPointing ? static_cast<std::size_t>(iPointing->Size()) : _pointingCount;
  if (pointed > 0xFFFFFFFFu || pointing > 0xFFFFFFFFu) return false;
  const std::size_t count = kDocumentLists + pointed + pointing;
  TextList list;
  if (!list.Reserve(count)) return false;
  std::string_view* texts = list.Data();
  const QelUnicodeString* fields[kDocumentLists] = {iName, iMode, iStatus};
  for (std::size_t i = 0; i < kDocumentLists; ++i) {
    // A kept text is a view into the current block, which therefore has to stay in place until
    // MakeBlock has built the new one.
    if (!fields[i]) texts[i] = tis_json::BlockText(_texts, oldCount, i);
    else if (!tis_json::Utf8Of(*fields[i], texts[i])) return false;
  }
  std::string_view* lists = texts + kDocumentLists;
  if (iPointed) {
    if (!ListTexts(*iPointed, lists)) return false;
  } else {
    for (std::size_t i = 0; i < pointed; ++i) lists[i] = tis_json::BlockText(_texts, oldCount, kDocumentLists + i);
  }
  lists += pointed;
  if (iPointing) {
    if (!ListTexts(*iPointing, lists)) return false;
  } else {
    for (std::size_t i = 0; i < pointing; ++i) {
      // Reading uses the old pointed count, writing the new one. If pointed names go from 2 to 5,
      // pointing entry 0 is read at kDocumentLists + 2 and written at kDocumentLists + 5.
      lists[i] = tis_json::BlockText(_texts, oldCount, kDocumentLists + _pointedCount + i);
    }
  }
  char* made = nullptr;
  // The last step that can fail. Nothing in the document has been changed up to here.
  if (!tis_json::MakeBlock(texts, count, made)) return false;
  // The report reads the old name while it forgets it, the new one after.
  const bool renamed = _owner && texts[tis_json::kDocumentName] != Name();
  if (renamed) _owner->DocumentRenaming(*this);
  // From here until both counts are stored, block and counts may not match, so nothing may read a
  // text in between. DocumentRenamed comes after them for that reason.
  tis_json::PutBlock(_texts, _textsInline, made);
  _pointedCount = static_cast<unsigned>(pointed);
  _pointingCount = static_cast<unsigned>(pointing);
  if (renamed) _owner->DocumentRenamed(*this);
  return true;
}

void Document::GetDocumentName(QelUnicodeString& oName) const {
  if (!tis_json::ToString(Name(), oName)) TRACE_ERROR("Document:GetDocumentName <not enough memory>");
}

// The null arguments keep the mode, the status and both lists. If memory runs out, the old name
// stays and the caller learns of it only through the trace; the other setters work the same way.
void Document::SetDocumentName(const QelUnicodeString& iName) {
  if (!Rebuild(&iName, nullptr, nullptr, nullptr, nullptr)) {
    TRACE_ERROR("Document:SetDocumentName <not enough memory>");
  }
}

void Document::GetExecutionMode(QelUnicodeString& oMode) const {
  const std::string_view mode =
      tis_json::BlockText(_texts, tis_json::kDocumentLists + _pointedCount + _pointingCount, tis_json::kDocumentMode);
  if (!tis_json::ToString(mode, oMode)) TRACE_ERROR("Document:GetExecutionMode <not enough memory>");
}

void Document::SetExecutionMode(const QelUnicodeString& iMode) {
  if (!Rebuild(nullptr, &iMode, nullptr, nullptr, nullptr)) {
    TRACE_ERROR("Document:SetExecutionMode <not enough memory>");
  }
}

void Document::GetDocumentStatus(QelUnicodeString& oStatus) const {
  const std::string_view status = tis_json::BlockText(
      _texts, tis_json::kDocumentLists + _pointedCount + _pointingCount, tis_json::kDocumentStatus);
  if (!tis_json::ToString(status, oStatus)) TRACE_ERROR("Document:GetDocumentStatus <not enough memory>");
}

void Document::SetDocumentStatus(const QelUnicodeString& iStatus) {
  if (!Rebuild(nullptr, nullptr, &iStatus, nullptr, nullptr)) {
    TRACE_ERROR("Document:SetDocumentStatus <not enough memory>");
  }
}

void Document::GetPointedDocInfo(QelListValQelUnicodeString& oPointed) const {
  const std::size_t count = tis_json::kDocumentLists + _pointedCount + _pointingCount;
  if (!tis_json::ToList(_texts, count, tis_json::kDocumentLists, _pointedCount, oPointed)) {
    TRACE_ERROR("Document:GetPointedDocInfo <not enough memory>");
  }
}

void Document::SetPointedDocInfo(const QelListValQelUnicodeString& iPointed) {
  if (!Rebuild(nullptr, nullptr, nullptr, &iPointed, nullptr)) {
    TRACE_ERROR("Document:SetPointedDocInfo <not enough memory>");
  }
}

void Document::GetPointingDocInfo(QelListValQelUnicodeString& oPointing) const {
  const std::size_t count = tis_json::kDocumentLists + _pointedCount + _pointingCount;
  // Pointing names begin right after the pointed ones, hence the start at kDocumentLists +
  // _pointedCount.
  if (!tis_json::ToList(_texts, count, tis_json::kDocumentLists + _pointedCount, _pointingCount, oPointing)) {
    TRACE_ERROR("Document:GetPointingDocInfo <not enough memory>");
  }
}

void Document::SetPointingDocInfo(const QelListValQelUnicodeString& iPointing) {
  if (!Rebuild(nullptr, nullptr, nullptr, nullptr, &iPointing)) {
    TRACE_ERROR("Document:SetPointingDocInfo <not enough memory>");
  }
}

void Document::GetAllObjectExecutionDetails(QelOmxArray<ObjectExecutionDetails*>& oErrors) const {
  try {
    // Filled apart and moved over at the end, so that an exception while it grows leaves oErrors
    // as the caller passed it.
    QelOmxArray<ObjectExecutionDetails*> copy;
    copy.Reserve(static_cast<int>(_errorCount));
    for (unsigned i = 0; i < _errorCount; ++i) copy.Append(_objectErrors[i]);
    oErrors = std::move(copy);
  } catch (...) {
    TRACE_ERROR("Document:GetAllObjectExecutionDetails <not enough memory>");
  }
}

// Adds one error, doubling the array when it is full: 2, 4, 8 and so on. Returns false when memory
// runs out, with the errors already held unchanged. If only the error itself can't be made, the
// larger array stays for the next call.
bool Document::AppendNewError(std::string_view iCode, std::string_view iDescription,
                              std::string_view iDetails) noexcept {
  // Room first, so that a made error always finds its place.
  if (_errorCount == _errorCapacity) {
    const unsigned capacity = _errorCapacity == 0 ? 2 : _errorCapacity * 2;
    // Doubling 0x40000000 gives 0x80000000, which still fits in 32 bits; a larger capacity is
    // refused before the doubled value is used.
    if (_errorCapacity > 0x40000000u) return false;
    auto* grown = static_cast<ObjectExecutionDetails**>(std::malloc(sizeof(ObjectExecutionDetails*) * capacity));
    if (!grown) return false;
    if (_errorCount > 0) std::memcpy(grown, _objectErrors, sizeof(ObjectExecutionDetails*) * _errorCount);
    if (!_errorsInline) std::free(_objectErrors);
    _objectErrors = grown;
    _errorCapacity = capacity;
    // The new array comes from malloc, so from now on it has to be freed, by the next growth or by
    // the destructor.
    _errorsInline = false;
  }
  ObjectExecutionDetails* error = ObjectExecutionDetails::Make(iCode, iDescription, iDetails);
  if (!error) return false;
  _objectErrors[_errorCount++] = error;  // the document owns it now
  return true;
}

void Document::SetObjectExecutionDetails(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                                         const QelUnicodeString& iDetails) {
  std::string_view code, description, details;
  // The || chain stops at the first text that can't be converted, so an error is added with all
  // three texts or not at all.
  if (!tis_json::Utf8Of(iCode, code) || !tis_json::Utf8Of(iDescription, description) ||
      !tis_json::Utf8Of(iDetails, details) || !AppendNewError(code, description, details)) {
    TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
  }
}

// Adds one error per map, in list order. The errors are appended one by one, so if the second of
// three fails, the first stays and the third is not tried.
void Document::SetObjectExecutionDetails(
    const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors) {
  // AppendNewError reports failure by its result, but building the strings can throw; both end in
  // the same trace.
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
      if (!AppendNewError(code.Utf8(), description.Utf8(), details.Utf8())) {
        TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
        return;
      }
    }
  } catch (...) {
    TRACE_ERROR("Document:SetObjectExecutionDetails <not enough memory>");
  }
}
