// The node core: links, XML attributes, identifiers, deletion.
#include "PLMExchange.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"

namespace {

using plm_exchange_internal::kAttributeNames;
using plm_exchange_internal::kElementNames;

bool IsAttribute(int attribute) { return attribute >= 0 && attribute < PLM_EXCHANGE_ATTR_COUNT; }

// A node's XML attributes are kept in PLMExchangeXmlAttribute order, so the
// set bits below an attribute give its position: no name comparison needed.
pugi::xml_attribute NthAttribute(pugi::xml_node node, int position) {
  pugi::xml_attribute attribute = node.first_attribute();
  for (int i = 0; i < position && attribute; ++i) attribute = attribute.next_attribute();
  return attribute;
}

int Position(std::uint16_t present, int attribute) {
  const unsigned below = present & ((1u << attribute) - 1u);
  return __builtin_popcount(below);
}

}  // namespace

namespace plm_exchange_internal {

const std::string& XmlSafe(const std::string& utf8, std::string& holder) {
  if (IsPlainXmlText(utf8.data(), utf8.size())) return utf8;
  holder = qel_internal::CleanForXml(utf8);
  return holder;
}

}  // namespace plm_exchange_internal

using plm_exchange_internal::IsPlainXmlText;
using plm_exchange_internal::XmlSafe;

namespace {

// The clean UTF-8 form of a Unicode text: its cached narrow form when that is
// plain, else a cleaned copy in holder. May throw.
const std::string& XmlSafe(const QelUnicodeString& text, std::string& holder) {
  const std::string& utf8 = text.Utf8();
  if (IsPlainXmlText(utf8.data(), utf8.size())) return utf8;
  holder = qel_internal::CleanForXml(text.Codes());
  return holder;
}

// Deeper subtrees are freed in pugixml element by element: pugixml frees a
// subtree by recursion.
constexpr std::uint32_t kMaxXmlFreeDepth = 1000;

}  // namespace

// --------------------------------------------------------------- name index

const PLMExchangeNameIndex::Slot* PLMExchangeNameIndex::Locate(std::size_t hash, std::string_view key) const noexcept {
  if (_slots.empty()) return nullptr;
  const std::size_t mask = _slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = _slots[i];
    if (!slot.first) return nullptr;
    if (Holds(slot, hash, key)) return &slot;
  }
}

PLMExchangeNode* PLMExchangeNameIndex::Find(std::string_view key) const noexcept {
  const Slot* slot = Locate(Hash(key), key);
  return slot ? slot->first : nullptr;
}

void PLMExchangeNameIndex::Reserve(std::size_t size) {
  // Offsets and sizes are 32 bits: no text buffer of 4 GiB.
  if (size > UINT32_MAX || _keys.size() - _deadBytes + size > UINT32_MAX) throw std::bad_alloc();
  // At most half full: short probe runs, also for texts not indexed.
  const bool full = (_count + 1) * 2 > _slots.size();
  // Removed keys are dropped when they outweigh the live ones.
  const bool wasteful = _deadBytes > 4096 && _deadBytes > _keys.size() / 2;
  const bool outgrown = _keys.size() + size > UINT32_MAX;
  if (!full && !wasteful && !outgrown) return;
  std::vector<Slot> slots(full ? (_slots.empty() ? 16 : _slots.size() * 2) : _slots.size());
  std::string keys;
  keys.reserve(_keys.size() - _deadBytes);  // the live keys: nothing below allocates
  const std::size_t mask = slots.size() - 1;
  for (Slot& slot : _slots) {
    if (!slot.first) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].first) i = (i + 1) & mask;
    Slot& moved = slots[i];
    moved.hash = slot.hash;
    moved.offset = static_cast<std::uint32_t>(keys.size());
    moved.size = slot.size;
    keys.append(_keys, slot.offset, slot.size);
    moved.first = slot.first;
    moved.waiting = std::move(slot.waiting);
  }
  _slots.swap(slots);
  _keys.swap(keys);
  _deadBytes = 0;
}

void PLMExchangeNameIndex::Add(std::string_view key, PLMExchangeNode* node) {
  const std::size_t hash = Hash(key);
  if (const Slot* found = Locate(hash, key)) {
    Slot& entry = const_cast<Slot&>(*found);
    if (!entry.waiting) entry.waiting = std::make_unique<std::deque<PLMExchangeNode*>>();
    entry.waiting->push_back(node);
    return;
  }
  Reserve(key.size());
  const std::uint32_t offset = static_cast<std::uint32_t>(_keys.size());
  _keys.append(key);
  const std::size_t mask = _slots.size() - 1;
  std::size_t i = hash & mask;
  while (_slots[i].first) i = (i + 1) & mask;
  Slot& slot = _slots[i];
  slot.hash = hash;
  slot.offset = offset;
  slot.size = static_cast<std::uint32_t>(key.size());
  slot.first = node;
  ++_count;
}

void PLMExchangeNameIndex::Erase(std::size_t position) noexcept {
  _deadBytes += _slots[position].size;
  if (--_count == 0) {
    _keys.clear();
    _deadBytes = 0;
  }
  // Backward shift: later entries of the probe run move up, so no probe run
  // ever crosses a free slot.
  const std::size_t mask = _slots.size() - 1;
  std::size_t hole = position;
  for (std::size_t j = (hole + 1) & mask; _slots[j].first; j = (j + 1) & mask) {
    const std::size_t home = _slots[j].hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      _slots[hole] = std::move(_slots[j]);
      hole = j;
    }
  }
  _slots[hole] = Slot();
}

void PLMExchangeNameIndex::Remove(std::string_view key, const PLMExchangeNode* node) noexcept {
  const Slot* found = Locate(Hash(key), key);
  if (!found) return;
  Slot& entry = const_cast<Slot&>(*found);
  std::deque<PLMExchangeNode*>* waiting = entry.waiting.get();
  if (entry.first == node) {
    if (waiting && !waiting->empty()) {
      entry.first = waiting->front();
      waiting->pop_front();
    } else {
      Erase(static_cast<std::size_t>(found - _slots.data()));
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

// ----------------------------------------------------------------- creation

PLMExchangeNode::PLMExchangeNode(PLMExchangeNode* parent, int elementKind, int kind)
    : _elementKind(elementKind), _kindValue(kind) {
  if (!parent) return;
  _parent = parent;
  _root = parent->_root;
  _depth = parent->_depth + 1;
  _prevSibling = parent->_lastChild;
  if (parent->_lastChild) parent->_lastChild->_nextSibling = this;
  else parent->_firstChild = this;
  parent->_lastChild = this;
  if (parent->_xml && elementKind >= 0 && elementKind < kPlmElementKindCount) {
    // pugixml reports a failed allocation with an empty node: the node then
    // stays detached from the document.
    pugi::xml_node element = PLMExchangeNodeImpl::Xml(parent).append_child(kElementNames[elementKind].data());
    _xml = element.internal_object();
    PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
    if (_xml && impl) {
      impl->Counted();
      if (impl->maxDepth < _depth) impl->maxDepth = _depth;
    }
  }
}

PLMExchangeNode::~PLMExchangeNode() = default;

const char* PLMExchangeNode::GetElementName() const {
  if (_elementKind < 0 || _elementKind >= kPlmElementKindCount) return "";
  return kElementNames[_elementKind].data();
}

// --------------------------------------------------------------- attributes

int PLMExchangeNode::SetCleanAttribute(int attribute, const char* clean, std::size_t size) {
  if (!_xml || !IsAttribute(attribute) || !clean) return -1;
  pugi::xml_node node = PLMExchangeNodeImpl::Xml(this);
  const unsigned bit = 1u << attribute;
  pugi::xml_attribute target;
  if (_attributes & bit) {
    target = NthAttribute(node, Position(_attributes, attribute));
  } else {
    const unsigned above = _attributes & ~((bit << 1) - 1u);
    if (above) {
      target = node.insert_attribute_before(kAttributeNames[attribute].data(),
                                            NthAttribute(node, Position(_attributes, attribute)));
    } else {
      target = node.append_attribute(kAttributeNames[attribute].data());
    }
    if (!target) return -1;
    _attributes = static_cast<std::uint16_t>(_attributes | bit);
  }
  if (!target.set_value(clean, size)) return -1;
  return 0;
}

const char* PLMExchangeNode::AttributeValue(int attribute) const {
  if (!_xml || !IsAttribute(attribute) || !(_attributes & (1u << attribute))) return nullptr;
  pugi::xml_attribute found = NthAttribute(PLMExchangeNodeImpl::Xml(this), Position(_attributes, attribute));
  return found ? found.value() : nullptr;
}

int PLMExchangeNode::SetAttribute(int attribute, const char* utf8, std::size_t size) {
  if (!_xml) return -1;
  if (!utf8) size = 0;
  try {
    if (size == 0 || IsPlainXmlText(utf8, size)) return SetCleanAttribute(attribute, size ? utf8 : "", size);
    const std::string clean = qel_internal::CleanForXml(std::string(utf8, size));
    return SetCleanAttribute(attribute, clean.data(), clean.size());
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
    return -1;
  }
}

int PLMExchangeNode::SetAttribute(int attribute, const QelUnicodeString& value) {
  if (!_xml) return -1;
  try {
    std::string holder;
    const std::string& clean = XmlSafe(value, holder);
    return SetCleanAttribute(attribute, clean.data(), clean.size());
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
    return -1;
  }
}

int PLMExchangeNode::SetAttribute(int attribute, const QelString& value) {
  if (!_xml) return -1;
  try {
    std::string holder;
    const std::string& clean = XmlSafe(value.Str(), holder);
    return SetCleanAttribute(attribute, clean.data(), clean.size());
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
    return -1;
  }
}

int PLMExchangeNode::SetIntAttribute(int attribute, long value) {
  char text[24];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  if (written.ec != std::errc()) return -1;
  return SetCleanAttribute(attribute, text, static_cast<std::size_t>(written.ptr - text));
}

bool PLMExchangeNode::HasAttribute(int attribute) const { return AttributeValue(attribute) != nullptr; }

QelUnicodeString PLMExchangeNode::GetAttributeText(int attribute) const {
  try {
    return QelUnicodeString(AttributeValue(attribute));
  } catch (...) {
    return QelUnicodeString();
  }
}

QelUnicodeString PLMExchangeNode::GetName() const { return GetAttributeText(PLM_EXCHANGE_ATTR_NAME); }

// A class attribute's name is also its key among the class's attributes:
// the class's index, when it has one, holds it under the name written, and
// only there.
int PLMExchangeNode::SetName(const QelUnicodeString& name) {
  if (!_xml) return -1;
  try {
    std::string holder;
    const std::string& clean = XmlSafe(name, holder);
    PLMExchangeClassAttribute* self =
        _elementKind == kPlmClassAttribute ? static_cast<PLMExchangeClassAttribute*>(this) : nullptr;
    PLMExchangeClassObject* owner = self ? self->_class : nullptr;
    PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
    if (!owner || !impl) return SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size());

    const char* old = AttributeValue(PLM_EXCHANGE_ATTR_NAME);
    if (old && clean == old) return 0;
    PLMExchangeNameIndex* index = owner->_attributeIndex.get();
    if (!index) {
      if (SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size()) < 0) return -1;
      self->_nameOrder = ++owner->_namesGiven;
      self->_nameHash = PLMExchangeNameIndex::Hash(clean);
      return 0;
    }
    // Names given before the index existed were never reserved for.
    impl->ReserveKey(std::max(clean.size(), old ? std::strlen(old) : 0));
    index->Add(clean, this);
    if (old) impl->keyBuffer.assign(old);  // fits: reserved above
    if (SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size()) < 0) {
      index->Remove(clean, this);
      return -1;
    }
    if (old) index->Remove(impl->keyBuffer, this);
    self->_nameOrder = ++owner->_namesGiven;
    self->_nameHash = PLMExchangeNameIndex::Hash(clean);
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetName <%s> out of memory", GetElementName());
    return -1;
  }
}

// -------------------------------------------------------------- identifiers

QelString PLMExchangeNode::GetOid() const {
  try {
    return QelString(AttributeValue(PLM_EXCHANGE_ATTR_OID));
  } catch (...) {
    return QelString();
  }
}

int PLMExchangeNode::SetOid(const QelString& oid, int flag) {
  (void)flag;
  if (!_xml) return -1;
  PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
  if (!impl) return -1;
  PLMExchangeNode* added = nullptr;  // last ancestor registered, for the roll-back
  std::string holder;
  const std::string* key = nullptr;
  bool registers = false;  // the node enters or leaves the indexes above
  // Undoes what was done for the ancestors up to last, included.
  auto rollBack = [this, &key](const PLMExchangeNode* last) noexcept {
    for (PLMExchangeNode* a = _parent; a && last; a = a->_parent) {
      if (PLMExchangeOidIndex* index = a->_oidIndex.get()) {
        if (!index->built) index->log.pop_back();
        else if (!key->empty()) index->table.Remove(*key, this);
      }
      if (a == last) break;
    }
  };
  try {
    key = &XmlSafe(oid.Str(), holder);
    const char* old = AttributeValue(PLM_EXCHANGE_ATTR_OID);
    if (old && *key == old) return 0;
    registers = _hasOid || !key->empty();
    if (!key->empty()) impl->ReserveKey(key->size());
    for (PLMExchangeNode* a = registers ? _parent : nullptr; a; a = a->_parent) {
      PLMExchangeOidIndex* index = a->_oidIndex.get();
      if (!index) continue;
      if (!index->built) index->log.push_back(this);
      else if (!key->empty()) index->table.Add(*key, this);
      added = a;
    }
  } catch (...) {
    if (key) rollBack(added);
    TRACE_ERROR("PLMExchangeNode:SetOid <%s> out of memory", oid.ConvertToChar());
    return -1;
  }
  const char* previous = _hasOid ? AttributeValue(PLM_EXCHANGE_ATTR_OID) : nullptr;
  const bool hadOid = previous != nullptr;
  if (hadOid) impl->keyBuffer.assign(previous);  // fits: reserved when set
  if (SetCleanAttribute(PLM_EXCHANGE_ATTR_OID, key->data(), key->size()) < 0) {
    rollBack(added);
    return -1;
  }
  if (hadOid) {
    for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
      if (a->_oidIndex && a->_oidIndex->built) a->_oidIndex->table.Remove(impl->keyBuffer, this);
    }
  }
  _hasOid = !key->empty();
  return 0;
}

int PLMExchangeNode::InitOidAccess() {
  if (!_xml) return -1;
  if (_oidIndex) return 0;
  try {
    _oidIndex = std::make_unique<PLMExchangeOidIndex>();
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:InitOidAccess <%s> out of memory", GetElementName());
    return -1;
  }
}

bool PLMExchangeNodeImpl::BuildOidIndex(const PLMExchangeNode* owner) noexcept {
  PLMExchangeOidIndex& index = *owner->_oidIndex;
  try {
    // A node's last entry in the log is where it was last given an identifier.
    std::unordered_map<const PLMExchangeNode*, std::size_t> last;
    last.reserve(index.log.size());
    for (std::size_t i = 0; i < index.log.size(); ++i) last[index.log[i]] = i;
    PLMExchangeNameIndex table;
    // First the identifiers unchanged since InitOidAccess, in document order
    // (a preorder walk without recursion) ...
    for (const PLMExchangeNode* n = owner->_firstChild; n;) {
      if (n->_hasOid && last.find(n) == last.end()) {
        if (const char* oid = n->AttributeValue(PLM_EXCHANGE_ATTR_OID)) table.Add(oid, const_cast<PLMExchangeNode*>(n));
      }
      if (n->_firstChild) {
        n = n->_firstChild;
        continue;
      }
      while (n != owner && !n->_nextSibling) n = n->_parent;
      n = n == owner ? nullptr : n->_nextSibling;
    }
    // ... then the ones given since, in the order given.
    for (std::size_t i = 0; i < index.log.size(); ++i) {
      PLMExchangeNode* n = index.log[i];
      if (!n->_hasOid || last[n] != i) continue;
      if (const char* oid = n->AttributeValue(PLM_EXCHANGE_ATTR_OID)) table.Add(oid, n);
    }
    index.table = std::move(table);
    std::vector<PLMExchangeNode*>().swap(index.log);
    index.built = true;
    return true;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SearchByOid <%s> out of memory", owner->GetElementName());
    return false;
  }
}

PLMExchangeNode* PLMExchangeNode::SearchByOid(const QelString& oid) const {
  if (!_oidIndex) return nullptr;
  if (!_oidIndex->built && !PLMExchangeNodeImpl::BuildOidIndex(this)) return nullptr;
  const std::string& text = oid.Str();
  if (IsPlainXmlText(text.data(), text.size())) return _oidIndex->table.Find(text);
  try {
    return _oidIndex->table.Find(qel_internal::CleanForXml(text));
  } catch (...) {
    return nullptr;
  }
}

PLMExchangeNode* PLMExchangeNode::ScanChildrenByName(int kind, const QelUnicodeString& name, void* reserved) const {
  (void)reserved;
  if (!_xml) return nullptr;
  try {
    std::string holder;
    const std::string& clean = XmlSafe(name, holder);
    for (PLMExchangeNode* child = _firstChild; child; child = child->_nextSibling) {
      if (child->_elementKind != kPlmMetric && child->_elementKind != kPlmSet) continue;
      if (child->_kindValue != kind) continue;
      const char* childName = child->AttributeValue(PLM_EXCHANGE_ATTR_NAME);
      if (childName && clean == childName) return child;
    }
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:ScanChildrenByName <%s> out of memory", GetElementName());
  }
  return nullptr;
}

// ----------------------------------------------------------------- deletion

int PLMExchangeNode::Delete() {
  PLMExchangeNodeImpl::DeleteSubtree(this);
  return 0;
}

void PLMExchangeNodeImpl::Unhook(PLMExchangeNode* node, const PLMExchangeNode* top, bool indexedAbove) noexcept {
  if (indexedAbove && node->_hasOid) {
    const char* oid = node->AttributeValue(PLM_EXCHANGE_ATTR_OID);
    if (oid) {
      for (PLMExchangeNode* a = top->_parent; a; a = a->_parent) {
        if (a->_oidIndex && a->_oidIndex->built) a->_oidIndex->table.Remove(oid, node);
      }
    }
  }
  switch (node->_elementKind) {
    case kPlmObject:
      static_cast<PLMExchangeObject*>(node)->LeaveClass();
      break;
    case kPlmClassObject: {
      // Objects of this class may live elsewhere in the tree (or in another
      // one): they forget the class, their written class name stays.
      PLMExchangeClassObject* objectClass = static_cast<PLMExchangeClassObject*>(node);
      for (PLMExchangeObject* user = objectClass->_firstUser; user;) {
        PLMExchangeObject* next = user->_nextUser;
        user->_class = nullptr;
        user->_prevUser = nullptr;
        user->_nextUser = nullptr;
        user->NewBinding();
        user = next;
      }
      objectClass->_firstUser = nullptr;
      break;
    }
    case kPlmClassAttribute: {
      // Below the top, the class goes too, and its index with it.
      PLMExchangeClassAttribute* declared = static_cast<PLMExchangeClassAttribute*>(node);
      PLMExchangeClassObject* objectClass = declared->_class;
      if (node != top || !objectClass || !objectClass->_attributeIndex || !declared->_nameOrder) break;
      const char* name = node->AttributeValue(PLM_EXCHANGE_ATTR_NAME);
      if (name) objectClass->_attributeIndex->Remove(name, node);
      break;
    }
    case kPlmAttribute: {
      PLMExchangeNode* parent = node->_parent;
      if (node != top || !parent || parent->_elementKind != kPlmObject) break;
      PLMExchangeObject* object = static_cast<PLMExchangeObject*>(parent);
      const std::size_t ordinal = static_cast<PLMExchangeAttribute*>(node)->_ordinal;
      if (object->_valuesIndexed && ordinal < object->_values.size() && object->_values[ordinal] == node) {
        object->_values[ordinal] = nullptr;
      }
      break;
    }
    default:
      break;
  }
}

void PLMExchangeNodeImpl::DeleteSubtree(PLMExchangeNode* top) noexcept {
  PLMExchangeNode* const outside = top->_parent;
  if (outside) {
    if (top->_prevSibling) top->_prevSibling->_nextSibling = top->_nextSibling;
    else outside->_firstChild = top->_nextSibling;
    if (top->_nextSibling) top->_nextSibling->_prevSibling = top->_prevSibling;
    else outside->_lastChild = top->_prevSibling;
    top->_prevSibling = nullptr;
    top->_nextSibling = nullptr;
    // top->_parent stays: it leads to the indexes above the subtree.
  }
  // Identifiers only matter to indexes above the subtree; the indexes inside
  // go with their nodes. Built ones lose the subtree's entries one by one;
  // the logs of the others lose its nodes in one pass each, once they are
  // marked.
  bool indexedAbove = false;
  bool loggedAbove = false;
  for (PLMExchangeNode* a = outside; a; a = a->_parent) {
    if (!a->_oidIndex) continue;
    if (a->_oidIndex->built) indexedAbove = true;
    else if (!a->_oidIndex->log.empty()) loggedAbove = true;
  }
  if (loggedAbove) {
    for (PLMExchangeNode* n = top; n;) {
      n->_dying = true;
      if (n->_firstChild) {
        n = n->_firstChild;
        continue;
      }
      while (n != top && !n->_nextSibling) n = n->_parent;
      n = n == top ? nullptr : n->_nextSibling;
    }
    for (PLMExchangeNode* a = outside; a; a = a->_parent) {
      if (!a->_oidIndex || a->_oidIndex->built) continue;
      std::vector<PLMExchangeNode*>& log = a->_oidIndex->log;
      log.erase(std::remove_if(log.begin(), log.end(), [](const PLMExchangeNode* n) { return n->_dying; }), log.end());
    }
  }
  PLMExchangeNodeImpl* impl = Of(top);
  // The whole document goes with the root at once, a shallow subtree with
  // one removal of its top element once its nodes are gone; otherwise each
  // element is taken out of its parent as a leaf, so pugixml never recurses
  // deeply either.
  const bool wholeDocument = top->_elementKind == kPlmExecution;
  const pugi::xml_node topElement = Xml(top);
  const bool byLeaf = !wholeDocument && impl && topElement && impl->maxDepth - top->_depth > kMaxXmlFreeDepth;

  std::size_t elements = 0;
  PLMExchangeNode* n = top;
  for (;;) {
    while (n->_firstChild) n = n->_firstChild;
    PLMExchangeNode* const parent = n == top ? nullptr : n->_parent;
    if (parent) {
      parent->_firstChild = n->_nextSibling;
      if (parent->_firstChild) parent->_firstChild->_prevSibling = nullptr;
      else parent->_lastChild = nullptr;
    }
    Unhook(n, top, indexedAbove);
    const pugi::xml_node element = Xml(n);
    if (element) ++elements;
    delete n;
    if (byLeaf && element) element.parent().remove_child(element);
    if (!parent) break;
    n = parent;
  }
  if (wholeDocument || !impl) return;
  impl->liveElements -= elements;
  if (!byLeaf && topElement && !impl->Bury(topElement, elements)) topElement.parent().remove_child(topElement);
}

bool PLMExchangeNodeImpl::Bury(pugi::xml_node element, std::size_t elements) noexcept {
  if (buriedElements + elements > peakElements && graveyard) {
    document.remove_child(graveyard);
    graveyard = pugi::xml_node();
    buriedElements = 0;
  }
  if (!graveyard) graveyard = document.append_child("Deleted");
  if (!graveyard || !graveyard.append_move(element)) return false;
  buriedElements += elements;
  return true;
}
