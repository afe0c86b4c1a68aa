// The files of a render (data folder, chunks, page) and the text helpers
// that every page shares.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "QelDurableFile.h"
#include "ReportRendererInternal.h"

namespace tis_render {

namespace {

// Bytes that AppendJs does not copy as they are.
struct JsSpecial {
  // Indexed by the byte as an unsigned value. The same bytes are compared in the SSE2 loop of
  // SkipPlainJs and handled in the switch of AppendJs; a byte added to one has to be added to all
  // three.
  bool bits[256];
  constexpr JsSpecial() : bits() {
    bits['\\'] = bits['"'] = bits['\n'] = bits['\r'] = bits['<'] = true;
    bits[0xE2] = true;  // may start U+2028 or U+2029
  }
};
constexpr JsSpecial kJsSpecial{};

// Lower case only, as NewGeneration writes its digits; an empty text is refused.
bool IsHexDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The generation of a chunk file name "<table>-<generation>-<n>.js", or ""
// when the name is none of ours.
std::string_view GenerationOf(std::string_view name) {
  // Parsed from the right: "objects-1f3c9a02-12.js" loses ".js", then the last dash gives "12",
  // the one before it "1f3c9a02", and "objects" remains. A name that fails any step is taken for a
  // foreign file, which RemoveOtherGenerations leaves alone.
  if (name.size() < 4 || name.substr(name.size() - 3) != ".js") return {};
  name.remove_suffix(3);
  const std::size_t last = name.rfind('-');
  if (last == std::string_view::npos || !IsDigits(name.substr(last + 1))) return {};
  const std::size_t first = name.rfind('-', last - 1);
  // With last at 0 the search above starts from a wrapped position, so its result counts only once
  // last is known not to be 0. A first of 0 would mean an empty table name.
  if (first == std::string_view::npos || last == 0 || first == 0) return {};
  const std::string_view generation = name.substr(first + 1, last - first - 1);
  const std::string_view table = name.substr(0, first);
  // Table names are limited to a-z and 0-9. A table named otherwise would still be written, but
  // its old chunks would never be recognised and removed.
  for (char c : table) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return generation.size() == 8 && IsHexDigits(generation) ? generation : std::string_view();
}

std::string NewGeneration() {
  // Keeps two calls of one process apart even when the clock gives them the same time.
  static std::atomic<unsigned> counter{0};
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  // A mix of the bits, so that close times give unlike names.
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  static const char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  // Takes the low 32 bits, lowest digit first: 0x12345678 becomes "87654321".
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = kHex[(x >> (4 * i)) & 0xF];
  return out;
}

}  // namespace

// ------------------------------------------------------------------- text

void AppendHtml(std::string& out, std::string_view text) {
  // Start of the text not copied yet. Plain stretches are appended in one go when a special
  // character or the end is reached: for "a<b" that is "a", the entity, then "b". Both kinds of
  // quotes are replaced, so the result also fits in a quoted attribute value.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* replacement;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out.append(replacement);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

// The first byte from p on that AppendJs does not copy as it is, or end.
inline const unsigned char* SkipPlainJs(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('"'), less = _mm_set1_epi8('<');
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  // Only whole blocks of 16 bytes are loaded, so nothing past end is read; the table loop below
  // takes the remaining 0 to 15 bytes.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, quote));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, lf)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, e2)));
    // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first special
    // byte: mask 0b101000 gives p + 3.
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kJsSpecial.bits[*p]) ++p;
  return p;
}

// Escapes text for the inside of a JavaScript string literal. "<" becomes \x3C so that a
// "</script>" in a report cannot end the page's script element; JSON has no such escape, so the
// result is not JSON.
void AppendJs(std::string& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  const unsigned char* run = p;
  while (p < end) {
    p = SkipPlainJs(p, end);
    if (p == end) break;
    const char* replacement = nullptr;
    std::size_t skip = 1;
    switch (*p) {
      case '\\': replacement = "\\\\"; break;
      case '"': replacement = "\\\""; break;
      case '\n': replacement = "\\n"; break;
      case '\r': replacement = "\\r"; break;
      case '<': replacement = "\\x3C"; break;
      default:  // 0xE2
        // The size test comes first because p[1] and p[2] may lie past the end when the text stops
        // after 0xE2.
        if (end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
          replacement = p[2] == 0xA8 ? "\\u2028" : "\\u2029";
          skip = 3;
        }
        break;
    }
    // Another character that starts with 0xE2, such as the euro sign (E2 82 AC). Only p moves on;
    // run stays, so the byte is copied later with its stretch.
    if (!replacement) {
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.append(replacement);
    p += skip;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

void AppendJsQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendJs(out, text);
  out.push_back('"');
}

// A blank is only remembered and written before the next other character, so leading and trailing
// blanks vanish and inner runs become one space: " a \n b " gives "a b".
std::string NormalizeSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Accepts an optional minus, digits and at most one point, with a digit somewhere: "-12.5", "5."
// and ".5" pass, while "+5", "1e3", "-" and "" do not. On false, value is left untouched.
bool XPathNumber(std::string_view text, double& value) {
  const std::string s = NormalizeSpace(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  double v = 0;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    double scale = 0.1;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      v += (s[i] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  if (!digits || i != s.size()) return false;
  value = negative ? -v : v;
  return true;
}

// Tells whether name can stand for a file inside one folder: no separators, no colon, no control
// characters, not "." or "..". The limit of 255 counts bytes, and bytes from 0x80 on are accepted.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Encodes byte by byte, so "a b" gives "a%20b". A "/" is encoded too, as %2F, so this is for one
// path segment and not for a whole path.
std::string EncodeUrlPath(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  return out;
}

// ------------------------------------------------------------ page output

PageOutput::~PageOutput() {
  // Every way out without a successful Commit removes the chunks this run wrote.
  if (!_committed) Abandon();
}

// Must run before the first chunk, since it sets the folder and the generation that chunk names
// are made of. "out/a.html" gives the folder "out/a_data" and the folder name "a_data". Returns 0,
// or EEXIST when 16 generations in a row were taken.
int PageOutput::Begin(const std::string& pagePath, const std::string& inputPath) {
  _pagePath = pagePath;
  std::string stem = pagePath;
  if (stem.size() >= 5 && stem.compare(stem.size() - 5, 5, ".html") == 0) stem.resize(stem.size() - 5);
  _folder = stem + "_data";
  const std::size_t slash = _folder.rfind('/');
  _folderName = slash == std::string::npos ? _folder : _folder.substr(slash + 1);
  struct stat input;
  // Remembered so that RemoveOtherGenerations can spare the input when it lies in the data folder
  // under a chunk's name.
  if (::stat(inputPath.c_str(), &input) == 0) {
    _inputDevice = static_cast<std::uint64_t>(input.st_dev);
    _inputInode = static_cast<std::uint64_t>(input.st_ino);
  }
  // A generation that no file of the folder has yet.
  for (int attempt = 0; attempt < 16; ++attempt) {
    _generation = NewGeneration();
    bool taken = false;
    // A folder that cannot be opened, for example because it does not exist yet, counts as having
    // no generation taken.
    if (DIR* dir = ::opendir(_folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (GenerationOf(entry->d_name) == _generation) taken = true;
      }
      ::closedir(dir);
    }
    if (!taken) return 0;
  }
  return EEXIST;
}

std::string PageOutput::ChunkFileName(std::string_view table, std::size_t index) const {
  std::string name(table);
  name += '-';
  name += _generation;
  name += '-';
  name += std::to_string(index);
  name += ".js";
  return name;
}

int PageOutput::WriteChunk(std::string_view table, std::size_t index, std::string_view content) {
  // The first error sticks: later chunks and the Commit return it without writing, and so no page
  // is put in place that refers to lost chunks.
  if (_error != 0) return _error;
  if (!_folderReady) {
    struct stat st;
    // The folder is made at the first chunk only, so a render whose tables all stay inline creates
    // none. lstat does not follow a link, which is why a link to a folder ends in ENOTDIR.
    if (::lstat(_folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        // A file or a link in its place: the chunks would land elsewhere.
        _error = ENOTDIR;
        _failed = _folder;
        return _error;
      }
    } else if (::mkdir(_folder.c_str(), 0777) != 0 && errno != EEXIST) {
      _error = errno;
      _failed = _folder;
      return _error;
    }
    _folderReady = true;
  }
  const std::string name = ChunkFileName(table, index);
  const std::string path = _folder + "/" + name;
  try {
    // Listed before it is written: if the list cannot grow, no file exists yet that Abandon would
    // not know of. A failed write takes the path off again.
    _written.push_back(path);
  } catch (...) {
    _error = ENOMEM;
    return _error;
  }
  const int error = qel_internal::WriteFileDurably(path, content);
  if (error != 0) {
    _error = error;
    _failed = path;
    _written.pop_back();
  }
  return error;
}

int PageOutput::Commit(std::string_view page) {
  if (_error != 0) return _error;
  const int error = qel_internal::WriteFileDurably(_pagePath, page);
  if (error != 0) {
    _error = error;
    _failed = _pagePath;
    return error;
  }
  // From here on the destructor keeps the chunks. The older generations go only after the new page
  // is written, because the previous page still needed them until then.
  _committed = true;
  RemoveOtherGenerations();
  return 0;
}

void PageOutput::RemoveOtherGenerations() {
  // The checks and removals below work relative to this descriptor, so they stay in the folder
  // opened here even if its path is changed meanwhile.
  const int folderFd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return;
  // On success the stream owns the descriptor and closedir closes it; it is closed by hand only
  // when fdopendir fails.
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    ::close(folderFd);
    return;
  }
  bool others = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view generation = GenerationOf(entry->d_name);
    if (generation.empty()) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) others = true;
      continue;
    }
    if (generation == _generation) continue;
    struct stat st;
    // Removes only regular files that are not the input. What is spared, or cannot be removed, is
    // noted in others and keeps the folder.
    if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        (static_cast<std::uint64_t>(st.st_dev) == _inputDevice && static_cast<std::uint64_t>(st.st_ino) == _inputInode)) {
      others = true;
      continue;
    }
    if (::unlinkat(folderFd, entry->d_name, 0) != 0) others = true;
  }
  ::closedir(dir);
  // A page without chunks leaves no empty folder behind.
  if (_written.empty() && !others) ::rmdir(_folder.c_str());
}

void PageOutput::Abandon() {
  // Files of earlier generations are not touched, so the page of a previous run still finds its
  // chunks.
  for (const std::string& path : _written) ::unlink(path.c_str());
  _written.clear();
}

// ---------------------------------------------------------- chunked table

void ChunkedTable::Field(std::int64_t value) {
  // The mark goes before every field but the first of a row.
  if (_fieldsInRow++ > 0) _text.push_back(kFieldMark);
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
  // Digits and a minus need no escaping in the script.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  _text.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void ChunkedTable::EndChunk() {
  if (_rowsInChunk == 0) return;
  // The chunk's number is its position in _chunkStarts, which holds the first row of each chunk:
  // with 250 rows so far and 50 in this chunk, the start is 200.
  const std::size_t index = _chunkStarts.size();
  _chunkStarts.push_back(_rows - _rowsInChunk);
  std::string content;
  // The fixed parts of the call take 19 characters, which leaves 13 of the 32 for the index.
  content.reserve(_text.size() + _name.size() + 32);
  content += "TIS.chunk(\"";
  content += _name;
  content += "\",";
  content += std::to_string(index);
  content += ",\"";
  content += _text;
  content += "\");\n";
  // The result is not looked at here: PageOutput keeps the error, and whoever feeds the table asks
  // for it there.
  _output.WriteChunk(_name, index, content);
  _text.clear();
  _rowsInChunk = 0;
}

void ChunkedTable::Finish() {
  if (_finished) return;
  _finished = true;
  // A table that never filled a chunk and is small enough stays in _text for AppendInlineScript.
  // An empty table also ends here and gets no file.
  if (_chunkStarts.empty() && _text.size() <= kInlineBytes) {
    _inline = true;
    return;
  }
  EndChunk();
}

// Valid after Finish, which decides between inline and chunks. Three inline rows give
// {rows:3,starts:[0],inline:true}; an empty table gives {rows:0,starts:[],inline:true}.
void ChunkedTable::AppendDescription(std::string& out) const {
  out += "{rows:";
  out += std::to_string(_rows);
  out += ",starts:[";
  if (_inline) {
    if (_rows > 0) out += "0";
  } else {
    for (std::size_t i = 0; i < _chunkStarts.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(_chunkStarts[i]);
    }
  }
  out += "],inline:";
  out += _inline ? "true" : "false";
  out += "}";
}

void ChunkedTable::AppendInlineScript(std::string& out) const {
  if (!_inline || _rows == 0) return;
  out += "TIS.chunk(\"";
  out += _name;
  out += "\",0,\"";
  out += _text;
  out += "\");\n";
}

}  // namespace tis_render
