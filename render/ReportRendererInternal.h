// ReportRendererInternal.h: what the sources of render/ share. Not installed.
//
// A page is written in one pass over its XML file. Long lists go into data
// chunks beside the page as they are read: each chunk a small script
// (R_data/<table>-<generation>-<n>.js) that hands one string to the page,
//
//   TIS.chunk("objects", 3, "\x02row\x02row...");
//
// rows led by \x02, fields separated by \x01, parts of a field by \x03 and
// \x04 (none of these is an XML character, so no value holds them). The
// page loads a chunk with <script src>, which works from file://. A table
// that fits in one small chunk goes into the page itself instead.
//
// Every file of a render is named after the render's generation, so that a
// failed render leaves the older page with its own chunks; once the new page
// is in place, the chunks of other generations are removed.
#ifndef TIS_REPORT_RENDERER_INTERNAL_H
#define TIS_REPORT_RENDERER_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ReportXmlReader.h"
#include "TessalReportRenderer.h"

namespace tis_render {

// Field and row separators of chunk text.
constexpr char kRowMark = '\x02';
constexpr char kFieldMark = '\x01';
constexpr char kPartMark = '\x03';
constexpr char kItemMark = '\x04';

// Appends text with & < > " ' escaped, for HTML text and attribute values.
void AppendHtml(std::string& out, std::string_view text);
// Appends text for the inside of a JavaScript string between double quotes:
// \ " line ends, U+2028, U+2029 and "<" escaped (so that no "</script>" or
// "<!--" can appear), everything else as it is (the text is valid UTF-8).
void AppendJs(std::string& out, std::string_view text);
// A JavaScript string literal with its quotes.
void AppendJsQuoted(std::string& out, std::string_view text);
// XPath's normalize-space: runs of white space as one space, none at the ends.
std::string NormalizeSpace(std::string_view text);
// XPath's number() of a string: true with the value when it is a number
// ("  12 ", "-3", ".5"; not "1e3", "+5", "0x1").
bool XPathNumber(std::string_view text, double& value);
// An image file name that may stand in the page as "Data/<name>": a plain
// file name (no folder, no scheme, not "." or "..", no control character).
bool IsPlainFileName(std::string_view name);
// Percent-encodes what a relative URL path may not hold as it is.
std::string EncodeUrlPath(std::string_view text);

// The files of one render: the data folder, the generation, the page.
class PageOutput {
 public:
  PageOutput() = default;
  ~PageOutput();
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  // Prepares for the page at pagePath (a system path, slashes): picks a
  // generation; the data folder is made when the first chunk is written.
  // 0 or an errno value.
  int Begin(const std::string& pagePath, const std::string& inputPath);
  // Writes one chunk file: 0 or an errno value (the first one stays).
  int WriteChunk(std::string_view table, std::size_t index, std::string_view content);
  // Puts the page in place, then removes the chunks of other generations:
  // 0 or an errno value.
  int Commit(std::string_view page);
  // Removes the chunks written by this render (after a failure).
  void Abandon();

  // The data folder's name as the page refers to it ("R_data").
  const std::string& FolderName() const { return _folderName; }
  const std::string& Generation() const { return _generation; }
  // The chunk file name (without folder).
  std::string ChunkFileName(std::string_view table, std::size_t index) const;
  int Error() const { return _error; }
  // What failed, for the trace.
  const std::string& Failed() const { return _failed; }

 private:
  void RemoveOtherGenerations();

  std::string _pagePath;
  std::string _folder;  // system path of the data folder
  std::string _folderName;
  std::string _generation;
  std::vector<std::string> _written;
  bool _folderReady = false;
  bool _committed = false;
  std::uint64_t _inputDevice = 0, _inputInode = 0;
  int _error = 0;
  std::string _failed;
};

// A long list written chunk by chunk as its rows arrive. Rows are built
// with BeginRow, Field... and end with EndRow, which closes the chunk when
// it is full (or the caller closes chunks with EndChunk).
class ChunkedTable {
 public:
  static constexpr std::size_t kRowsPerChunk = 16384;
  static constexpr std::size_t kBytesPerChunk = 2 * 1024 * 1024;
  // A table this small at the end goes into the page itself.
  static constexpr std::size_t kInlineBytes = 192 * 1024;

  ChunkedTable(PageOutput& output, std::string name, bool autoChunk = true)
      : _output(output), _name(std::move(name)), _autoChunk(autoChunk) {}

  void BeginRow() {
    _text.push_back(kRowMark);
    _fieldsInRow = 0;
  }
  // A field of text.
  void Field(std::string_view value) {
    if (_fieldsInRow++ > 0) _text.push_back(kFieldMark);
    AppendJs(_text, value);
  }
  void Field(std::int64_t value);
  // A field made of parts: Part() adds one, separated by \x03; Item()
  // starts the next group of parts, separated by \x04.
  void BeginField() {
    if (_fieldsInRow++ > 0) _text.push_back(kFieldMark);
    _partsInField = 0;
  }
  void Part(std::string_view value) {
    if (_partsInField++ > 0) _text.push_back(kPartMark);
    AppendJs(_text, value);
  }
  void Item() {
    _text.push_back(kItemMark);
    _partsInField = 0;
  }
  void EndRow() {
    ++_rows;
    ++_rowsInChunk;
    if (_autoChunk && Full()) EndChunk();
  }
  bool Full() const { return _rowsInChunk >= kRowsPerChunk || _text.size() >= kBytesPerChunk; }
  // Rows of the chunk being built.
  std::size_t RowsInChunk() const { return _rowsInChunk; }
  // The index of the chunk that the next row goes into.
  std::size_t CurrentChunk() const { return _chunkStarts.size(); }
  // Writes the chunk being built (if it holds rows) and starts the next.
  void EndChunk();
  // Ends the table: writes its last chunk, unless the whole table is that
  // one chunk and small enough to go into the page.
  void Finish();

  std::size_t Rows() const { return _rows; }
  const std::string& Name() const { return _name; }
  // The page's description of the table: {rows:N, starts:[...], inline:bool}.
  void AppendDescription(std::string& out) const;
  // The script that hands an inline table to the page ("" when it has chunks).
  void AppendInlineScript(std::string& out) const;

 private:
  PageOutput& _output;
  std::string _name;
  bool _autoChunk;
  std::string _text;
  std::size_t _rows = 0;
  std::size_t _rowsInChunk = 0;
  unsigned _fieldsInRow = 0;
  unsigned _partsInField = 0;
  std::vector<std::uint64_t> _chunkStarts;  // first row of each chunk written
  bool _inline = false;
  bool _finished = false;
};

// Why a render stopped, with the words for the trace.
struct RenderFailure {
  TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
  std::string why;
};

// The page of a report whose root element the reader just handed out:
// reads the rest of the file, writes the chunks, fills page. False with
// failure set when it stops.
bool RenderReportPage(ReportXmlReader& reader, PageOutput& output, std::string& page, RenderFailure& failure);
// The same for a time log (the reader in log mode).
bool RenderTimeLogPage(ReportXmlReader& reader, PageOutput& output, std::string& page, RenderFailure& failure);

// The page's fixed parts (ReportPage_Assets.cpp).
extern const char* const kPageStyle;
extern const char* const kPageScript;

// Opens the page: doctype, head with title and style, body start.
void AppendPageHead(std::string& out, std::string_view title, std::string_view bodyClass);
// Closes the page: the script, the data, the end of body and html.
void AppendPageEnd(std::string& out, std::string_view data);

}  // namespace tis_render

#endif
