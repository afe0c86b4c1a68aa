// QelEnv.h: the process environment.
#ifndef QEL_ENV_H
#define QEL_ENV_H

#include "QelPlatformExport.h"

// The value of the variable, or null when it is unset (or name is null).
// Read at every call.
QEL_PLATFORM_API const char* QelGetEnv(const char* name);

#endif
