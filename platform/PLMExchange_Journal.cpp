// The journal of a tree, and the tree rebuilt from it.
//
// Records (after the journal's first line, see QelJournal.h):
//
//   N<parent> <element>[,<kind>][ #<id>]   a node made under parent
//   n<element>[,<kind>][ #<id>]            made under the current node
//   s<element>[,<kind>][ #<id>]            made beside it (the same parent)
//   a<attribute> <text>                    a text of the current node
//   a<attribute>=<k> <text>                the same, and the text is entry k
//   a<attribute>=<k>                       the text of entry k
//   A<id> <attribute>...                   a text of another node
//   D<id>                                  a subtree deleted
//   X<text>                                the style sheet the file names
//
// A node is named by its place in the model's memory (hexadecimal), unique
// among the nodes alive at any moment; a node made right after the last one
// of its kind, in the next place, has its name left out. The node just made
// or written to is the current one. Texts that repeat (names, NLS values,
// tags) are written once and then referred to by their entry number.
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
    const int element = PLMExchangeNodeImpl::KindOf(node);
    const std::uint64_t id = plm_exchange_internal::NodeId(node);
    const PLMExchangeNode* parent = node->GetParent();
    if (parent && parent == _current) {
      _writer.Raw('n');
    } else if (parent && _current && parent == _current->GetParent()) {
      _writer.Raw('s');
    } else {
      _writer.Raw('N');
      Hex(parent ? plm_exchange_internal::NodeId(parent) : 0);
      _writer.Raw(' ');
    }
    _writer.Raw(static_cast<char>('0' + element));
    if (HasKind(element)) {
      _writer.Raw(',');
      Signed(node->GetKind());
    }
    if (id != _last[element] + 1) {
      _writer.Raw(" #");
      Hex(id);
    }
    _last[element] = id;
    _current = node;
    End();
  }

  void Attribute(const PLMExchangeNode* node, int attribute, const PLMExchangeText* text) {
    // A kind is part of its node's record.
    if (attribute == PLM_EXCHANGE_ATTR_KIND && HasKind(PLMExchangeNodeImpl::KindOf(node))) return;
    if (node == _current) {
      _writer.Raw('a');
    } else {
      _writer.Raw('A');
      Hex(plm_exchange_internal::NodeId(node));
      _writer.Raw(' ');
      _current = node;
    }
    Decimal(static_cast<unsigned>(attribute));
    const bool shared = text->holders != PLMExchangeText::kStatic && (text->holders & PLMExchangeText::kShared);
    if (shared) {
      const auto found = _entries.find(text);
      if (found != _entries.end()) {
        _writer.Raw('=');
        Decimal(found->second);
        End();
        return;
      }
      if (_entries.size() < kMaxEntries) {
        try {
          const std::size_t entry = _entries.size();
          _entries.emplace(text, entry);
          // Held while it is an entry, so its place never names another text.
          plm_exchange_internal::HoldText(const_cast<PLMExchangeText*>(text));
          _writer.Raw('=');
          Decimal(entry);
        } catch (...) {
        }
      }
    }
    _writer.Raw(' ');
    _writer.Text(text->View());
    End();
  }

  void Deleted(const PLMExchangeNode* top) {
    for (const PLMExchangeNode* n = _current; n; n = n->GetParent()) {
      if (n == top) {
        _current = nullptr;
        break;
      }
    }
    _writer.Raw('D');
    Hex(plm_exchange_internal::NodeId(top));
    End();
  }

  void Note(char tag, std::string_view text) {
    _writer.Raw(tag);
    _writer.Text(text);
    End();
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
  void End() {
    _writer.EndRecord();
    if (++_records % kTickEvery == 0) _writer.Tick();
  }
  void Hex(std::uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    char out[16];
    int n = 0;
    do {
      out[15 - n++] = kDigits[value & 15];
      value >>= 4;
    } while (value != 0);
    _writer.Raw(std::string_view(out + 16 - n, static_cast<std::size_t>(n)));
  }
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
    for (const auto& entry : _entries) plm_exchange_internal::ReleaseText(const_cast<PLMExchangeText*>(entry.first));
    _entries.clear();
  }

  PLMExchangeExecution* _root;
  qel_internal::JournalWriter _writer;
  const PLMExchangeNode* _current = nullptr;
  std::uint64_t _last[kPlmElementKindCount] = {};
  std::unordered_map<const PLMExchangeText*, std::size_t> _entries;
  unsigned _records = 0;
};

// The trees that keep a journal; mostly one.
std::vector<TreeJournal*>& Journals() {
  static std::vector<TreeJournal*>* journals = new std::vector<TreeJournal*>();
  return *journals;
}

TreeJournal* JournalOf(const PLMExchangeNode* node) {
  std::vector<TreeJournal*>& journals = Journals();
  if (journals.size() == 1) return journals.front();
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
  journal->Writer().Close(false);
  Mark(journal->Root(), false);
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
  } catch (...) {
    delete journal;
    return ENOMEM;
  }
  const int error = journal->Writer().Open(journalPath.Utf8(), kKind);
  if (error != 0) {
    Journals().pop_back();
    delete journal;
    return error;
  }
  if (!journal->Writer().StalePath().empty()) {
    TRACE_WARNING("PLMExchangeExecution:StartJournal the journal of a batch that no longer runs kept as <%s>",
                  journal->Writer().StalePath().c_str());
  }
  Mark(this, true);
  try {
    journal->Picture();
  } catch (...) {
    Abandon(journal);
    return ENOMEM;
  }
  return journal->Writer().Flush();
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
  return journal ? journal->Writer().Flush() : EBADF;
}

void PLMExchangeExecution::EndJournal(bool remove) {
  TreeJournal* journal = JournalOfRoot(this);
  if (!journal) return;
  std::vector<TreeJournal*>& journals = Journals();
  journals.erase(std::find(journals.begin(), journals.end(), journal));
  journal->Writer().Close(remove);
  delete journal;
  Mark(this, false);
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
    switch (record.tag) {
      case 'N':
      case 'n':
      case 's':
        return Create(record.tag, cursor);
      case 'a':
        return _current && Text(_current, cursor);
      case 'A': {
        std::uint64_t id = 0;
        if (!cursor.Hex(id) || !cursor.Take(' ')) return false;
        PLMExchangeNode* node = Find(id);
        if (!node) return false;
        _current = node;
        return Text(node, cursor);
      }
      case 'D': {
        std::uint64_t id = 0;
        if (!cursor.Hex(id) || !cursor.AtEnd()) return false;
        PLMExchangeNode* node = Find(id);
        if (!node || node == _root) return false;
        Forget(node);
        node->Delete();
        return true;
      }
      case 'X':
        return qel_internal::JournalReader::Unescape(record.body, styleSheet);
      default:
        return false;
    }
  }

 private:
  bool Create(char tag, Cursor& cursor) {
    PLMExchangeNode* parent = nullptr;
    if (tag == 'N') {
      std::uint64_t parentId = 0;
      if (!cursor.Hex(parentId) || !cursor.Take(' ')) return false;
      if (parentId != 0 && !(parent = Find(parentId))) return false;
    } else if (tag == 'n') {
      if (!(parent = _current)) return false;
    } else {
      if (!_current || !(parent = _current->GetParent())) return false;
    }
    std::uint64_t element = 0;
    if (!cursor.Decimal(element, kPlmElementKindCount - 1)) return false;
    long kind = 0;
    if (HasKind(static_cast<int>(element)) && (!cursor.Take(',') || !cursor.Signed(kind))) return false;
    std::uint64_t id = _last[element] + 1;
    if (cursor.Take(' ') && (!cursor.Take('#') || !cursor.Hex(id))) return false;
    if (!cursor.AtEnd() || id == 0) return false;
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
      if (cursor.AtEnd()) {
        if (entry >= _entries.size()) return false;
        return PLMExchangeNodeImpl::SetText(node, static_cast<int>(attribute), _entries[entry]) >= 0;
      }
    }
    if (!cursor.Take(' ') || !qel_internal::JournalReader::Unescape(cursor.Rest(), _text)) return false;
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
    for (const PLMExchangeNode* n = top; n; n = TreeJournal::Next(n, top)) {
      std::uint64_t* name = Slot(_byPlace, plm_exchange_internal::NodeId(n), false);
      if (!name || *name == 0) continue;
      if (std::uint64_t* slot = Slot(_byName, *name, false)) *slot = 0;
      *name = 0;
    }
  }

  PLMExchangeExecution* _root = nullptr;
  PLMExchangeNode* _current = nullptr;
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
