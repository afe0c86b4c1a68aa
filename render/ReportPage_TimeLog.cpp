// The page of a time log, made in one pass over the file.
//
// Each start (Flux In) becomes a row of the timeline, in log order; it is
// ended by the latest start still open at its depth when an end (Flux Out)
// of that depth comes; an end with no start open at its depth gets a row of
// its own. Rows are held until their chunk is full; a start still open when
// its chunk is written gets its end later, in the "late" table. The tree's
// shape (the depth of every row) goes into a table of its own, small enough
// for the page to load whole at once. The summary per operation name is
// added up on the way.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReportRendererInternal.h"

namespace tis_render {

namespace {

using Reader = ReportXmlReader;

// _ops can hold one element more than this: the shared row for later names is added on top of the
// bound.
constexpr std::size_t kMaxOperations = 100000;  // names summed one by one; the rest in one row
// Keeps every tree character in at most three UTF-8 bytes and below the surrogate range: 0x30 +
// 50000 is 0xC380, and surrogates begin at 0xD800. Raising it past that range would break the
// encoding in FlushRows.
constexpr int kMaxTreeDepth = 50000;

// While count is 0, total and longest hold no measurement, and WriteOperations leaves their cells
// empty. The shared row has an empty name, so only the flag tells it from an operation whose name
// is really empty.
struct Operation {
  std::string name;
  std::uint64_t count = 0;  // ended runs with a duration
  double total = 0;
  double longest = 0;
  bool other = false;
};

// A row is in one of three states: orphan (an end alone), ended (start and end joined in memory),
// or neither, which is a start whose end has not been seen so far.
struct Row {
  std::string name, start, end, duration;
  int depth = 0;
  bool orphan = false;
  bool ended = false;
};

// A start still open: its row.
struct Open {
  // Counted from the first row of the whole log, not an index into _rows, so it still holds after
  // its chunk is written. The index is row - _writtenRows.
  std::uint64_t row;
};

// Text that is no number, zero and negatives all give 0, and a fraction is cut off, so 2.7 gives
// 2. The upper bound is tested before the cast, so a huge value cannot overflow the int.
int DepthNumber(std::string_view text) {
  double value = 0;
  if (!XPathNumber(text, value) || value <= 0) return 0;
  return value >= kMaxTreeDepth ? kMaxTreeDepth : static_cast<int>(value);
}

// "22-12-2026_18.30.00" reads "22-12-2026 18:30:00".
std::string ShowTime(std::string_view time) {
  std::string out(time);
  for (char& c : out) {
    if (c == '_') c = ' ';
    else if (c == '.') c = ':';
  }
  return out;
}

// One object serves one log: Run feeds each entry through Proc to Start or End, which fill _rows;
// FlushRows moves them to the tables, and the page is put together last. Nothing is reset
// afterwards, so Run is to be called once.
class TimeLogPage {
 public:
  TimeLogPage(Reader& reader, PageOutput& output)
      : _reader(reader),
        _output(output),
        _timeline(output, "timeline", false),
        _tree(output, "tree"),
        _late(output, "late"),
        _operations(output, "ops") {}

  // Returns false only when the reader fails; failure is then filled and page is left untouched.
  // An error of the output stops the reading, but the page is still built and true returned, so
  // that error has to be asked of the output itself.
  bool Run(std::string& page, RenderFailure& failure);

 private:
  void Proc();
  void Start(std::string_view name, std::string_view time, std::string_view depth);
  void End(Operation* op, std::string_view name, std::string_view time, std::string_view depth,
           std::string_view duration);
  Row& NewRow();
  // The stack of open starts for one depth, made empty on first use. The key is the text, not the
  // number: "1" and "01" have separate stacks although both rows show depth 1.
  std::vector<Open>& OpenAt(std::string_view depth);
  Operation* OperationOf(std::string_view name);
  void FlushRows(bool atEnd);
  void WritePage(std::string& page);
  void WriteOperations();

  Reader& _reader;
  PageOutput& _output;
  ChunkedTable _timeline, _tree, _late, _operations;

  std::uint64_t _entries = 0, _starts = 0;
  std::string _firstTime, _lastTime;
  bool _rootClosed = false;
  double _maxDuration = 0;
  int _maxDepth = 0;

  std::vector<Row> _rows;          // rows not written yet: the first _rowCount
  std::size_t _rowCount = 0;
  std::uint64_t _writtenRows = 0;  // rows before them
  // An estimate for ending a chunk early when names are long; end and duration texts filled in
  // later are not added to it.
  std::size_t _rowBytes = 0;
  std::unordered_map<std::string, std::vector<Open>> _open;  // by depth as written
  // UTF-8 text with one character per row, in row order, so a character's position gives its row.
  std::string _treeText;

  std::vector<Operation> _ops;
  std::unordered_map<std::string, std::size_t> _opIndex;
  // The largest size_t means that the shared row has not been made.
  std::size_t _otherOp = static_cast<std::size_t>(-1);
  std::string _key;
};

// The pointer is into _ops and holds only until the next call that adds a name, as the vector may
// then move its elements.
Operation* TimeLogPage::OperationOf(std::string_view name) {
  _key.assign(name);
  const auto found = _opIndex.find(_key);
  if (found != _opIndex.end()) return &_ops[found->second];
  if (_ops.size() < kMaxOperations) {
    // The index is taken before the push, when the size is still the position the new element will
    // get.
    _opIndex.emplace(_key, _ops.size());
    _ops.push_back({_key});
    return &_ops.back();
  }
  // The shared row is not entered in _opIndex, so looking up an empty name can never land on it by
  // mistake.
  if (_otherOp == static_cast<std::size_t>(-1)) {
    _otherOp = _ops.size();
    _ops.push_back({std::string()});
    _ops.back().other = true;
  }
  // Names past the bound are summed together.
  return &_ops[_otherOp];
}

bool TimeLogPage::Run(std::string& page, RenderFailure& failure) {
  for (;;) {
    const Reader::Token token = _reader.Next();
    if (token == Reader::kStartElement) {
      const int depth = _reader.Depth();
      // Entries are direct children of the root, or stand at the top level once TimeLog has
      // closed. A Proc nested deeper is passed over.
      if (_reader.Name() == "Proc" && ((depth == 2) || (depth == 1 && _rootClosed))) Proc();
    } else if (token == Reader::kEndElement) {
      if (_reader.Depth() == 1 && _reader.Name() == "TimeLog") _rootClosed = true;
    } else if (token == Reader::kEndOfDocument) {
      break;
    } else if (token == Reader::kError) {
      failure.detail = _reader.GetFailure() == Reader::kOutOfMemory ? TessalReportRenderer::kOutOfMemory
                       : _reader.GetFailure() == Reader::kReadFailed ? TessalReportRenderer::kMissingFile
                                                                      : TessalReportRenderer::kMalformedXml;
      failure.why = _reader.Message();
      return false;
    }
    if (_output.Error() != 0) break;
  }
  // The order matters: this flush adds the last rows to _timeline and the last depths to
  // _treeText, so both must come before those tables are finished. WritePage goes last because it
  // takes the description of all four tables.
  FlushRows(true);
  _timeline.Finish();
  if (!_treeText.empty()) {
    _tree.BeginRow();
    _tree.Field(_treeText);
    _tree.EndRow();
  }
  _tree.Finish();
  _late.Finish();
  WriteOperations();
  WritePage(page);
  return true;
}

void TimeLogPage::Proc() {
  ++_entries;
  const std::string_view time = _reader.Value("Time");
  if (_entries == 1) _firstTime.assign(time);
  _lastTime.assign(time);
  bool hasName = false;
  // The views taken here are still used after more calls of Value, so they must stay valid until
  // the reader moves on. An entry without a Name gets no summary row as a start.
  const std::string_view name = _reader.Value("Name", &hasName);
  // Every name gets its row in the summary, ended or not.
  Operation* op = hasName ? OperationOf(name) : nullptr;
  const std::string_view flux = _reader.Value("Flux");
  // Any other Flux still counts as an entry and still moves the last time, but adds no row.
  if (flux == "In") {
    Start(name, time, _reader.Value("Depth"));
  } else if (flux == "Out") {
    // End writes through op when there is a duration, so it needs a real one; an end without a
    // Name is summed under whatever text Value gave.
    End(op ? op : OperationOf(name), name, time, _reader.Value("Depth"), _reader.Value("Duration"));
  }
}

// The next row of the chunk being gathered; rows are used again from one
// chunk to the next, so their texts keep their room.
Row& TimeLogPage::NewRow() {
  // The vector may grow here and move its rows, so a Row reference must not be kept across a call.
  if (_rowCount == _rows.size()) _rows.emplace_back();
  Row& r = _rows[_rowCount++];
  // Only these fields are reset. The caller must set name, start and depth, or the row shows those
  // of an earlier chunk.
  r.end.clear();
  r.duration.clear();
  r.orphan = r.ended = false;
  return r;
}

std::vector<Open>& TimeLogPage::OpenAt(std::string_view depth) {
  _key.assign(depth);
  auto found = _open.find(_key);
  if (found == _open.end()) found = _open.emplace(_key, std::vector<Open>()).first;
  return found->second;
}

void TimeLogPage::Start(std::string_view name, std::string_view time, std::string_view depth) {
  ++_starts;
  // Must be read before NewRow raises _rowCount. With 1000 rows written and 5 waiting, the new row
  // is number 1005.
  const std::uint64_t row = _writtenRows + _rowCount;
  Row& r = NewRow();
  r.name.assign(name);
  r.start.assign(time);
  r.depth = DepthNumber(depth);
  _maxDepth = std::max(_maxDepth, r.depth);
  _rowBytes += name.size() + time.size() + 32;
  OpenAt(depth).push_back({row});
  // Comes last, since the flush writes the row as it stands and frees its place for reuse.
  if (_rowCount >= ChunkedTable::kRowsPerChunk || _rowBytes >= ChunkedTable::kBytesPerChunk) FlushRows(false);
}

void TimeLogPage::End(Operation* op, std::string_view name, std::string_view time, std::string_view depth,
                      std::string_view duration) {
  double value = 0;
  const bool timed = XPathNumber(duration, value);
  if (timed) {
    // The first duration is taken whatever its sign: after a single run of -3 the longest is -3,
    // not the initial 0.
    if (op->count == 0 || value > op->longest) op->longest = value;
    ++op->count;
    op->total += value;
    _maxDuration = std::max(_maxDuration, value);
  }
  std::vector<Open>& open = OpenAt(depth);
  if (!open.empty()) {
    // Names are not compared: the latest open start of this depth is ended even if it is called
    // otherwise, while the duration is summed under the name of the end.
    const std::uint64_t row = open.back().row;
    open.pop_back();
    // With 1000 rows written, row 1003 is still in memory as _rows[3], but row 997 is gone and its
    // end goes to the late table, keyed by row number.
    if (row >= _writtenRows) {
      Row& r = _rows[static_cast<std::size_t>(row - _writtenRows)];
      r.end.assign(time);
      r.duration.assign(duration);
      r.ended = true;
    } else {
      // Its row went out while it was open.
      _late.BeginRow();
      _late.Field(static_cast<std::int64_t>(row));
      _late.Field(time);
      _late.Field(duration);
      _late.EndRow();
    }
    return;
  }
  // An end that no start owns.
  Row& r = NewRow();
  r.name.assign(name);
  // NewRow keeps the old start text, so it is emptied here.
  r.start.clear();
  r.end.assign(time);
  r.duration.assign(duration);
  r.depth = DepthNumber(depth);
  r.orphan = true;
  _maxDepth = std::max(_maxDepth, r.depth);
  _rowBytes += name.size() + time.size() + 32;
  if (_rowCount >= ChunkedTable::kRowsPerChunk || _rowBytes >= ChunkedTable::kBytesPerChunk) FlushRows(false);
}

// Without atEnd, a start that has no end is marked "late": its end, if one comes, will be in the
// late table, and if none comes it stays open. With atEnd no end can follow, so the mark is
// "open".
void TimeLogPage::FlushRows(bool atEnd) {
  for (std::size_t i = 0; i < _rowCount; ++i) {
    const Row& r = _rows[i];
    _timeline.BeginRow();
    _timeline.Field(r.orphan ? std::string_view("orphan") : std::string_view("start"));
    _timeline.Field(r.name);
    _timeline.Field(r.orphan ? std::string_view() : std::string_view(r.start));
    _timeline.Field(r.end);
    _timeline.Field(r.duration);
    // A start not ended yet: open at the end of the log, or ended later.
    _timeline.Field(r.orphan || r.ended ? std::string_view() : atEnd ? std::string_view("open")
                                                                     : std::string_view("late"));
    _timeline.EndRow();
    // The depth as one character, from "0" up.
    const char32_t code = static_cast<char32_t>(0x30 + r.depth);
    // UTF-8 by hand. Depth 3 gives "3" and depth 10 gives ":"; depth 80 is 0x80, the first to take
    // two bytes (C2 80), and depth 2000 is 0x800, the first to take three (E0 A0 80).
    if (code < 0x80) {
      _treeText.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      _treeText.push_back(static_cast<char>(0xC0 | (code >> 6)));
      _treeText.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      _treeText.push_back(static_cast<char>(0xE0 | (code >> 12)));
      _treeText.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      _treeText.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  if (!atEnd) _timeline.EndChunk();
  // Cut only between flushes, so no character is split over two rows of the table. At the end the
  // remainder is left for Run to write.
  if (_treeText.size() >= ChunkedTable::kBytesPerChunk / 2 && !atEnd) {
    _tree.BeginRow();
    _tree.Field(_treeText);
    _tree.EndRow();
    _treeText.clear();
  }
  // Both counters change together, so that _writtenRows + _rowCount stays the number of the next
  // row. _rows keeps its elements for reuse.
  _writtenRows += _rowCount;
  _rowCount = 0;
  _rowBytes = 0;
}

void TimeLogPage::WriteOperations() {
  std::vector<const Operation*> order;
  order.reserve(_ops.size());
  for (const Operation& op : _ops) order.push_back(&op);
  // The slowest first (largest total), then by name.
  std::stable_sort(order.begin(), order.end(), [](const Operation* a, const Operation* b) {
    if (a->total != b->total) return a->total > b->total;
    // At equal totals the shared row goes after the named ones.
    if (a->other != b->other) return !a->other;
    return a->name < b->name;
  });
  for (const Operation* op : order) {
    _operations.BeginRow();
    _operations.Field(op->other ? std::string_view() : std::string_view(op->name));
    _operations.Field(static_cast<std::int64_t>(op->count));
    if (op->count > 0) {
      char number[64];
      // Seventeen significant digits are enough to read back exactly the same double.
      std::snprintf(number, sizeof number, "%.17g", op->total);
      _operations.Field(number);
      std::snprintf(number, sizeof number, "%.17g", op->longest);
      _operations.Field(number);
    } else {
      _operations.Field(std::string_view());
      _operations.Field(std::string_view());
    }
    _operations.Field(op->other ? std::string_view("1") : std::string_view());
    _operations.EndRow();
  }
  _operations.Finish();
}

void TimeLogPage::WritePage(std::string& page) {
  std::uint64_t stillOpen = 0;
  // Counts starts in chunks already written as well, since their entries stay on the stacks until
  // an end takes them.
  for (const auto& depth : _open) stillOpen += depth.second.size();
  const bool cut = _reader.Cut() || (!_rootClosed);
  AppendPageHead(page, "Time process log", "timelog-page");
  page +=
      "<div id=\"banner\"><div class=\"banner-title\">Time process log</div>"
      "<div class=\"banner-sub\">Durations in milliseconds</div></div>\n";
  if (cut) {
    page += "<div class=\"card cut-note\" id=\"cut-note\" role=\"note\"><strong>The log stops early.</strong> "
            "It ends without its closing tag: the batch stopped (or was still running) before the end of its "
            "log. It is read up to its last whole line";
    if (!_lastTime.empty()) {
      page += ", written at ";
      AppendHtml(page, ShowTime(_lastTime));
    }
    page += "; ";
    page += std::to_string(stillOpen);
    page += stillOpen == 1 ? " operation is" : " operations are";
    page += " shown as unfinished, with the time of that last entry.</div>\n";
  }
  page += "<div class=\"card\" id=\"overview\"><table class=\"facts\">\n<tr><th>Entries</th><td id=\"count-entries\">";
  page += std::to_string(_entries);
  page += "</td></tr>\n<tr><th>Operations started</th><td id=\"count-starts\">";
  page += std::to_string(_starts);
  page += "</td></tr>\n<tr><th>";
  page += cut ? "Unfinished" : "Still open";
  page += "</th><td id=\"count-open\"";
  if (stillOpen > 0) page += " class=\"has-open\"";
  page += ">";
  page += std::to_string(stillOpen);
  page += "</td></tr>\n<tr><th>First entry</th><td id=\"first-time\">";
  AppendHtml(page, ShowTime(_firstTime));
  page += "</td></tr>\n<tr><th>Last entry</th><td id=\"last-time\">";
  AppendHtml(page, ShowTime(_lastTime));
  page += "</td></tr>\n</table></div>\n";
  page += "<div class=\"card\"><h2>Operations</h2><p class=\"hint\">Slowest first: the largest total duration "
          "first. Count, total, average and longest are of the runs that ended with a duration.</p>"
          "<div class=\"vtable\" data-table=\"ops\" id=\"summary\"></div></div>\n";
  page += "<div class=\"card\"><h2>Timeline</h2><div class=\"tree-controls\" id=\"tree-controls\" role=\"toolbar\" "
          "aria-label=\"Open the timeline to a depth\"></div>"
          "<div class=\"vtable\" data-table=\"timeline\" id=\"timeline\"></div></div>\n";

  std::string data;
  // The tables' own script text goes ahead of the TIS.start call, as a script runs from top to
  // bottom.
  for (const ChunkedTable* table : {&_timeline, &_tree, &_late, &_operations}) table->AppendInlineScript(data);
  data += "TIS.start({kind:\"timelog\",folder:";
  AppendJsQuoted(data, EncodeUrlPath(_output.FolderName()));
  data += ",gen:";
  AppendJsQuoted(data, _output.Generation());
  data += ",tables:{";
  bool first = true;
  for (const ChunkedTable* table : {&_timeline, &_tree, &_late, &_operations}) {
    if (!first) data += ',';
    first = false;
    data += table->Name();
    data += ':';
    table->AppendDescription(data);
  }
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", _maxDuration);
  data += "},maxDuration:";
  data += number;
  data += ",maxDepth:" + std::to_string(_maxDepth);
  data += ",cut:";
  data += cut ? "true" : "false";
  data += ",lastTime:";
  AppendJsQuoted(data, ShowTime(_lastTime));
  data += "});\n";
  AppendPageEnd(page, data);
}

}  // namespace

bool RenderTimeLogPage(ReportXmlReader& reader, PageOutput& output, std::string& page, RenderFailure& failure) {
  TimeLogPage log(reader, output);
  return log.Run(page, failure);
}

}  // namespace tis_render
