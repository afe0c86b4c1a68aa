// QelOmxOMap.h: the platform's ordered map (keys in their sort order).
//
// A missing key reads as empty: Get returns false and leaves out as V().
#ifndef QEL_OMX_OMAP_H
#define QEL_OMX_OMAP_H

#include <map>

template <class K, class V>
class QelOmxOMap {
 public:
  void Put(const K& key, const V& value) { _map[key] = value; }
  // True when the key is present; out receives its value, or V() when absent.
  bool Get(const K& key, V& out) const {
    auto it = _map.find(key);
    if (it == _map.end()) { out = V(); return false; }
    out = it->second;
    return true;
  }
  int Size() const { return static_cast<int>(_map.size()); }
  void RemoveAll() { _map.clear(); }
  const std::map<K, V>& Items() const { return _map; }

 private:
  std::map<K, V> _map;
};

#endif
