// PLMExchangeInternal.h: what the exchange-model sources share. Not installed.
#ifndef PLM_EXCHANGE_INTERNAL_H
#define PLM_EXCHANGE_INTERNAL_H

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Up to this many children, lookups among a node's children walk them; past
// it they go through an index built at that moment.
constexpr std::size_t kPlmLinearLookupLimit = 16;

// Text -> node, in constant time. The first node added under a text is the
// one found; nodes added later under the same text wait behind it and take
// its place, in order, when it is removed.
//
// One open-addressing table (linear probing, removal by backward shift) and
// one buffer holding the key bytes: no allocation per entry, and freeing the
// index is two frees however many entries it holds. Add may throw (callers
// catch); Remove never allocates, so it is safe on the deletion path.
class PLMExchangeNameIndex {
 public:
  void Add(std::string_view key, PLMExchangeNode* node);
  void Remove(std::string_view key, const PLMExchangeNode* node) noexcept;
  PLMExchangeNode* Find(std::string_view key) const noexcept;
  static std::size_t Hash(std::string_view key) noexcept { return std::hash<std::string_view>()(key); }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t offset = 0;  // of the key in _keys
    std::uint32_t size = 0;
    PLMExchangeNode* first = nullptr;  // null: the slot is free
    std::unique_ptr<std::deque<PLMExchangeNode*>> waiting;  // only for shared texts
  };

  bool Holds(const Slot& slot, std::size_t hash, std::string_view key) const noexcept {
    return slot.hash == hash && slot.size == key.size() && _keys.compare(slot.offset, slot.size, key) == 0;
  }
  // The slot holding key, or null.
  const Slot* Locate(std::size_t hash, std::string_view key) const noexcept;
  // Room for one more entry of size bytes; may throw, changes nothing then.
  void Reserve(std::size_t size);
  void Erase(std::size_t position) noexcept;

  std::vector<Slot> _slots;  // size 0 or a power of two
  std::string _keys;         // key bytes of the entries, and of removed ones until the next compaction
  std::size_t _count = 0;
  std::size_t _deadBytes = 0;  // bytes of _keys that no entry uses
};

// The identifiers below a node (InitOidAccess). Until the first search,
// giving an identifier only appends the node to the log; the search builds
// the table as if it had been kept all along: the identifiers unchanged
// since InitOidAccess in document order, then the others in the order they
// were given. From then on the table is kept up to date.
struct PLMExchangeOidIndex {
  PLMExchangeNameIndex table;
  std::vector<PLMExchangeNode*> log;  // nodes given an identifier, while not built
  bool built = false;
};

// What the root owns: the document, a buffer for index keys and the counts
// that deletion goes by.
struct PLMExchangeNodeImpl {
  pugi::xml_document document;
  // Holds at least as many bytes as the longest text ever indexed in this
  // tree, so keeping a replaced key while its index entry goes never
  // allocates.
  std::string keyBuffer;
  // Depth of the deepest node ever made in the tree (the root is 0).
  std::uint32_t maxDepth = 0;
  // Elements of the tree now and at most so far.
  std::size_t liveElements = 0;
  std::size_t peakElements = 0;
  // Deleted subtrees wait under this element of the document, beside the
  // root's, and go with the document in one go: freeing them one by one
  // costs about as much as making them. It is emptied when it would hold
  // more elements than the tree ever had, so it never more than doubles
  // the memory the tree needed.
  pugi::xml_node graveyard;
  std::size_t buriedElements = 0;

  void Counted() {
    if (++liveElements > peakElements) peakElements = liveElements;
  }
  // Takes the element of a deleted subtree of that many elements out of the
  // tree: true, or false when it must be removed by the caller.
  bool Bury(pugi::xml_node element, std::size_t elements) noexcept;

  // Grows keyBuffer for a text about to be indexed. May throw.
  void ReserveKey(std::size_t size) {
    if (keyBuffer.capacity() < size) keyBuffer.reserve(size);
  }

  static pugi::xml_node Xml(const PLMExchangeNode* node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node->_xml));
  }
  static int KindOf(const PLMExchangeNode* node) { return node->_elementKind; }
  // Bit per PLMExchangeXmlAttribute that the element carries, in the order
  // of its pugixml attributes.
  static unsigned AttributeBits(const PLMExchangeNode* node) { return node->_attributes; }
  static PLMExchangeNodeImpl* Of(const PLMExchangeNode* node) {
    return node->_root ? node->_root->_impl.get() : nullptr;
  }
  // Builds owner's identifier table: false when out of memory (it stays a log).
  static bool BuildOidIndex(const PLMExchangeNode* owner) noexcept;
  // Deletion of a subtree, without recursion.
  static void DeleteSubtree(PLMExchangeNode* top) noexcept;
  // What a node of the subtree under top owes the nodes outside it, settled
  // before it goes: index entries, class and object links.
  static void Unhook(PLMExchangeNode* node, const PLMExchangeNode* top, bool indexedAbove) noexcept;
};

namespace plm_exchange_internal {

// Literals: data() is NUL-terminated.
inline constexpr std::string_view kElementNames[kPlmElementKindCount] = {
    "Execution", "Set", "Metric", "Option", "Notification", "DataSource",
    "ClassObject", "ClassAttribute", "Object", "Attribute"};

inline constexpr std::string_view kAttributeNames[PLM_EXCHANGE_ATTR_COUNT] = {
    "kind", "property", "name", "class", "key", "nls", "value",
    "tag", "oid", "type", "id", "text", "repository"};

// Texts that CleanForXml leaves unchanged: printable ASCII, tab, LF, CR.
struct PlainTextTable {
  bool plain[256];
  constexpr PlainTextTable() : plain() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
    plain[0x9] = plain[0xA] = plain[0xD] = true;
  }
};
inline constexpr PlainTextTable kPlainText{};

// Text that CleanForXml leaves unchanged.
inline bool IsPlainXmlText(const char* text, std::size_t size) {
  unsigned char all = 1;
  for (std::size_t i = 0; i < size; ++i) all &= kPlainText.plain[static_cast<unsigned char>(text[i])];
  return all != 0;
}

// The text as XML can hold it: the text itself when it is plain, else its
// cleaned copy in holder. May throw (callers catch).
const std::string& XmlSafe(const std::string& utf8, std::string& holder);

// Same text: stored is the NUL-terminated text of a pugixml value, key holds
// no NUL (a cleaned text never does).
inline bool SameText(const char* stored, std::string_view key) {
  // strncmp stops at the end of stored when it is the shorter one.
  return std::strncmp(stored, key.data(), key.size()) == 0 && stored[key.size()] == '\0';
}

}  // namespace plm_exchange_internal

#endif
