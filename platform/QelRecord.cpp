/*
 * Records named integer levels in a text file of name=level lines and gives them back in a later
 * run. The environment picks capture or replay once, at the first GetMain, which loads the file
 * into _levels. Lookups read that list in both modes; only capture changes it, and each change
 * rewrites the whole file before it counts as done.
 */
#include "QelRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "QelDurableFile.h"
#include "QelEnv.h"
#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"

namespace {

struct MainRecord {
  // Also true when the answer was null, so the environment is read only once.
  bool decided = false;
  std::unique_ptr<QelRecord> record;
};

MainRecord& Main() {
  static MainRecord main;
  return main;
}

// A name must survive the line format: "A=B" at level 1 would be saved as "A=B=1", which Load
// splits at the first '=' and drops, since "B=1" is no level.
bool ValidName(const char* name) {
  if (!name || !*name) return false;
  return std::strpbrk(name, "=\n\r") == nullptr;
}

// The level of a recorded line: an optional sign and decimal digits that fit
// an int, nothing else.
bool ParseLevel(const std::string& text, int& level) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  // strtol alone would skip leading blanks and stop quietly inside "5x".
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || value < INT_MIN || value > INT_MAX) return false;
  level = static_cast<int>(value);
  return true;
}


}  // namespace

QelRecord::QelRecord(Key, bool capture, std::string file) : _capture(capture), _file(std::move(file)) {}

QelRecord::~QelRecord() = default;

QelRecord* QelRecord::GetMain() {
  MainRecord& main = Main();
  if (main.decided) return main.record.get();
  main.decided = true;
  const char* mode = QelGetEnv("QelRecordMode");
  if (!mode) return nullptr;
  const bool capture = std::strcmp(mode, "capture") == 0;
  if (!capture && std::strcmp(mode, "replay") != 0) return nullptr;
  const char* file = QelGetEnv("QelRecordFile");
  auto record = std::make_unique<QelRecord>(Key(), capture, file ? qel_internal::ToSystemPath(file) : "");
  record->Load();
  main.record = std::move(record);
  return main.record.get();
}

// Destroys the record, so pointers from an earlier GetMain dangle; the next GetMain reads the
// environment again.
void QelRecord::ResetForTest() {
  MainRecord& main = Main();
  main.decided = false;
  main.record.reset();
}

void QelRecord::Load() {
  if (_file.empty()) return;
  // Through the read path of our files: a FIFO or a device named by the
  // variable is refused at once instead of hanging the batch. A recording is
  // small; one of more than 64 MiB is no recording of ours.
  std::string content;
  if (qel_internal::ReadRegularFile(_file, content, 64u * 1024 * 1024) != 0) return;
  // Position of each name in _levels: the lines "A=1", "B=2", "A=3" load as A=3, B=2, in order of
  // first appearance.
  std::unordered_map<std::string, std::size_t> index;
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equal = line.find('=');
    if (equal == std::string::npos || equal == 0) continue;
    int level = 0;
    if (!ParseLevel(line.substr(equal + 1), level)) continue;
    std::string name = line.substr(0, equal);
    const auto found = index.find(name);
    if (found != index.end()) {
      _levels[found->second].second = level;  // the last line of a name wins
      continue;
    }
    index.emplace(name, _levels.size());
    _levels.emplace_back(std::move(name), level);
  }
}

bool QelRecord::Save() const {
  // Without a file name, every level set in capture mode fails with -1.
  if (_file.empty()) return false;
  std::string content;
  for (const auto& entry : _levels) {
    content += entry.first;
    content += '=';
    content += std::to_string(entry.second);
    content += '\n';
  }
  // Written beside the recording and renamed over it: never half a file.
  return qel_internal::WriteFileDurably(_file, content) == 0;
}

// Gives 0 only once the file is written; a failed save puts the list back, so memory does not keep
// a level the caller was told failed. Replay refuses every call with -1.
int QelRecord::SetSoftwareRecordLevel(const char* name, int level) {
  if (!_capture || !ValidName(name)) return -1;
  const std::string key(name);
  for (auto& entry : _levels) {
    if (entry.first == key) {
      const int old = entry.second;
      entry.second = level;
      if (Save()) return 0;
      entry.second = old;
      return -1;
    }
  }
  _levels.emplace_back(key, level);
  if (Save()) return 0;
  _levels.pop_back();
  return -1;
}

// level is left untouched when the result is -1.
int QelRecord::GetSoftwareRecordLevel(const char* name, int& level) const {
  if (!ValidName(name)) return -1;
  for (const auto& entry : _levels) {
    if (entry.first == name) {
      level = entry.second;
      return 0;
    }
  }
  return -1;
}
