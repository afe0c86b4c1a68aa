// PLMExchange.h: the exchange model, the tree that holds an XML report and
// writes it as an XML file.
//
// A node is made with new, giving its parent to the constructor; it becomes
// the parent's last child, so children keep their creation order. The tree
// owns its nodes: Delete() removes a node with its subtree (and deletes the
// node objects), deleting the root deletes everything. Never delete a node
// with the delete operator; call Delete().
//
// Written vocabulary (element per node kind, XML attributes only when set):
// Execution (root), Set, Metric, Option, Notification, DataSource,
// ClassObject, ClassAttribute, Object, Attribute. XML attributes: name, key,
// nls, value, tag, oid, kind, type, id, text, repository, class, property.
// Every text is cleaned of characters that XML 1.0 cannot hold (they become
// U+FFFD) before it enters the tree, so the file is always well-formed.
//
// Identifiers: SetOid gives a node an identifier; InitOidAccess on a node
// makes the identifiers of the nodes below it searchable in constant time
// with SearchByOid (an index kept by that node; the first node given an
// identifier wins when several share it).
//
// Statuses: 0 or more on success, negative on failure. Nothing throws.
// Single-threaded, takes no lock.
#ifndef PLM_EXCHANGE_H
#define PLM_EXCHANGE_H

#include <memory>

#include "QelPlatformExport.h"
#include "QelString.h"
#include "QelUnicodeString.h"

constexpr int PLM_EXCHANGE_SET_KIND = 6;
constexpr int PLM_EXCHANGE_METRIC_KIND = 12290;

class PLMExchangeExecution;
class PLMExchangeClassObject;
class PLMExchangeAttribute;
struct PLMExchangeNodeImpl;

class QEL_PLATFORM_API PLMExchangeNode {
 public:
  PLMExchangeNode(const PLMExchangeNode&) = delete;
  PLMExchangeNode& operator=(const PLMExchangeNode&) = delete;

  // Sets the node's name: 0, or negative when the node is detached.
  int SetName(const QelUnicodeString& name);
  // The node's name ("" when unset).
  QelUnicodeString GetName() const;
  // Gives the node an identifier (flag reserved, 1). 0 or negative.
  int SetOid(const QelString& oid, int flag = 1);
  // The identifier ("" when unset).
  QelString GetOid() const;
  // Makes the identifiers of the nodes below this one searchable. 0.
  int InitOidAccess();
  // The node with that identifier below this one, or null (also when
  // InitOidAccess was not called on this node).
  PLMExchangeNode* SearchByOid(const QelString& oid) const;
  // The first child of that kind (12290: metric) and name, or null.
  PLMExchangeNode* ScanChildrenByName(int kind, const QelUnicodeString& name, void* reserved) const;
  // Removes the node and its subtree and deletes them. 0.
  int Delete();

  PLMExchangeNode* GetParent() const { return _parent; }
  PLMExchangeNode* GetFirstChild() const { return _firstChild; }
  PLMExchangeNode* GetNextSibling() const { return _nextSibling; }
  // Node kind: the element name written for it ("Set", "Metric", ...).
  const char* GetElementName() const;

 protected:
  PLMExchangeNode(PLMExchangeNode* parent, int elementKind);
  virtual ~PLMExchangeNode();
  // Sets or clears (empty value) an XML attribute of this node.
  int SetAttribute(int attribute, const char* utf8, std::size_t size);
  int SetAttribute(int attribute, const QelUnicodeString& value);
  int SetAttribute(int attribute, const QelString& value);
  int SetIntAttribute(int attribute, long value);
  PLMExchangeExecution* Root() const { return _root; }

 private:
  friend class PLMExchangeExecution;
  friend class PLMExchangeReportService;
  friend struct PLMExchangeNodeImpl;

  PLMExchangeExecution* _root = nullptr;
  PLMExchangeNode* _parent = nullptr;
  PLMExchangeNode* _firstChild = nullptr;
  PLMExchangeNode* _lastChild = nullptr;
  PLMExchangeNode* _nextSibling = nullptr;
  PLMExchangeNode* _prevSibling = nullptr;
  void* _xml = nullptr;  // the pugixml node (opaque here)
  int _elementKind = 0;
  int _kindValue = 0;    // kind of a Set or Metric
  bool _hasOidIndex = false;
};

// The report root. It owns the XML document.
class QEL_PLATFORM_API PLMExchangeExecution : public PLMExchangeNode {
 public:
  PLMExchangeExecution();
  // Writes the whole tree as an XML file at path (backslashes allowed): the
  // XML declaration, an xml-stylesheet instruction naming styleSheet (when not
  // empty), then the tree. format and flag are reserved (27, 1). Writes to a
  // temporary file in the same folder, then renames it. Returns 0, or
  // negative when the file cannot be written.
  int SaveStreamAsFile(const QelUnicodeString& path, int format, const QelUnicodeString& styleSheet,
                       int flag);
  // The same document as text (for tests and tools).
  QelUnicodeString SaveToString(const QelUnicodeString& styleSheet) const;

 protected:
  ~PLMExchangeExecution() override;

 private:
  friend class PLMExchangeNode;
  friend struct PLMExchangeNodeImpl;
  std::unique_ptr<PLMExchangeNodeImpl> _impl;
};

class QEL_PLATFORM_API PLMExchangeSet : public PLMExchangeNode {
 public:
  PLMExchangeSet(PLMExchangeNode* parent, int kind);
};

class QEL_PLATFORM_API PLMExchangeMetric : public PLMExchangeNode {
 public:
  PLMExchangeMetric(PLMExchangeNode* parent, int kind);
  int SetKey(const QelUnicodeString& key);
  int SetNlsValue(const QelString& nls);
  int SetValue(const QelUnicodeString& value);
  QelUnicodeString GetKey() const;
  QelString GetNlsValue() const;
};

class QEL_PLATFORM_API PLMExchangeOption : public PLMExchangeNode {
 public:
  explicit PLMExchangeOption(PLMExchangeNode* parent);
  int SetKey(const QelUnicodeString& key);
  int SetNlsValue(const QelString& nls);
  int SetValue(const QelUnicodeString& value);
  int SetFilteringTag(const QelUnicodeString& tag);
};

class QEL_PLATFORM_API PLMExchangeNotification : public PLMExchangeNode {
 public:
  explicit PLMExchangeNotification(PLMExchangeNode* parent);
  // Types in use: 8 warning, 16 error, 32 fatal error.
  int SetNotification(int type, const QelUnicodeString& id, const QelUnicodeString& text);
};

class QEL_PLATFORM_API PLMExchangeDataSource : public PLMExchangeNode {
 public:
  explicit PLMExchangeDataSource(PLMExchangeNode* parent);
  // "In" or "Out".
  int SetRepositoryType(const QelUnicodeString& type);
};

// Declared attribute of an object class.
class QEL_PLATFORM_API PLMExchangeClassAttribute : public PLMExchangeNode {
 public:
  explicit PLMExchangeClassAttribute(PLMExchangeClassObject* objectClass);
};

// Object class, under a data source; made by PLMExchangeReportService.
class QEL_PLATFORM_API PLMExchangeClassObject : public PLMExchangeNode {
 public:
  // The declared attribute of that name, or null (constant time).
  PLMExchangeClassAttribute* FindAttribute(const QelUnicodeString& name) const;

 private:
  friend class PLMExchangeReportService;
  friend class PLMExchangeClassAttribute;
  explicit PLMExchangeClassObject(PLMExchangeNode* dataSource);
};

// A value of an object's attribute.
class QEL_PLATFORM_API PLMExchangeAttribute : public PLMExchangeNode {
 public:
  int SetValue(const QelUnicodeString& value);

 private:
  friend class PLMExchangeObject;
  explicit PLMExchangeAttribute(PLMExchangeNode* object);
};

// Object types: 1 reference, 4 instance, 5 representation reference,
// 6 representation instance, 0 any other.
class QEL_PLATFORM_API PLMExchangeObject : public PLMExchangeNode {
 public:
  explicit PLMExchangeObject(PLMExchangeNode* parent);
  int SetProperty(int property, int flag);
  int SetObjectClass(PLMExchangeClassObject* objectClass, int flag);
  int SetObjectType(int type);
  // The object's attribute of that name, declared by its class, or null
  // (no class, or the class declares no such attribute).
  PLMExchangeAttribute* SearchAttributeByName(const QelUnicodeString& name);

 private:
  PLMExchangeClassObject* _class = nullptr;
};

class QEL_PLATFORM_API PLMExchangeReportService {
 public:
  // Makes an object class of type and name under dataSource. Returns 0 with
  // oClass set, or negative with oClass null.
  static int CreateObjectClass(int type, const QelUnicodeString& name, PLMExchangeClassObject*& oClass,
                               PLMExchangeDataSource* dataSource);
};

#endif
