/*
 * Gives objects lookup by interface id and a lifetime counted by references: a successful
 * QueryInterface adds one for the caller, and the Release that reaches zero deletes the object.
 */
#include "QelBaseUnknown.h"

#include <cstdlib>

#include "QelStatus.h"

const QelIID IID_QelBaseUnknown = {0x00000000UL};

QelBaseUnknown::~QelBaseUnknown() = default;

long QelBaseUnknown::QueryInterface(const QelIID& iid, void** out) {
  if (!out) return QEL_E_INVALIDARG;
  if (iid == IID_QelBaseUnknown) {
    AddRef();
    *out = this;
    return QEL_S_OK;
  }
  *out = nullptr;
  return QEL_E_NOINTERFACE;
}

unsigned long QelBaseUnknown::AddRef() { return ++_refCount; }

unsigned long QelBaseUnknown::Release() {
  if (_refCount == 0) return 0;  // already being destroyed: never twice
  const unsigned long count = --_refCount;
  if (count == 0) delete this;
  return count;
}

// Being noexcept, it may return null, and the new expression then skips the constructor.
void* QelBaseUnknown::operator new(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

void QelBaseUnknown::operator delete(void* p) noexcept { std::free(p); }
