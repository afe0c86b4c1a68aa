// JSONReportInternal.h: helpers shared by the JSON report's sources. Not installed.
#ifndef JSON_REPORT_INTERNAL_H
#define JSON_REPORT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "QelBaseUnknown.h"
#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"

namespace tis_json {

// Gives back the reference of a record that was made here but not yet handed
// over (an error path between new and the owner's array).
struct ReleaseRecord {
  void operator()(QelBaseUnknown* record) const noexcept {
    if (record) record->Release();
  }
};

template <class Record>
using RecordHolder = std::unique_ptr<Record, ReleaseRecord>;

// target = source; false (target unchanged) when memory runs out.
template <class T>
bool CopyInto(T& target, const T& source) noexcept {
  try {
    target = source;
    return true;
  } catch (...) {
    return false;
  }
}

// ------------------------------------------------------------ text blocks
//
// The texts of a record live in one heap block of its own: the byte count
// of each text (32 bits), then their UTF-8 bytes one after another, with no
// terminator. A record knows how many texts its block holds; a null block
// holds only empty texts. A change makes a new block and frees the old one,
// so a record costs one allocation for all its texts, whatever their number.

// Where each text lies in the records' blocks.
constexpr std::size_t kRecordTexts = 3;  // both records of three texts
constexpr std::size_t kErrorCode = 0;
constexpr std::size_t kErrorDescription = 1;
constexpr std::size_t kErrorDetails = 2;
constexpr std::size_t kSavedName = 0;
constexpr std::size_t kSavedRevision = 1;
constexpr std::size_t kSavedMinorRevision = 2;
// A document's: name, execution mode, status, then the entries of the
// pointed list and those of the pointing list.
constexpr std::size_t kDocumentName = 0;
constexpr std::size_t kDocumentMode = 1;
constexpr std::size_t kDocumentStatus = 2;
constexpr std::size_t kDocumentLists = 3;

// Text index (from 0) of a block of count texts.
inline std::string_view BlockText(const char* block, std::size_t count, std::size_t index) noexcept {
  if (!block || index >= count) return {};
  std::size_t offset = count * sizeof(std::uint32_t);
  std::uint32_t size = 0;
  for (std::size_t i = 0;; ++i) {
    std::memcpy(&size, block + i * sizeof size, sizeof size);
    if (i == index) break;
    offset += size;
  }
  return std::string_view(block + offset, size);
}

// Bytes of the block of the count texts: 0 when they are all empty, or
// kNoBlock when a text does not fit 32 bits.
constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
std::size_t BlockSize(const std::string_view* texts, std::size_t count) noexcept;
// Writes that block into memory of BlockSize bytes.
void FillBlock(const std::string_view* texts, std::size_t count, char* memory) noexcept;

// A new heap block of the count texts into out (null when they are all
// empty). False (out untouched) when memory runs out or a text is too long.
bool MakeBlock(const std::string_view* texts, std::size_t count, char*& out) noexcept;

// A record made here gets its first block inside its own allocation (the
// base's class operator new, asked for the record and its texts at once):
// one allocation per record. A later change puts a heap block in its place.

// Memory for a record of recordSize bytes and extra bytes after it, from the
// base's class operator new (so that Release frees it); null when short.
inline void* RecordMemory(std::size_t recordSize, std::size_t extra) noexcept {
  if (extra > static_cast<std::size_t>(-1) - recordSize) return nullptr;
  return QelBaseUnknown::operator new(recordSize + extra);
}

// Puts made in place of the record's block, freeing the old one unless it
// lies inside the record.
inline void PutBlock(char*& texts, bool& textsInline, char* made) noexcept {
  if (!textsInline) std::free(texts);
  texts = made;
  textsInline = false;
}

// Frees the record's block unless it lies inside the record.
inline void DropBlock(char* texts, bool textsInline) noexcept {
  if (!textsInline) std::free(texts);
}

// Text index of a block of count texts, replaced by text: a new heap block
// in its place. False (block unchanged) when memory runs out.
bool ReplaceText(char*& texts, bool& textsInline, std::size_t count, std::size_t index, std::string_view text) noexcept;

// The string form of a text; false (out unchanged) when memory runs out.
bool ToString(std::string_view text, QelUnicodeString& out) noexcept;

// The UTF-8 form of a string, or false when memory runs out (a string held
// as code points only makes its UTF-8 form on demand).
bool Utf8Of(const QelUnicodeString& text, std::string_view& out) noexcept;

// The entries of a list as a list of strings (out replaced); false (out
// unchanged) when memory runs out.
bool ToList(const char* block, std::size_t count, std::size_t first, std::size_t size,
            QelListValQelUnicodeString& out) noexcept;

// A position as ConvertToNum(&n, "%d") reads it, 0 when it reads as no number.
int ReadPosition(std::string_view text) noexcept;

}  // namespace tis_json

#endif
