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
  journal->Writer().Close(false);
  Retire(journal->Root());
  TRACE_ERROR("PLMExchangeExecution:Journal stopped (out of memory), kept as <%s>", journal->Writer().Path().c_str());
  delete journal;
}

}  // namespace

namespace plm_exchange_internal {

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
  journal->Writer().Close(remove);
  delete journal;
  Retire(this);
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
