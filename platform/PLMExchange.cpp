// The node core: links, XML attributes, identifiers, deletion.
#include "PLMExchange.h"

#include <charconv>
#include <cstring>
#include <new>

#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"

namespace {

const char* const kElementNames[kPlmElementKindCount] = {
    "Execution", "Set", "Metric", "Option", "Notification", "DataSource",
    "ClassObject", "ClassAttribute", "Object", "Attribute"};

const char* const kAttributeNames[PLM_EXCHANGE_ATTR_COUNT] = {
    "kind", "property", "name", "class", "key", "nls", "value",
    "tag", "oid", "type", "id", "text", "repository"};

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

}  // namespace

// ----------------------------------------------------------------- creation

PLMExchangeNode::PLMExchangeNode(PLMExchangeNode* parent, int elementKind, int kind)
    : _elementKind(elementKind), _kindValue(kind) {
  if (!parent) return;
  _parent = parent;
  _root = parent->_root;
  _prevSibling = parent->_lastChild;
  if (parent->_lastChild) parent->_lastChild->_nextSibling = this;
  else parent->_firstChild = this;
  parent->_lastChild = this;
  if (parent->_xml && elementKind >= 0 && elementKind < kPlmElementKindCount) {
    // pugixml reports a failed allocation with an empty node: the node then
    // stays detached from the document.
    pugi::xml_node element = PLMExchangeNodeImpl::Xml(parent).append_child(kElementNames[elementKind]);
    _xml = element.internal_object();
  }
}

PLMExchangeNode::~PLMExchangeNode() = default;

const char* PLMExchangeNode::GetElementName() const {
  if (_elementKind < 0 || _elementKind >= kPlmElementKindCount) return "";
  return kElementNames[_elementKind];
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
      target = node.insert_attribute_before(kAttributeNames[attribute],
                                            NthAttribute(node, Position(_attributes, attribute)));
    } else {
      target = node.append_attribute(kAttributeNames[attribute]);
    }
    if (!target) return -1;
    _attributes = static_cast<std::uint16_t>(_attributes | bit);
  }
  if (!target.set_value(clean, size)) return -1;
  PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
  if (impl && !impl->rewriteValues &&
      (plm_exchange_internal::ClassifyText(clean, size) & plm_exchange_internal::kTextNeedsRewrite)) {
    impl->rewriteValues = true;
  }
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

// A class attribute's name is also its key in the class's index: the index
// always holds it under the name written, and only there.
int PLMExchangeNode::SetName(const QelUnicodeString& name) {
  if (!_xml) return -1;
  try {
    std::string holder;
    const std::string& clean = XmlSafe(name, holder);
    PLMExchangeClassObject* owner =
        _elementKind == kPlmClassAttribute ? static_cast<PLMExchangeClassAttribute*>(this)->_class : nullptr;
    PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
    if (!owner || !impl) return SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size());

    const char* old = AttributeValue(PLM_EXCHANGE_ATTR_NAME);
    if (old && clean == old) return 0;
    impl->ReserveKey(clean.size());
    if (!owner->_attributeIndex) owner->_attributeIndex = std::make_unique<PLMExchangeNameIndex>();
    PLMExchangeNameIndex& index = *owner->_attributeIndex;
    index.Add(clean, this);
    if (old) impl->keyBuffer.assign(old);  // fits: it was reserved when set
    if (SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size()) < 0) {
      index.Remove(clean, this);
      return -1;
    }
    if (old) index.Remove(impl->keyBuffer, this);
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
  try {
    key = &XmlSafe(oid.Str(), holder);
    const char* old = AttributeValue(PLM_EXCHANGE_ATTR_OID);
    if (old && *key == old) return 0;
    if (!key->empty()) {
      impl->ReserveKey(key->size());
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        if (!a->_oidIndex) continue;
        a->_oidIndex->Add(*key, this);
        added = a;
      }
    }
  } catch (...) {
    if (key && added) {
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        if (a->_oidIndex) a->_oidIndex->Remove(*key, this);
        if (a == added) break;
      }
    }
    TRACE_ERROR("PLMExchangeNode:SetOid <%s> out of memory", oid.ConvertToChar());
    return -1;
  }
  const char* previous = _hasOid ? AttributeValue(PLM_EXCHANGE_ATTR_OID) : nullptr;
  const bool hadOid = previous != nullptr;
  if (hadOid) impl->keyBuffer.assign(previous);  // fits: reserved when set
  if (SetCleanAttribute(PLM_EXCHANGE_ATTR_OID, key->data(), key->size()) < 0) {
    if (!key->empty()) {
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        if (a->_oidIndex) a->_oidIndex->Remove(*key, this);
      }
    }
    return -1;
  }
  if (hadOid) {
    for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
      if (a->_oidIndex) a->_oidIndex->Remove(impl->keyBuffer, this);
    }
  }
  _hasOid = !key->empty();
  return 0;
}

int PLMExchangeNode::InitOidAccess() {
  if (!_xml) return -1;
  if (_oidIndex) return 0;
  try {
    auto index = std::make_unique<PLMExchangeNameIndex>();
    std::string key;
    // Preorder walk of the descendants, in document order, without recursion.
    PLMExchangeNode* n = _firstChild;
    while (n) {
      const char* oid = n->_hasOid ? n->AttributeValue(PLM_EXCHANGE_ATTR_OID) : nullptr;
      if (oid) {
        key.assign(oid);
        index->Add(key, n);
      }
      if (n->_firstChild) {
        n = n->_firstChild;
        continue;
      }
      while (n != this && !n->_nextSibling) n = n->_parent;
      n = n == this ? nullptr : n->_nextSibling;
    }
    _oidIndex = std::move(index);
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:InitOidAccess <%s> out of memory", GetElementName());
    return -1;
  }
}

PLMExchangeNode* PLMExchangeNode::SearchByOid(const QelString& oid) const {
  if (!_oidIndex) return nullptr;
  const std::string& text = oid.Str();
  if (IsPlainXmlText(text.data(), text.size())) return _oidIndex->Find(text);
  try {
    return _oidIndex->Find(qel_internal::CleanForXml(text));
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

void PLMExchangeNodeImpl::DeleteSubtree(PLMExchangeNode* top) noexcept {
  PLMExchangeNode* const outside = top->_parent;
  if (outside) {
    if (top->_prevSibling) top->_prevSibling->_nextSibling = top->_nextSibling;
    else outside->_firstChild = top->_nextSibling;
    if (top->_nextSibling) top->_nextSibling->_prevSibling = top->_prevSibling;
    else outside->_lastChild = top->_prevSibling;
    top->_prevSibling = nullptr;
    top->_nextSibling = nullptr;
    // top->_parent stays: destructors of class attributes and attribute
    // values still reach their owner through it.
  }
  // Identifiers only matter to indexes above the subtree; the indexes inside
  // go with their nodes.
  bool indexedAbove = false;
  for (PLMExchangeNode* a = outside; a && !indexedAbove; a = a->_parent) indexedAbove = a->_oidIndex != nullptr;
  PLMExchangeNodeImpl* impl = Of(top);
  // The whole document goes with the root at once; otherwise each element is
  // taken out of its parent as a leaf, so pugixml never recurses either.
  const bool wholeDocument = top->_elementKind == kPlmExecution;

  PLMExchangeNode* n = top;
  for (;;) {
    while (n->_firstChild) n = n->_firstChild;
    PLMExchangeNode* const parent = n == top ? nullptr : n->_parent;
    if (parent) {
      parent->_firstChild = n->_nextSibling;
      if (parent->_firstChild) parent->_firstChild->_prevSibling = nullptr;
      else parent->_lastChild = nullptr;
    }
    const char* oid = n->_hasOid ? n->AttributeValue(PLM_EXCHANGE_ATTR_OID) : nullptr;
    if (indexedAbove && oid && impl) {
      impl->keyBuffer.assign(oid);  // fits: reserved when set
      for (PLMExchangeNode* a = outside; a; a = a->_parent) {
        if (a->_oidIndex) a->_oidIndex->Remove(impl->keyBuffer, n);
      }
    }
    const pugi::xml_node element = Xml(n);
    delete n;
    if (!wholeDocument && element) element.parent().remove_child(element);
    if (!parent) break;
    n = parent;
  }
}
