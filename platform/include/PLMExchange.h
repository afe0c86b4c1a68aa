// PLMExchange.h: the exchange model, the tree that holds an XML report and
// writes it as an XML file.
//
// A node is made with new, giving its parent to the constructor; it becomes
// the parent's last child, so children keep their creation order. The tree
// owns its nodes: Delete() removes a node with its subtree (and deletes the
// node objects), deleting the root deletes everything. Never delete a node
// with the delete operator; call Delete().
//
//   PLMExchangeExecution* root = new PLMExchangeExecution();
//   root->SetName("SampleBatch");
//   PLMExchangeSet* group = new PLMExchangeSet(root, PLM_EXCHANGE_SET_KIND);
//   PLMExchangeMetric* metric = new PLMExchangeMetric(group, PLM_EXCHANGE_METRIC_KIND);
//   metric->SetName("Version");
//   root->SaveStreamAsFile("out\\report.xml", 27, "Data\\QelXMLReporter.xsl", 1);
//   root->Delete();
//
// Written vocabulary (element per node kind, XML attributes only when set):
// Execution (root), Set, Metric, Option, Notification, DataSource,
// ClassObject, ClassAttribute, Object, Attribute. XML attributes: name, key,
// nls, value, tag, oid, kind, type, id, text, repository, class, property.
// A value once set is written even when it is empty (key=""); no setter
// removes an attribute. Every text is cleaned of characters that XML 1.0
// cannot hold (they become U+FFFD) before it enters the tree, so the file is
// always well-formed.
//
// Detached nodes: a node made with a null parent (other than the root), or
// under a detached node, belongs to no document. Its setters return negative;
// it is still owned by its parent (when it has one) and freed by Delete().
//
// Identifiers: SetOid gives a node an identifier; InitOidAccess on a node
// makes the identifiers of the nodes below it (not its own) searchable in
// constant time with SearchByOid. When several nodes below share an
// identifier, the first one registered is found; when it is deleted, the
// next one takes its place. The empty identifier is never indexed. The
// first search after InitOidAccess indexes the identifiers below (linear
// time); until then giving an identifier costs next to nothing.
//
// Memory: nodes are compact records in blocks of the model, each text held
// once (names that repeat, such as attribute and class names, shared by the
// nodes that carry them); a deleted tree gives its blocks back. A node never
// moves: a pointer to it stays valid until it is deleted.
//
// Statuses: 0 or more on success, negative on failure. Nothing throws.
// Single-threaded, takes no lock: the blocks and the shared names belong to
// the process, so all trees are used from one thread at a time.
#ifndef PLM_EXCHANGE_H
#define PLM_EXCHANGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "QelPlatformExport.h"
#include "QelString.h"
#include "QelUnicodeString.h"

constexpr int PLM_EXCHANGE_SET_KIND = 6;
constexpr int PLM_EXCHANGE_METRIC_KIND = 12290;

// The XML attributes a node may carry, in the order they are written.
enum PLMExchangeXmlAttribute : int {
  PLM_EXCHANGE_ATTR_KIND = 0,
  PLM_EXCHANGE_ATTR_PROPERTY,
  PLM_EXCHANGE_ATTR_NAME,
  PLM_EXCHANGE_ATTR_CLASS,
  PLM_EXCHANGE_ATTR_KEY,
  PLM_EXCHANGE_ATTR_NLS,
  PLM_EXCHANGE_ATTR_VALUE,
  PLM_EXCHANGE_ATTR_TAG,
  PLM_EXCHANGE_ATTR_OID,
  PLM_EXCHANGE_ATTR_TYPE,
  PLM_EXCHANGE_ATTR_ID,
  PLM_EXCHANGE_ATTR_TEXT,
  PLM_EXCHANGE_ATTR_REPOSITORY,
  PLM_EXCHANGE_ATTR_COUNT
};

class PLMExchangeExecution;
class PLMExchangeClassObject;
class PLMExchangeAttribute;
class PLMExchangeObject;
struct PLMExchangeNodeImpl;
struct PLMExchangeText;
class PLMExchangeNodeTable;

// Nodes are compact records kept in blocks of the exchange model (class
// operator new and delete), holding their own texts: each text once, in
// clean UTF-8, names that repeat shared between the nodes that carry them.
class QEL_PLATFORM_API PLMExchangeNode {
 public:
  PLMExchangeNode(const PLMExchangeNode&) = delete;
  PLMExchangeNode& operator=(const PLMExchangeNode&) = delete;

  // Sets the node's name: 0, or negative when the node is detached.
  int SetName(const QelUnicodeString& name);
  // The node's name ("" when unset).
  QelUnicodeString GetName() const;
  // Gives the node an identifier (flag reserved, 1). 0, or negative when
  // detached or out of memory.
  int SetOid(const QelString& oid, int flag = 1);
  // The identifier ("" when unset).
  QelString GetOid() const;
  // Makes the identifiers of the nodes below this one searchable: 0, or
  // negative when detached or out of memory. A second call does nothing.
  int InitOidAccess();
  // The node with that identifier below this one, or null (also when
  // InitOidAccess was not called on this node, or when the first search runs
  // out of memory).
  PLMExchangeNode* SearchByOid(const QelString& oid) const;
  // The first child Set or Metric of that kind (12290 metric, 6 set) and
  // name, or null. reserved is not used.
  PLMExchangeNode* ScanChildrenByName(int kind, const QelUnicodeString& name, void* reserved) const;
  // Removes the node and its subtree and deletes them. 0. The node and every
  // pointer into its subtree are invalid afterwards.
  int Delete();

  PLMExchangeNode* GetParent() const { return _parent; }
  PLMExchangeNode* GetFirstChild() const { return _firstChild; }
  PLMExchangeNode* GetNextSibling() const { return _nextSibling; }
  // Node kind: the element name written for it ("Set", "Metric", ...).
  const char* GetElementName() const;
  // Kind of a Set or Metric (6, 12290, ...), 0 for other nodes.
  int GetKind() const { return _kindValue; }
  // True when the node belongs to no document (see above).
  bool IsDetached() const { return (_flags & kAttached) == 0; }
  // True when that XML attribute is set (PLMExchangeXmlAttribute).
  bool HasAttribute(int attribute) const;
  // The text of that XML attribute as written ("" when unset).
  QelUnicodeString GetAttributeText(int attribute) const;

  // Nodes live in the model's blocks. The plain form throws std::bad_alloc
  // when no memory is left, the nothrow form returns null.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* node) noexcept;
  static void operator delete(void* node, const std::nothrow_t&) noexcept;

 protected:
  // kind: of a Set or Metric, 0 for the other nodes.
  PLMExchangeNode(PLMExchangeNode* parent, int elementKind, int kind = 0);
  virtual ~PLMExchangeNode();
  // Sets an XML attribute of this node, cleaned for XML: 0 or negative.
  int SetAttribute(int attribute, const char* utf8, std::size_t size);
  int SetAttribute(int attribute, const QelUnicodeString& value);
  int SetAttribute(int attribute, const QelString& value);
  int SetIntAttribute(int attribute, long value);
  // Makes the node one more holder of text (already clean) as that
  // attribute: 0 or negative (detached, out of memory).
  int ShareAttribute(int attribute, PLMExchangeText* text);
  // The attribute's text, or null when unset.
  PLMExchangeText* Text(int attribute) const;
  // The attribute's text as stored (NUL-terminated), or null when unset.
  const char* AttributeValue(int attribute) const;

 private:
  friend class PLMExchangeExecution;
  friend class PLMExchangeReportService;
  friend struct PLMExchangeNodeImpl;

  enum : std::uint8_t {
    kAttached = 1,   // belongs to a document
    kHasOid = 2,     // registered in the indexes of its ancestors
    kDying = 4,      // in a subtree being deleted
    kIndexed = 8,    // InitOidAccess was called (its index is kept aside)
    kTextArray = 16,  // _textArray in use; bits 5 and 6: its capacity, 2 << n
    kJournaled = 128,  // its tree keeps a journal (every change is recorded)
  };

  PLMExchangeNode* _parent = nullptr;
  PLMExchangeNode* _firstChild = nullptr;
  PLMExchangeNode* _nextSibling = nullptr;
  // The previous sibling; the first child's is the last child.
  PLMExchangeNode* _prevSibling = nullptr;
  // The attribute texts, in PLMExchangeXmlAttribute order: the text itself
  // while the node holds at most one, else an array of them.
  union {
    PLMExchangeText* _text = nullptr;
    PLMExchangeText** _textArray;
  };
  std::int32_t _kindValue = 0;    // kind of a Set or Metric
  std::uint16_t _attributes = 0;  // bit per PLMExchangeXmlAttribute that is set
  std::uint8_t _elementKind = 0;
  std::uint8_t _flags = 0;
};

// The report root.
class QEL_PLATFORM_API PLMExchangeExecution : public PLMExchangeNode {
 public:
  PLMExchangeExecution();
  // Writes the whole tree as an XML file at path (backslashes allowed): the
  // XML declaration, an xml-stylesheet instruction naming styleSheet (when not
  // empty), then the tree indented with tabs (at most 32 of them, however
  // deep an element is). format and flag are reserved
  // (27, 1). Writes to a temporary file in the same folder, then renames it
  // over path, so an older file stays whole when writing fails. Returns 0, or
  // negative when the file cannot be written or path names something that is
  // not a regular file (a device such as /dev/null is never replaced).
  int SaveStreamAsFile(const QelUnicodeString& path, int format, const QelUnicodeString& styleSheet,
                       int flag);
  // The same document as text (for tests and tools); "" on failure.
  QelUnicodeString SaveToString(const QelUnicodeString& styleSheet) const;

  // The journal of the tree: every node made, every text set and every
  // subtree deleted from now on is recorded in the file at journalPath
  // (see QelJournal.h for the file), after a first picture of the tree as
  // it is. Records reach the kernel when 1 MiB has gathered, at the first
  // change more than a second after the last write, and at FlushJournal.
  // 0, or an errno value (EBUSY: a running batch keeps a journal there);
  // the tree works the same without its journal. A journal already kept is
  // ended first (its file removed).
  int StartJournal(const QelUnicodeString& journalPath);
  // Moves the journal's file (a rename of the report): 0 or an errno value.
  int MoveJournal(const QelUnicodeString& journalPath);
  // Records the style-sheet path the file will name.
  void NoteJournalStyleSheet(const QelUnicodeString& styleSheet);
  // Hands the gathered records to the kernel: 0, or an errno value (also
  // when no journal is kept: EBADF).
  int FlushJournal();
  // Holds the journal: what the tree does until ReleaseJournal is recorded
  // then, as a unit, from the subtrees it names (the reporter makes an
  // object and its class so: one line in the journal instead of one a
  // node). Nothing but the making of those subtrees may happen meanwhile.
  void HoldJournal();
  // Records the subtrees made while held (either may be null) and lets the
  // journal go on.
  void ReleaseJournal(const PLMExchangeNode* objectClass, const PLMExchangeNode* object);
  // Ends the journal; with remove its file goes (the report was written).
  void EndJournal(bool remove);
  // True while a journal is kept.
  bool HasJournal() const;
  // The path of the journal's file ("" when none).
  QelUnicodeString JournalPath() const;

  // What a journal held.
  struct JournalContent {
    QelUnicodeString styleSheet;   // the last one noted
    long long lastWrite = 0;       // when its last record was written, ms since the epoch
    bool writerAlive = false;      // its batch still runs (holds the journal)
    bool cutShort = false;         // its last record was cut short
    QelUnicodeString message;      // why it could not be read
  };
  // Rebuilds the tree a journal describes: the new root (the caller
  // Deletes it), or null with content.message set (not a journal of a
  // report, another version, a record that makes no sense, out of memory).
  // A last record cut short is left out.
  static PLMExchangeExecution* RebuildFromJournal(const QelUnicodeString& journalPath, JournalContent& content);

 protected:
  ~PLMExchangeExecution() override;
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
  QelUnicodeString GetValue() const;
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

// Declared attribute of an object class; SetName declares it under that name.
class QEL_PLATFORM_API PLMExchangeClassAttribute : public PLMExchangeNode {
 public:
  explicit PLMExchangeClassAttribute(PLMExchangeClassObject* objectClass);

 protected:
  ~PLMExchangeClassAttribute() override;

 private:
  friend class PLMExchangeNode;
  friend class PLMExchangeClassObject;
  friend class PLMExchangeObject;
  friend struct PLMExchangeNodeImpl;
  // Its class is its parent (null for one made without a class).
  std::uint32_t _ordinal = 0;    // position among the class's attributes, never reused
  std::uint32_t _nameOrder = 0;  // when its name was given, in the class's count (0: never)
};

// Object class, under a data source; made by PLMExchangeReportService.
class QEL_PLATFORM_API PLMExchangeClassObject : public PLMExchangeNode {
 public:
  // The declared attribute of that name, or null (constant time).
  PLMExchangeClassAttribute* FindAttribute(const QelUnicodeString& name) const;

 protected:
  ~PLMExchangeClassObject() override;

 private:
  friend class PLMExchangeNode;
  friend class PLMExchangeReportService;
  friend class PLMExchangeClassAttribute;
  friend class PLMExchangeObject;
  friend struct PLMExchangeNodeImpl;
  explicit PLMExchangeClassObject(PLMExchangeNode* dataSource);
  // Builds _attributeIndex from the named class attributes; false when out of memory.
  bool IndexAttributes() const;

  // name -> class attribute; made only for classes with many children, the
  // others are searched by walking their children.
  mutable PLMExchangeNodeTable* _attributeIndex = nullptr;
  PLMExchangeObject* _firstUser = nullptr;  // objects of this class, told when it goes
  std::uint32_t _nextOrdinal = 0;
  std::uint32_t _namesGiven = 0;  // names given to its attributes so far
};

// A value of an object's attribute.
class QEL_PLATFORM_API PLMExchangeAttribute : public PLMExchangeNode {
 public:
  int SetValue(const QelUnicodeString& value);

 protected:
  ~PLMExchangeAttribute() override;

 private:
  friend class PLMExchangeObject;
  friend struct PLMExchangeNodeImpl;
  explicit PLMExchangeAttribute(PLMExchangeNode* object);
  std::uint32_t _ordinal = 0;  // the class attribute it holds the value of
  std::uint32_t _binding = 0;  // the object's binding it was made for
};

// Object types: 1 reference, 4 instance, 5 representation reference,
// 6 representation instance, 0 any other.
class QEL_PLATFORM_API PLMExchangeObject : public PLMExchangeNode {
 public:
  explicit PLMExchangeObject(PLMExchangeNode* parent);
  // Sets the property (flag reserved, 1): 0 or negative.
  int SetProperty(int property, int flag);
  // Makes the object one of that class and writes the class's name (flag
  // reserved, 1): 0, or negative for a null or detached class.
  int SetObjectClass(PLMExchangeClassObject* objectClass, int flag);
  int SetObjectType(int type);
  // The class given last, or null (also once that class was deleted).
  PLMExchangeClassObject* GetObjectClass() const { return _class; }
  // The object's attribute of that name, declared by its class, or null
  // (no class, or the class declares no such attribute). Made as the next
  // child of the object at the first call, found in constant time later.
  PLMExchangeAttribute* SearchAttributeByName(const QelUnicodeString& name);

 protected:
  ~PLMExchangeObject() override;

 private:
  friend class PLMExchangeAttribute;
  friend class PLMExchangeClassObject;
  friend struct PLMExchangeNodeImpl;
  void LeaveClass();
  // Forgets the values made so far: they stay in the tree, never looked up.
  void NewBinding();

  PLMExchangeClassObject* _class = nullptr;
  PLMExchangeObject* _prevUser = nullptr;  // in the list of _class's objects
  PLMExchangeObject* _nextUser = nullptr;
  // Values are looked up among the children made for the current binding,
  // which changes with the class; past a few children through _values.
  std::vector<PLMExchangeAttribute*>* _values = nullptr;  // by class-attribute ordinal, when made
  std::uint32_t _binding = 0;
};

class QEL_PLATFORM_API PLMExchangeReportService {
 public:
  // Makes an object class of type and name under dataSource. Returns 0 with
  // oClass set, or negative with oClass null (null or detached data source,
  // out of memory).
  static int CreateObjectClass(int type, const QelUnicodeString& name, PLMExchangeClassObject*& oClass,
                               PLMExchangeDataSource* dataSource);
};

#endif
