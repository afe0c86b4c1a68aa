// The journal of a tree, and the tree rebuilt from it.
//
// One line a node: the node made (or an existing one named), then its
// texts as they are set, each a field after a tab (after the journal's
// first line, see QelJournal.h):
//
//   N<parent> <element>[,<kind>][ #<id>]   a node made under parent
//   n<element>[,<kind>][ #<id>]            made under the node of the line before
//   s<element>[,<kind>][ #<id>]            made beside it (the same parent)
//   p<element>[,<kind>][ #<id>]            made under the parent of the last node of its element
//   A<id>                                  an existing node, for the fields that follow
//   D<id>                                  a subtree deleted
//   X<text>                                the style sheet the file names
//   O...                                   an object and its class (ObjectUnit)
//
// and the fields:
//
//   \t<attribute> <text>                  a text set
//   \t<attribute>=<k> <text>              the same, and the text is entry k
//   \t<attribute>=<k>                     the text of entry k
//
// A node is named by its place in the model's memory (hexadecimal), unique
// among the nodes alive at any moment; a node made right after the last one
// of its element, in the next place, has its name left out. Texts that
// repeat (names, NLS values, tags) are written once and then referred to by
// their entry number. A line is written once the next line starts, or when
// the journal is flushed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelJournal.h"

namespace {

constexpr std::string_view kKind = "xml-report";
// Entries of the text table at most; past it, texts are written out.
constexpr std::size_t kMaxEntries = 1 << 16;
// Records between two looks at the clock.
constexpr unsigned kTickEvery = 512;

bool HasKind(int element) { return element == kPlmSet || element == kPlmMetric; }

class TreeJournal {
 public:
  explicit TreeJournal(PLMExchangeExecution* root) : _root(root) {}
  ~TreeJournal() { ReleaseEntries(); }

  qel_internal::JournalWriter& Writer() { return _writer; }
  const qel_internal::JournalWriter& Writer() const { return _writer; }
  PLMExchangeExecution* Root() const { return _root; }

  void Created(const PLMExchangeNode* node) {
    using W = qel_internal::JournalWriter;
    if (_held) return;
    const int element = PLMExchangeNodeImpl::KindOf(node);
    const std::uint64_t id = plm_exchange_internal::NodeId(node);
    const PLMExchangeNode* parent = node->GetParent();
    char* out = OpenLine(64);
    if (!out) return;
    if (parent && parent == _open) {
      *out++ = 'n';
    } else if (parent && _open && parent == _open->GetParent()) {
      *out++ = 's';
    } else if (parent && parent == _lastParent[element]) {
      *out++ = 'p';
    } else {
      *out++ = 'N';
      out = W::PutHex(out, parent ? plm_exchange_internal::NodeId(parent) : 0);
      *out++ = ' ';
    }
    *out++ = static_cast<char>('0' + element);
    if (HasKind(element)) {
      *out++ = ',';
      const long kind = node->GetKind();
      if (kind < 0) *out++ = '-';
      out = W::PutDecimal(out, kind < 0 ? static_cast<std::uint64_t>(-(kind + 1)) + 1 : static_cast<std::uint64_t>(kind));
    }
    if (id != _last[element] + 1) {
      *out++ = ' ';
      *out++ = '#';
      out = W::PutHex(out, id);
    }
    _last[element] = id;
    _lastParent[element] = parent;
    _open = node;
    Wrote(out);
    Count();
  }

  void Attribute(const PLMExchangeNode* node, int attribute, const PLMExchangeText* text) {
    using W = qel_internal::JournalWriter;
    if (_held) return;
    // A kind is part of its node's record.
    if (attribute == PLM_EXCHANGE_ATTR_KIND && HasKind(PLMExchangeNodeImpl::KindOf(node))) return;
    const bool shared = text->holders != PLMExchangeText::kStatic && (text->holders & PLMExchangeText::kShared);
    const Entry* found = shared ? FindEntry(text) : nullptr;
    const std::size_t room = found ? 32 : 32 + 2 * static_cast<std::size_t>(text->size);
    char* out;
    if (node == _open) {
      out = Extend(room);
    } else {
      out = OpenLine(room + 24);
      if (out) {
        *out++ = 'A';
        out = W::PutHex(out, plm_exchange_internal::NodeId(node));
        _open = node;
      }
    }
    if (!out) return;
    *out++ = '\t';
    out = W::PutDecimal(out, static_cast<unsigned>(attribute));
    if (found) {
      *out++ = '=';
      out = W::PutDecimal(out, found->number);
    } else {
      if (shared && _entryCount < kMaxEntries) {
        try {
          const std::size_t entry = AddEntry(text);
          // Held while it is an entry, so its place never names another text.
          plm_exchange_internal::HoldText(const_cast<PLMExchangeText*>(text));
          *out++ = '=';
          out = W::PutDecimal(out, entry);
        } catch (...) {
        }
      }
      *out++ = ' ';
      out = W::PutText(out, text->View());
    }
    Wrote(out);
    Count();
  }

  void Deleted(const PLMExchangeNode* top) {
    using W = qel_internal::JournalWriter;
    if (_held) return;  // a node made while held: it was never recorded
    char* out = OpenLine(24);
    if (!out) return;
    *out++ = 'D';
    out = W::PutHex(out, plm_exchange_internal::NodeId(top));
    Wrote(out);
    _open = nullptr;
    // Names that lead into the subtree are forgotten with it.
    for (int e = 0; e < kPlmElementKindCount; ++e) {
      for (const PLMExchangeNode* n = _lastParent[e]; n; n = n->GetParent()) {
        if (n == top) {
          _lastParent[e] = nullptr;
          break;
        }
      }
    }
    CloseLine();
  }

  // Ends the line being built.
  void Finish() { CloseLine(); }

  // Hands every line, the open one included, to the kernel.
  int Flush() {
    CloseLine();
    return _writer.Flush();
  }

  // While held, what the tree does is not recorded: the caller records it
  // as a unit at Release.
  void Hold() {
    CloseLine();
    _held = true;
    plm_exchange_internal::g_journalHeld = true;
  }
  bool Held() const { return _held; }

  // Records the subtrees made while held (either may be null): as one line
  // when they are an object with its class, the way the reporter makes
  // them, else node by node.
  void Release(const PLMExchangeNode* objectClass, const PLMExchangeNode* object) {
    _held = false;
    plm_exchange_internal::g_journalHeld = false;
    if (objectClass && object && ObjectUnit(objectClass, object)) return;
    if (objectClass) Subtree(objectClass);
    if (object) Subtree(object);
  }

  // Records a subtree as it is, in document order.
  void Subtree(const PLMExchangeNode* top) {
    for (const PLMExchangeNode* node = top; node; node = Next(node, top)) {
      Created(node);
      const unsigned bits = PLMExchangeNodeImpl::AttributeBits(node);
      for (int attribute = 0; attribute < PLM_EXCHANGE_ATTR_COUNT; ++attribute) {
        if (!(bits & (1u << attribute))) continue;
        if (const PLMExchangeText* text = PLMExchangeNodeImpl::TextOf(node, attribute)) {
          Attribute(node, attribute, text);
        }
      }
    }
  }

 private:
  static constexpr unsigned kClassBits = (1u << PLM_EXCHANGE_ATTR_NAME) | (1u << PLM_EXCHANGE_ATTR_TYPE);
  static constexpr unsigned kObjectBits = (1u << PLM_EXCHANGE_ATTR_PROPERTY) | (1u << PLM_EXCHANGE_ATTR_CLASS) |
                                          (1u << PLM_EXCHANGE_ATTR_OID) | (1u << PLM_EXCHANGE_ATTR_TYPE);
  static constexpr unsigned kValueBits = (1u << PLM_EXCHANGE_ATTR_NAME) | (1u << PLM_EXCHANGE_ATTR_VALUE);
  static constexpr std::size_t kMaxUnitAttributes = 256;

  static std::string_view TextView(const PLMExchangeNode* node, int attribute) {
    const PLMExchangeText* text = PLMExchangeNodeImpl::TextOf(node, attribute);
    return text ? text->View() : std::string_view();
  }

  // The line "O[<class parent>,<object parent>]\t<class name>\t<type>\t
  // <property>\t<identifier>\t<count>\t(\= | <names>...)\t<values>...
  // [\t#<names of the nodes>]" for an object and its class of the shape the
  // reporter makes; false (nothing written) for any other shape.
  bool ObjectUnit(const PLMExchangeNode* objectClass, const PLMExchangeNode* object) {
    using W = qel_internal::JournalWriter;
    if (PLMExchangeNodeImpl::KindOf(objectClass) != kPlmClassObject || PLMExchangeNodeImpl::KindOf(object) != kPlmObject ||
        PLMExchangeNodeImpl::AttributeBits(objectClass) != kClassBits ||
        PLMExchangeNodeImpl::AttributeBits(object) != kObjectBits) {
      return false;
    }
    // Texts in attribute order: name, type of the class; property, class,
    // identifier, type of the object.
    PLMExchangeText* const* classTexts = PLMExchangeNodeImpl::Texts(objectClass);
    PLMExchangeText* const* objectTexts = PLMExchangeNodeImpl::Texts(object);
    const std::string_view className = classTexts[0]->View();
    const std::string_view type = classTexts[1]->View();
    if (objectTexts[1]->View() != className || objectTexts[3]->View() != type) return false;

    // The class's attributes and the object's values, pair by pair: their
    // texts and the nodes' names.
    const PLMExchangeText* names[kMaxUnitAttributes];
    const PLMExchangeText* values[kMaxUnitAttributes];
    std::uint64_t ids[2 * kMaxUnitAttributes + 2];
    std::size_t count = 0;
    std::size_t textBytes = className.size() + type.size() + objectTexts[0]->size + objectTexts[2]->size;
    bool sameNames = true;
    const PLMExchangeNode* declared = objectClass->GetFirstChild();
    const PLMExchangeNode* value = object->GetFirstChild();
    for (; declared || value; declared = declared->GetNextSibling(), value = value->GetNextSibling(), ++count) {
      if (!declared || !value || count == kMaxUnitAttributes || declared->GetFirstChild() || value->GetFirstChild() ||
          PLMExchangeNodeImpl::KindOf(declared) != kPlmClassAttribute ||
          PLMExchangeNodeImpl::KindOf(value) != kPlmAttribute ||
          PLMExchangeNodeImpl::AttributeBits(declared) != (1u << PLM_EXCHANGE_ATTR_NAME) ||
          PLMExchangeNodeImpl::AttributeBits(value) != kValueBits) {
        return false;
      }
      const PLMExchangeText* name = PLMExchangeNodeImpl::Texts(declared)[0];
      PLMExchangeText* const* pair = PLMExchangeNodeImpl::Texts(value);
      if (pair[0] != name && pair[0]->View() != name->View()) return false;
      names[count] = name;
      values[count] = pair[1];
      ids[1 + count] = plm_exchange_internal::NodeId(declared);
      textBytes += name->size + pair[1]->size;
      if (sameNames && (count >= _unitNames.size() || _unitNames[count] != name->View())) sameNames = false;
    }
    if (count != _unitNames.size()) sameNames = false;
    ids[0] = plm_exchange_internal::NodeId(objectClass);
    ids[count + 1] = plm_exchange_internal::NodeId(object);
    std::size_t n = count + 2;
    for (const PLMExchangeNode* c = object->GetFirstChild(); c; c = c->GetNextSibling()) {
      ids[n++] = plm_exchange_internal::NodeId(c);
    }
    // Names of the nodes: left out when they are the ones predicted.
    std::uint64_t predicted[2 * kMaxUnitAttributes + 2];
    PredictUnit(count, predicted);
    bool asPredicted = true;
    for (std::size_t i = 0; i < n && asPredicted; ++i) asPredicted = ids[i] == predicted[i];

    const PLMExchangeNode* classParent = objectClass->GetParent();
    const PLMExchangeNode* objectParent = object->GetParent();
    const std::size_t room = 96 + 2 * textBytes + 4 * count + (asPredicted ? 0 : 20 * n);
    char* out = OpenLine(room);
    if (!out) return true;  // nothing can be recorded any more
    *out++ = 'O';
    if (classParent != _lastParent[kPlmClassObject] || objectParent != _lastParent[kPlmObject]) {
      out = W::PutHex(out, plm_exchange_internal::NodeId(classParent));
      *out++ = ',';
      out = W::PutHex(out, plm_exchange_internal::NodeId(objectParent));
    }
    *out++ = '\t';
    out = W::PutText(out, className);
    *out++ = '\t';
    out = W::PutText(out, type);
    *out++ = '\t';
    out = W::PutText(out, objectTexts[0]->View());
    *out++ = '\t';
    out = W::PutText(out, objectTexts[2]->View());
    *out++ = '\t';
    out = W::PutDecimal(out, count);
    if (sameNames) {
      // "\=" is no escape: no text can be written so.
      *out++ = '\t';
      *out++ = '\\';
      *out++ = '=';
    } else {
      _unitNames.clear();
      for (std::size_t i = 0; i < count; ++i) {
        *out++ = '\t';
        out = W::PutText(out, names[i]->View());
        _unitNames.emplace_back(names[i]->View());
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      *out++ = '\t';
      out = W::PutText(out, values[i]->View());
    }
    if (!asPredicted) {
      *out++ = '\t';
      *out++ = '#';
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) *out++ = ',';
        out = W::PutHex(out, ids[i]);
      }
    }
    Wrote(out);
    CloseLine();
    _last[kPlmClassObject] = ids[0];
    _last[kPlmObject] = ids[count + 1];
    _lastParent[kPlmClassObject] = classParent;
    _lastParent[kPlmObject] = objectParent;
    if (count > 0) {
      _last[kPlmClassAttribute] = ids[count];
      _last[kPlmAttribute] = ids[n - 1];
      _lastParent[kPlmClassAttribute] = objectClass;
      _lastParent[kPlmAttribute] = object;
    }
    _open = nullptr;
    Count();
    return true;
  }

 public:
  // The names an object unit of count attributes is predicted to give its
  // nodes, in the order they are made.
  void PredictUnit(std::size_t count, std::uint64_t* out) const { PredictUnitFrom(_last, count, out); }
  static void PredictUnitFrom(const std::uint64_t* last, std::size_t count, std::uint64_t* out) {
    std::size_t n = 0;
    out[n++] = last[kPlmClassObject] + 1;
    const std::uint64_t firstDeclared = std::max(last[kPlmClassAttribute], last[kPlmAttribute]) + 1;
    for (std::size_t i = 0; i < count; ++i) out[n++] = firstDeclared + i;
    out[n++] = last[kPlmObject] + 1;
    for (std::size_t i = 0; i < count; ++i) out[n++] = firstDeclared + count + i;
  }

 private:
  std::vector<std::string> _unitNames;  // the attribute names of the last object unit
  bool _held = false;

 public:
  void Note(char tag, std::string_view text) {
    char* out = OpenLine(8 + 2 * text.size());
    if (!out) return;
    *out++ = tag;
    Wrote(qel_internal::JournalWriter::PutText(out, text));
    _open = nullptr;
    CloseLine();
  }

  // Records the tree as it is, in document order, and marks its nodes.
  void Picture() {
    const PLMExchangeNode* node = _root;
    while (node) {
      Created(node);
      const unsigned bits = PLMExchangeNodeImpl::AttributeBits(node);
      for (int attribute = 0; attribute < PLM_EXCHANGE_ATTR_COUNT; ++attribute) {
        if (!(bits & (1u << attribute))) continue;
        if (const PLMExchangeText* text = PLMExchangeNodeImpl::TextOf(node, attribute)) {
          Attribute(node, attribute, text);
        }
      }
      node = Next(node, _root);
    }
  }

  // The node after node in document order, within top; null at the end.
  static const PLMExchangeNode* Next(const PLMExchangeNode* node, const PLMExchangeNode* top) {
    if (node->GetFirstChild()) return node->GetFirstChild();
    while (node && node != top) {
      if (node->GetNextSibling()) return node->GetNextSibling();
      node = node->GetParent();
    }
    return nullptr;
  }

 private:
  // The line being built is _writer's record in the making (Advance).
  // Starts a new line (the open one ends) with room for size bytes.
  char* OpenLine(std::size_t size) {
    CloseLine();
    char* out = _writer.Begin(size + 1);
    _lineOpen = out != nullptr;
    return out;
  }
  // Room for size more bytes at the end of the open line.
  char* Extend(std::size_t size) { return _lineOpen ? _writer.Begin(size + 1) : nullptr; }
  // What was written up to end belongs to the open line.
  void Wrote(char* end) { _writer.Advance(end); }
  void CloseLine() {
    if (!_lineOpen) return;
    _lineOpen = false;
    char* out = _writer.Begin(1);
    if (!out) return;
    *out++ = '\n';
    _writer.Commit(out);
  }
  void Count() {
    if (++_records % kTickEvery == 0 && _writer.Due()) Flush();
  }
  void Hex(std::uint64_t value) { _writer.Hex(value); }
  void Decimal(std::uint64_t value) { _writer.Number(value); }
  void Signed(long value) {
    if (value < 0) {
      _writer.Raw('-');
      _writer.Number(static_cast<std::uint64_t>(-(value + 1)) + 1);
    } else {
      _writer.Number(static_cast<std::uint64_t>(value));
    }
  }
  void ReleaseEntries() {
    for (Entry& entry : _entries) {
      if (entry.text) plm_exchange_internal::ReleaseText(const_cast<PLMExchangeText*>(entry.text));
      entry = Entry();
    }
    _entryCount = 0;
  }

  PLMExchangeExecution* _root;
  qel_internal::JournalWriter _writer;
  const PLMExchangeNode* _open = nullptr;  // the node of the line being built
  bool _lineOpen = false;
  std::uint64_t _last[kPlmElementKindCount] = {};
  const PLMExchangeNode* _lastParent[kPlmElementKindCount] = {};
  // Shared texts written once, by their place: open addressing, at most
  // half full, never shrinking while the journal lives.
  struct Entry {
    const PLMExchangeText* text = nullptr;
    std::size_t number = 0;
  };
  std::vector<Entry> _entries = std::vector<Entry>(1024);
  std::size_t _entryCount = 0;
  static std::size_t Slot(const PLMExchangeText* text, std::size_t mask) {
    return (reinterpret_cast<std::uintptr_t>(text) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
  }
  // The entry of text, or null.
  const Entry* FindEntry(const PLMExchangeText* text) const {
    const std::size_t mask = _entries.size() - 1;
    for (std::size_t i = Slot(text, mask);; i = (i + 1) & mask) {
      if (_entries[i].text == text) return &_entries[i];
      if (!_entries[i].text) return nullptr;
    }
  }
  // Makes text an entry: its number. May throw.
  std::size_t AddEntry(const PLMExchangeText* text) {
    if ((_entryCount + 1) * 2 > _entries.size()) {
      std::vector<Entry> bigger(_entries.size() * 2);
      const std::size_t mask = bigger.size() - 1;
      for (const Entry& e : _entries) {
        if (!e.text) continue;
        std::size_t i = Slot(e.text, mask);
        while (bigger[i].text) i = (i + 1) & mask;
        bigger[i] = e;
      }
      _entries.swap(bigger);
    }
    const std::size_t mask = _entries.size() - 1;
    std::size_t i = Slot(text, mask);
    while (_entries[i].text) i = (i + 1) & mask;
    _entries[i] = {text, _entryCount};
    return _entryCount++;
  }
  unsigned _records = 0;
};

// The trees that keep a journal; mostly one.
std::vector<TreeJournal*>& Journals() {
  static std::vector<TreeJournal*>* journals = new std::vector<TreeJournal*>();
  return *journals;
}

// Roots of trees whose journal ended: their nodes keep their mark (clearing
// it would cost a walk of the tree), so with any of them alive a node's
// journal is found through its root.
std::vector<const PLMExchangeNode*>& Retired() {
  static std::vector<const PLMExchangeNode*>* retired = new std::vector<const PLMExchangeNode*>();
  return *retired;
}

// The one journal when it is the only one and no tree has retired: the
// case of nearly every batch, answered without a look at the lists.
TreeJournal* g_only = nullptr;

void UpdateOnly() {
  g_only = Journals().size() == 1 && Retired().empty() ? Journals().front() : nullptr;
}

void Retire(const PLMExchangeNode* root) {
  std::vector<const PLMExchangeNode*>& retired = Retired();
  if (std::find(retired.begin(), retired.end(), root) != retired.end()) return;
  try {
    retired.push_back(root);
    UpdateOnly();
  } catch (...) {
    // No room to remember it: its marks go instead.
    for (const PLMExchangeNode* node = root; node; node = TreeJournal::Next(node, root)) {
      PLMExchangeNodeImpl::SetJournaled(const_cast<PLMExchangeNode*>(node), false);
    }
  }
}

void Unretire(const PLMExchangeNode* root) {
  std::vector<const PLMExchangeNode*>& retired = Retired();
  const auto found = std::find(retired.begin(), retired.end(), root);
  if (found != retired.end()) retired.erase(found);
  UpdateOnly();
}

TreeJournal* JournalOf(const PLMExchangeNode* node) {
  if (g_only) return g_only;
  std::vector<TreeJournal*>& journals = Journals();
  if (journals.empty()) return nullptr;
  const PLMExchangeNode* root = node;
  while (root->GetParent()) root = root->GetParent();
  for (TreeJournal* journal : journals) {
    if (journal->Root() == root) return journal;
  }
  return nullptr;
}

TreeJournal* JournalOfRoot(const PLMExchangeExecution* root) {
  for (TreeJournal* journal : Journals()) {
    if (journal->Root() == root) return journal;
  }
  return nullptr;
}

// Marks (or clears) every node of the tree as journaled.
void Mark(PLMExchangeNode* root, bool on) {
  for (const PLMExchangeNode* node = root; node; node = TreeJournal::Next(node, root)) {
    PLMExchangeNodeImpl::SetJournaled(const_cast<PLMExchangeNode*>(node), on);
  }
}

// A journal that cannot record (out of memory) stops: the records so far
// stay readable, a record cut in the middle is left out by readers.
void Abandon(TreeJournal* journal) noexcept {
  std::vector<TreeJournal*>& journals = Journals();
  journals.erase(std::find(journals.begin(), journals.end(), journal));
  UpdateOnly();
  journal->Finish();
  if (journal->Held()) plm_exchange_internal::g_journalHeld = false;
  journal->Writer().Close(false);
  Retire(journal->Root());
  TRACE_ERROR("PLMExchangeExecution:Journal stopped (out of memory), kept as <%s>", journal->Writer().Path().c_str());
  delete journal;
}

}  // namespace

namespace plm_exchange_internal {

bool g_journalHeld = false;

void JournalCreated(PLMExchangeNode* node) noexcept {
  TreeJournal* journal = JournalOf(node);
  if (!journal) return;
  try {
    journal->Created(node);
  } catch (...) {
    Abandon(journal);
  }
}

void JournalAttribute(PLMExchangeNode* node, int attribute, const PLMExchangeText* text) noexcept {
  TreeJournal* journal = JournalOf(node);
  if (!journal) return;
  try {
    journal->Attribute(node, attribute, text);
  } catch (...) {
    Abandon(journal);
  }
}

void JournalDeleted(PLMExchangeNode* top) noexcept {
  if (!top->GetParent()) Unretire(top);
  TreeJournal* journal = JournalOf(top);
  if (!journal) return;
  if (top == journal->Root()) {
    // The whole tree goes: its journal ends with it, its file kept (the
    // report was not written whole since its last change).
    static_cast<PLMExchangeExecution*>(top)->EndJournal(false);
    return;
  }
  try {
    journal->Deleted(top);
  } catch (...) {
    Abandon(journal);
  }
}

}  // namespace plm_exchange_internal

int PLMExchangeExecution::StartJournal(const QelUnicodeString& journalPath) {
  EndJournal(true);
  if (IsDetached()) return EINVAL;
  TreeJournal* journal = new (std::nothrow) TreeJournal(this);
  if (!journal) return ENOMEM;
  try {
    Journals().push_back(journal);
    UpdateOnly();
  } catch (...) {
    delete journal;
    return ENOMEM;
  }
  const int error = journal->Writer().Open(journalPath.Utf8(), kKind);
  if (error != 0) {
    Journals().pop_back();
    UpdateOnly();
    delete journal;
    return error;
  }
  if (!journal->Writer().StalePath().empty()) {
    TRACE_WARNING("PLMExchangeExecution:StartJournal the journal of a batch that no longer runs kept as <%s>",
                  journal->Writer().StalePath().c_str());
  }
  Unretire(this);
  Mark(this, true);
  try {
    journal->Picture();
  } catch (...) {
    Abandon(journal);
    return ENOMEM;
  }
  return journal->Flush();
}

int PLMExchangeExecution::MoveJournal(const QelUnicodeString& journalPath) {
  TreeJournal* journal = JournalOfRoot(this);
  return journal ? journal->Writer().Rename(journalPath.Utf8()) : EBADF;
}

void PLMExchangeExecution::NoteJournalStyleSheet(const QelUnicodeString& styleSheet) {
  if (TreeJournal* journal = JournalOfRoot(this)) journal->Note('X', styleSheet.Utf8());
}

int PLMExchangeExecution::FlushJournal() {
  TreeJournal* journal = JournalOfRoot(this);
  return journal ? journal->Flush() : EBADF;
}

void PLMExchangeExecution::EndJournal(bool remove) {
  TreeJournal* journal = JournalOfRoot(this);
  if (!journal) return;
  std::vector<TreeJournal*>& journals = Journals();
  journals.erase(std::find(journals.begin(), journals.end(), journal));
  UpdateOnly();
  journal->Finish();
  if (journal->Held()) plm_exchange_internal::g_journalHeld = false;
  journal->Writer().Close(remove);
  delete journal;
  Retire(this);
}

void PLMExchangeExecution::HoldJournal() {
  if (TreeJournal* journal = JournalOfRoot(this)) journal->Hold();
}

void PLMExchangeExecution::ReleaseJournal(const PLMExchangeNode* objectClass, const PLMExchangeNode* object) {
  TreeJournal* journal = JournalOfRoot(this);
  if (!journal || !journal->Held()) {
    plm_exchange_internal::g_journalHeld = false;
    return;
  }
  try {
    journal->Release(objectClass, object);
  } catch (...) {
    Abandon(journal);
  }
}

bool PLMExchangeExecution::HasJournal() const { return JournalOfRoot(this) != nullptr; }

QelUnicodeString PLMExchangeExecution::JournalPath() const {
  const TreeJournal* journal = JournalOfRoot(this);
  return journal ? QelUnicodeString(journal->Writer().Path().c_str()) : QelUnicodeString();
}

// ------------------------------------------------------------------ rebuild

PLMExchangeNode* PLMExchangeNodeImpl::MakeNode(int element, PLMExchangeNode* parent, int kind) noexcept {
  switch (element) {
    case kPlmExecution:
      return parent ? nullptr : new (std::nothrow) PLMExchangeExecution();
    case kPlmSet:
      return parent ? new (std::nothrow) PLMExchangeSet(parent, kind) : nullptr;
    case kPlmMetric:
      return parent ? new (std::nothrow) PLMExchangeMetric(parent, kind) : nullptr;
    case kPlmOption:
      return parent ? new (std::nothrow) PLMExchangeOption(parent) : nullptr;
    case kPlmNotification:
      return parent ? new (std::nothrow) PLMExchangeNotification(parent) : nullptr;
    case kPlmDataSource:
      return parent ? new (std::nothrow) PLMExchangeDataSource(parent) : nullptr;
    case kPlmClassObject:
      return parent ? new (std::nothrow) PLMExchangeClassObject(parent) : nullptr;
    case kPlmClassAttribute:
      if (!parent || KindOf(parent) != kPlmClassObject) return nullptr;
      return new (std::nothrow) PLMExchangeClassAttribute(static_cast<PLMExchangeClassObject*>(parent));
    case kPlmObject:
      return parent ? new (std::nothrow) PLMExchangeObject(parent) : nullptr;
    case kPlmAttribute:
      return parent ? new (std::nothrow) PLMExchangeAttribute(parent) : nullptr;
    default:
      return nullptr;
  }
}

namespace {

// Reads numbers and texts off a record's body.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : _text(text) {}
  bool AtEnd() const { return _at == _text.size(); }
  bool Take(char c) {
    if (_at < _text.size() && _text[_at] == c) {
      ++_at;
      return true;
    }
    return false;
  }
  bool Hex(std::uint64_t& value) {
    const std::size_t start = _at;
    value = 0;
    while (_at < _text.size() && _at - start < 16) {
      const char c = _text[_at];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      value = value << 4 | static_cast<unsigned>(digit);
      ++_at;
    }
    return _at > start;
  }
  bool Decimal(std::uint64_t& value, std::uint64_t limit) {
    const std::size_t start = _at;
    value = 0;
    while (_at < _text.size() && _text[_at] >= '0' && _text[_at] <= '9') {
      value = value * 10 + static_cast<unsigned>(_text[_at] - '0');
      if (value > limit) return false;
      ++_at;
    }
    return _at > start;
  }
  bool Signed(long& value) {
    const bool negative = Take('-');
    std::uint64_t magnitude = 0;
    if (!Decimal(magnitude, 0x80000000ull)) return false;
    if (!negative && magnitude > 0x7FFFFFFFull) return false;
    value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
  }
  std::string_view Rest() const { return _text.substr(_at); }
  char Peek() const { return _at < _text.size() ? _text[_at] : '\0'; }
  // The text up to the next tab (or the end), consumed.
  std::string_view Field() {
    const std::size_t tab = _text.find('\t', _at);
    const std::size_t end = tab == std::string_view::npos ? _text.size() : tab;
    const std::string_view field = _text.substr(_at, end - _at);
    _at = end;
    return field;
  }

 private:
  std::string_view _text;
  std::size_t _at = 0;
};

class Rebuilder {
 public:
  ~Rebuilder() {
    if (_root) _root->Delete();
  }
  PLMExchangeExecution* Release() {
    PLMExchangeExecution* root = _root;
    _root = nullptr;
    return root;
  }
  std::string styleSheet;

  // Applies one record: false when it makes no sense.
  bool Apply(const qel_internal::JournalRecord& record) {
    Cursor cursor(record.body);
    PLMExchangeNode* node = nullptr;
    switch (record.tag) {
      case 'N':
      case 'n':
      case 's':
      case 'p':
        if (!Create(record.tag, cursor)) return false;
        node = _current;
        break;
      case 'A': {
        std::uint64_t id = 0;
        if (!cursor.Hex(id) || !(node = Find(id))) return false;
        _current = node;
        break;
      }
      case 'D': {
        std::uint64_t id = 0;
        if (!cursor.Hex(id) || !cursor.AtEnd()) return false;
        PLMExchangeNode* top = Find(id);
        if (!top || top == _root) return false;
        Forget(top);
        top->Delete();
        return true;
      }
      case 'O':
        return ObjectUnit(cursor);
      case 'X':
        return qel_internal::JournalReader::Unescape(record.body, styleSheet);
      default:
        return false;
    }
    // The fields: the node's texts, in the order they were set.
    while (!cursor.AtEnd()) {
      if (!cursor.Take('\t') || !Text(node, cursor)) return false;
    }
    return true;
  }

 private:
  bool Create(char tag, Cursor& cursor) {
    std::uint64_t element = 0;
    PLMExchangeNode* parent = nullptr;
    if (tag == 'N') {
      std::uint64_t parentId = 0;
      if (!cursor.Hex(parentId) || !cursor.Take(' ')) return false;
      if (parentId != 0 && !(parent = Find(parentId))) return false;
    }
    if (!cursor.Decimal(element, kPlmElementKindCount - 1)) return false;
    if (tag == 'n') {
      if (!(parent = _current)) return false;
    } else if (tag == 's') {
      if (!_current || !(parent = _current->GetParent())) return false;
    } else if (tag == 'p') {
      if (!(parent = _lastParent[element])) return false;
    }
    long kind = 0;
    if (HasKind(static_cast<int>(element)) && (!cursor.Take(',') || !cursor.Signed(kind))) return false;
    std::uint64_t id = _last[element] + 1;
    if (cursor.Take(' ') && (!cursor.Take('#') || !cursor.Hex(id))) return false;
    if (id == 0) return false;
    if (element == kPlmExecution) {
      if (_root || parent) return false;
    } else if (!parent || !_root) {
      return false;
    }
    PLMExchangeNode* node = PLMExchangeNodeImpl::MakeNode(static_cast<int>(element), parent, static_cast<int>(kind));
    if (!node) return false;
    if (element == kPlmExecution) _root = static_cast<PLMExchangeExecution*>(node);
    if (!Remember(id, node)) return false;
    _last[element] = id;
    _lastParent[element] = parent;
    _current = node;
    return true;
  }

  // An object and its class, made as the reporter makes them.
  bool ObjectUnit(Cursor& cursor) {
    PLMExchangeNode* classParent = _lastParent[kPlmClassObject];
    PLMExchangeNode* objectParent = _lastParent[kPlmObject];
    if (!cursor.Take('\t')) {
      std::uint64_t a = 0, b = 0;
      if (!cursor.Hex(a) || !cursor.Take(',') || !cursor.Hex(b) || !cursor.Take('\t')) return false;
      classParent = Find(a);
      objectParent = Find(b);
    }
    if (!classParent || !objectParent || !_root) return false;
    std::string className, type, property, oid;
    if (!Field(cursor, className) || !Field(cursor, type) || !Field(cursor, property) || !Field(cursor, oid)) {
      return false;
    }
    std::uint64_t count = 0;
    if (!cursor.Decimal(count, 256)) return false;
    std::vector<std::string> values;
    if (cursor.Rest().substr(0, 3) == "\t\\=") {
      cursor.Take('\t');
      cursor.Take('\\');
      cursor.Take('=');
      if (_unitNames.size() != count) return false;
    } else {
      _unitNames.clear();
      for (std::uint64_t i = 0; i < count; ++i) {
        _unitNames.emplace_back();
        if (!cursor.Take('\t') || !qel_internal::JournalReader::Unescape(cursor.Field(), _unitNames.back())) {
          return false;
        }
      }
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      values.emplace_back();
      if (!cursor.Take('\t') || !qel_internal::JournalReader::Unescape(cursor.Field(), values.back())) return false;
    }
    std::vector<std::uint64_t> ids(2 * count + 2);
    TreeJournal::PredictUnitFrom(_last, count, ids.data());
    if (cursor.Take('\t')) {
      if (!cursor.Take('#')) return false;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if ((i > 0 && !cursor.Take(',')) || !cursor.Hex(ids[i])) return false;
      }
    }
    if (!cursor.AtEnd()) return false;
    PLMExchangeNode* objectClass = Make(kPlmClassObject, classParent, ids[0]);
    if (!objectClass || !Set(objectClass, PLM_EXCHANGE_ATTR_NAME, className) ||
        !Set(objectClass, PLM_EXCHANGE_ATTR_TYPE, type)) {
      return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      PLMExchangeNode* declared = Make(kPlmClassAttribute, objectClass, ids[1 + i]);
      if (!declared || !Set(declared, PLM_EXCHANGE_ATTR_NAME, _unitNames[i])) return false;
    }
    PLMExchangeNode* object = Make(kPlmObject, objectParent, ids[count + 1]);
    if (!object || !Set(object, PLM_EXCHANGE_ATTR_PROPERTY, property) ||
        !Set(object, PLM_EXCHANGE_ATTR_CLASS, className) || !Set(object, PLM_EXCHANGE_ATTR_OID, oid) ||
        !Set(object, PLM_EXCHANGE_ATTR_TYPE, type)) {
      return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      PLMExchangeNode* value = Make(kPlmAttribute, object, ids[count + 2 + i]);
      if (!value || !Set(value, PLM_EXCHANGE_ATTR_NAME, _unitNames[i]) ||
          !Set(value, PLM_EXCHANGE_ATTR_VALUE, values[i])) {
        return false;
      }
    }
    _last[kPlmClassObject] = ids[0];
    _last[kPlmObject] = ids[count + 1];
    _lastParent[kPlmClassObject] = classParent;
    _lastParent[kPlmObject] = objectParent;
    if (count > 0) {
      _last[kPlmClassAttribute] = ids[count];
      _last[kPlmAttribute] = ids[ids.size() - 1];
      _lastParent[kPlmClassAttribute] = objectClass;
      _lastParent[kPlmAttribute] = object;
    }
    _current = nullptr;
    return true;
  }
  // A field of the record up to the next tab, unescaped, and the tab.
  static bool Field(Cursor& cursor, std::string& out) {
    return qel_internal::JournalReader::Unescape(cursor.Field(), out) && cursor.Take('\t');
  }
  PLMExchangeNode* Make(int element, PLMExchangeNode* parent, std::uint64_t id) {
    if (id == 0) return nullptr;
    PLMExchangeNode* node = PLMExchangeNodeImpl::MakeNode(element, parent, 0);
    if (node && !Remember(id, node)) return nullptr;  // the tree owns it already
    return node;
  }
  static bool Set(PLMExchangeNode* node, int attribute, const std::string& text) {
    return PLMExchangeNodeImpl::SetText(node, attribute, text) >= 0;
  }

  bool Text(PLMExchangeNode* node, Cursor& cursor) {
    std::uint64_t attribute = 0;
    if (!cursor.Decimal(attribute, PLM_EXCHANGE_ATTR_COUNT - 1)) return false;
    std::size_t entry = SIZE_MAX;
    if (cursor.Take('=')) {
      std::uint64_t k = 0;
      if (!cursor.Decimal(k, kMaxEntries)) return false;
      entry = static_cast<std::size_t>(k);
      if (cursor.AtEnd() || cursor.Peek() == '\t') {
        if (entry >= _entries.size()) return false;
        return PLMExchangeNodeImpl::SetText(node, static_cast<int>(attribute), _entries[entry]) >= 0;
      }
    }
    if (!cursor.Take(' ') || !qel_internal::JournalReader::Unescape(cursor.Field(), _text)) return false;
    if (entry != SIZE_MAX) {
      if (entry != _entries.size()) return false;
      _entries.push_back(_text);
    }
    return PLMExchangeNodeImpl::SetText(node, static_cast<int>(attribute), _text) >= 0;
  }

  // Places by a journal's node names, and the names by the places of the
  // nodes made here: two tables of blocks and slots, no entry per node.
  using Table = std::vector<std::vector<std::uint64_t>>;
  static std::uint64_t* Slot(Table& table, std::uint64_t id, bool grow) {
    const std::uint64_t block = id >> 16;
    const std::uint64_t slot = id & 0xFFFF;
    if (block >= table.size() || slot >= table[block].size()) {
      // A block number beyond any batch's (2 MiB each): no journal of ours.
      if (!grow || block > (1u << 22)) return nullptr;
      if (block >= table.size()) table.resize(block + 1);
      if (slot >= table[block].size()) table[block].resize(slot + 1, 0);
    }
    return &table[block][slot];
  }
  PLMExchangeNode* Find(std::uint64_t id) {
    const std::uint64_t* slot = Slot(_byName, id, false);
    return slot ? reinterpret_cast<PLMExchangeNode*>(*slot) : nullptr;
  }
  bool Remember(std::uint64_t id, PLMExchangeNode* node) {
    std::uint64_t* slot = Slot(_byName, id, true);
    // A live node keeps its name: a second one under it makes no sense.
    if (!slot || *slot != 0) return false;
    std::uint64_t* name = Slot(_byPlace, plm_exchange_internal::NodeId(node), true);
    if (!name) return false;
    *slot = reinterpret_cast<std::uint64_t>(node);
    *name = id;
    return true;
  }
  // The nodes of a subtree about to be deleted lose their names.
  void Forget(PLMExchangeNode* top) {
    for (const PLMExchangeNode* n = _current; n; n = n->GetParent()) {
      if (n == top) {
        _current = nullptr;
        break;
      }
    }
    for (int e = 0; e < kPlmElementKindCount; ++e) {
      for (const PLMExchangeNode* n = _lastParent[e]; n; n = n->GetParent()) {
        if (n == top) {
          _lastParent[e] = nullptr;
          break;
        }
      }
    }
    for (const PLMExchangeNode* n = top; n; n = TreeJournal::Next(n, top)) {
      std::uint64_t* name = Slot(_byPlace, plm_exchange_internal::NodeId(n), false);
      if (!name || *name == 0) continue;
      if (std::uint64_t* slot = Slot(_byName, *name, false)) *slot = 0;
      *name = 0;
    }
  }

  PLMExchangeExecution* _root = nullptr;
  PLMExchangeNode* _current = nullptr;
  PLMExchangeNode* _lastParent[kPlmElementKindCount] = {};
  std::vector<std::string> _unitNames;  // the attribute names of the last object unit
  Table _byName;   // journal name -> node
  Table _byPlace;  // this process's name of a node -> its journal name
  std::uint64_t _last[kPlmElementKindCount] = {};
  std::vector<std::string> _entries;
  std::string _text;
};

}  // namespace

PLMExchangeExecution* PLMExchangeExecution::RebuildFromJournal(const QelUnicodeString& journalPath,
                                                               JournalContent& content) {
  content = JournalContent();
  try {
    qel_internal::JournalReader reader;
    std::string message;
    if (reader.Open(journalPath.Utf8(), kKind, message) != 0) {
      content.message = message.c_str();
      return nullptr;
    }
    content.writerAlive = qel_internal::JournalHeld(journalPath.Utf8());
    Rebuilder rebuilder;
    qel_internal::JournalRecord record;
    while (reader.Next(record)) {
      if (!rebuilder.Apply(record)) {
        content.message = ("the journal is damaged: its record at line " + std::to_string(reader.Line()) +
                           " makes no sense")
                              .c_str();
        return nullptr;
      }
    }
    if (reader.Error() != 0) {
      content.message = ("the journal cannot be read: " + std::string(std::strerror(reader.Error()))).c_str();
      return nullptr;
    }
    PLMExchangeExecution* root = rebuilder.Release();
    if (!root) {
      content.message = "the journal holds no report";
      return nullptr;
    }
    content.styleSheet = rebuilder.styleSheet.c_str();
    content.lastWrite = reader.LastTime();
    content.cutShort = reader.CutShort();
    return root;
  } catch (...) {
    content.message = "out of memory while the journal was read";
    return nullptr;
  }
}
