// QelOmxArray.h: the platform's array, indexed from 1.
//
// Indexing out of range gives a scratch value (value-initialised at each
// such access), never a crash.
#ifndef QEL_OMX_ARRAY_H
#define QEL_OMX_ARRAY_H

#include <vector>

template <class T>
class QelOmxArray {
 public:
  int Size() const { return static_cast<int>(_items.size()); }
  void Append(const T& value) { _items.push_back(value); }
  T& operator[](int i) {
    if (i < 1 || i > Size()) { _scratch = T(); return _scratch; }
    return _items[static_cast<size_t>(i - 1)];
  }
  const T& operator[](int i) const {
    if (i < 1 || i > Size()) { _scratch = T(); return _scratch; }
    return _items[static_cast<size_t>(i - 1)];
  }
  void RemoveAll() { _items.clear(); }
  void Reserve(int n) { if (n > 0) _items.reserve(static_cast<size_t>(n)); }

 private:
  std::vector<T> _items;
  mutable T _scratch{};
};

#endif
