// TestUtil.h: small helpers shared by the test programs.
#ifndef TIS_TEST_UTIL_H
#define TIS_TEST_UTIL_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "QelBatchTrace.h"
#include "QelListValQelUnicodeString.h"
#include "QelRawCollint.h"
#include "QelUnicodeString.h"

#ifndef TIS_SOURCE_DIR
#define TIS_SOURCE_DIR "."
#endif

namespace tis_test {

// A fresh folder under the temporary directory, removed at destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "tis") {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    _path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Give back write access first so read-only test folders can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(_path.c_str(), 0755);
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline bool IsRoot() { return ::geteuid() == 0; }

// True when this user may write /dev/full (every write fails with ENOSPC);
// some machines keep the device to root.
inline bool FullDeviceWritable() { return ::access("/dev/full", W_OK) == 0; }

// Runs a shell command; returns its exit status (-1 when it could not run).
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command and gives back its standard output.
inline std::string RunOutput(const std::string& command, int* exitCode = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// True when xmllint finds the file well-formed.
inline bool XmlWellFormed(const std::string& path) {
  return Run("xmllint --noout '" + path + "' 2>/dev/null") == 0;
}

// The value of the XPath expression, as string(), that xmllint finds in the
// file (no double quote in the expression).
inline std::string XPathString(const std::string& file, const std::string& expression) {
  std::string out = RunOutput("xmllint --xpath \"string(" + expression + ")\" '" + file + "' 2>/dev/null");
  if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends its answer with a line feed
  return out;
}

// Points the batch trace at a file for the life of the object and gives back
// the lines written.
class TraceCapture {
 public:
  TraceCapture() : _dir("trace") { BatchTrace.Open((_dir / "trace.log").c_str()); }
  ~TraceCapture() { BatchTrace.Close(); }
  std::string Text() const { return ReadFile(_dir / "trace.log"); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // The lines whose text (after the tag) starts with one of the prefixes,
  // such as "QelXMLReporter:", in order: the lines of the classes asked for.
  std::vector<std::string> LinesOf(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& line : Lines()) {
      const std::size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      for (const char* prefix : prefixes) {
        if (line.compare(space + 1, std::char_traits<char>::length(prefix), prefix) == 0) {
          kept.push_back(line);
          break;
        }
      }
    }
    return kept;
  }
  bool Contains(const std::string& line) const {
    for (const std::string& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  void Clear() const { WriteFile(_dir / "trace.log", ""); }

 private:
  TempDir _dir;
};

// A list of the texts (UTF-8, every byte kept), in order.
inline QelListValQelUnicodeString List(const std::vector<std::string>& items) {
  QelListValQelUnicodeString list;
  for (const std::string& item : items) list.Append(QelUnicodeString(item.data(), item.size()));
  return list;
}

inline QelRawCollint Ints(const std::vector<int>& items) {
  QelRawCollint list;
  for (int item : items) list.Append(item);
  return list;
}

// The entries of a list as UTF-8 texts, in order.
inline std::vector<std::string> ToStrings(const QelListValQelUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].Utf8());
  return out;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : _name(name) {
    const char* old = std::getenv(name);
    _had = old != nullptr;
    if (old) _old = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (_had) ::setenv(_name.c_str(), _old.c_str(), 1);
    else ::unsetenv(_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string _name;
  std::string _old;
  bool _had = false;
};

}  // namespace tis_test

#endif
