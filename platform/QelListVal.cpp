/*
 * Implements two vector-backed lists, one of strings and one of ints, whose positions run from 1
 * to Size() while the vectors count from 0. Reading outside that range yields an empty string or 0
 * instead of an error, and a search without a match returns 0, which is never a valid position.
 */
#include <unordered_set>

#include "QelListValQelUnicodeString.h"

void QelListValQelUnicodeString::Append(const QelListValQelUnicodeString& list) {
  // Inserting a vector's own range into itself is undefined, because growth invalidates the source
  // iterators.
  if (&list == this) {
    const std::vector<QelUnicodeString> copy(_items);
    _items.insert(_items.end(), copy.begin(), copy.end());
    return;
  }
  _items.insert(_items.end(), list._items.begin(), list._items.end());
}

QelUnicodeString& QelListValQelUnicodeString::operator[](int i) {
  if (i < 1 || i > Size()) {
    // Reset on each miss, so that a value written through an earlier out-of-range reference is not
    // read back here.
    _scratch = QelUnicodeString();
    return _scratch;
  }
  return _items[static_cast<std::size_t>(i - 1)];
}

const QelUnicodeString& QelListValQelUnicodeString::operator[](int i) const {
  if (i < 1 || i > Size()) {
    _scratch = QelUnicodeString();
    return _scratch;
  }
  return _items[static_cast<std::size_t>(i - 1)];
}

int QelListValQelUnicodeString::Locate(const QelUnicodeString& value, int from) const {
  if (from < 1) from = 1;
  for (int i = from; i <= Size(); ++i) {
    if (_items[static_cast<std::size_t>(i - 1)] == value) return i;
  }
  return 0;
}

void QelListValQelUnicodeString::RemoveAll(int /*mode*/) {
  // The swap gives the memory back, which clear() would not do.
  std::vector<QelUnicodeString>().swap(_items);
}

void QelListValQelUnicodeString::RemoveDuplicates() {
  std::unordered_set<std::u32string> seen;
  seen.reserve(_items.size());
  std::vector<QelUnicodeString> kept;
  kept.reserve(_items.size());
  for (QelUnicodeString& item : _items) {
    // The set keeps its own copy of the code points, so the item can be moved out afterwards.
    if (seen.insert(item.Codes()).second) kept.push_back(std::move(item));
  }
  _items.swap(kept);
}

void QelRawCollint::Append(const QelRawCollint& list) {
  const std::vector<int> copy(list._items);
  _items.insert(_items.end(), copy.begin(), copy.end());
}

int& QelRawCollint::operator[](int i) {
  if (i < 1 || i > Size()) {
    _scratch = 0;
    return _scratch;
  }
  return _items[static_cast<std::size_t>(i - 1)];
}

int QelRawCollint::operator[](int i) const {
  if (i < 1 || i > Size()) return 0;
  return _items[static_cast<std::size_t>(i - 1)];
}

int QelRawCollint::Locate(int value, int from) const {
  if (from < 1) from = 1;
  for (int i = from; i <= Size(); ++i) {
    if (_items[static_cast<std::size_t>(i - 1)] == value) return i;
  }
  return 0;
}

void QelRawCollint::RemoveAll(int /*mode*/) { std::vector<int>().swap(_items); }

void QelRawCollint::RemoveDuplicates() {
  std::unordered_set<int> seen;
  std::vector<int> kept;
  kept.reserve(_items.size());
  for (int v : _items) {
    // The first occurrence stays, in order: 3, 1, 3 becomes 3, 1.
    if (seen.insert(v).second) kept.push_back(v);
  }
  _items.swap(kept);
}
