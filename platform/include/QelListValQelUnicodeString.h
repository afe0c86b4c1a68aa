// QelListValQelUnicodeString.h: list of strings, and QelRawCollint, list of ints.
//
// Indices run from 1 to Size(). Indexing out of range never crashes: it
// gives a scratch entry that is emptied at each such access, so reads see an
// empty value and writes are lost.
//
// Example:
//   QelListValQelUnicodeString l;
//   l.Append("a"); l.Append("b");
//   l.Locate("b");   // 2
//   l[1];            // "a"
#ifndef QEL_LIST_VAL_QEL_UNICODE_STRING_H
#define QEL_LIST_VAL_QEL_UNICODE_STRING_H

#include <vector>

#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

class QEL_PLATFORM_API QelListValQelUnicodeString {
 public:
  QelListValQelUnicodeString() = default;

  int Size() const { return static_cast<int>(_items.size()); }
  void Append(const QelUnicodeString& value) { _items.push_back(value); }
  void Append(QelUnicodeString&& value) { _items.push_back(std::move(value)); }
  void Append(const char* value) { _items.emplace_back(value); }
  void Append(const QelListValQelUnicodeString& list);

  // Entry i (1-based), by reference.
  QelUnicodeString& operator[](int i);
  const QelUnicodeString& operator[](int i) const;

  // Position (from 1) of the first entry equal to value at or after from, or 0.
  int Locate(const QelUnicodeString& value, int from = 1) const;
  // Removes every entry. The mode (1: release memory) is accepted for
  // compatibility; the list is emptied either way.
  void RemoveAll(int mode = 1);
  // Keeps the first of equal entries, in order of first appearance. Linear.
  void RemoveDuplicates();

  bool operator==(const QelListValQelUnicodeString& other) const { return _items == other._items; }
  bool operator!=(const QelListValQelUnicodeString& other) const { return _items != other._items; }

  const std::vector<QelUnicodeString>& Items() const { return _items; }

 private:
  std::vector<QelUnicodeString> _items;
  mutable QelUnicodeString _scratch;
};

class QEL_PLATFORM_API QelRawCollint {
 public:
  QelRawCollint() = default;

  int Size() const { return static_cast<int>(_items.size()); }
  void Append(int value) { _items.push_back(value); }
  void Append(const QelRawCollint& list);

  int& operator[](int i);
  int operator[](int i) const;

  int Locate(int value, int from = 1) const;
  void RemoveAll(int mode = 1);
  void RemoveDuplicates();

  bool operator==(const QelRawCollint& other) const { return _items == other._items; }

  const std::vector<int>& Items() const { return _items; }

 private:
  std::vector<int> _items;
  mutable int _scratch = 0;
};

#endif
