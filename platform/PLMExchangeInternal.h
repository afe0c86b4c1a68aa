// PLMExchangeInternal.h: what the exchange-model sources share. Not installed.
#ifndef PLM_EXCHANGE_INTERNAL_H
#define PLM_EXCHANGE_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PLMExchange.h"
#include "QelPlatformExport.h"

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

// A text of the tree: clean UTF-8 (only characters that XML 1.0 holds),
// NUL-terminated, held by one or more nodes. Shared texts (names that
// repeat) are found again through a table of the model; static ones (the
// small numbers that kinds and types are written as) are never freed.
struct PLMExchangeText {
  std::uint32_t size;     // bytes, without the NUL
  std::uint32_t holders;  // kShared bit for a text in the shared table

  static constexpr std::uint32_t kShared = 0x80000000u;
  static constexpr std::uint32_t kStatic = 0xFFFFFFFFu;

  // The size + 1 bytes right after the header.
  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view View() const { return std::string_view(Bytes(), size); }
};

namespace plm_exchange_internal {

// Blocks of the model: memory for nodes and texts by size class, out of
// large aligned blocks that go back to the system once empty. Null when no
// memory is left; Free takes what Allocate gave.
void* Allocate(std::size_t size) noexcept;
void Free(void* memory) noexcept;
// Blocks held now, all size classes together (for tests: memory goes back).
QEL_PLATFORM_API std::size_t BlocksHeld() noexcept;

// A new text holding clean (one holder), or null when out of memory.
// share: found again and shared when the same text is asked for later.
PLMExchangeText* MakeText(std::string_view clean, bool share) noexcept;
// The static text of a small number, or null for others.
PLMExchangeText* StaticNumber(long value) noexcept;
// One more holder.
inline void HoldText(PLMExchangeText* text) noexcept {
  if (text->holders != PLMExchangeText::kStatic) ++text->holders;
}
// One holder less: freed with the last one.
void ReleaseText(PLMExchangeText* text) noexcept;
// The shared text equal to clean, or null when there is none.
PLMExchangeText* FindSharedText(std::string_view clean) noexcept;

// A node's name in journals: its block's number and its slot in the block,
// unique among the nodes alive at any moment.
std::uint64_t NodeId(const void* node) noexcept;

// True while a journal is held (HoldJournal): its tree's changes are then
// recorded as a unit later, and the hooks below are not called.
extern bool g_journalHeld;

// What a tree that keeps a journal records (nodes marked kJournaled).
void JournalCreated(PLMExchangeNode* node) noexcept;
void JournalAttribute(PLMExchangeNode* node, int attribute, const PLMExchangeText* text) noexcept;
void JournalDeleted(PLMExchangeNode* top) noexcept;

// Literals: data() is NUL-terminated.
inline constexpr std::string_view kElementNames[kPlmElementKindCount] = {
    "Execution", "Set", "Metric", "Option", "Notification", "DataSource",
    "ClassObject", "ClassAttribute", "Object", "Attribute"};

inline constexpr std::string_view kAttributeNames[PLM_EXCHANGE_ATTR_COUNT] = {
    "kind", "property", "name", "class", "key", "nls", "value",
    "tag", "oid", "type", "id", "text", "repository"};

inline std::size_t HashText(std::string_view key) noexcept { return std::hash<std::string_view>()(key); }

// Bits set in a node's attribute mask (a table: the portable builtin is a
// call into the runtime on the base instruction set).
struct BitCounts {
  unsigned char count[256];
  constexpr BitCounts() : count() {
    for (int i = 0; i < 256; ++i) count[i] = static_cast<unsigned char>((i & 1) + count[i / 2]);
  }
};
inline constexpr BitCounts kBitCounts{};
inline unsigned CountBits(unsigned mask) noexcept {
  return kBitCounts.count[mask & 0xFFu] + kBitCounts.count[(mask >> 8) & 0xFFu];
}

}  // namespace plm_exchange_internal

// Nodes by the text of one of their attributes, in constant time. The first
// node added under a text is the one found; nodes added later under the same
// text wait behind it and take its place, in order, when it is removed.
//
// The table holds node pointers only (open addressing, linear probing,
// removal by backward shift): the texts are the nodes' own. A node is added
// and removed while its attribute holds the text it is filed under.
// Prepare gets the room one Add of that text needs (it may throw and changes
// nothing then); Add after it, Remove and Find never allocate.
class PLMExchangeNodeTable {
 public:
  explicit PLMExchangeNodeTable(int attribute) : _attribute(attribute) {}

  void Prepare(std::string_view key);
  // Adds node under key, which is its attribute's text; Prepare(key) first.
  void Add(std::string_view key, PLMExchangeNode* node) noexcept;
  // Prepare and Add in one; may throw.
  void Insert(std::string_view key, PLMExchangeNode* node) {
    Prepare(key);
    Add(key, node);
  }
  void Remove(std::string_view key, const PLMExchangeNode* node) noexcept;
  PLMExchangeNode* Find(std::string_view key) const noexcept;

 private:
  struct Slot {
    PLMExchangeNode* first = nullptr;  // null: the slot is free
    std::size_t hash = 0;
  };

  std::string_view KeyOf(const PLMExchangeNode* node) const noexcept;
  // The position of the slot holding key, or npos.
  std::size_t Locate(std::size_t hash, std::string_view key) const noexcept;
  void Grow();
  void Erase(std::size_t position) noexcept;

  std::vector<Slot> _slots;  // size 0 or a power of two, at most half full
  std::size_t _count = 0;
  // Nodes waiting behind the first one of their text, by that first node.
  std::unordered_map<const PLMExchangeNode*, std::vector<PLMExchangeNode*>> _waiting;
  int _attribute;
};

// The identifiers below a node (InitOidAccess). Until the first search,
// giving an identifier only appends the node to the log; the search builds
// the table as if it had been kept all along: the identifiers unchanged
// since InitOidAccess in document order, then the others in the order they
// were given. From then on the table is kept up to date.
struct PLMExchangeOidIndex {
  PLMExchangeNodeTable table{PLM_EXCHANGE_ATTR_OID};
  std::vector<PLMExchangeNode*> log;  // nodes given an identifier, while not built
  bool built = false;

  // Room for one more entry in the log, so that the next push_back never allocates. May throw.
  void PrepareLog() {
    if (log.size() == log.capacity()) log.reserve(log.capacity() * 2 + 16);
  }
};

// The model's access to the nodes' private parts.
struct PLMExchangeNodeImpl {
  static int KindOf(const PLMExchangeNode* node) { return node->_elementKind; }
  // Bit per PLMExchangeXmlAttribute that the node carries.
  static unsigned AttributeBits(const PLMExchangeNode* node) { return node->_attributes; }
  // The texts of the node's attributes, in attribute order (AttributeBits).
  static PLMExchangeText* const* Texts(const PLMExchangeNode* node) {
    return (node->_flags & PLMExchangeNode::kTextArray) ? node->_textArray : &node->_text;
  }
  static PLMExchangeText* TextOf(const PLMExchangeNode* node, int attribute) { return node->Text(attribute); }
  // The index that InitOidAccess made on node, or null.
  static PLMExchangeOidIndex* IndexOf(const PLMExchangeNode* node) noexcept;
  // Builds owner's identifier table: false when out of memory (it stays a log).
  static bool BuildOidIndex(const PLMExchangeNode* owner) noexcept;
  // Deletion of a subtree, without recursion.
  static void DeleteSubtree(PLMExchangeNode* top) noexcept;
  // What a node of the subtree under top owes the nodes outside it, settled
  // before it goes: index entries, class and object links.
  static void Unhook(PLMExchangeNode* node, const PLMExchangeNode* top, bool indexedAbove) noexcept;
  // Frees the node's texts.
  static void DropTexts(PLMExchangeNode* node) noexcept;
  // Room for attribute in the node's texts: false when out of memory.
  static bool ReserveAttribute(PLMExchangeNode* node, int attribute) noexcept;
  // Marks the node as one of a tree that keeps a journal, or clears it.
  static void SetJournaled(PLMExchangeNode* node, bool on) noexcept {
    if (on) node->_flags = static_cast<std::uint8_t>(node->_flags | PLMExchangeNode::kJournaled);
    else node->_flags = static_cast<std::uint8_t>(node->_flags & ~PLMExchangeNode::kJournaled);
  }
  // A node of that element under parent, as a journal describes it (kind:
  // of a Set or Metric), or null (out of memory, or no such node can be
  // made there).
  static PLMExchangeNode* MakeNode(int element, PLMExchangeNode* parent, int kind) noexcept;
  // Sets a text as the model's setters do: 0 or negative.
  static int SetText(PLMExchangeNode* node, int attribute, std::string_view text) noexcept {
    return node->SetAttribute(attribute, text.data(), text.size());
  }
  // Puts text (its holder passes to the node) as attribute, room reserved;
  // the former text is released.
  static void PutText(PLMExchangeNode* node, int attribute, PLMExchangeText* text) noexcept;
};

#endif
