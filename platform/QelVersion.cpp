/*
 * Reports the product's version, taken from build macros, and facts about the host, read from the
 * system at each call. Version names are built in a compact internal form and can be turned into a
 * readable one. Two test hooks set file-level state that replaces the host name or makes the level
 * query fail, and it stays in force until set back.
 */
#include "QelVersion.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>

#if !defined(TIS_VERSION_MAJOR) || !defined(TIS_VERSION_MINOR) || !defined(TIS_VERSION_PATCH)
#error "the build defines the project's version numbers for the platform library"
#endif

namespace {

bool g_levelInfoFails = false;
// Kept apart from g_hostName so that a test can also set an empty name.
bool g_hostNameSet = false;
std::string g_hostName;

// Reads the digits of text from pos; false when there is none or the number
// does not fit an int.
bool ReadNumber(const std::u32string& text, std::size_t& pos, std::u32string& digits) {
  const std::size_t begin = pos;
  while (pos < text.size() && text[pos] >= U'0' && text[pos] <= U'9') ++pos;
  // Nine digits always fit an int; ten may not, so they are refused. The digits stay text, which
  // keeps leading zeros.
  if (pos == begin || pos - begin > 9) return false;
  digits = text.substr(begin, pos - begin);
  return true;
}

}  // namespace

int QelGetMorviaLevelInfo(int& version, int& release, int& servicePack, int& hotFix, QelUnicodeString& buildDate) {
  if (g_levelInfoFails) return -1;
  version = TIS_VERSION_MAJOR;
  release = TIS_VERSION_MINOR;
  servicePack = TIS_VERSION_PATCH;
  hotFix = 0;
  buildDate = __DATE__;
  return 0;
}

QelUnicodeString VersionManagement::GetCurrentVersion() {
  QelUnicodeString major;
  QelUnicodeString minor;
  major.BuildFromNum(TIS_VERSION_MAJOR, "%d");
  minor.BuildFromNum(TIS_VERSION_MINOR, "%d");
  return QelUnicodeString("MorviaV") + major + "R" + minor;
}

// "MorviaV5R28" becomes "Morvia V5 Release 28". A name that does not match this pattern to its
// last character comes back unchanged.
QelUnicodeString VersionManagement::GetExternalVersion(const QelUnicodeString& internalName, int /*form*/) {
  static const std::u32string kPrefix = U"MorviaV";
  const std::u32string& text = internalName.Codes();
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return internalName;
  std::size_t pos = kPrefix.size();
  std::u32string version;
  std::u32string release;
  if (!ReadNumber(text, pos, version)) return internalName;
  if (pos >= text.size() || text[pos] != U'R') return internalName;
  ++pos;
  if (!ReadNumber(text, pos, release) || pos != text.size()) return internalName;
  return QelUnicodeString("Morvia V") + QelUnicodeString(version) + " Release " + QelUnicodeString(release);
}

// Appends host name, system name, release and machine in that order. If uname fails, the result is
// -1 and only the host name is in the list.
int QelGetSystemInfo(QelListValQelUnicodeString& fields) {
  fields.RemoveAll(1);
  if (g_hostNameSet) {
    fields.Append(QelUnicodeString(g_hostName.c_str()));
  } else {
    char host[HOST_NAME_MAX + 1] = {};
    // A failed call still yields an empty entry, so the later fields keep their positions.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    fields.Append(QelUnicodeString(host));
  }
  struct utsname names;
  if (::uname(&names) != 0) return -1;
  fields.Append(QelUnicodeString(names.sysname));
  fields.Append(QelUnicodeString(names.release));
  fields.Append(QelUnicodeString(names.machine));
  return 0;
}

void QelVersionSetLevelInfoFailureForTest(bool fail) { g_levelInfoFails = fail; }

void QelSetHostNameForTest(const char* hostName) {
  // Null brings back the real host name.
  g_hostNameSet = hostName != nullptr;
  g_hostName = hostName ? hostName : "";
}
