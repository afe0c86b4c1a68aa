#include "JSONReportInternal.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tis_json {

std::size_t BlockSize(const std::string_view* texts, std::size_t count) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i].size() > std::numeric_limits<std::uint32_t>::max()) return kNoBlock;
    bytes += texts[i].size();
  }
  if (bytes == 0) return 0;
  const std::size_t header = count * sizeof(std::uint32_t);
  if (bytes >= kNoBlock - header) return kNoBlock;
  return header + bytes;
}

void FillBlock(const std::string_view* texts, std::size_t count, char* memory) noexcept {
  char* text = memory + count * sizeof(std::uint32_t);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t size = static_cast<std::uint32_t>(texts[i].size());
    std::memcpy(memory + i * sizeof size, &size, sizeof size);
    if (size) std::memcpy(text, texts[i].data(), size);
    text += size;
  }
}

bool MakeBlock(const std::string_view* texts, std::size_t count, char*& out) noexcept {
  const std::size_t bytes = BlockSize(texts, count);
  if (bytes == kNoBlock) return false;
  if (bytes == 0) {
    out = nullptr;
    return true;
  }
  char* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return false;
  FillBlock(texts, count, block);
  out = block;
  return true;
}

bool ReplaceText(char*& texts, bool& textsInline, std::size_t count, std::size_t index,
                 std::string_view text) noexcept {
  constexpr std::size_t kInline = 8;
  std::string_view inlineTexts[kInline];
  std::unique_ptr<std::string_view[]> heapTexts;
  std::string_view* all = inlineTexts;
  if (count > kInline) {
    heapTexts.reset(new (std::nothrow) std::string_view[count]);
    if (!heapTexts) return false;
    all = heapTexts.get();
  }
  for (std::size_t i = 0; i < count; ++i) all[i] = i == index ? text : BlockText(texts, count, i);
  char* made = nullptr;
  // The old block goes only once the new one holds its copies.
  if (!MakeBlock(all, count, made)) return false;
  PutBlock(texts, textsInline, made);
  return true;
}

bool ToString(std::string_view text, QelUnicodeString& out) noexcept {
  try {
    out = QelUnicodeString(text.data(), text.size());
    return true;
  } catch (...) {
    return false;
  }
}

bool Utf8Of(const QelUnicodeString& text, std::string_view& out) noexcept {
  try {
    const std::string& utf8 = text.Utf8();
    out = utf8;
    return true;
  } catch (...) {
    return false;
  }
}

bool ToList(const char* block, std::size_t count, std::size_t first, std::size_t size,
            QelListValQelUnicodeString& out) noexcept {
  try {
    QelListValQelUnicodeString list;
    for (std::size_t i = 0; i < size; ++i) {
      const std::string_view text = BlockText(block, count, first + i);
      list.Append(QelUnicodeString(text.data(), text.size()));
    }
    out = std::move(list);
    return true;
  } catch (...) {
    return false;
  }
}

int ReadPosition(std::string_view text) noexcept {
  // Plain digits (the usual form) are read here; anything else goes to the
  // string's own conversion, which gives the same result.
  if (!text.empty() && text.size() <= 9) {
    int value = 0;
    bool digits = true;
    for (char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  try {
    int value = 0;
    QelUnicodeString(text.data(), text.size()).ConvertToNum(&value, "%d");
    return value;
  } catch (...) {
    return 0;
  }
}

}  // namespace tis_json
