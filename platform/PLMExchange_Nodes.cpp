// The node kinds: their XML attributes, object classes and attribute values.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"
#include "QelXmlWriter.h"

// -------------------------------------------------------------------- root

// Every node kind fits a slot of the model's blocks.
static_assert(sizeof(PLMExchangeExecution) <= 256 && sizeof(PLMExchangeSet) <= 256 &&
                  sizeof(PLMExchangeMetric) <= 256 && sizeof(PLMExchangeOption) <= 256 &&
                  sizeof(PLMExchangeNotification) <= 256 && sizeof(PLMExchangeDataSource) <= 256 &&
                  sizeof(PLMExchangeClassObject) <= 256 && sizeof(PLMExchangeClassAttribute) <= 256 &&
                  sizeof(PLMExchangeObject) <= 256 && sizeof(PLMExchangeAttribute) <= 256,
              "node kinds must fit the model's slots");

// The root has no parent, so it sets the attached flag on itself here; SetObjectClass,
// SearchAttributeByName and CreateObjectClass refuse nodes that report themselves detached.
PLMExchangeExecution::PLMExchangeExecution() : PLMExchangeNode(nullptr, kPlmExecution) { _flags |= kAttached; }

PLMExchangeExecution::~PLMExchangeExecution() = default;

// ------------------------------------------------------------- plain kinds

PLMExchangeSet::PLMExchangeSet(PLMExchangeNode* parent, int kind) : PLMExchangeNode(parent, kPlmSet, kind) {
  // The kind goes to the base node and also becomes an attribute, because a saved start tag
  // carries the element name and the set attributes and nothing else of the node.
  SetIntAttribute(PLM_EXCHANGE_ATTR_KIND, kind);
}

PLMExchangeMetric::PLMExchangeMetric(PLMExchangeNode* parent, int kind)
    : PLMExchangeNode(parent, kPlmMetric, kind) {
  SetIntAttribute(PLM_EXCHANGE_ATTR_KIND, kind);
}

// The setters hand back the result of SetAttribute, where a negative number means failure.
int PLMExchangeMetric::SetKey(const QelUnicodeString& key) { return SetAttribute(PLM_EXCHANGE_ATTR_KEY, key); }
int PLMExchangeMetric::SetNlsValue(const QelString& nls) { return SetAttribute(PLM_EXCHANGE_ATTR_NLS, nls); }
int PLMExchangeMetric::SetValue(const QelUnicodeString& value) {
  return SetAttribute(PLM_EXCHANGE_ATTR_VALUE, value);
}
QelUnicodeString PLMExchangeMetric::GetKey() const { return GetAttributeText(PLM_EXCHANGE_ATTR_KEY); }
QelString PLMExchangeMetric::GetNlsValue() const {
  // Building the string can throw. The getter then answers with an empty string, so an empty
  // result may also mean that the copy failed.
  try {
    return QelString(AttributeValue(PLM_EXCHANGE_ATTR_NLS));
  } catch (...) {
    return QelString();
  }
}
QelUnicodeString PLMExchangeMetric::GetValue() const { return GetAttributeText(PLM_EXCHANGE_ATTR_VALUE); }

PLMExchangeOption::PLMExchangeOption(PLMExchangeNode* parent) : PLMExchangeNode(parent, kPlmOption) {}

int PLMExchangeOption::SetKey(const QelUnicodeString& key) { return SetAttribute(PLM_EXCHANGE_ATTR_KEY, key); }
int PLMExchangeOption::SetNlsValue(const QelString& nls) { return SetAttribute(PLM_EXCHANGE_ATTR_NLS, nls); }
int PLMExchangeOption::SetValue(const QelUnicodeString& value) {
  return SetAttribute(PLM_EXCHANGE_ATTR_VALUE, value);
}
int PLMExchangeOption::SetFilteringTag(const QelUnicodeString& tag) {
  return SetAttribute(PLM_EXCHANGE_ATTR_TAG, tag);
}

PLMExchangeNotification::PLMExchangeNotification(PLMExchangeNode* parent)
    : PLMExchangeNode(parent, kPlmNotification) {}

int PLMExchangeNotification::SetNotification(int type, const QelUnicodeString& id, const QelUnicodeString& text) {
  // The attributes are set in turn and the first failure ends the call. Those already set stay: if
  // the id fails, the new type is in place and the text is untouched.
  if (SetIntAttribute(PLM_EXCHANGE_ATTR_TYPE, type) < 0) return -1;
  if (SetAttribute(PLM_EXCHANGE_ATTR_ID, id) < 0) return -1;
  return SetAttribute(PLM_EXCHANGE_ATTR_TEXT, text);
}

PLMExchangeDataSource::PLMExchangeDataSource(PLMExchangeNode* parent) : PLMExchangeNode(parent, kPlmDataSource) {}

int PLMExchangeDataSource::SetRepositoryType(const QelUnicodeString& type) {
  return SetAttribute(PLM_EXCHANGE_ATTR_REPOSITORY, type);
}

// ----------------------------------------------------------- object classes

PLMExchangeClassObject::PLMExchangeClassObject(PLMExchangeNode* dataSource)
    : PLMExchangeNode(dataSource, kPlmClassObject) {}

// Deletion settles the links to objects first (PLMExchangeNodeImpl::Unhook).
PLMExchangeClassObject::~PLMExchangeClassObject() { delete _attributeIndex; }

// Builds the table from name to class attribute in a local pointer and publishes it only when it
// is complete, so an exception leaves _attributeIndex null and FindAttribute goes on walking the
// children. It must run only while _attributeIndex is null, because the pointer is overwritten
// without deleting an older table.
bool PLMExchangeClassObject::IndexAttributes() const {
  try {
    // Added in the order their names were given, as if the index had been
    // there from the start.
    std::vector<std::pair<std::uint32_t, PLMExchangeNode*>> named;
    for (PLMExchangeNode* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      if (PLMExchangeNodeImpl::KindOf(child) != kPlmClassAttribute) continue;
      // An order of 0 keeps an attribute out of the index, just as FindAttribute passes over it in
      // its walk.
      const std::uint32_t order = static_cast<PLMExchangeClassAttribute*>(child)->_nameOrder;
      if (order) named.emplace_back(order, child);
    }
    // Pairs compare by order first, so children found with orders 3, 1, 2 are inserted as 1, 2, 3,
    // whatever their position in the tree.
    std::sort(named.begin(), named.end());
    auto index = std::make_unique<PLMExchangeNodeTable>(PLM_EXCHANGE_ATTR_NAME);
    for (const auto& entry : named) {
      if (const PLMExchangeText* name = static_cast<PLMExchangeClassAttribute*>(entry.second)->Text(PLM_EXCHANGE_ATTR_NAME)) {
        index->Insert(name->View(), entry.second);
      }
    }
    _attributeIndex = index.release();
    return true;
  } catch (...) {
    return false;
  }
}

// Looks a name up in the index if there is one, else by walking the children. Null means that
// nothing matched or that an exception was caught; callers cannot tell the two apart.
PLMExchangeClassAttribute* PLMExchangeClassObject::FindAttribute(const QelUnicodeString& name) const {
  try {
    // The key is only a view of characters held elsewhere, so holder and utf8 have to live as long
    // as it is used.
    std::string holder;
    const std::string& utf8 = name.Utf8();
    const std::string_view key = qel_internal::CleanXmlText(utf8.data(), utf8.size(), holder);
    if (_attributeIndex) return static_cast<PLMExchangeClassAttribute*>(_attributeIndex->Find(key));
    // Among several of that name, the one named first. Names are shared
    // texts: the same name is mostly the same text.
    const PLMExchangeText* shared = plm_exchange_internal::FindSharedText(key);
    PLMExchangeClassAttribute* found = nullptr;
    std::size_t children = 0;
    for (PLMExchangeNode* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      // Children of every kind are counted, since the number measures the length of the walk and
      // not how many attributes the class has.
      ++children;
      if (PLMExchangeNodeImpl::KindOf(child) != kPlmClassAttribute) continue;
      PLMExchangeClassAttribute* declared = static_cast<PLMExchangeClassAttribute*>(child);
      if (!declared->_nameOrder) continue;
      // With a match of order 2 in hand, an attribute of order 5 is skipped before its text is
      // read, while one of order 1 is still compared and can take its place.
      if (found && found->_nameOrder < declared->_nameOrder) continue;
      const PLMExchangeText* written = declared->Text(PLM_EXCHANGE_ATTR_NAME);
      // Equal pointers settle the match without comparing characters; different pointers may still
      // hold the same characters, so the views decide. A null shared text matches nothing here,
      // because written has already been tested.
      if (written && (written == shared || written->View() == key)) found = declared;
    }
    // Without an index the answer stands; the next lookups use it.
    if (children > kPlmLinearLookupLimit) IndexAttributes();
    return found;
  } catch (...) {
    return nullptr;
  }
}

PLMExchangeClassAttribute::PLMExchangeClassAttribute(PLMExchangeClassObject* objectClass)
    : PLMExchangeNode(objectClass, kPlmClassAttribute) {
  // The ordinal is the position of this attribute's value in the _values vector of each object of
  // the class. A class whose counter stands at 4 gives out 4 and moves on to 5.
  if (objectClass) _ordinal = objectClass->_nextOrdinal++;
}

PLMExchangeClassAttribute::~PLMExchangeClassAttribute() = default;

int PLMExchangeReportService::CreateObjectClass(int type, const QelUnicodeString& name,
                                                PLMExchangeClassObject*& oClass,
                                                PLMExchangeDataSource* dataSource) {
  // Cleared before any check, so the caller holds null after every failure and a node only after
  // success.
  oClass = nullptr;
  if (!dataSource || dataSource->IsDetached()) return -1;
  // Owned by the data source from here on, like every node.
  PLMExchangeClassObject* made = new (std::nothrow) PLMExchangeClassObject(dataSource);
  if (!made) return -1;
  // The node already hangs under the data source at this point, so one that could not be filled in
  // is deleted again and does not stay behind in the tree.
  if (made->SetName(name) < 0 || made->SetIntAttribute(PLM_EXCHANGE_ATTR_TYPE, type) < 0) {
    made->Delete();
    return -1;
  }
  oClass = made;
  return 0;
}

// ------------------------------------------------------------------ objects

PLMExchangeObject::PLMExchangeObject(PLMExchangeNode* parent) : PLMExchangeNode(parent, kPlmObject) {}

PLMExchangeObject::~PLMExchangeObject() { delete _values; }

// Takes the object out of the class's doubly linked list of users. In a list A, B, C, removing B
// joins A and C, while removing A, which has no _prevUser, moves _firstUser to B. Values and
// binding are left alone, so a change of class also needs NewBinding.
void PLMExchangeObject::LeaveClass() {
  if (!_class) return;
  if (_prevUser) _prevUser->_nextUser = _nextUser;
  else _class->_firstUser = _nextUser;
  if (_nextUser) _nextUser->_prevUser = _prevUser;
  _prevUser = nullptr;
  _nextUser = nullptr;
  _class = nullptr;
}

// Raising the number makes values stamped with an earlier one stop matching, without visiting
// them. The vector goes too, as its slots follow the former class's ordinals; a null _values sends
// the next search back to walking the children.
void PLMExchangeObject::NewBinding() {
  ++_binding;
  delete _values;
  _values = nullptr;
}

int PLMExchangeObject::SetProperty(int property, int flag) {
  (void)flag;
  return SetIntAttribute(PLM_EXCHANGE_ATTR_PROPERTY, property);
}

int PLMExchangeObject::SetObjectType(int type) { return SetIntAttribute(PLM_EXCHANGE_ATTR_TYPE, type); }

int PLMExchangeObject::SetObjectClass(PLMExchangeClassObject* objectClass, int flag) {
  (void)flag;
  if (IsDetached() || !objectClass || objectClass->IsDetached()) return -1;
  // Setting the same class again keeps the binding and the values found through it; only the class
  // name attribute is written anew.
  if (objectClass != _class) {
    LeaveClass();
    // Values made for the former class stay in the tree but are no longer
    // looked up: the ordinals belong to that class.
    NewBinding();
    _class = objectClass;
    // The object becomes the head of the list. The former head must point back to it, or that
    // one's LeaveClass would take itself for the head and overwrite _firstUser.
    _nextUser = objectClass->_firstUser;
    if (_nextUser) _nextUser->_prevUser = this;
    objectClass->_firstUser = this;
  }
  // The class's own name, shared with it.
  if (PLMExchangeText* className = objectClass->Text(PLM_EXCHANGE_ATTR_NAME)) {
    return ShareAttribute(PLM_EXCHANGE_ATTR_CLASS, className);
  }
  return SetAttribute(PLM_EXCHANGE_ATTR_CLASS, "", 0);
}

// Finds the value of a declared attribute or creates it. The name leads to the class attribute,
// its ordinal to a value of the current binding, and a new child is made if there is none. Null
// comes back when the object is detached or has no class, when the class does not declare the
// name, or when memory runs out.
PLMExchangeAttribute* PLMExchangeObject::SearchAttributeByName(const QelUnicodeString& name) {
  if (IsDetached() || !_class) return nullptr;
  PLMExchangeClassAttribute* declared = _class->FindAttribute(name);
  if (!declared) return nullptr;
  const std::size_t ordinal = declared->_ordinal;
  if (_values) {
    // An ordinal past the end or an empty slot means that the value has not been made yet, so
    // control goes on to create it.
    if (ordinal < _values->size() && (*_values)[ordinal]) return (*_values)[ordinal];
  } else {
    std::size_t children = 0;
    for (PLMExchangeNode* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      ++children;
      if (PLMExchangeNodeImpl::KindOf(child) != kPlmAttribute) continue;
      PLMExchangeAttribute* value = static_cast<PLMExchangeAttribute*>(child);
      // The ordinal alone is not enough. After a change of class, a value with ordinal 2 from
      // binding 1 is still a child, but must not answer for ordinal 2 of the new class under
      // binding 2.
      if (value->_binding == _binding && value->_ordinal == ordinal) return value;
    }
    // The vector is made only after a long walk that found nothing. It has to take in the existing
    // values at once, because later searches trust it and no longer walk.
    if (children > kPlmLinearLookupLimit) {
      try {
        auto values = std::make_unique<std::vector<PLMExchangeAttribute*>>(
            std::max<std::size_t>(ordinal + 1, _class->_nextOrdinal), nullptr);
        for (PLMExchangeNode* child = GetFirstChild(); child; child = child->GetNextSibling()) {
          if (PLMExchangeNodeImpl::KindOf(child) != kPlmAttribute) continue;
          PLMExchangeAttribute* value = static_cast<PLMExchangeAttribute*>(child);
          if (value->_binding == _binding && value->_ordinal < values->size()) (*values)[value->_ordinal] = value;
        }
        _values = values.release();
      } catch (...) {
        // Stays with walking the children.
      }
    }
  }
  if (_values) {
    try {
      // The class may have gained attributes since the vector was made: with 10 slots, ordinal 12
      // and _nextOrdinal 13, it grows to 13. Growing before the node exists means that a failure
      // leaves no child behind and that the store below stays in range.
      if (_values->size() <= ordinal) _values->resize(std::max<std::size_t>(ordinal + 1, _class->_nextOrdinal), nullptr);
    } catch (...) {
      TRACE_ERROR("PLMExchangeObject:SearchAttributeByName out of memory");
      return nullptr;
    }
  }
  // Owned by this object from here on, like every node.
  PLMExchangeAttribute* value = new (std::nothrow) PLMExchangeAttribute(this);
  if (!value) return nullptr;
  value->_ordinal = static_cast<std::uint32_t>(ordinal);
  value->_binding = _binding;
  if (_values) (*_values)[ordinal] = value;
  // The declared name, shared with the class attribute.
  PLMExchangeText* declaredName = declared->Text(PLM_EXCHANGE_ATTR_NAME);
  const int named = declaredName ? value->ShareAttribute(PLM_EXCHANGE_ATTR_NAME, declaredName)
                                 : value->SetAttribute(PLM_EXCHANGE_ATTR_NAME, "", 0);
  if (named < 0) {
    value->Delete();
    return nullptr;
  }
  return value;
}

PLMExchangeAttribute::PLMExchangeAttribute(PLMExchangeNode* object) : PLMExchangeNode(object, kPlmAttribute) {}

PLMExchangeAttribute::~PLMExchangeAttribute() = default;

int PLMExchangeAttribute::SetValue(const QelUnicodeString& value) {
  return SetAttribute(PLM_EXCHANGE_ATTR_VALUE, value);
}
