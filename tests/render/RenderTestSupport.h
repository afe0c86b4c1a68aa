// RenderTestSupport.h: a rendered page read back for checks.
//
// The page is parsed with xmllint's HTML parser and read as XML (xmllint
// --xmlout), so that checks are XPath queries on the parsed page; its
// tables are read from the TIS.chunk(...) scripts in the page and in its
// data folder, with a reader that takes exactly the JavaScript string
// escapes the renderer writes and refuses anything else.
#ifndef TIS_RENDER_TEST_SUPPORT_H
#define TIS_RENDER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <string>
#include <vector>

#include "QelStatus.h"
#include "TessalReportRenderer.h"
#include "TestUtil.h"

namespace render_test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Decodes a JavaScript string literal starting at text[at] == '"'; at moves
// past its closing quote. False on anything the renderer never writes.
inline bool DecodeJsString(const std::string& text, std::size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  out.clear();
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      at = i + 1;
      return true;
    }
    if (c == '\n' || c == '\r') return false;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'x':
        if (text.compare(i, 3, "x3C") != 0) return false;
        out.push_back('<');
        i += 2;
        break;
      case 'u':
        if (text.compare(i, 5, "u2028") == 0) out += "\xE2\x80\xA8";
        else if (text.compare(i, 5, "u2029") == 0) out += "\xE2\x80\xA9";
        else return false;
        i += 4;
        break;
      default: return false;
    }
  }
  return false;
}

inline Rows SplitRows(const std::string& text) {
  Rows rows;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\x02') return {{"<bad row mark>"}};
    const std::size_t next = text.find('\x02', at + 1);
    const std::string row = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    Row fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t sep = row.find('\x01', from);
      fields.push_back(row.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
      if (sep == std::string::npos) break;
      from = sep + 1;
    }
    rows.push_back(fields);
    if (next == std::string::npos) break;
    at = next;
  }
  return rows;
}

// Splits a field of parts (\x03) and items (\x04).
inline std::vector<std::vector<std::string>> Items(const std::string& field) {
  std::vector<std::vector<std::string>> out;
  if (field.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = field.find('\x04', from);
    const std::string item = field.substr(from, end == std::string::npos ? std::string::npos : end - from);
    std::vector<std::string> parts;
    std::size_t p = 0;
    for (;;) {
      const std::size_t q = item.find('\x03', p);
      parts.push_back(item.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    out.push_back(parts);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

struct Page {
  bool loaded = false;
  std::string problem;
  std::string html;
  std::string folder;  // the data folder
  std::string generation;
  pugi::xml_document dom;
  std::map<std::string, Rows> tables;
  std::map<std::string, std::size_t> chunkCounts;
  std::vector<std::string> chunkFiles;  // data files read

  std::string Str(const std::string& xpath) const {
    try {
      return dom.select_node(xpath.c_str()) ? pugi::xpath_query(xpath.c_str()).evaluate_string(dom)
                                            : std::string("<none>");
    } catch (const pugi::xpath_exception& e) {
      return std::string("<bad xpath: ") + e.what() + ">";
    }
  }
  std::vector<std::string> All(const std::string& xpath) const {
    std::vector<std::string> out;
    for (const pugi::xpath_node& n : dom.select_nodes(xpath.c_str())) {
      out.push_back(n.attribute() ? n.attribute().value() : n.node().text().get());
      if (!n.attribute()) {
        std::string all;
        for (const pugi::xpath_node& d : n.node().select_nodes(".//text()")) all += d.node().value();
        out.back() = all;
      }
    }
    return out;
  }
  const Rows& Table(const std::string& name) const {
    static const Rows none;
    const auto found = tables.find(name);
    return found == tables.end() ? none : found->second;
  }
};

// Reads every TIS.chunk(...) call of text into page.tables.
inline bool ReadChunks(const std::string& text, Page& page, std::string& problem) {
  const std::string call = "TIS.chunk(\"";
  for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at)) {
    const std::size_t nameEnd = text.find('"', at + call.size());
    const std::string name = text.substr(at + call.size(), nameEnd - at - call.size());
    std::size_t p = nameEnd + 2;  // past '",'
    const std::size_t comma = text.find(',', p);
    p = comma + 1;
    std::string body;
    if (!DecodeJsString(text, p, body) || text.compare(p, 2, ");") != 0) {
      problem = "bad chunk string of " + name;
      return false;
    }
    for (Row& row : SplitRows(body)) page.tables[name].push_back(row);
    at = p;
  }
  return true;
}

inline void LoadPage(const std::string& htmlPath, Page& page) {
  page.html = tis_test::ReadFile(htmlPath);
  if (page.html.empty()) {
    page.problem = "no page";
    return;
  }
  const std::string xhtml = htmlPath + ".xhtml";
  tis_test::Run("xmllint --html --xmlout --nowarning '" + htmlPath + "' > '" + xhtml + "' 2>/dev/null");
  const std::string xml = tis_test::ReadFile(xhtml);
  std::remove(xhtml.c_str());
  if (!page.dom.load_string(xml.c_str())) {
    page.problem = "xmllint could not read the page";
    return;
  }
  std::smatch m;
  if (std::regex_search(page.html, m, std::regex("gen:\"([0-9a-f]{8})\""))) page.generation = m[1];
  if (std::regex_search(page.html, m, std::regex("folder:\"([^\"]*)\""))) {
    const std::size_t slash = htmlPath.rfind('/');
    page.folder = htmlPath.substr(0, slash + 1) + std::string(m[1]);
  }
  std::string problem;
  if (!ReadChunks(page.html, page, problem)) {
    page.problem = problem;
    return;
  }
  // Tables that live in chunk files: {rows:N,starts:[...],inline:false}.
  const std::regex description("([a-z]+):\\{rows:([0-9]+),starts:\\[([0-9,]*)\\],inline:(true|false)\\}");
  for (auto it = std::sregex_iterator(page.html.begin(), page.html.end(), description);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const std::size_t rows = std::stoul((*it)[2]);
    const std::string starts = (*it)[3];
    const bool inlined = (*it)[4] == "true";
    const std::size_t chunks = starts.empty() ? 0 : static_cast<std::size_t>(std::count(starts.begin(), starts.end(), ',')) + 1;
    page.chunkCounts[name] = inlined ? 0 : chunks;
    if (!inlined) {
      for (std::size_t k = 0; k < chunks; ++k) {
        const std::string file = page.folder + "/" + name + "-" + page.generation + "-" + std::to_string(k) + ".js";
        const std::string text = tis_test::ReadFile(file);
        if (text.empty() || !ReadChunks(text, page, problem)) {
          page.problem = "chunk " + file + ": " + (text.empty() ? "missing" : problem);
          return;
        }
        page.chunkFiles.push_back(file);
      }
    }
    if (page.tables[name].size() != rows) {
      page.problem = name + ": " + std::to_string(page.tables[name].size()) + " rows read, " +
                     std::to_string(rows) + " announced";
      return;
    }
  }
  page.loaded = true;
}

// Renders path and reads the page back; the detail when it fails.
inline TessalReportRenderer::Detail RenderAndLoad(const std::string& path, Page& page,
                                                  std::string* message = nullptr) {
  QelUnicodeString html, why;
  TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
  TessalReportRenderer::RenderFile(path.c_str(), html, &detail, &why);
  if (message) *message = why.Utf8();
  if (detail == TessalReportRenderer::kRendered) LoadPage(html.Utf8(), page);
  return detail;
}

// The names in a folder, sorted, one a line.
inline std::string Listing(const std::string& folder) {
  return tis_test::RunOutput("ls -A '" + folder + "' 2>/dev/null");
}

// Escapes a text for an XML attribute value, as the report writer does.
inline std::string Attr(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

// The timeline as it reads: name, start, end, duration, state per row
// (state "open" also for a row whose end never came after it was written).
inline Rows Timeline(const Page& page) {
  Rows out;
  std::map<std::string, Row> late;
  for (const Row& r : page.Table("late")) late[r[0]] = r;
  const Rows& rows = page.Table("timeline");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row r = rows[i];
    if (r[5] == "late") {
      const auto found = late.find(std::to_string(i));
      if (found != late.end()) {
        r[3] = found->second[1];
        r[4] = found->second[2];
        r[5] = "";
      } else {
        r[5] = "open";
      }
    }
    out.push_back({r[0], r[1], r[2], r[3], r[4], r[5]});
  }
  return out;
}

inline std::string RenderTool() { return std::string(TIS_BINARY_DIR) + "/tools/tessal-render"; }

}  // namespace render_test

#endif
