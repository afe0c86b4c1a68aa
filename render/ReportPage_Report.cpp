// The page of an XML execution report, made in one pass over the file.
//
// What the page shows comes from the same places as in the report's style
// sheet: titles from the Resource set, metrics, options and environment
// variables from GlobalInformation, providers with their credentials from
// the DataSource elements under the root, every Object and every
// Notification wherever it stands. Objects and notifications go into
// chunks as they end; what the summary needs is counted on the way; the
// rest (titles, providers, notification groups with their first few
// members) is small and kept until the page is written at the end.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReportRendererInternal.h"

namespace tis_render {

namespace {

using Reader = ReportXmlReader;

// Bounds of what is kept in memory for the page itself.
constexpr std::size_t kMaxGroups = 10000;         // beyond: one group per severity for the rest
// Also sent to the script as "cards". With 60 groups, the first 50 of the sorted order become
// cards and the heading announces 10 more.
constexpr std::size_t kGroupCards = 50;           // groups shown as cards; the rest in a table
constexpr std::size_t kSamplesPerGroup = 3;       // notifications shown in a card
// Samples are taken while reading, before the order of the groups is known, so they go to the
// groups that come first in the report: 300 samples at 3 each are used up by 100 groups. A card
// may therefore have none and show only its button.
constexpr std::size_t kMaxSamples = 300;          // in all cards
constexpr std::size_t kSampleBytes = 1024 * 1024;  // text of all samples
constexpr std::size_t kMaxSchemas = 4096;          // attribute-name lists named once
constexpr std::size_t kSchemaBytes = 1024 * 1024;
// Providers past this are counted but not kept, and their credentials are skipped.
constexpr std::size_t kMaxProviders = 1000;

// What an open element means to its children. Start gives a kind only to elements at the expected
// place, so a child just tests its parent's kind; everything else is kOther and its children are
// read without effect, except objects and notifications, which count anywhere.
enum class Kind : unsigned char {
  kOther,
  kRoot,
  kResourceSet,
  kGlobalInformationSet,
  kMetricsSet,
  kOptionSet,
  kEnvironmentSet,
  kDataSource,
  kCredentialSet,
  kObject,
  kNotification
};

// One open element. Its name is kept as an offset and a size, not as a pointer, because the arena
// may move when it grows.
struct Frame {
  Kind kind;
  std::uint32_t nameStart;  // the element's name attribute in the arena
  std::uint32_t nameSize;
  int index;  // object or notification slot, provider number
};

// A reusable slot for an open object. Only the first count attributes belong to the current
// object; those after it are left from an earlier one and keep their memory for reuse.
struct Object {
  std::string type, cls, oid;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t count = 0;
};

struct Notification {
  std::string type, id, text, where;
  // One line per Metric child: its name, key and nls. Only the first infoCount lines are current.
  std::vector<std::array<std::string, 3>> info;
  std::size_t infoCount = 0;
};

// A copy of a notification that outlives its slot. Its info holds just the current lines, so no
// separate count is needed.
struct Sample {
  std::string type, id, text, where;
  std::vector<std::array<std::string, 3>> info;
};

// All notifications with the same type and identifier. Its position in _groups is the group number
// written in the rows, so a group never moves once it is made.
struct Group {
  std::string type, id;
  bool overflow = false;  // the identifiers past kMaxGroups
  std::uint64_t count = 0;
  std::uint64_t first = 0;  // row of its first notification
  std::size_t firstChunk = 0, lastChunk = 0;
  std::vector<Sample> samples;
};

struct Provider {
  std::string name, repository;
};

// The titles of the Resource set that the page uses, with their English
// stand-ins.
struct Title {
  Title(const char* n, const char* f) : name(n), fallback(f) {}
  const char* name;
  const char* fallback;
  std::string value;
  // Set by the first Metric of this name; later ones are ignored.
  bool seen = false;
};

// Smaller is more severe. The type is compared as text, so anything but exactly "32", "16" or "8"
// ranks 3, even "032".
int SeverityRank(std::string_view type) {
  if (type == "32") return 0;
  if (type == "16") return 1;
  if (type == "8") return 2;
  return 3;
}

const char* SeverityClass(std::string_view type) {
  switch (SeverityRank(type)) {
    case 0: return "fatal";
    case 1: return "error";
    case 2: return "warning";
    default: return "other";
  }
}

const char* SeverityLabel(std::string_view type) {
  switch (SeverityRank(type)) {
    case 0: return "Fatal error";
    case 1: return "Error";
    case 2: return "Warning";
    default: return "Information";
  }
}

std::string TranslateTabs(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

// Turns the reader's tokens into one page. Run pushes a Frame for each start element and pops it
// at its end; Start and End fill slots for objects and notifications and write them as table rows
// when they close. Tables put full chunks out through PageOutput along the way, while groups,
// titles, providers and counts stay in memory. After the last token the tables are finished and
// WritePage builds the HTML and the script data from what was kept. An instance serves one report,
// since nothing is reset.
class ReportPage {
 public:
  // The table names become parts of file names and unquoted keys in the script data, so they must
  // be plain lower-case words.
  ReportPage(Reader& reader, PageOutput& output)
      : _reader(reader),
        _output(output),
        _objects(output, "objects"),
        _notifications(output, "notifications"),
        _metrics(output, "metrics"),
        _options(output, "options"),
        _envvars(output, "envvars"),
        _credentials(output, "credentials") {}

  bool Run(std::string& page, RenderFailure& failure);

 private:
  void Start();
  void End();
  // The view points into _arena and is lost as soon as the arena grows or shrinks.
  std::string_view FrameName(const Frame& frame) const {
    return std::string_view(_arena.data() + frame.nameStart, frame.nameSize);
  }
  // The frame below the top one, so it is the parent of the current element only once that
  // element's own frame is pushed. Null when only the root is open.
  const Frame* Parent() const { return _frames.size() >= 2 ? &_frames[_frames.size() - 2] : nullptr; }
  void StartObject(Frame& frame);
  void EndObject(const Frame& frame);
  void StartNotification(Frame& frame);
  void EndNotification(const Frame& frame);
  void ResourceMetric();
  void ExecutionMetric();
  int SchemaOf(const Object& object);
  Title& TitleOf(const char* name);
  std::string TitleText(const char* name);
  void WritePage(std::string& page);
  void WriteSummary(std::string& page);
  void WriteNotifications(std::string& page);
  void WriteSample(std::string& page, const Sample& sample);
  void WriteSection(std::string& page, const char* id, const std::string& title, std::uint64_t count, bool open,
                    const char* table);
  void WriteProviders(std::string& page);
  void WriteData(std::string& data);

  Reader& _reader;
  PageOutput& _output;
  ChunkedTable _objects, _notifications, _metrics, _options, _envvars, _credentials;

  // The open elements, the root at the bottom; never empty while Run reads.
  std::vector<Frame> _frames;
  // The names of the open elements one after another, in the order of _frames; End cuts off the
  // last one.
  std::string _arena;
  std::vector<Object> _objectSlots;
  // Number of objects open at the moment, and thereby the next free slot. An object inside another
  // uses slot 1 while slot 0 waits.
  std::size_t _openObjects = 0;
  std::vector<Notification> _notificationSlots;
  std::size_t _openNotifications = 0;

  std::string _executionName;
  // The first entry also serves TitleOf as the answer for an unknown name, so the list must not be
  // empty.
  std::vector<Title> _titles = {
      {"Report", "Execution report"},       {"ResultsFor", "Results for"},
      {"StatisticsFor", "Statistics for"},  {"ErrorOnObjects", "Errors on objects"},
      {"Metrics", "Execution metrics"},     {"Options", "Options"},
      {"EnvironmentVariables", "Environment variables"},
      {"DataSource", "Data providers"},     {"DataSourceInputProvider", "Input provider"},
      {"DataSourceOutputProvider", "Output provider"},
      {"NameColumn", "Name"},               {"ValueColumn", "Value"},
      {"Objects", "Objects"}};
  bool _iconSeen = false;
  std::string _icon;
  // These flags make the first metric of each name count for the summary, even when its text is
  // empty.
  bool _rcSeen = false, _startSeen = false, _endSeen = false, _recoverySeen = false;
  std::string _rcKey, _rcValue, _startKey, _startValue, _endKey, _endValue;
  // A report rebuilt from the journal of a batch that stopped (or still
  // runs): when its journal's last record was written.
  std::string _recoveryKey, _recoveryValue, _recoveryState;

  std::uint64_t _fatal = 0, _error = 0, _warning = 0;
  std::vector<Group> _groups;
  // From type and identifier, or from the overflow key of a severity, to the position in _groups.
  std::unordered_map<std::string, std::size_t> _groupIndex;
  std::size_t _samples = 0, _sampleBytes = 0;
  // Scratch buffer of SchemaOf and EndNotification; each builds its key anew, and nothing may rely
  // on it between calls.
  std::string _key;

  // Each distinct list of attribute names, joined by kPartMark. The position is the schema number
  // in the object rows.
  std::vector<std::string> _schemas;
  std::unordered_map<std::string, int> _schemaIndex;
  std::size_t _schemaBytes = 0;

  // Filled by WriteNotifications and sent to the script by WriteData, which therefore has to run
  // later.
  std::vector<std::size_t> _groupOrder;

  std::vector<Provider> _providers;
  // Counts every provider, also those past kMaxProviders that _providers leaves out.
  std::uint64_t _providerCount = 0;
};

Title& ReportPage::TitleOf(const char* name) {
  for (Title& t : _titles) {
    if (std::string_view(t.name) == name) return t;
  }
  return _titles.front();
}

std::string ReportPage::TitleText(const char* name) {
  const Title& t = TitleOf(name);
  // A title of blanks only counts as missing, but any other is returned as the report has it,
  // blanks included.
  return NormalizeSpace(t.value).empty() ? std::string(t.fallback) : t.value;
}

// Returns false only when the reader fails, with failure filled and page untouched. A failed
// output ends the loop early but still gives true, so the caller has to look at the output's error
// as well; Commit returns it too.
bool ReportPage::Run(std::string& page, RenderFailure& failure) {
  // The root element is current.
  _executionName.assign(_reader.Value("name"));
  // The root's name opens the arena at offset 0, so a notification directly under the root gets
  // the execution name as its place.
  _arena = _executionName;
  _frames.push_back({Kind::kRoot, 0, static_cast<std::uint32_t>(_arena.size()), -1});
  for (;;) {
    const Reader::Token token = _reader.Next();
    if (token == Reader::kStartElement) {
      Start();
    } else if (token == Reader::kEndElement) {
      End();
    } else if (token == Reader::kEndOfDocument) {
      break;
    } else if (token == Reader::kError) {
      // Anything that is neither lack of memory nor a failed read is reported as malformed XML.
      failure.detail = _reader.GetFailure() == Reader::kOutOfMemory ? TessalReportRenderer::kOutOfMemory
                       : _reader.GetFailure() == Reader::kReadFailed ? TessalReportRenderer::kMissingFile
                                                                      : TessalReportRenderer::kMalformedXml;
      failure.why = _reader.Message();
      return false;
    }
    // The tables do not pass on a failed chunk write, so it is noticed here and the rest of the
    // report is not read.
    if (_output.Error() != 0) break;
  }
  for (ChunkedTable* table : {&_objects, &_notifications, &_metrics, &_options, &_envvars, &_credentials}) {
    // Before WritePage, because this settles which tables are inline and where the last chunk
    // starts, and the script data states both.
    table->Finish();
  }
  WritePage(page);
  return true;
}

void ReportPage::Start() {
  const std::string_view element = _reader.Name();
  // A reference into _frames: it is invalid after a push_back, so each branch uses it only before
  // pushing.
  const Frame& parent = _frames.back();
  Frame frame{Kind::kOther, static_cast<std::uint32_t>(_arena.size()), 0, -1};
  const std::string_view name = _reader.Value("name");
  _arena.append(name.data(), name.size());
  frame.nameSize = static_cast<std::uint32_t>(name.size());
  // The root has depth 1. When one of its children starts, only the root is in _frames, so the
  // child gets 2.
  const std::size_t depth = _frames.size() + 1;  // of this element

  if (element == "Object") {
    // Pushed before StartObject fills it, so that the kind and the slot land in the stored frame
    // where the children look for them. StartNotification also needs it there for Parent.
    _frames.push_back(frame);
    StartObject(_frames.back());
    return;
  }
  if (element == "Notification") {
    _frames.push_back(frame);
    StartNotification(_frames.back());
    return;
  }
  if (element == "Attribute") {
    // Only direct children of an object are its attributes; elsewhere the element is ignored.
    if (parent.kind == Kind::kObject) {
      Object& object = _objectSlots[static_cast<std::size_t>(parent.index)];
      // Adds an entry only when no old one is left to overwrite.
      if (object.count == object.attributes.size()) object.attributes.emplace_back();
      auto& slot = object.attributes[object.count++];
      slot.first.assign(name);
      slot.second.assign(_reader.Value("value"));
    }
  } else if (element == "Metric") {
    if (parent.kind == Kind::kNotification) {
      Notification& n = _notificationSlots[static_cast<std::size_t>(parent.index)];
      if (n.infoCount == n.info.size()) n.info.emplace_back();
      auto& line = n.info[n.infoCount++];
      line[0].assign(name);
      line[1].assign(_reader.Value("key"));
      line[2].assign(_reader.Value("nls"));
    } else if (parent.kind == Kind::kResourceSet) {
      ResourceMetric();
    } else if (parent.kind == Kind::kMetricsSet) {
      ExecutionMetric();
    }
  } else if (element == "Option") {
    if (parent.kind == Kind::kOptionSet || parent.kind == Kind::kEnvironmentSet ||
        parent.kind == Kind::kCredentialSet) {
      bool hasNls = false;
      const std::string_view nls = _reader.Value("nls", &hasNls);
      // The flag decides, not the text: an empty nls with the flag set still wins over value.
      const std::string_view value = hasNls ? nls : _reader.Value("value");
      ChunkedTable& table = parent.kind == Kind::kOptionSet      ? _options
                            : parent.kind == Kind::kEnvironmentSet ? _envvars
                                                                   : _credentials;
      table.BeginRow();
      // Credentials of all providers share one table, so each row begins with the provider's
      // number, which the page matches with data-provider.
      if (parent.kind == Kind::kCredentialSet) table.Field(static_cast<std::int64_t>(parent.index));
      table.Field(name);
      table.Field(_reader.Value("key"));
      table.Field(value);
      if (parent.kind == Kind::kEnvironmentSet) table.Field(_reader.Value("tag"));
      table.EndRow();
    }
  } else if (element == "Set") {
    // Sets count only in their place: "Resource" and "GlobalInformation" directly under the root,
    // the execution sets directly in "GlobalInformation". A set of the same name deeper down stays
    // kOther.
    if (depth == 2 && name == "Resource") frame.kind = Kind::kResourceSet;
    else if (depth == 2 && name == "GlobalInformation") frame.kind = Kind::kGlobalInformationSet;
    else if (parent.kind == Kind::kGlobalInformationSet && name == "ExecutionMetrics") frame.kind = Kind::kMetricsSet;
    else if (parent.kind == Kind::kGlobalInformationSet && name == "ExecutionOption") frame.kind = Kind::kOptionSet;
    else if (parent.kind == Kind::kGlobalInformationSet && name == "EnvironmentVariable")
      frame.kind = Kind::kEnvironmentSet;
    else if (parent.kind == Kind::kDataSource && name == "Credential") {
      frame.kind = Kind::kCredentialSet;
      // Hands the provider's number down, because the options see only their direct parent.
      frame.index = parent.index;
    }
  } else if (element == "DataSource" && depth == 2) {
    frame.kind = Kind::kDataSource;
    // Numbers run from 0 in document order and equal the position in _providers as long as the
    // provider is kept.
    frame.index = static_cast<int>(_providerCount++);
    if (_providers.size() < kMaxProviders) {
      _providers.push_back({std::string(name), std::string(_reader.Value("repository"))});
    } else {
      frame.index = -1;  // its credentials are left out with it
    }
    // Without the kind, the "Credential" set below is not recognised and its options add no rows.
    if (frame.index < 0) frame.kind = Kind::kOther;
  }
  _frames.push_back(frame);
}

void ReportPage::End() {
  // The slot is closed first, then the name and the frame go. Cutting the arena at nameStart
  // removes just this name: with "run" for the root and "ab" for its child, the child starts at 3
  // and the arena returns to 3 characters.
  const Frame frame = _frames.back();
  if (frame.kind == Kind::kObject) EndObject(frame);
  else if (frame.kind == Kind::kNotification) EndNotification(frame);
  _arena.resize(frame.nameStart);
  _frames.pop_back();
}

void ReportPage::ResourceMetric() {
  const std::string_view name = _reader.Value("name");
  if (name == "GlobalReturnCodeIcon") {
    if (!_iconSeen) {
      _iconSeen = true;
      _icon.assign(_reader.Value("nls"));
    }
    return;
  }
  for (Title& t : _titles) {
    // The names in _titles are distinct, so at most one entry matches and the loop needs no break.
    if (t.seen || name != t.name) continue;
    t.seen = true;
    // "ErrorOnObjects" keeps its title as NLS value.
    const std::string_view nls = _reader.Value("nls");
    if (name == "ErrorOnObjects" && !NormalizeSpace(nls).empty()) t.value.assign(nls);
    else t.value.assign(_reader.Value("key"));
  }
}

// Serves two places: the first metric of certain names fills the summary, and every metric,
// repeated ones included, becomes a row of the metrics table.
void ReportPage::ExecutionMetric() {
  const std::string_view name = _reader.Value("name");
  const std::string_view key = _reader.Value("key");
  const std::string_view nls = _reader.Value("nls");
  if (name == "GlobalReturnCode" && !_rcSeen) {
    _rcSeen = true;
    _rcKey.assign(key);
    // Without blanks around it the value can be tested for emptiness and read as a number in
    // WriteSummary.
    _rcValue = NormalizeSpace(nls);
  } else if (name == "StartReplayDate" && !_startSeen) {
    _startSeen = true;
    _startKey.assign(key);
    _startValue = TranslateTabs(nls);
  } else if (name == "EndReplayDate" && !_endSeen) {
    _endSeen = true;
    _endKey.assign(key);
    _endValue = TranslateTabs(nls);
  } else if (name == "JournalRecovery" && !_recoverySeen) {
    _recoverySeen = true;
    _recoveryKey.assign(key);
    _recoveryValue = TranslateTabs(nls);
    _recoveryState.assign(_reader.Value("value"));
  }
  _metrics.BeginRow();
  _metrics.Field(name);
  // The label shown; a metric without a key shows its name instead.
  _metrics.Field(key.empty() ? name : key);
  // The same clean-up as for the summary, so both places show the same text.
  if (name == "GlobalReturnCode") _metrics.Field(NormalizeSpace(nls));
  else if (name == "StartReplayDate" || name == "EndReplayDate") _metrics.Field(TranslateTabs(nls));
  else _metrics.Field(nls);
  _metrics.EndRow();
}

void ReportPage::StartObject(Frame& frame) {
  // Slots are reached by index and never by a kept pointer, because this may move them all while
  // outer objects are still open.
  if (_openObjects == _objectSlots.size()) _objectSlots.emplace_back();
  frame.kind = Kind::kObject;
  frame.index = static_cast<int>(_openObjects++);
  Object& object = _objectSlots[static_cast<std::size_t>(frame.index)];
  object.type.assign(_reader.Value("type"));
  object.cls.assign(_reader.Value("class"));
  object.oid.assign(_reader.Value("oid"));
  // The old attributes are not cleared, only declared free, so their strings are overwritten
  // without new allocations.
  object.count = 0;
}

// The number of the object's list of attribute names, or -1 when the list is new and a bound is
// reached. Objects with the names "a" and "b" in that order share one number; "b" before "a" is
// another list.
int ReportPage::SchemaOf(const Object& object) {
  _key.clear();
  for (std::size_t i = 0; i < object.count; ++i) {
    if (i > 0) _key.push_back(kPartMark);
    _key += object.attributes[i].first;
  }
  const auto found = _schemaIndex.find(_key);
  // Looked up before the bounds are tested, so lists already known keep their number when no new
  // one fits.
  if (found != _schemaIndex.end()) return found->second;
  if (_schemas.size() >= kMaxSchemas || _schemaBytes + _key.size() > kSchemaBytes) return -1;
  const int id = static_cast<int>(_schemas.size());
  _schemas.push_back(_key);
  _schemaIndex.emplace(_key, id);
  _schemaBytes += _key.size();
  return id;
}

void ReportPage::EndObject(const Frame& frame) {
  const Object& object = _objectSlots[static_cast<std::size_t>(frame.index)];
  const int schema = SchemaOf(object);
  // Row layout: type, schema number, class, oid, then one field per attribute. With a schema the
  // fields are bare values in the order of its names; an empty schema field tells that each field
  // holds name and value as two parts.
  _objects.BeginRow();
  _objects.Field(object.type);
  if (schema >= 0) _objects.Field(static_cast<std::int64_t>(schema));
  else _objects.Field(std::string_view());
  _objects.Field(object.cls);
  _objects.Field(object.oid);
  for (std::size_t i = 0; i < object.count; ++i) {
    if (schema >= 0) {
      _objects.Field(object.attributes[i].second);
    } else {
      // Too many kinds of objects to name their attributes once: each
      // value carries its name.
      _objects.BeginField();
      _objects.Part(object.attributes[i].first);
      _objects.Part(object.attributes[i].second);
    }
  }
  _objects.EndRow();
  // Gives the slot back, so it comes after the last use of object.
  --_openObjects;
}

void ReportPage::StartNotification(Frame& frame) {
  if (_openNotifications == _notificationSlots.size()) _notificationSlots.emplace_back();
  frame.kind = Kind::kNotification;
  frame.index = static_cast<int>(_openNotifications++);
  Notification& n = _notificationSlots[static_cast<std::size_t>(frame.index)];
  n.type.assign(_reader.Value("type"));
  n.id.assign(_reader.Value("id"));
  n.text.assign(_reader.Value("text"));
  n.infoCount = 0;
  // Where it hangs: the object it belongs to, else its parent's name.
  const Frame* parent = Parent();
  // Only a direct parent counts: in an object of class "Part" and oid "12" the place is "Part
  // [12]", but in a set inside that object it is the set's name.
  if (parent && parent->kind == Kind::kObject) {
    const Object& object = _objectSlots[static_cast<std::size_t>(parent->index)];
    n.where = object.cls + " [" + object.oid + "]";
  } else {
    n.where.assign(parent ? FrameName(*parent) : std::string_view());
  }
}

// Counts the notification, finds or makes its group, perhaps keeps a sample, then writes the row.
// The group comes first because the row carries its number.
void ReportPage::EndNotification(const Frame& frame) {
  const Notification& n = _notificationSlots[static_cast<std::size_t>(frame.index)];
  if (n.type == "32") ++_fatal;
  else if (n.type == "16") ++_error;
  else if (n.type == "8") ++_warning;

  // The zero character separates the two parts, so type "3" with id "2x" and type "32" with id "x"
  // give different keys.
  _key = n.type;
  _key.push_back('\0');
  _key += n.id;
  std::size_t group;
  const auto found = _groupIndex.find(_key);
  if (found != _groupIndex.end()) {
    group = found->second;
  } else if (_groups.size() < kMaxGroups) {
    group = _groups.size();
    _groups.emplace_back();
    _groups.back().type = n.type;
    _groups.back().id = n.id;
    // Taken before this notification's row begins, so it is the number of rows before it; it
    // orders groups that are equal in all else.
    _groups.back().first = _notifications.Rows();
    _groupIndex.emplace(_key, group);
  } else {
    // One group per severity gathers the identifiers past the bound.
    std::string overflowKey = "\x01";
    // This key has no zero character while every ordinary key has one, so the two sorts never meet
    // in the index. With four ranks, at most four groups come on top of kMaxGroups.
    overflowKey += std::to_string(SeverityRank(n.type));
    const auto other = _groupIndex.find(overflowKey);
    if (other != _groupIndex.end()) {
      group = other->second;
    } else {
      group = _groups.size();
      _groups.emplace_back();
      // The last rank gathers many types, so it gets "0", which ranks 3 as well and is labelled
      // "Information".
      _groups.back().type = SeverityRank(n.type) < 3 ? n.type : std::string("0");
      _groups.back().overflow = true;
      _groups.back().first = _notifications.Rows();
      _groupIndex.emplace(overflowKey, group);
    }
  }
  Group& g = _groups[group];
  if (g.count == 0) g.firstChunk = _notifications.CurrentChunk();
  g.lastChunk = _notifications.CurrentChunk();
  ++g.count;
  const std::size_t bytes = n.text.size() + n.id.size() + n.where.size();
  // A sample that does not fit is skipped for good, but a later, shorter one may still be taken.
  if (g.samples.size() < kSamplesPerGroup && _samples < kMaxSamples && _sampleBytes + bytes <= kSampleBytes) {
    Sample sample{n.type, n.id, n.text, n.where, {}};
    // The lines past infoCount belong to an earlier notification and must not be copied.
    sample.info.assign(n.info.begin(), n.info.begin() + static_cast<std::ptrdiff_t>(n.infoCount));
    for (const auto& line : sample.info) _sampleBytes += line[0].size() + line[1].size() + line[2].size();
    g.samples.push_back(std::move(sample));
    ++_samples;
    _sampleBytes += bytes;
  }

  _notifications.BeginRow();
  _notifications.Field(n.type);
  _notifications.Field(static_cast<std::int64_t>(group));
  _notifications.Field(n.id);
  _notifications.Field(n.text);
  _notifications.Field(n.where);
  // All information lines share one field: items are set apart by Item, and each has three parts,
  // name, key and nls, even when some are empty.
  _notifications.BeginField();
  for (std::size_t i = 0; i < n.infoCount; ++i) {
    if (i > 0) _notifications.Item();
    _notifications.Part(n.info[i][0]);
    _notifications.Part(n.info[i][1]);
    _notifications.Part(n.info[i][2]);
  }
  _notifications.EndRow();
  --_openNotifications;
}


void ReportPage::WriteSample(std::string& page, const Sample& sample) {
  // The class and the label come from fixed lists and are added as they are; whatever comes from
  // the report goes through AppendHtml.
  const char* cls = SeverityClass(sample.type);
  page += "<div class=\"notif notif-";
  page += cls;
  page += "\" data-type=\"";
  AppendHtml(page, sample.type);
  page += "\"><div class=\"notif-head\"><span class=\"badge\">";
  page += SeverityLabel(sample.type);
  page += "</span><span class=\"notif-id\">";
  AppendHtml(page, sample.id);
  page += "</span><span class=\"notif-where\">";
  AppendHtml(page, sample.where);
  page += "</span></div><div class=\"notif-text text\">";
  AppendHtml(page, sample.text);
  page += "</div>";
  if (!sample.info.empty()) {
    page += "<ul class=\"notif-info\">";
    for (const auto& line : sample.info) {
      page += "<li class=\"info-line\"><span class=\"info-name\">";
      AppendHtml(page, line[0]);
      page += "</span><span class=\"info-text text\">";
      AppendHtml(page, line[1]);
      page += "</span>";
      if (!line[2].empty()) {
        page += "<span class=\"info-key\">";
        AppendHtml(page, line[2]);
        page += "</span>";
      }
      page += "</li>";
    }
    page += "</ul>";
  }
  page += "</div>\n";
}

void ReportPage::WriteSummary(std::string& page) {
  page += "<div id=\"summary-box\" class=\"card\"><h2 class=\"card-title\">";
  AppendHtml(page, TitleText("StatisticsFor"));
  page += " ";
  AppendHtml(page, _executionName);
  page += "</h2>\n<table id=\"summary\" class=\"summary\">\n<tr class=\"rc-row\"><th id=\"rc-label\">";
  AppendHtml(page, NormalizeSpace(_rcKey).empty() ? std::string("Return code") : _rcKey);
  page += "</th><td>";
  // Two steps guard the icon: a name with a separator or colon gives no image at all, and an
  // accepted one is still encoded, so "a b.gif" is asked for as "a%20b.gif".
  if (!NormalizeSpace(_icon).empty() && IsPlainFileName(_icon)) {
    // Only a plain file name of the Data folder: a name from the report
    // never leads the page anywhere else.
    page += "<img id=\"rc-icon\" alt=\"\" src=\"Data/";
    AppendHtml(page, EncodeUrlPath(_icon));
    page += "\">";
  }
  double rc = 0;
  // "8" gives rc-bad, "0" rc-ok, and "abc" or a missing code rc-none. A code that is no number is
  // shown as it stands, without a sentence about the outcome.
  const bool numeric = !_rcValue.empty() && XPathNumber(_rcValue, rc);
  const char* rcClass = !numeric ? "rc-none" : (rc > 0 ? "rc-bad" : "rc-ok");
  page += "<span id=\"rc-value\" class=\"";
  page += rcClass;
  page += "\">";
  AppendHtml(page, _rcValue.empty() ? std::string("-") : _rcValue);
  page += "</span>";
  if (numeric) {
    page += rc > 0 ? "<span class=\"rc-state\">ended with problems</span>"
                   : "<span class=\"rc-state\">ended without problem</span>";
  }
  page += "</td></tr>\n";
  struct CountRow {
    const char* label;
    const char* id;
    const char* cls;
    std::uint64_t value;
  } counts[] = {{"Fatal errors", "count-fatal", "count count-fatal", _fatal},
                {"Errors", "count-error", "count count-error", _error},
                {"Warnings", "count-warning", "count count-warning", _warning}};
  for (const CountRow& c : counts) {
    page += "<tr><th>";
    page += c.label;
    page += "</th><td><span id=\"";
    page += c.id;
    page += "\" class=\"";
    page += c.cls;
    if (c.value == 0) page += " zero";
    page += "\">";
    page += std::to_string(c.value);
    page += "</span></td></tr>\n";
  }
  page += "<tr><th>";
  AppendHtml(page, TitleText("Objects"));
  page += "</th><td><span id=\"count-objects\" class=\"count\">";
  page += std::to_string(_objects.Rows());
  page += "</span></td></tr>\n";
  page += "<tr><th>";
  AppendHtml(page, NormalizeSpace(_startKey).empty() ? std::string("Start date") : _startKey);
  page += "</th><td id=\"start-date\" class=\"text\">";
  AppendHtml(page, _startValue);
  page += "</td></tr>\n<tr><th>";
  AppendHtml(page, NormalizeSpace(_endKey).empty() ? std::string("End date") : _endKey);
  page += "</th><td id=\"end-date\" class=\"text\">";
  AppendHtml(page, _endValue);
  page += "</td></tr>\n";
  if (_recoverySeen) {
    // The batch never wrote this report itself: say so where the eye starts.
    const bool running = _recoveryState == "running";
    page += "<tr class=\"journal-row\"><th>";
    AppendHtml(page, running ? std::string("Still running") : std::string("Stopped before its end"));
    page += "</th><td id=\"journal-recovery\" class=\"text journal-recovery\">";
    AppendHtml(page, NormalizeSpace(_recoveryKey).empty()
                         ? std::string(running ? "The batch is still running; its journal's last record was written on"
                                               : "The batch stopped before its end; its journal's last record was "
                                                 "written on")
                         : _recoveryKey);
    page += " <span id=\"journal-last-record\">";
    AppendHtml(page, _recoveryValue);
    page += "</span></td></tr>\n";
  }
  page += "</table></div>\n";
}

void ReportPage::WriteNotifications(std::string& page) {
  page += "<div id=\"notifications\" class=\"card\"><h2 class=\"card-title\">";
  AppendHtml(page, TitleText("ErrorOnObjects"));
  page += "<span class=\"n\"> (";
  page += std::to_string(_notifications.Rows());
  page += ")</span></h2>\n";
  if (_groups.empty()) {
    page += "<p class=\"no-problem\">No error and no warning.</p>\n";
  } else {
    page += "<p class=\"groups-note\">";
    page += std::to_string(_groups.size());
    page += _groups.size() == 1 ? " kind of notification" : " kinds of notification";
    page += ", grouped by identifier and severity: fatal errors first, then errors, warnings and others, "
            "the most frequent first.</p>\n";
  }
  // Positions are sorted, not the groups: the rows already written refer to groups by their place
  // in _groups.
  std::vector<std::size_t> order(_groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const Group& x = _groups[a];
    const Group& y = _groups[b];
    const int rx = SeverityRank(x.type), ry = SeverityRank(y.type);
    // Severity first, then the gathered groups after the ordinary ones of their severity, then the
    // larger count, then the earlier first row. An error seen once thus comes before a warning
    // seen 500 times.
    if (rx != ry) return rx < ry;
    if (x.overflow != y.overflow) return !x.overflow;
    if (x.count != y.count) return x.count > y.count;
    return x.first < y.first;
  });
  _groupOrder = order;
  for (std::size_t shown = 0; shown < order.size() && shown < kGroupCards; ++shown) {
    const std::size_t index = order[shown];
    const Group& g = _groups[index];
    const char* cls = SeverityClass(g.type);
    page += "<section class=\"group group-";
    page += cls;
    page += "\" data-type=\"";
    AppendHtml(page, g.type);
    // The group's number, not its place among the cards; it is the one in the notification rows.
    page += "\" data-group=\"";
    page += std::to_string(index);
    page += "\"><h3 class=\"group-head\"><span class=\"badge\">";
    page += SeverityLabel(g.type);
    page += "</span><span class=\"group-id\">";
    if (g.overflow) page += "(other identifiers)";
    else AppendHtml(page, g.id);
    page += "</span><span class=\"group-count\">";
    page += std::to_string(g.count);
    page += g.count == 1 ? " notification" : " notifications";
    page += "</span></h3>\n";
    for (const Sample& sample : g.samples) WriteSample(page, sample);
    // Only when samples are missing: 5 notifications with 3 samples get "Show all 5", while 3 of 3
    // get no button.
    if (g.count > g.samples.size()) {
      page += "<button type=\"button\" class=\"group-more\" data-group=\"";
      page += std::to_string(index);
      page += "\" aria-expanded=\"false\">Show all ";
      page += std::to_string(g.count);
      page += "</button><div class=\"group-list\" hidden></div>\n";
    }
    page += "</section>\n";
  }
  if (order.size() > kGroupCards) {
    page += "<h3 class=\"more-groups\">";
    page += std::to_string(order.size() - kGroupCards);
    page += " more kinds of notification</h3><div class=\"vtable\" data-table=\"groups\"></div>"
            "<div id=\"group-detail\" class=\"group-list\" hidden></div>\n";
  }
  page += "</div>\n";
}

// Leaves two div elements open, the body and the section, so that callers can add content; each
// caller must write the two closing tags.
void ReportPage::WriteSection(std::string& page, const char* id, const std::string& title, std::uint64_t count,
                              bool open, const char* table) {
  page += "<div class=\"section card\" id=\"";
  page += id;
  page += "\"><h2 class=\"section-toggle\" tabindex=\"0\" role=\"button\" aria-expanded=\"";
  page += open ? "true" : "false";
  page += "\">";
  AppendHtml(page, title);
  page += "<span class=\"n\"> (";
  page += std::to_string(count);
  page += ")</span></h2>\n<div class=\"section-body";
  if (!open) page += " collapsed";
  page += "\">";
  // Null for a section that the caller fills itself, as WriteProviders does.
  if (table) {
    page += "<div class=\"vtable\" data-table=\"";
    page += table;
    page += "\"></div>";
  }
}

void ReportPage::WriteProviders(std::string& page) {
  WriteSection(page, "sec-providers", TitleText("DataSource"), _providerCount, true, nullptr);
  for (std::size_t i = 0; i < _providers.size(); ++i) {
    const Provider& p = _providers[i];
    page += "<div class=\"provider\" data-repository=\"";
    AppendHtml(page, p.repository);
    page += "\"><h3><span class=\"provider-kind\">";
    // Only a repository of exactly "Out" is an output; every other value, an empty one too, is
    // shown as input.
    AppendHtml(page, TitleText(p.repository == "Out" ? "DataSourceOutputProvider" : "DataSourceInputProvider"));
    page += "</span><span class=\"provider-name\">";
    AppendHtml(page, p.name);
    page += "</span></h3><div class=\"vtable\" data-table=\"credentials\" data-provider=\"";
    page += std::to_string(i);
    page += "\"></div></div>\n";
  }
  if (_providerCount == 0) page += "<p class=\"empty\">-</p>";
  // For 1003 providers the heading says 1003, 1000 are listed and this line accounts for the other
  // 3.
  if (_providerCount > _providers.size()) {
    page += "<p class=\"empty\">";
    page += std::to_string(_providerCount - _providers.size());
    page += " more providers are not shown.</p>";
  }
  page += "</div></div>\n";
}

// Writes a JavaScript object literal, with unquoted keys, for TIS.start. Texts from the report go
// through AppendJsQuoted; numbers and table names are written as they are.
void ReportPage::WriteData(std::string& data) {
  data += "{kind:\"report\",folder:";
  AppendJsQuoted(data, EncodeUrlPath(_output.FolderName()));
  data += ",gen:";
  AppendJsQuoted(data, _output.Generation());
  data += ",labels:{name:";
  AppendJsQuoted(data, TitleText("NameColumn"));
  data += ",value:";
  AppendJsQuoted(data, TitleText("ValueColumn"));
  data += "},tables:{";
  bool first = true;
  // Needs finished tables, since the descriptions state rows, chunk starts and whether the table
  // is inline.
  for (const ChunkedTable* table : {&_objects, &_notifications, &_metrics, &_options, &_envvars, &_credentials}) {
    if (!first) data += ',';
    first = false;
    data += table->Name();
    data += ':';
    table->AppendDescription(data);
  }
  data += "},schemas:[";
  // Written in the order of _schemas, because the object rows name a schema by its position.
  for (std::size_t i = 0; i < _schemas.size(); ++i) {
    if (i > 0) data += ',';
    AppendJsQuoted(data, _schemas[i]);
  }
  data += "],groups:[";
  // In the order of _groups, for the numbers in the rows; the order to show them in follows
  // separately. Each entry holds type, identifier, count, first chunk, last chunk and the overflow
  // flag, with an empty identifier for a gathered group.
  for (std::size_t i = 0; i < _groups.size(); ++i) {
    const Group& g = _groups[i];
    if (i > 0) data += ',';
    data += '[';
    AppendJsQuoted(data, g.type);
    data += ',';
    AppendJsQuoted(data, g.overflow ? std::string_view() : std::string_view(g.id));
    data += ',' + std::to_string(g.count) + ',' + std::to_string(g.firstChunk) + ',' + std::to_string(g.lastChunk) +
            ',' + (g.overflow ? "1" : "0") + ']';
  }
  data += "],order:[";
  for (std::size_t i = 0; i < _groupOrder.size(); ++i) {
    if (i > 0) data += ',';
    data += std::to_string(_groupOrder[i]);
  }
  data += "],cards:" + std::to_string(kGroupCards) + "}";
}

void ReportPage::WritePage(std::string& page) {
  std::string title = TitleText("Report");
  title += " - ";
  title += _executionName;
  AppendPageHead(page, title, "report-page");
  page += "<div id=\"banner\"><div class=\"banner-title\">";
  AppendHtml(page, TitleText("Report"));
  page += "</div><div class=\"banner-sub\">";
  AppendHtml(page, TitleText("ResultsFor"));
  page += " <span id=\"execution-name\">";
  AppendHtml(page, _executionName);
  page += "</span></div></div>\n";
  page +=
      "<div id=\"toolbar\" role=\"toolbar\" aria-label=\"Page\">"
      "<button type=\"button\" id=\"expand-all\">Expand all</button>"
      "<button type=\"button\" id=\"collapse-all\">Collapse all</button>"
      "<button type=\"button\" id=\"problems-only\" aria-pressed=\"false\" data-on=\"Show everything\" "
      "data-off=\"Show only errors and warnings\">Show only errors and warnings</button>"
      "<form id=\"search-form\" role=\"search\"><label for=\"search\">Search</label>"
      "<input type=\"search\" id=\"search\" autocomplete=\"off\" spellcheck=\"false\" "
      "placeholder=\"identifier, name, type or value\" aria-describedby=\"search-hint\">"
      "<button type=\"submit\" id=\"search-go\">Find</button>"
      "<span id=\"search-hint\" class=\"hint\">notifications and objects, any part of the text, "
      "upper or lower case alike</span></form></div>\n";
  WriteSummary(page);
  page +=
      "<div id=\"search-results\" class=\"card\" hidden><h2 class=\"card-title\">Search results</h2>"
      "<p id=\"search-status\" role=\"status\" aria-live=\"polite\"></p>"
      "<h3 class=\"result-title\" id=\"found-notifications-title\" hidden></h3>"
      "<div class=\"vtable\" data-table=\"found-notifications\"></div>"
      "<h3 class=\"result-title\" id=\"found-objects-title\" hidden></h3>"
      "<div class=\"vtable\" data-table=\"found-objects\"></div></div>\n";
  // Has to come before WriteData below, which sends the order worked out here.
  WriteNotifications(page);
  WriteSection(page, "sec-metrics", TitleText("Metrics"), _metrics.Rows(), true, "metrics");
  page += "</div></div>\n";
  WriteSection(page, "sec-options", TitleText("Options"), _options.Rows(), false, "options");
  page += "</div></div>\n";
  WriteSection(page, "sec-envvars", TitleText("EnvironmentVariables"), _envvars.Rows(), false, "envvars");
  page += "</div></div>\n";
  WriteProviders(page);
  WriteSection(page, "sec-objects", TitleText("Objects"), _objects.Rows(), false, "objects");
  page += "<div class=\"row-detail\" id=\"object-detail\" hidden></div></div></div>\n";

  std::string data;
  // The rows of inline tables come before the TIS.start call, so they are already handed over when
  // it runs. Tables in chunk files add nothing here.
  for (const ChunkedTable* table : {&_objects, &_notifications, &_metrics, &_options, &_envvars, &_credentials}) {
    table->AppendInlineScript(data);
  }
  data += "TIS.start(";
  WriteData(data);
  data += ");\n";
  AppendPageEnd(page, data);
}

}  // namespace

// The reader must stand on the root element, whose name attribute is read before the first call of
// Next. The result is that of Run: true says that the report was read and the page built, not that
// the chunks were written.
bool RenderReportPage(ReportXmlReader& reader, PageOutput& output, std::string& page, RenderFailure& failure) {
  ReportPage report(reader, output);
  return report.Run(page, failure);
}

}  // namespace tis_render
