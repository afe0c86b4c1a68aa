// PLMExchangeInternal.h: what the exchange-model sources share. Not installed.
#ifndef PLM_EXCHANGE_INTERNAL_H
#define PLM_EXCHANGE_INTERNAL_H

#include <pugixml.hpp>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "PLMExchange.h"

// Element kinds; the values index kElementNames.
enum PLMExchangeElementKind : int {
  kPlmExecution = 0,
  kPlmSet,
  kPlmMetric,
  kPlmOption,
  kPlmNotification,
  kPlmDataSource,
  kPlmClassObject,
  kPlmClassAttribute,
  kPlmObject,
  kPlmAttribute,
  kPlmElementKindCount
};

// Text -> node, in constant time. The first node added under a text is the
// one found; nodes added later under the same text wait behind it and take
// its place, in order, when it is removed. Add may throw (callers catch);
// Remove never allocates, so it is safe on the deletion path.
class PLMExchangeNameIndex {
 public:
  void Add(const std::string& key, PLMExchangeNode* node) {
    auto found = _entries.find(key);
    if (found == _entries.end()) {
      _entries.emplace(key, Entry{node, nullptr});
      return;
    }
    Entry& entry = found->second;
    if (!entry.waiting) entry.waiting = std::make_unique<std::deque<PLMExchangeNode*>>();
    entry.waiting->push_back(node);
  }

  void Remove(const std::string& key, const PLMExchangeNode* node) noexcept {
    auto found = _entries.find(key);
    if (found == _entries.end()) return;
    Entry& entry = found->second;
    std::deque<PLMExchangeNode*>* waiting = entry.waiting.get();
    if (entry.first == node) {
      if (waiting && !waiting->empty()) {
        entry.first = waiting->front();
        waiting->pop_front();
      } else {
        _entries.erase(found);
      }
      return;
    }
    if (!waiting) return;
    // Deletion runs in document order, which is mostly the order of adding:
    // the front is the likely place.
    for (auto it = waiting->begin(); it != waiting->end(); ++it) {
      if (*it == node) {
        waiting->erase(it);
        return;
      }
    }
  }

  PLMExchangeNode* Find(const std::string& key) const noexcept {
    auto found = _entries.find(key);
    return found == _entries.end() ? nullptr : found->second.first;
  }

 private:
  struct Entry {
    PLMExchangeNode* first;
    std::unique_ptr<std::deque<PLMExchangeNode*>> waiting;  // only for shared texts
  };
  std::unordered_map<std::string, Entry> _entries;
};

// What the root owns: the document and a buffer for index keys.
struct PLMExchangeNodeImpl {
  pugi::xml_document document;
  // Holds at least as many bytes as the longest text ever indexed in this
  // tree, so removing an index entry during a deletion never allocates.
  std::string keyBuffer;
  // Set once a value holds ">" or a tab: only then does the written text
  // need the report's forms of them (see the writer).
  bool rewriteValues = false;

  // Grows keyBuffer for a text about to be indexed. May throw.
  void ReserveKey(std::size_t size) {
    if (keyBuffer.capacity() < size) keyBuffer.reserve(size);
  }

  static pugi::xml_node Xml(const PLMExchangeNode* node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node->_xml));
  }
  static int KindOf(const PLMExchangeNode* node) { return node->_elementKind; }
  static PLMExchangeNodeImpl* Of(const PLMExchangeNode* node) {
    return node->_root ? node->_root->_impl.get() : nullptr;
  }
  // Leaf-first deletion of a subtree, without recursion.
  static void DeleteSubtree(PLMExchangeNode* top) noexcept;
};

namespace plm_exchange_internal {

// What a text needs before and after it enters the tree, as bits.
enum : unsigned {
  kTextNeedsCleaning = 1u,  // not printable ASCII, tab, LF or CR: CleanForXml changes it
  kTextNeedsRewrite = 2u,   // holds ">" or a tab (see the writer)
};

struct TextClassTable {
  unsigned char bits[256];
  constexpr TextClassTable() : bits() {
    for (int c = 0; c < 256; ++c) {
      const bool plain = c < 0x80 && (c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD);
      bits[c] = static_cast<unsigned char>((plain ? 0u : kTextNeedsCleaning) |
                                           (c == '>' || c == '\t' ? kTextNeedsRewrite : 0u));
    }
  }
};
inline constexpr TextClassTable kTextClass{};

// One pass without branches; texts are short.
inline unsigned ClassifyText(const char* text, std::size_t size) {
  unsigned bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits |= kTextClass.bits[static_cast<unsigned char>(text[i])];
  return bits;
}

// Text that CleanForXml leaves unchanged.
inline bool IsPlainXmlText(const char* text, std::size_t size) {
  return (ClassifyText(text, size) & kTextNeedsCleaning) == 0;
}

// The text as XML can hold it: the text itself when it is plain, else its
// cleaned copy in holder. May throw (callers catch).
const std::string& XmlSafe(const std::string& utf8, std::string& holder);

}  // namespace plm_exchange_internal

#endif
