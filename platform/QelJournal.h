// QelJournal.h: the journal of a report still being built, and its reading.
// Not installed.
//
// A report that lives in memory until the batch streams it is lost when the
// batch dies. Its journal, beside the report file, holds every change as it
// is made, so that the report can be rebuilt after a kill, a crash or the
// out-of-memory killer.
//
// File layout: text, one record a line. The first line names the format,
// its version and what it journals:
//
//   TESSAL-JOURNAL 1 xml-report
//
// Every later line is a record: a tag character, then what the tag says. A
// text inside a record escapes "\" as "\\", a line feed as "\n", a carriage
// return as "\r", a tab as "\t" and NUL as "\0", so a record is one line
// whatever it holds, and a tab can part its fields.
// Each write to the file starts with a time record "@<milliseconds since
// the epoch>". A line cut short (the batch died in the middle of a write)
// has no line feed: readers take the records up to the last whole line.
//
// The writer holds an exclusive lock (flock) on its journal while it is
// open: a journal whose lock can be taken belongs to a batch that no longer
// runs. Records gather in memory and reach the kernel (one write) when
// Flush is called, when 1 MiB has gathered, or at the first Tick more than
// a second after the last write. No thread: the caller's calls drive it.
//
// Errors are errno values. Nothing throws. Single-threaded.
#ifndef QEL_JOURNAL_H
#define QEL_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "QelPlatformExport.h"

namespace qel_internal {

// The name of the journal of a report file: "R.xml" -> "R.xml.journal".
QEL_PLATFORM_API std::string JournalPathOf(const std::string& reportPath);

class QEL_PLATFORM_API JournalWriter {
 public:
  JournalWriter() = default;
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Starts a fresh journal of kind at path (a library path). The file
  // appears under its name only once it is locked and holds its first line.
  // A journal left there by a batch that no longer runs is kept under the
  // name path + ".stale-<seconds>" (see StalePath) first. 0, or EBUSY when a
  // running batch holds a journal of that name (nothing is touched), or the
  // errno of the file operations.
  int Open(const std::string& path, std::string_view kind);
  bool IsOpen() const { return _fd >= 0; }
  // The journal's path for the operating system.
  const std::string& Path() const { return _path; }
  // Where an older journal was put aside by the last Open ("" when none).
  const std::string& StalePath() const { return _stale; }

  // Appends to the record being built (nothing reaches the file before
  // EndRecord). Raw bytes must hold no line feed.
  void Raw(std::string_view bytes) {
    if (Room(bytes.size())) {
      std::memcpy(_at, bytes.data(), bytes.size());
      _at += bytes.size();
    }
  }
  void Raw(char c) {
    if (Room(1)) *_at++ = c;
  }
  void Number(std::uint64_t value) {
    if (Room(20)) _at = PutDecimal(_at, value);
  }
  void Hex(std::uint64_t value) {
    if (Room(16)) _at = PutHex(_at, value);
  }
  // A text, escaped.
  void Text(std::string_view text);

  // The fast form for callers that write many records: room for a record
  // of at most size bytes (line feed included), and where to write it, or
  // null when the journal cannot record; Commit then ends the record at
  // end (just past its line feed).
  char* Begin(std::size_t size) {
    if (static_cast<std::size_t>(_end - _at) >= size) return _at;
    return Grow(size) ? _at : nullptr;
  }
  void Commit(char* end) {
    _at = _recordStart = end;
    if (static_cast<std::size_t>(_at - _buffer.get()) >= kFlushSize) Flush();
  }
  // Keeps what was written up to end as part of the record in the making,
  // which goes on (a later Begin gives room after it).
  void Advance(char* end) { _at = end; }
  // True when more than a second passed since the last write and records
  // wait.
  bool Due() const;
  // Writers for Begin's room: each returns the end of what it wrote.
  static char* PutDecimal(char* out, std::uint64_t value) {
    if (value < 10) {
      *out++ = static_cast<char>('0' + value);
      return out;
    }
    if (value < 100) {
      out[0] = static_cast<char>('0' + value / 10);
      out[1] = static_cast<char>('0' + value % 10);
      return out + 2;
    }
    char reversed[20];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = reversed[--n];
    return out;
  }
  static char* PutHex(char* out, std::uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    char reversed[16];
    int n = 0;
    do {
      reversed[n++] = kDigits[value & 15];
      value >>= 4;
    } while (value != 0);
    while (n > 0) *out++ = reversed[--n];
    return out;
  }
  // At most twice the text's size.
  static char* PutText(char* out, std::string_view text);
  // Ends the record; writes when 1 MiB has gathered.
  void EndRecord() {
    if (!Room(1)) return;
    *_at++ = '\n';
    _recordStart = _at;
    if (static_cast<std::size_t>(_at - _buffer.get()) >= kFlushSize) Flush();
  }

  // Hands what has gathered to the kernel now: 0 or the errno of the write.
  int Flush();
  // Writes when more than a second passed since the last write.
  void Tick();
  // Moves the journal to a new path of the same folder, keeping it open and
  // locked: 0, EBUSY when a running batch holds a journal there, or errno.
  int Rename(const std::string& path);
  // Ends the journal: with remove, its file goes too (the report it stood
  // for has been written whole). Records not yet written are written first
  // unless the file is removed.
  void Close(bool remove);
  // The first error met by a write; the journal stops writing after it.
  int Error() const { return _error; }
  // Bytes handed to the kernel so far.
  std::uint64_t Written() const { return _written; }

 private:
  static constexpr std::size_t kFlushSize = 1024 * 1024;

  // Room for size more bytes of the record being built: false when the
  // journal cannot record (closed, failed, out of memory).
  bool Room(std::size_t size) {
    if (static_cast<std::size_t>(_end - _at) >= size) return true;
    return Grow(size);
  }
  bool Grow(std::size_t size);
  // Puts an unlocked journal found at path aside: 0 or errno.
  int PutAside(const std::string& path);
  int Publish(int fd, const std::string& temporary);

  std::string _path;
  std::string _stale;
  // Records gathered: whole ones up to _recordStart, the one being built
  // up to _at.
  std::unique_ptr<char[]> _buffer;
  char* _at = nullptr;
  char* _end = nullptr;
  char* _recordStart = nullptr;
  std::size_t _capacity = 0;
  std::uint64_t _written = 0;
  std::int64_t _lastWrite = 0;  // monotonic milliseconds
  int _fd = -1;
  int _error = 0;
};

// True when a running batch holds the journal at path (its writer lives).
QEL_PLATFORM_API bool JournalHeld(const std::string& path);

// One record read back: its tag and the rest of its line, raw.
struct JournalRecord {
  char tag = 0;
  std::string_view body;
};

class QEL_PLATFORM_API JournalReader {
 public:
  JournalReader() = default;
  ~JournalReader();
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;

  // Opens a journal of kind (a regular file, read in one pass): 0, or an
  // errno value with message set: ENOENT, EPERM (no regular file), EPROTO
  // (not a journal of ours, another version, or a journal of another kind).
  int Open(const std::string& path, std::string_view kind, std::string& message);
  // The next whole record (time records are read here, see LastTime); false
  // at the end (a last line cut short is left out) or on a read error
  // (Error()).
  bool Next(JournalRecord& record);
  // The time of the last time record read ("@"), milliseconds since the
  // epoch; 0 when none.
  std::int64_t LastTime() const { return _lastTime; }
  // Line number of the record last given (the first line is 1).
  std::uint64_t Line() const { return _line; }
  // True when the file ended in a line cut short.
  bool CutShort() const { return _cutShort; }
  int Error() const { return _error; }

  // Decodes an escaped text: false when it holds an escape of no meaning.
  static bool Unescape(std::string_view text, std::string& out);

 private:
  bool Fill();

  std::string _chunk;     // bytes read, from _begin on not yet given
  std::size_t _begin = 0;
  std::uint64_t _line = 0;
  std::int64_t _lastTime = 0;
  int _fd = -1;
  int _error = 0;
  bool _eof = false;
  bool _cutShort = false;
};

}  // namespace qel_internal

#endif
