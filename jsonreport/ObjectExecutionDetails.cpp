/*
 * Holds three texts of one execution record in a single character block and hands them out by
 * position. Make asks once for memory that takes the object and its texts together; the setters
 * later swap one text at a time through ReplaceText. Both go through _texts and _textsInline, and
 * the destructor passes the same pair to DropBlock, so the two fields must change together. The
 * getters and setters return nothing: a failure for lack of memory shows in the trace alone.
 */
#include "ObjectExecutionDetails.h"

#include <new>

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"

ObjectExecutionDetails::ObjectExecutionDetails() = default;

ObjectExecutionDetails::~ObjectExecutionDetails() { tis_json::DropBlock(_texts, _textsInline); }

ObjectExecutionDetails* ObjectExecutionDetails::Make(std::string_view iCode, std::string_view iDescription,
                                                     std::string_view iDetails) noexcept {
  // The order must match the positions kErrorCode, kErrorDescription and kErrorDetails, by which
  // the getters read the block.
  const std::string_view texts[tis_json::kRecordTexts] = {iCode, iDescription, iDetails};
  const std::size_t bytes = tis_json::BlockSize(texts, tis_json::kRecordTexts);
  // Checked before the size is used: kNoBlock is a marker, not a byte count.
  if (bytes == tis_json::kNoBlock) return nullptr;
  void* memory = tis_json::RecordMemory(sizeof(ObjectExecutionDetails), bytes);
  if (!memory) return nullptr;
  ObjectExecutionDetails* record = ::new (memory) ObjectExecutionDetails;
  // With zero bytes there is no block to fill, and _texts and _textsInline keep the values the
  // class gives them.
  if (bytes > 0) {
    // record + 1 is the first byte behind the object, where the extra bytes asked of RecordMemory
    // begin.
    record->_texts = reinterpret_cast<char*>(record + 1);
    record->_textsInline = true;
    tis_json::FillBlock(texts, tis_json::kRecordTexts, record->_texts);
  }
  return record;
}

void ObjectExecutionDetails::getCode(QelUnicodeString& oCode) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kErrorCode), oCode)) {
    TRACE_ERROR("ObjectExecutionDetails:getCode <not enough memory>");
  }
}

void ObjectExecutionDetails::setCode(const QelUnicodeString& iCode) {
  std::string_view text;
  if (!tis_json::Utf8Of(iCode, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kErrorCode, text)) {
    TRACE_ERROR("ObjectExecutionDetails:setCode <not enough memory>");
  }
}

void ObjectExecutionDetails::getDescription(QelUnicodeString& oDescription) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kErrorDescription),
                          oDescription)) {
    TRACE_ERROR("ObjectExecutionDetails:getDescription <not enough memory>");
  }
}

void ObjectExecutionDetails::setDescription(const QelUnicodeString& iDescription) {
  std::string_view text;
  if (!tis_json::Utf8Of(iDescription, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kErrorDescription, text)) {
    TRACE_ERROR("ObjectExecutionDetails:setDescription <not enough memory>");
  }
}

void ObjectExecutionDetails::getDetails(QelUnicodeString& oDetails) const {
  if (!tis_json::ToString(tis_json::BlockText(_texts, tis_json::kRecordTexts, tis_json::kErrorDetails), oDetails)) {
    TRACE_ERROR("ObjectExecutionDetails:getDetails <not enough memory>");
  }
}

void ObjectExecutionDetails::setDetails(const QelUnicodeString& iDetails) {
  std::string_view text;
  if (!tis_json::Utf8Of(iDetails, text) ||
      !tis_json::ReplaceText(_texts, _textsInline, tis_json::kRecordTexts, tis_json::kErrorDetails, text)) {
    TRACE_ERROR("ObjectExecutionDetails:setDetails <not enough memory>");
  }
}
