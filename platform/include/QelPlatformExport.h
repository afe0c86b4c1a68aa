// QelPlatformExport.h: symbol visibility of the host platform library.
//
// Everything in QelPlatform is hidden unless marked QEL_PLATFORM_API.
#ifndef QEL_PLATFORM_EXPORT_H
#define QEL_PLATFORM_EXPORT_H

#define QEL_PLATFORM_API __attribute__((visibility("default")))

#endif
