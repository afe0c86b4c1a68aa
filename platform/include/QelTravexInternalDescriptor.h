// QelTravexInternalDescriptor.h: descriptors of files, that tell their real kind.
//
// CreateFileDescriptor opens a regular file and reads its leading bytes. The
// descriptor's extension is that of the recognised content ("pdf", "png",
// "gif", "jpg", "zip", "xml", "rtf"), else the extension of the file name:
// the text after the last dot of the name part, "" when there is none.
//
// Example:
//   QelIFileDescriptor* d = nullptr;
//   if (!QEL_FAILED(QelTravexInternalDescriptor::CreateFileDescriptor("a.bin", &d))) {
//     QelUnicodeString ext;
//     d->GetExtension(ext);   // "pdf" when the file starts with "%PDF"
//     d->Release();
//   }
//
// The caller owns the descriptor handed out and releases it (Release).
// Single-threaded, takes no lock. Failures are reported by statuses.
#ifndef QEL_TRAVEX_INTERNAL_DESCRIPTOR_H
#define QEL_TRAVEX_INTERNAL_DESCRIPTOR_H

#include "QelBaseUnknown.h"
#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

class QEL_PLATFORM_API QelIFileDescriptor : public QelBaseUnknown {
 public:
  // Fills ext with the file's real extension (without dot): 0.
  virtual long GetExtension(QelUnicodeString& ext) = 0;

 protected:
  ~QelIFileDescriptor() override = default;
};

class QEL_PLATFORM_API QelTravexInternalDescriptor {
 public:
  QelTravexInternalDescriptor& operator=(const QelTravexInternalDescriptor&) = default;
  QelTravexInternalDescriptor& operator=(QelTravexInternalDescriptor&&) = default;

  // A new descriptor of the file at path (both separators accepted): 0, or
  // QEL_E_FAIL with *out null when the path is missing, unreadable or not a
  // regular file; QEL_E_INVALIDARG for a null out.
  static long CreateFileDescriptor(const QelUnicodeString& path, QelIFileDescriptor** out);
};

#endif
