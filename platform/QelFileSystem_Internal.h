// QelFileSystem_Internal.h: helpers shared by the file-system sources, and
// their test seams. Not installed.
#ifndef QEL_FILE_SYSTEM_INTERNAL_H
#define QEL_FILE_SYSTEM_INTERNAL_H

#include <cstddef>
#include <string>

#include "QelPlatformExport.h"

namespace qel_fs_internal {

// The operating system's form of a path (backslashes become slashes).
// False for a path that names nothing: empty, null, or holding a NUL.
bool SystemPath(const std::string& utf8, std::string& out);
bool SystemPath(const char* narrow, std::string& out);

// Test seam: writes the length random characters of a QelCreateUniqueFile
// name into out, in place of the random source, so that a test knows which
// names will be tried. Null gives the random source back.
using UniqueNameSource = void (*)(char* out, std::size_t length);
QEL_PLATFORM_API void SetUniqueNameSource(UniqueNameSource source);

}  // namespace qel_fs_internal

#endif
