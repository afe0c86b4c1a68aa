// QelVersion.h: the installed software's level and the machine it runs on.
//
// The level is the project's version (major, minor, patch, and a fourth
// number that is 0) with the date of the build. The internal name of a
// version is "MorviaV<major>R<minor>"; its external (readable) name is
// "Morvia V<major> Release <minor>".
//
// Example:
//   VersionManagement::GetExternalVersion("MorviaV1R0", 2);  // "Morvia V1 Release 0"
//   VersionManagement::GetExternalVersion("Other", 2);       // "Other"
//
// Single-threaded, takes no lock. Failures are reported by results, never
// exceptions.
#ifndef QEL_VERSION_H
#define QEL_VERSION_H

#include "QelListValQelUnicodeString.h"
#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

// The four level numbers and the build date ("Mmm dd yyyy"): 0, or -1 when
// the level cannot be read (the arguments are then unchanged).
QEL_PLATFORM_API int QelGetMorviaLevelInfo(int& version, int& release, int& servicePack, int& hotFix,
                                           QelUnicodeString& buildDate);

class QEL_PLATFORM_API VersionManagement {
 public:
  VersionManagement& operator=(const VersionManagement&) = default;
  VersionManagement& operator=(VersionManagement&&) = default;

  // The internal name of the running version, e.g. "MorviaV1R0".
  static QelUnicodeString GetCurrentVersion();
  // The readable name of an internal name "MorviaV<n>R<m>" (digits only):
  // "Morvia V<n> Release <m>"; any other text is returned unchanged. The form
  // is reserved (callers pass 2); every form gives the same name.
  static QelUnicodeString GetExternalVersion(const QelUnicodeString& internalName, int form);
};

// Fills fields (emptied first) with the host name, then the operating
// system's name, release and machine type: 0, or -1 when the system cannot
// be asked (fields then hold the host name only).
QEL_PLATFORM_API int QelGetSystemInfo(QelListValQelUnicodeString& fields);

// Test seams: make QelGetMorviaLevelInfo fail (-1) while on; give this host
// name (null restores the system's).
QEL_PLATFORM_API void QelVersionSetLevelInfoFailureForTest(bool fail);
QEL_PLATFORM_API void QelSetHostNameForTest(const char* hostName);

#endif
