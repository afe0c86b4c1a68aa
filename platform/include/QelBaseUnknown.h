// QelBaseUnknown.h: the platform's reference-counted base class.
//
// A new object holds one reference; Release to 0 deletes it through the
// virtual destructor. Objects are allocated with the class operator new,
// which returns null instead of throwing when memory is short, so a
// new-expression of a derived class yields null rather than an exception.
#ifndef QEL_BASE_UNKNOWN_H
#define QEL_BASE_UNKNOWN_H

#include <cstddef>

#include "QelPlatformExport.h"

// Interface identifier.
struct QelIID {
  unsigned long id;
  bool operator==(const QelIID& other) const { return id == other.id; }
};

QEL_PLATFORM_API extern const QelIID IID_QelBaseUnknown;

class QEL_PLATFORM_API QelBaseUnknown {
 public:
  QelBaseUnknown() = default;
  QelBaseUnknown(const QelBaseUnknown&) = delete;
  QelBaseUnknown& operator=(const QelBaseUnknown&) = delete;

  // Gives this object (with a new reference) for IID_QelBaseUnknown, else
  // sets *out to null and returns QEL_E_NOINTERFACE (QelStatus.h).
  virtual long QueryInterface(const QelIID& iid, void** out);
  // New count.
  virtual unsigned long AddRef();
  // New count; the object is deleted when it reaches 0.
  virtual unsigned long Release();
  unsigned long RefCount() const { return _refCount; }

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 protected:
  virtual ~QelBaseUnknown();

 private:
  unsigned long _refCount = 1;
};

#endif
