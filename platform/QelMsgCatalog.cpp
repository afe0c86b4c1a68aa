// QelMsgCatalog.cpp: message catalogs read once from the installation folders.
#include "QelMsgCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "QelEnv.h"
#include "QelFileSystem.h"
#include "QelListValQelUnicodeString.h"
#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"

namespace {

struct Entry {
  QelUnicodeString text;
  bool hasParameters = false;  // holds one of /p1 to /p9
};

// One catalog file as parsed; no entry at all when no folder holds the file,
// so that a missing catalog is remembered like a found one.
struct Catalog {
  std::unordered_map<std::string, Entry> entries;
};

// The catalogs seen under one value of QelInstallPath.
struct Installation {
  std::vector<std::string> folders;  // system paths, in search order
  std::unordered_map<std::string, Catalog> catalogs;
};

struct Cache {
  std::unordered_map<std::string, Installation> installations;
  // The value of QelInstallPath at the last lookup and its installation, so
  // that the usual lookup compares one string instead of hashing it.
  std::string lastValue;
  Installation* last = nullptr;
  // The last lookups under it (a notification looks up two keys, the same
  // ones again and again): compared instead of hashed. Null entry: no text.
  struct Recent {
    std::string catalog, key;
    const struct Entry* entry = nullptr;
    bool set = false;
  };
  Recent recent[4];
  unsigned nextRecent = 0;
  int filesRead = 0;

  void ForgetRecent() {
    for (Recent& r : recent) r.set = false;
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

constexpr int kMaxParameter = 9;
constexpr std::size_t kReadChunk = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsCommentStart(const char* p, std::size_t i, std::size_t n) {
  return n - i >= 2 && p[i] == '/' && p[i + 1] == '/';
}

bool IsPlaceholder(const std::u32string& text, std::size_t i) {
  return i + 2 < text.size() && text[i] == U'/' && text[i + 1] == U'p' && text[i + 2] >= U'1' &&
         text[i + 2] <= U'0' + kMaxParameter;
}

bool HasPlaceholder(const std::u32string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsPlaceholder(text, i)) return true;
  }
  return false;
}

// One line: Key = "Text";  with an optional // comment after the ";".
// Anything else leaves the catalog as it was; the line on its own is lost.
void ParseLine(const char* p, std::size_t n, Catalog& catalog, std::string& text) {
  std::size_t i = 0;
  while (i < n && IsBlank(p[i])) ++i;
  if (i == n || IsCommentStart(p, i, n)) return;

  const std::size_t keyStart = i;
  while (i < n && !IsBlank(p[i]) && p[i] != '=' && p[i] != '"') ++i;
  const std::size_t keyEnd = i;
  if (keyEnd == keyStart) return;
  while (i < n && IsBlank(p[i])) ++i;
  if (i == n || p[i] != '=') return;
  ++i;
  while (i < n && IsBlank(p[i])) ++i;
  if (i == n || p[i] != '"') return;
  ++i;

  text.clear();
  bool closed = false;
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == '"') {
      closed = true;
      ++i;
      break;
    }
    if (c == '\\' && i + 1 < n) {
      const char next = p[i + 1];
      if (next == 'n' || next == 't' || next == '"' || next == '\\') {
        text.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
        ++i;
        continue;
      }
    }
    text.push_back(c);  // any other backslash stands for itself
  }
  if (!closed) return;
  while (i < n && IsBlank(p[i])) ++i;
  if (i == n || p[i] != ';') return;
  ++i;
  while (i < n && IsBlank(p[i])) ++i;
  if (i < n && !IsCommentStart(p, i, n)) return;

  auto inserted = catalog.entries.try_emplace(std::string(p + keyStart, keyEnd - keyStart));
  if (!inserted.second) return;  // the first text of a key stays
  Entry& entry = inserted.first->second;
  entry.text = QelUnicodeString(text.data(), text.size());  // invalid UTF-8 becomes U+FFFD
  entry.hasParameters = HasPlaceholder(entry.text.Codes());
}

void Parse(const std::string& content, Catalog& catalog) {
  std::size_t pos = 0;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a byte-order mark some editors write
  std::string text;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    ParseLine(content.data() + pos, end - pos, catalog, text);
    pos = end + 1;
  }
}


// The whole content of a regular file; false when there is none to read.
bool ReadRegularFile(const std::string& path, std::string& out, int& opens) {
  ++opens;
  // O_NONBLOCK: a FIFO in the catalog folder must not hang the lookup.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  qel_internal::FdGuard guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.clear();
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

Catalog Load(const Installation& installation, const std::string& name, int& opens) {
  Catalog catalog;
  // A catalog name is a file name: one holding a separator would reach
  // outside the catalog folder.
  if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return catalog;
  }
  std::string content;
  for (const std::string& folder : installation.folders) {
    std::string path = folder;
    path += "/resources/msgcatalog/";
    path += name;
    path += ".QelNls";
    if (ReadRegularFile(path, content, opens)) {
      Parse(content, catalog);
      break;
    }
  }
  return catalog;
}

Installation MakeInstallation(const char* value) {
  Installation installation;
  QelListValQelUnicodeString folders;
  QelSysDecomposeConcatenatedPath(QelUnicodeString(value), folders);
  for (const QelUnicodeString& folder : folders.Items()) {
    installation.folders.push_back(qel_internal::ToSystemPath(folder.Utf8()));
  }
  return installation;
}

// The entry of key in catalog under the current QelInstallPath, or null.
const Entry* Find(const QelString& catalog, const QelString& key) {
  Cache& cache = TheCache();
  const char* value = QelGetEnv("QelInstallPath");
  if (!value) value = "";
  if (!cache.last || cache.lastValue != value) {
    cache.last = nullptr;
    cache.ForgetRecent();
    auto found = cache.installations.find(value);
    if (found == cache.installations.end()) {
      found = cache.installations.emplace(value, MakeInstallation(value)).first;
    }
    cache.lastValue = value;
    cache.last = &found->second;
  }
  for (const Cache::Recent& recent : cache.recent) {
    if (recent.set && recent.key == key.Str() && recent.catalog == catalog.Str()) return recent.entry;
  }
  Installation& installation = *cache.last;
  auto parsed = installation.catalogs.find(catalog.Str());
  if (parsed == installation.catalogs.end()) {
    parsed = installation.catalogs
                 .emplace(catalog.Str(), Load(installation, catalog.Str(), cache.filesRead))
                 .first;
  }
  const auto entry = parsed->second.entries.find(key.Str());
  const Entry* found = entry == parsed->second.entries.end() ? nullptr : &entry->second;
  Cache::Recent& recent = cache.recent[cache.nextRecent++ % 4];
  recent.catalog = catalog.Str();
  recent.key = key.Str();
  recent.entry = found;
  recent.set = true;
  return found;
}

// The text with /pN replaced by parameter N (empty beyond count), in one
// pass: a parameter's own text is never searched for placeholders. Done on
// the UTF-8 forms: the placeholders are ASCII, so bytes and characters agree.
QelUnicodeString Fill(const Entry& entry, const QelUnicodeString* parameters, int count) {
  if (!entry.hasParameters) return entry.text;
  const std::string& text = entry.text.Utf8();
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t copied = 0;  // text before this position is in out
  for (std::size_t i = text.find('/'); i != std::string::npos; i = text.find('/', i + 1)) {
    if (!(i + 2 < text.size() && text[i + 1] == 'p' && text[i + 2] >= '1' && text[i + 2] <= '0' + kMaxParameter)) {
      continue;
    }
    out.append(text, copied, i - copied);
    const int n = text[i + 2] - '0';
    if (parameters && n <= count) out += parameters[n - 1].Utf8();
    i += 2;
    copied = i + 1;
  }
  out.append(text, copied, std::string::npos);
  return QelUnicodeString(out.data(), out.size());
}

}  // namespace

QelUnicodeString read_catalog(const QelString& key, const QelString& catalog,
                              const QelUnicodeString* parameters, int /*reserved*/, int paramCount) {
  try {
    const Entry* entry = Find(catalog, key);
    if (!entry) return QelUnicodeString();
    return Fill(*entry, parameters, paramCount);
  } catch (...) {
    return QelUnicodeString();
  }
}

QelUnicodeString read_errmsg(int number, int reserved, const QelUnicodeString* parameter) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", number);
  return read_catalog(QelString(key), QelString("QelErrorMessages"), parameter, reserved,
                      parameter ? 1 : 0);
}

QelUnicodeString QelMsgCatalog::BuildMessage(const QelString& catalog, const QelString& key,
                                             const QelUnicodeString* parameters, int count,
                                             const QelUnicodeString& defaultText, void* /*reserved*/) {
  try {
    const Entry* entry = Find(catalog, key);
    if (!entry || entry->text.IsEmpty()) return defaultText;
    return Fill(*entry, parameters, count);
  } catch (...) {
    return QelUnicodeString();
  }
}

void QelMsgCatalog::ResetCache() {
  Cache& cache = TheCache();
  cache.last = nullptr;
  cache.lastValue.clear();
  cache.ForgetRecent();
  cache.installations.clear();
  cache.filesRead = 0;
}

int QelMsgCatalog::FilesRead() { return TheCache().filesRead; }
