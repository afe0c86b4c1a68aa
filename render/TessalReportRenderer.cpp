#include "TessalReportRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"
#include "QelStatus.h"

namespace {

// Errors of libxml2 and libxslt are collected here instead of going to stderr.
void CollectError(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void CollectError(void* context, const char* format, ...) {
  auto* sink = static_cast<std::string*>(context);
  if (!sink || sink->size() > 4096) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buffer, sizeof buffer, format, args);
#pragma GCC diagnostic pop
  va_end(args);
  sink->append(buffer);
}

// Routes the libraries' error messages into a string for the life of the object.
class ErrorScope {
 public:
  ErrorScope() {
    xmlSetGenericErrorFunc(&_text, CollectError);
    xsltSetGenericErrorFunc(&_text, CollectError);
  }
  ~ErrorScope() {
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xsltSetGenericErrorFunc(nullptr, nullptr);
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  // The first line collected, for the trace.
  std::string FirstLine() const { return _text.substr(0, _text.find('\n')); }

 private:
  std::string _text;
};

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct StyleFree {
  void operator()(xsltStylesheet* style) const { xsltFreeStylesheet(style); }
};
struct ContextFree {
  void operator()(xsltTransformContext* ctxt) const { xsltFreeTransformContext(ctxt); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct XmlCharFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using StylePtr = std::unique_ptr<xsltStylesheet, StyleFree>;
using ContextPtr = std::unique_ptr<xsltTransformContext, ContextFree>;
using PrefsPtr = std::unique_ptr<xsltSecurityPrefs, PrefsFree>;

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DirectoryOf(const std::string& systemPath) {
  const std::size_t slash = systemPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return systemPath.substr(0, slash);
}

// Resolves the character references that a pseudo-attribute value may hold.
std::string DecodePseudoAttribute(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out.push_back(value[i]);
      continue;
    }
    const std::size_t end = value.find(';', i);
    if (end == std::string::npos) {
      out.append(value, i, std::string::npos);
      break;
    }
    const std::string name = value.substr(i + 1, end - i - 1);
    if (name == "amp") out.push_back('&');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      char* stop = nullptr;
      const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
      if (stop && *stop == '\0' && code > 0) qel_internal::AppendUtf8(out, static_cast<char32_t>(code));
    } else {
      out.append(value, i, end - i + 1);
    }
    i = end;
  }
  return out;
}

// The href of the document's first xml-stylesheet instruction, or "".
std::string StyleSheetHref(xmlDoc* doc) {
  for (xmlNode* node = doc->children; node; node = node->next) {
    if (node->type != XML_PI_NODE || !node->name ||
        std::strcmp(reinterpret_cast<const char*>(node->name), "xml-stylesheet") != 0) {
      continue;
    }
    const std::string content = node->content ? reinterpret_cast<const char*>(node->content) : "";
    std::size_t at = 0;
    while ((at = content.find("href", at)) != std::string::npos) {
      std::size_t p = at + 4;
      while (p < content.size() && (content[p] == ' ' || content[p] == '\t')) ++p;
      if (p >= content.size() || content[p] != '=') {
        at = p;
        continue;
      }
      ++p;
      while (p < content.size() && (content[p] == ' ' || content[p] == '\t')) ++p;
      if (p >= content.size() || (content[p] != '"' && content[p] != '\'')) return "";
      const char quote = content[p];
      const std::size_t close = content.find(quote, p + 1);
      if (close == std::string::npos) return "";
      return DecodePseudoAttribute(content.substr(p + 1, close - p - 1));
    }
  }
  return "";
}

// The style sheet's path on this system, relative to the XML file's folder,
// or "" for a reference that is not a local file.
std::string ResolveStyleSheet(const std::string& href, const std::string& xmlSystemPath) {
  std::string path = qel_internal::ToSystemPath(href);
  if (path.compare(0, 7, "file://") == 0) {
    path = path.substr(7);
  } else if (path.find("://") != std::string::npos) {
    return "";  // no network
  }
  if (path.empty()) return "";
  if (path[0] == '/') return path;
  return DirectoryOf(xmlSystemPath) + "/" + path;
}

// Writes data to path through a temporary file of the same folder.
bool WriteAtomically(const std::string& path, const char* data, std::size_t size) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(&pattern[0]);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (ok && ::fchmod(fd, 0644) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(pattern.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

long Fail(TessalReportRenderer::Detail reason, TessalReportRenderer::Detail* detail, const std::string& path,
          const std::string& why) {
  if (detail) *detail = reason;
  TRACE_ERROR("TessalReportRenderer:RenderFile <%s> %s - %s", path.c_str(),
              TessalReportRenderer::DescribeDetail(reason), why.c_str());
  return reason == TessalReportRenderer::kMissingArgument ? QEL_E_INVALIDARG : QEL_E_FAIL;
}

}  // namespace

const char* TessalReportRenderer::DescribeDetail(Detail detail) {
  switch (detail) {
    case kRendered: return "rendered";
    case kMissingArgument: return "no file given";
    case kMissingFile: return "the file does not exist or is not a regular file";
    case kMalformedXml: return "the file is not well-formed XML";
    case kNoStyleSheet: return "the file names no style sheet (xml-stylesheet instruction)";
    case kMissingStyleSheet: return "the style sheet it names does not exist";
    case kInvalidStyleSheet: return "the style sheet is not valid XSLT";
    case kTransformFailed: return "the style sheet failed on this file";
    case kWriteFailed: return "the HTML file cannot be written";
  }
  return "unknown failure";
}

QelUnicodeString TessalReportRenderer::HtmlPathFor(const QelUnicodeString& xmlPath) {
  const std::u32string& codes = xmlPath.Codes();
  const std::size_t separator = codes.find_last_of(U"/\\");
  const std::size_t nameStart = separator == std::u32string::npos ? 0 : separator + 1;
  const std::size_t dot = codes.rfind(U'.');
  std::u32string html = codes;
  if (dot != std::u32string::npos && dot > nameStart) html.erase(dot);
  html += U".html";
  return QelUnicodeString(html);
}

long TessalReportRenderer::RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath,
                                      Detail* detail) {
  if (detail) *detail = kRendered;
  const std::string shown = xmlPath.Utf8();
  if (xmlPath.IsEmpty()) return Fail(kMissingArgument, detail, shown, "empty path");
  TRACE_ENTER("TessalReportRenderer:RenderFile <%s>", shown.c_str());

  const std::string xmlSystemPath = qel_internal::ToSystemPath(shown);
  if (!IsRegularFile(xmlSystemPath)) return Fail(kMissingFile, detail, shown, xmlSystemPath);

  ErrorScope errors;
  static const bool exsltRegistered = [] {
    exsltRegisterAll();
    return true;
  }();
  (void)exsltRegistered;

  DocPtr doc(xmlReadFile(xmlSystemPath.c_str(), nullptr, kParseOptions));
  if (!doc) return Fail(kMalformedXml, detail, shown, errors.FirstLine());

  const std::string href = StyleSheetHref(doc.get());
  if (href.empty()) return Fail(kNoStyleSheet, detail, shown, "");
  const std::string stylePath = ResolveStyleSheet(href, xmlSystemPath);
  if (stylePath.empty() || !IsRegularFile(stylePath)) return Fail(kMissingStyleSheet, detail, shown, href);

  xmlDoc* styleDoc = xmlReadFile(stylePath.c_str(), nullptr, kParseOptions);
  if (!styleDoc) return Fail(kInvalidStyleSheet, detail, shown, errors.FirstLine());
  StylePtr style(xsltParseStylesheetDoc(styleDoc));
  if (!style) {
    xmlFreeDoc(styleDoc);
    return Fail(kInvalidStyleSheet, detail, shown, errors.FirstLine());
  }
  if (style->errors > 0) return Fail(kInvalidStyleSheet, detail, shown, errors.FirstLine());

  // The transformation reads local files only and writes nothing itself.
  PrefsPtr prefs(xsltNewSecurityPrefs());
  ContextPtr context(xsltNewTransformContext(style.get(), doc.get()));
  if (!prefs || !context) return Fail(kTransformFailed, detail, shown, "out of memory");
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  xsltSetCtxtSecurityPrefs(prefs.get(), context.get());

  DocPtr result(xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, context.get()));
  if (!result || context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED) {
    return Fail(kTransformFailed, detail, shown, errors.FirstLine());
  }

  xmlChar* bytes = nullptr;
  int size = 0;
  if (xsltSaveResultToString(&bytes, &size, result.get(), style.get()) != 0) {
    return Fail(kTransformFailed, detail, shown, "cannot serialise the result");
  }
  std::unique_ptr<xmlChar, XmlCharFree> owned(bytes);

  const QelUnicodeString target = HtmlPathFor(xmlPath);
  const std::string targetSystemPath = qel_internal::ToSystemPath(target.Utf8());
  if (!WriteAtomically(targetSystemPath, reinterpret_cast<const char*>(bytes), size > 0 ? size : 0)) {
    return Fail(kWriteFailed, detail, shown, targetSystemPath);
  }
  htmlPath = target;
  TRACE_LEAVE("TessalReportRenderer:RenderFile <%s> into <%s>", shown.c_str(), target.ConvertToChar());
  return QEL_S_OK;
}
