// The node kinds: their XML attributes, object classes and attribute values.
#include <cstring>
#include <new>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"

// -------------------------------------------------------------------- root

PLMExchangeExecution::PLMExchangeExecution() : PLMExchangeNode(nullptr, kPlmExecution) {
  _root = this;
  try {
    _impl = std::make_unique<PLMExchangeNodeImpl>();
  } catch (...) {
    TRACE_ERROR("PLMExchangeExecution:PLMExchangeExecution out of memory");
    return;
  }
  // Without a document element the root stays detached: setters fail, saving fails.
  _xml = _impl->document.append_child("Execution").internal_object();
}

PLMExchangeExecution::~PLMExchangeExecution() = default;

// ------------------------------------------------------------- plain kinds

PLMExchangeSet::PLMExchangeSet(PLMExchangeNode* parent, int kind) : PLMExchangeNode(parent, kPlmSet, kind) {
  SetIntAttribute(PLM_EXCHANGE_ATTR_KIND, kind);
}

PLMExchangeMetric::PLMExchangeMetric(PLMExchangeNode* parent, int kind)
    : PLMExchangeNode(parent, kPlmMetric, kind) {
  SetIntAttribute(PLM_EXCHANGE_ATTR_KIND, kind);
}

int PLMExchangeMetric::SetKey(const QelUnicodeString& key) { return SetAttribute(PLM_EXCHANGE_ATTR_KEY, key); }
int PLMExchangeMetric::SetNlsValue(const QelString& nls) { return SetAttribute(PLM_EXCHANGE_ATTR_NLS, nls); }
int PLMExchangeMetric::SetValue(const QelUnicodeString& value) {
  return SetAttribute(PLM_EXCHANGE_ATTR_VALUE, value);
}
QelUnicodeString PLMExchangeMetric::GetKey() const { return GetAttributeText(PLM_EXCHANGE_ATTR_KEY); }
QelString PLMExchangeMetric::GetNlsValue() const {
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

PLMExchangeClassObject::~PLMExchangeClassObject() {
  // Objects of this class may live elsewhere in the tree (or in another one):
  // they forget the class, their written class name stays.
  for (PLMExchangeObject* user : _users) {
    user->_class = nullptr;
    user->_values.clear();
  }
}

PLMExchangeClassAttribute* PLMExchangeClassObject::FindAttribute(const QelUnicodeString& name) const {
  if (!_attributeIndex) return nullptr;
  try {
    const std::string& utf8 = name.Utf8();
    PLMExchangeNode* found = plm_exchange_internal::IsPlainXmlText(utf8.data(), utf8.size())
                                 ? _attributeIndex->Find(utf8)
                                 : _attributeIndex->Find(qel_internal::CleanForXml(name.Codes()));
    return static_cast<PLMExchangeClassAttribute*>(found);
  } catch (...) {
    return nullptr;
  }
}

PLMExchangeClassAttribute::PLMExchangeClassAttribute(PLMExchangeClassObject* objectClass)
    : PLMExchangeNode(objectClass, kPlmClassAttribute), _class(objectClass) {
  if (objectClass) _ordinal = objectClass->_nextOrdinal++;
}

PLMExchangeClassAttribute::~PLMExchangeClassAttribute() {
  // The class outlives its attributes: deletion goes leaf first.
  const char* name = AttributeValue(PLM_EXCHANGE_ATTR_NAME);
  PLMExchangeNodeImpl* impl = PLMExchangeNodeImpl::Of(this);
  if (!name || !impl || !_class || !_class->_attributeIndex) return;
  impl->keyBuffer.assign(name);  // fits: reserved when the name was set
  _class->_attributeIndex->Remove(impl->keyBuffer, this);
}

int PLMExchangeReportService::CreateObjectClass(int type, const QelUnicodeString& name,
                                                PLMExchangeClassObject*& oClass,
                                                PLMExchangeDataSource* dataSource) {
  oClass = nullptr;
  if (!dataSource || dataSource->IsDetached()) return -1;
  // Owned by the data source from here on, like every node.
  PLMExchangeClassObject* made = new (std::nothrow) PLMExchangeClassObject(dataSource);
  if (!made) return -1;
  if (made->SetName(name) < 0 || made->SetIntAttribute(PLM_EXCHANGE_ATTR_TYPE, type) < 0) {
    made->Delete();
    return -1;
  }
  oClass = made;
  return 0;
}

// ------------------------------------------------------------------ objects

PLMExchangeObject::PLMExchangeObject(PLMExchangeNode* parent) : PLMExchangeNode(parent, kPlmObject) {}

PLMExchangeObject::~PLMExchangeObject() { LeaveClass(); }

void PLMExchangeObject::LeaveClass() {
  if (!_class) return;
  std::vector<PLMExchangeObject*>& users = _class->_users;
  PLMExchangeObject* last = users.back();
  users[_classSlot] = last;
  last->_classSlot = _classSlot;
  users.pop_back();
  _class = nullptr;
  _classSlot = 0;
}

int PLMExchangeObject::SetProperty(int property, int flag) {
  (void)flag;
  return SetIntAttribute(PLM_EXCHANGE_ATTR_PROPERTY, property);
}

int PLMExchangeObject::SetObjectType(int type) { return SetIntAttribute(PLM_EXCHANGE_ATTR_TYPE, type); }

int PLMExchangeObject::SetObjectClass(PLMExchangeClassObject* objectClass, int flag) {
  (void)flag;
  if (IsDetached() || !objectClass || objectClass->IsDetached()) return -1;
  if (objectClass != _class) {
    try {
      objectClass->_users.push_back(this);
    } catch (...) {
      TRACE_ERROR("PLMExchangeObject:SetObjectClass out of memory");
      return -1;
    }
    LeaveClass();
    // Values made for the former class stay in the tree but are no longer
    // looked up: the ordinals belong to that class.
    _values.clear();
    _class = objectClass;
    _classSlot = objectClass->_users.size() - 1;
  }
  const char* className = objectClass->AttributeValue(PLM_EXCHANGE_ATTR_NAME);
  if (!className) className = "";
  return SetCleanAttribute(PLM_EXCHANGE_ATTR_CLASS, className, std::strlen(className));
}

PLMExchangeAttribute* PLMExchangeObject::SearchAttributeByName(const QelUnicodeString& name) {
  if (IsDetached() || !_class) return nullptr;
  PLMExchangeClassAttribute* declared = _class->FindAttribute(name);
  if (!declared) return nullptr;
  const std::size_t ordinal = declared->_ordinal;
  if (ordinal < _values.size() && _values[ordinal]) return _values[ordinal];
  try {
    if (_values.size() <= ordinal) _values.resize(ordinal + 1, nullptr);
  } catch (...) {
    TRACE_ERROR("PLMExchangeObject:SearchAttributeByName out of memory");
    return nullptr;
  }
  // Owned by this object from here on, like every node.
  PLMExchangeAttribute* value = new (std::nothrow) PLMExchangeAttribute(this);
  if (!value) return nullptr;
  value->_ordinal = ordinal;
  _values[ordinal] = value;
  const char* declaredName = declared->AttributeValue(PLM_EXCHANGE_ATTR_NAME);
  if (!declaredName) declaredName = "";
  if (value->SetCleanAttribute(PLM_EXCHANGE_ATTR_NAME, declaredName, std::strlen(declaredName)) < 0) {
    value->Delete();
    return nullptr;
  }
  return value;
}

PLMExchangeAttribute::PLMExchangeAttribute(PLMExchangeNode* object) : PLMExchangeNode(object, kPlmAttribute) {}

PLMExchangeAttribute::~PLMExchangeAttribute() {
  PLMExchangeNode* parent = GetParent();
  if (!parent || PLMExchangeNodeImpl::KindOf(parent) != kPlmObject) return;
  PLMExchangeObject* object = static_cast<PLMExchangeObject*>(parent);
  if (_ordinal < object->_values.size() && object->_values[_ordinal] == this) object->_values[_ordinal] = nullptr;
}

int PLMExchangeAttribute::SetValue(const QelUnicodeString& value) {
  return SetAttribute(PLM_EXCHANGE_ATTR_VALUE, value);
}
