/*
 * Turns an XML execution report or time log into an HTML page in the same folder, and names the
 * reason when it cannot. A render call first recovers the report from its journal, derives the
 * page's path, locks the input, then reads up to the root element, whose name picks the page
 * renderer. That renderer takes over the reader where it stands, and the finished HTML is
 * committed last. Failures go through one helper that sets the detail, the message and the return
 * code.
 */
#include "TessalReportRenderer.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "QelBatchTrace.h"
#include "QelDurableFile.h"
#include "QelPlatformInternal.h"
#include "QelPosixInternal.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "ReportRendererInternal.h"

namespace {

using tis_render::ReportXmlReader;

// Lets callers write return Fail(...). The detail is set before the try block because building the
// message and the trace can allocate and throw; RenderFile also calls this from its catch handler,
// so such an exception must stay in here. Both detail and message may be null.
long Fail(TessalReportRenderer::Detail reason, TessalReportRenderer::Detail* detail, QelUnicodeString* message,
          const std::string& path, const std::string& why) {
  if (detail) *detail = reason;
  try {
    if (message) *message = QelUnicodeString(why.c_str());
    TRACE_ERROR("TessalReportRenderer:RenderFile <%s> %s - %s", path.c_str(),
                TessalReportRenderer::DescribeDetail(reason), why.c_str());
  } catch (...) {
    // Out of memory even for the message: the detail says enough.
  }
  return reason == TessalReportRenderer::kMissingArgument ? QEL_E_INVALIDARG : QEL_E_FAIL;
}

TessalReportRenderer::Detail DetailOfReader(const ReportXmlReader& reader) {
  switch (reader.GetFailure()) {
    case ReportXmlReader::kOutOfMemory: return TessalReportRenderer::kOutOfMemory;
    case ReportXmlReader::kReadFailed: return TessalReportRenderer::kMissingFile;
    default: return TessalReportRenderer::kMalformedXml;
  }
}

}  // namespace

const char* TessalReportRenderer::DescribeDetail(Detail detail) {
  switch (detail) {
    case kRendered: return "rendered";
    case kMissingArgument: return "no file given";
    case kMissingFile: return "the file does not exist, is not a regular file or cannot be read";
    case kMalformedXml: return "the file is not well-formed XML";
    case kNoStyleSheet: return "the file names no style sheet (xml-stylesheet instruction)";
    case kMissingStyleSheet: return "the style sheet it names does not exist";
    case kInvalidStyleSheet: return "the style sheet is not valid XSLT";
    case kTransformFailed: return "the file is neither an execution report nor a time log";
    case kWriteFailed: return "the HTML file cannot be written";
    case kOutOfMemory: return "out of memory while rendering";
    case kSameAsInput: return "the page would replace the file it is made from (give the XML file another name)";
    case kJournalUnreadable: return "the report's journal cannot be read";
  }
  return "unknown failure";
}

QelUnicodeString TessalReportRenderer::HtmlPathFor(const QelUnicodeString& xmlPath) {
  const std::u32string& codes = xmlPath.Codes();
  const std::size_t separator = codes.find_last_of(U"/\\");
  const std::size_t nameStart = separator == std::u32string::npos ? 0 : separator + 1;
  const std::size_t dot = codes.rfind(U'.');
  std::u32string html = codes;
  // The extension is cut only when its dot lies inside the file name and is not its first
  // character. For "a.b/run" nameStart is 4 and the dot is at 1, so the result is "a.b/run.html";
  // "a/run.xml" gives "a/run.html", and ".xml" gives ".xml.html".
  if (dot != std::u32string::npos && dot > nameStart) html.erase(dot);
  html += U".html";
  return QelUnicodeString(html);
}

long TessalReportRenderer::RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath,
                                      Detail* detail) {
  return RenderFile(xmlPath, htmlPath, detail, nullptr);
}

// htmlPath is assigned only on success, so after a failure the caller still holds its old value.
// The optional detail and message start as kRendered and empty, and change only through Fail.
long TessalReportRenderer::RenderFile(const QelUnicodeString& xmlPath, QelUnicodeString& htmlPath, Detail* detail,
                                      QelUnicodeString* message) {
  if (detail) *detail = kRendered;
  if (message) *message = QelUnicodeString();
  std::string shown;
  try {
    shown = xmlPath.Utf8();
    if (xmlPath.IsEmpty()) return Fail(kMissingArgument, detail, message, shown, "empty path");
    TRACE_ENTER("TessalReportRenderer:RenderFile <%s>", shown.c_str());

    // A batch that died left its report in its journal: the report is
    // rebuilt first (nothing is done when the journal is gone or older).
    QelXMLReporter::RecoveryOutcome recovery = QelXMLReporter::kNoJournal;
    QelUnicodeString why;
    if (QelXMLReporter::RecoverReport(xmlPath, recovery, why) != QEL_S_OK) {
      // The recovery outcome singles out an unreadable journal; any other failure is reported as a
      // write failure.
      return Fail(recovery == QelXMLReporter::kJournalUnreadable ? kJournalUnreadable : kWriteFailed, detail, message,
                  shown, why.Utf8());
    }

    const std::string input = qel_internal::ToSystemPath(shown);
    const QelUnicodeString target = HtmlPathFor(xmlPath);
    const std::string page = qel_internal::ToSystemPath(target.Utf8());
    // An input already named "run.html" maps to itself, and the page would overwrite the report.
    if (page == input) return Fail(kSameAsInput, detail, message, shown, page);

    ReportXmlReader reader;
    const int opened = reader.OpenFile(shown);
    if (opened != 0) {
      return Fail(opened == ENOMEM ? kOutOfMemory : kMissingFile, detail, message, shown, std::strerror(opened));
    }
    // One rendering of a file at a time: a second one waits, so that
    // neither removes the data files of the other.
    qel_internal::FdGuard lock(qel_internal::OpenRegularFile(shown));
    if (lock.get() >= 0) {
      // A signal can interrupt the wait for the lock, so EINTR starts it again.
      while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat in, out;
      // Equal paths were refused above; comparing device and inode also catches a page path that
      // is a symbolic or hard link to the input. When no page exists yet, stat fails and there is
      // nothing to compare.
      if (::fstat(lock.get(), &in) == 0 && ::stat(page.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
          in.st_ino == out.st_ino) {
        return Fail(kSameAsInput, detail, message, shown, page);
      }
    }

    // Declared after lock, so on every way out it is destroyed before lock is.
    tis_render::PageOutput output;
    int error = output.Begin(page, input);
    if (error != 0) return Fail(kWriteFailed, detail, message, shown, std::strerror(error));

    // Up to the root element, which tells what the file is.
    ReportXmlReader::Token token;
    while ((token = reader.Next()) != ReportXmlReader::kStartElement) {
      if (token == ReportXmlReader::kError) return Fail(DetailOfReader(reader), detail, message, shown, reader.Message());
      if (token == ReportXmlReader::kEndOfDocument) {
        return Fail(kMalformedXml, detail, message, shown, "the file holds no root element");
      }
    }
    std::string html;
    tis_render::RenderFailure failure;
    bool made;
    if (reader.Name() == "Execution") {
      made = tis_render::RenderReportPage(reader, output, html, failure);
    } else if (reader.Name() == "TimeLog") {
      reader.SetLogMode(true);
      made = tis_render::RenderTimeLogPage(reader, output, html, failure);
    } else {
      // Not ours; but a broken file is said to be broken first.
      const std::string root(reader.Name());
      // Reads on only to look for an error: a <Foo> document with a syntax error further down
      // gives kMalformedXml, a well-formed one kTransformFailed.
      while ((token = reader.Next()) != ReportXmlReader::kEndOfDocument) {
        if (token == ReportXmlReader::kError) return Fail(DetailOfReader(reader), detail, message, shown, reader.Message());
      }
      return Fail(kTransformFailed, detail, message, shown,
                  "its root element is <" + root + ">, not <Execution> or <TimeLog>");
    }
    if (!made) return Fail(failure.detail, detail, message, shown, failure.why);
    // The renderer can report success although the output holds an error, so this is checked
    // before the page is committed.
    if (output.Error() != 0) {
      return Fail(output.Error() == ENOMEM ? kOutOfMemory : kWriteFailed, detail, message, shown,
                  output.Failed() + ": " + std::strerror(output.Error()));
    }
    error = output.Commit(html);
    if (error != 0) {
      return Fail(error == ENOMEM ? kOutOfMemory : kWriteFailed, detail, message, shown,
                  output.Failed() + ": " + std::strerror(error));
    }
    htmlPath = target;
    TRACE_LEAVE("TessalReportRenderer:RenderFile <%s> into <%s>", shown.c_str(), target.ConvertToChar());
    return QEL_S_OK;
  } catch (...) {
    // Only allocations throw on the way; what was written is removed.
    return Fail(kOutOfMemory, detail, message, shown, "out of memory");
  }
}
