#include "QelTime.h"

#include <time.h>

#include <array>
#include <cstring>
#include <string>

#include "QelPlatformInternal.h"

namespace {

constexpr std::array<const char*, 7> kEnglishWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                         "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kEnglishMonths = {"January", "February", "March",     "April",
                                                        "May",     "June",     "July",      "August",
                                                        "September", "October", "November", "December"};

struct Names {
  std::array<std::u32string, 7> weekdays;
  std::array<std::u32string, 12> months;
};

std::u32string Decode(const char* text) {
  return text ? qel_internal::DecodeUtf8(text, std::strlen(text)) : std::u32string();
}

Names& CurrentNames() {
  static Names names = [] {
    Names n;
    for (std::size_t i = 0; i < 7; ++i) n.weekdays[i] = Decode(kEnglishWeekdays[i]);
    for (std::size_t i = 0; i < 12; ++i) n.months[i] = Decode(kEnglishMonths[i]);
    return n;
  }();
  return names;
}

bool g_fixedNow = false;
long long g_fixedNowSeconds = 0;
bool g_fixedCounter = false;
int32_t g_fixedCounterMs = 0;

// The name for a tm field, full or cut to three characters.
std::u32string Name(const std::u32string* table, int count, int index, bool abbreviated) {
  if (index < 0 || index >= count) return U"?";
  const std::u32string& full = table[index];
  return abbreviated ? full.substr(0, 3) : full;
}

void UpperAscii(std::u32string& text) {
  for (char32_t& c : text) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  }
}

// One directive other than the names, through strftime. The spec holds the
// characters between "%" and the conversion, all ASCII.
void AppendStrftime(std::u32string& out, const std::string& spec, const struct tm& tm) {
  std::string buffer(128 + spec.size(), '\0');
  // A directive never produces more than its width (at most 9999) plus a few
  // dozen bytes; grow once for a large explicit width.
  for (int attempt = 0; attempt < 2; ++attempt) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = ::strftime(&buffer[0], buffer.size(), spec.c_str(), &tm);
#pragma GCC diagnostic pop
    if (n > 0) {
      out += qel_internal::DecodeUtf8(buffer.data(), n);
      return;
    }
    buffer.assign(10240, '\0');
  }
  // Empty output (such as %p in a locale without it): nothing to add.
}

void Format(std::u32string& out, const std::u32string& format, const struct tm& tm, int depth) {
  const Names& names = CurrentNames();
  const std::size_t n = format.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = format[i];
    if (c != U'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // %[flags][width][E|O]conversion
    const std::size_t start = i;
    std::size_t j = i + 1;
    std::string spec = "%";
    bool upper = false;
    while (j < n && (format[j] == U'_' || format[j] == U'-' || format[j] == U'0' || format[j] == U'^' ||
                     format[j] == U'#')) {
      if (format[j] == U'^') upper = true;
      spec.push_back(static_cast<char>(format[j]));
      ++j;
    }
    std::size_t digits = 0;
    while (j < n && format[j] >= U'0' && format[j] <= U'9') {
      if (++digits <= 4) spec.push_back(static_cast<char>(format[j]));  // at most 4 digits of width are kept
      ++j;
    }
    if (j < n && (format[j] == U'E' || format[j] == U'O')) {
      spec.push_back(static_cast<char>(format[j]));
      ++j;
    }
    if (j >= n) {
      // A directive cut short at the end is kept as written.
      out.append(format, start, n - start);
      return;
    }
    const char32_t conversion = format[j];
    i = j + 1;
    std::u32string name;
    switch (conversion) {
      case U'%':
        out.push_back(U'%');
        continue;
      case U'A':
      case U'a':
        name = Name(names.weekdays.data(), 7, tm.tm_wday, conversion == U'a');
        break;
      case U'B':
      case U'b':
      case U'h':
        name = Name(names.months.data(), 12, tm.tm_mon, conversion != U'B');
        break;
      case U'c':
        // The C locale's form, so that the names come from the tables too.
        if (depth == 0) Format(out, U"%a %b %e %H:%M:%S %Y", tm, depth + 1);
        continue;
      default:
        if (conversion > 0x7F) {
          // Not a directive: keep the text as written.
          out.append(format, start, i - start);
          continue;
        }
        spec.push_back(static_cast<char>(conversion));
        AppendStrftime(out, spec, tm);
        continue;
    }
    if (upper) UpperAscii(name);
    out += name;
  }
}

}  // namespace

QelTime::QelTime() : _epochSeconds(g_fixedNow ? g_fixedNowSeconds : static_cast<long long>(::time(nullptr))) {}

QelTime::QelTime(long long epochSeconds) : _epochSeconds(epochSeconds) {}

QelUnicodeString QelTime::ConvertToString(const QelUnicodeString& format, int zone) const {
  const time_t moment = static_cast<time_t>(_epochSeconds);
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  const bool ok = zone == 0 ? ::localtime_r(&moment, &tm) != nullptr : ::gmtime_r(&moment, &tm) != nullptr;
  if (!ok) return QelUnicodeString();
  std::u32string out;
  out.reserve(format.Codes().size() * 2);
  Format(out, format.Codes(), tm, 0);
  return QelUnicodeString(out);
}

void QelTimeSetNamesForTest(const char* const weekdays[7], const char* const months[12]) {
  Names& names = CurrentNames();
  for (std::size_t i = 0; i < 7; ++i) names.weekdays[i] = Decode(weekdays ? weekdays[i] : kEnglishWeekdays[i]);
  for (std::size_t i = 0; i < 12; ++i) names.months[i] = Decode(months ? months[i] : kEnglishMonths[i]);
}

void QelTimeSetFixedNowForTest(long long epochSeconds) {
  g_fixedNow = true;
  g_fixedNowSeconds = epochSeconds;
}

void QelTimeClearFixedNowForTest() { g_fixedNow = false; }

int QelGetCurrentTime(QelCurrentTime* out) {
  if (!out) return -1;
  out->reserved = 0;
  if (g_fixedCounter) {
    out->milliseconds = g_fixedCounterMs;
    return 0;
  }
  struct timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Wraps in 32 bits; callers take differences in 32-bit arithmetic.
  out->milliseconds = static_cast<int32_t>(static_cast<uint32_t>(ms));
  return 0;
}

void QelSetCurrentTimeForTest(int32_t ms) {
  g_fixedCounter = true;
  g_fixedCounterMs = ms;
}

void QelClearCurrentTimeForTest() { g_fixedCounter = false; }
