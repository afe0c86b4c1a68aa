/*
 * Holds the name, revision and minor revision of one object in a single character block, each text
 * reached by its fixed position. A record from Make has that block directly behind the object, in
 * the memory obtained with it, and _textsInline says so to ReplaceText and DropBlock. A setter
 * first turns its argument into UTF-8 and then replaces one text, leaving the other two positions
 * to the helper. Make reports failure by a null pointer, the accessors by a trace line.
 */
#include "SavedObjectDetails.h"

#include <new>

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"

SavedObjectDetails::SavedObjectDetails() = default;

SavedObjectDetails::~SavedObjectDetails() { tis_json::DropBlock(_texts, _textsInline); }

SavedObjectDetails* SavedObjectDetails::Make(std::string_view iName, std::string_view iRevision,
                                             std::string_view iMinorRevision) noexcept {
  // The array order is the block's layout: kSavedName, kSavedRevision and kSavedMinorRevision must
  // name these same positions.
  const std::string_view texts[tis_json::kRecordTexts] = {iName, iRevision, iMinorRevision};
  const std::size_t bytes = tis_json::BlockSize(texts, tis_json::kRecordTexts);
  // No object exists yet, so returning here leaves nothing to undo.
  if (bytes == tis_json::kNoBlock) return nullptr;
  void* memory = tis_json::RecordMemory(sizeof(SavedObjectDetails), bytes);
  if (!memory) return nullptr;
  SavedObjectDetails* record = ::new (memory) SavedObjectDetails;
  // A size of zero leaves the record without a block of its own.
  if (bytes > 0) {
    record->_texts = reinterpret_cast<char*>(record + 1);
    // Set together with _texts, since the pointer alone does not tell that these bytes belong to
    // the record's own memory.
    record->_textsInline = true;
    tis_json::FillBlock(texts, tis_json::kRecordTexts, record->_texts);
  }
  return record;
}

void SavedObjectDetails::getName(QelUnicodeString& oName) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kSavedName), oName)) {
    TRACE_ERROR("SavedObjectDetails:getName <not enough memory>");
  }
}

void SavedObjectDetails::setName(const QelUnicodeString& iName) {
  std::string_view text;
  if (!tis_json::Utf8Of(iName, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kSavedName, text)) {
    TRACE_ERROR("SavedObjectDetails:setName <not enough memory>");
  }
}

void SavedObjectDetails::getRevision(QelUnicodeString& oRevision) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kSavedRevision), oRevision)) {
    TRACE_ERROR("SavedObjectDetails:getRevision <not enough memory>");
  }
}

void SavedObjectDetails::setRevision(const QelUnicodeString& iRevision) {
  std::string_view text;
  if (!tis_json::Utf8Of(iRevision, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kSavedRevision, text)) {
    TRACE_ERROR("SavedObjectDetails:setRevision <not enough memory>");
  }
}

void SavedObjectDetails::getMinorRevision(QelUnicodeString& oMinorRevision) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kSavedMinorRevision),
                          oMinorRevision)) {
    TRACE_ERROR("SavedObjectDetails:getMinorRevision <not enough memory>");
  }
}

void SavedObjectDetails::setMinorRevision(const QelUnicodeString& iMinorRevision) {
  std::string_view text;
  if (!tis_json::Utf8Of(iMinorRevision, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kSavedMinorRevision, text)) {
    TRACE_ERROR("SavedObjectDetails:setMinorRevision <not enough memory>");
  }
}
