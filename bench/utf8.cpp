// UTF-8 validation and decoding of the library (on utfcpp) beside the
// hand-written decoder it replaced (kept here as the baseline), on 4 MiB of
// ASCII, of Latin text with accents, and of CJK text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "QelPlatformInternal.h"

namespace {

namespace hand {

  // Each lead byte gives the sequence length, the first payload bits and the smallest code point
  // that length may carry. Malformed input never stops the decoding: it yields U+FFFD and the
  // function returns false at the end.
  bool HandDecode(const char* data, std::size_t size, std::u32string& out) {
    out.clear();
    // Every code point takes at least one byte, so size is an upper bound and push_back never
    // reallocates.
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    bool valid = true;
    std::size_t i = 0;
    while (i < size) {
      unsigned char b = p[i];
      if (b < 0x80) {
        out.push_back(b);
        ++i;
        continue;
      }
      int len;
      char32_t code;
      char32_t minimum;
      // For C3 A9, the lead leaves 0x03 and the continuation byte adds 0x29: (0x03 << 6) | 0x29 =
      // 0xE9. A stray continuation byte or a lead from F8 up reaches the last branch and costs one
      // U+FFFD for that byte alone.
      if ((b & 0xE0) == 0xC0) { len = 2; code = b & 0x1F; minimum = 0x80; }
      else if ((b & 0xF0) == 0xE0) { len = 3; code = b & 0x0F; minimum = 0x800; }
      else if ((b & 0xF8) == 0xF0) { len = 4; code = b & 0x07; minimum = 0x10000; }
      else { out.push_back(0xFFFD); valid = false; ++i; continue; }
      int k = 1;
      for (; k < len && i + k < size; ++k) {
        unsigned char c = p[i + k];
        if ((c & 0xC0) != 0x80) break;
        code = (code << 6) | (c & 0x3F);
      }
      if (k < len) {  // truncated or interrupted sequence: one U+FFFD for its bytes
        out.push_back(0xFFFD);
        valid = false;
        // Only the bytes accepted so far are skipped. In E2 82 41, k stops at 2, so 41 is decoded
        // next as a character of its own.
        i += k;
        continue;
      }
      // Overlong forms fall below the minimum: C0 80 gives 0, less than 0x80. Here the whole
      // sequence is consumed for one U+FFFD, unlike an interrupted one.
      if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
        valid = false;
      }
      out.push_back(code);
      i += len;
    }
    return valid;
  }

  // True when the bytes are valid UTF-8 (shortest forms, no surrogates, at most
  // U+10FFFF): exactly the texts that decode without any U+FFFD replacement.
  bool HandValidate(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
      // ASCII runs, eight bytes at a time.
      while (i + 8 <= size) {
        // memcpy allows the load at any alignment. The mask tests the top bit of each byte, so
        // byte order does not matter.
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) break;
        i += 8;
      }
      // The eight-byte steps can end exactly at size, where reading p[i] would be out of bounds.
      if (i >= size) break;
      const unsigned char b = p[i];
      if (b < 0x80) {
        ++i;
        continue;
      }
      std::size_t len;
      char32_t code;
      if ((b & 0xE0) == 0xC0) { len = 2; code = b & 0x1F; }
      else if ((b & 0xF0) == 0xE0) { len = 3; code = b & 0x0F; }
      else if ((b & 0xF8) == 0xF0) { len = 4; code = b & 0x07; }
      else return false;
      // This has to precede the loop below, which reads up to p[i + len - 1] without a check of
      // its own.
      if (i + len > size) return false;
      for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return false;
        code = (code << 6) | (p[i + k] & 0x3F);
      }
      // Indexed by len, which is 2 to 4 here; the first two entries are only padding.
      static const char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (code < kMinimum[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
      i += len;
    }
    return true;
  }

}  // namespace hand

std::string Sample(int kind) {
  // The conditional needs all three literals to be const char*, which u8 literals are by default
  // only up to C++17.
  const char* piece = kind == 0   ? "Bracket of assembly 12345, revision A.1; "
                      : kind == 1 ? u8"Pi\u00E8ce d\u00E9tach\u00E9e, r\u00E9vision \u00E0 valider; "
                                  : u8"\u90E8\u54C1\u306E\u6539\u8A02\u3001\u78BA\u8A8D; ";
  std::string text;
  while (text.size() < (4u << 20)) text += piece;
  // Only whole pieces are appended, so no sequence is cut at the end and the size slightly exceeds
  // 4 MiB: the 41-byte ASCII piece gives 4194341 bytes.
  return text;
}

void BM_ValidateHandWritten(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(hand::HandValidate(text.data(), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ValidateLibrary(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qel_internal::IsValidUtf8(text.data(), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_DecodeHandWritten(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)));
  // Kept outside the loop, so that HandDecode, which clears it but keeps its capacity, allocates
  // only in the first iteration.
  std::u32string out;
  for (auto _ : state) benchmark::DoNotOptimize(hand::HandDecode(text.data(), text.size(), out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_DecodeLibrary(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)));
  std::u32string out;
  for (auto _ : state) benchmark::DoNotOptimize(qel_internal::DecodeUtf8Into(text.data(), text.size(), out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// 0 ASCII, 1 Latin with accents, 2 CJK.
BENCHMARK(BM_ValidateHandWritten)->DenseRange(0, 2);
BENCHMARK(BM_ValidateLibrary)->DenseRange(0, 2);
BENCHMARK(BM_DecodeHandWritten)->DenseRange(0, 2);
BENCHMARK(BM_DecodeLibrary)->DenseRange(0, 2);

BENCHMARK_MAIN();
