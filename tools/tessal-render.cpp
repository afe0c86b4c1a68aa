// tessal-render: renders streamed XML reports and time logs into standalone
// HTML pages, beside each file, with their data folders; with an export
// option, writes the files other tools read instead.
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "JSONReportManager.h"
#include "TessalReportExporter.h"
#include "TessalReportRenderer.h"

namespace {

// Exit codes, one per kind of failure; the worst (highest) of all files wins.
enum ExitCode {
  // The numbers are also the ranking: main keeps the larger of two codes, so a new code's value
  // decides what it outranks. A run with one missing file (3) and one failed write (7) returns 7.
  // PrintUsage spells the codes out and has to follow any change here.
  kOk = 0,
  kUsage = 2,
  kMissingFile = 3,
  kMalformedXml = 4,
  kStyleSheet = 5,  // no longer given: the pages need no style sheet
  kNotAReport = 6,
  kWrite = 7,
  kOutOfMemory = 8,
  kJournal = 9
};

// Translates the renderer's detail into an exit code. The switch has no default, so a compiler
// that warns about unhandled enumerators points at a detail added later; until it has a case, such
// a value falls to the last return and gives 6.
int ExitCodeFor(TessalReportRenderer::Detail detail) {
  switch (detail) {
    case TessalReportRenderer::kRendered: return kOk;
    case TessalReportRenderer::kMissingArgument: return kUsage;
    case TessalReportRenderer::kMissingFile: return kMissingFile;
    case TessalReportRenderer::kMalformedXml: return kMalformedXml;
    case TessalReportRenderer::kNoStyleSheet:
    case TessalReportRenderer::kMissingStyleSheet:
    case TessalReportRenderer::kInvalidStyleSheet: return kStyleSheet;
    case TessalReportRenderer::kTransformFailed: return kNotAReport;
    // Refusing to write over the input counts as a write failure, so both give 7.
    case TessalReportRenderer::kWriteFailed:
    case TessalReportRenderer::kSameAsInput: return kWrite;
    case TessalReportRenderer::kOutOfMemory: return kOutOfMemory;
    case TessalReportRenderer::kJournalUnreadable: return kJournal;
  }
  return kNotAReport;
}

// Chosen over the renderer's version by the argument type alone. The exporter's details lead only
// to codes 0, 2, 3, 4, 6 and 7.
int ExitCodeFor(TessalReportExporter::Detail detail) {
  switch (detail) {
    case TessalReportExporter::kExported: return kOk;
    case TessalReportExporter::kMissingArgument: return kUsage;
    case TessalReportExporter::kMissingFile: return kMissingFile;
    case TessalReportExporter::kMalformedXml: return kMalformedXml;
    // A file of the wrong kind for the option gets the same code as a file of no known kind.
    case TessalReportExporter::kNotAReport:
    case TessalReportExporter::kNotATimeLog: return kNotAReport;
    case TessalReportExporter::kWriteFailed: return kWrite;
  }
  return kNotAReport;
}

// The export options: 0 when the argument is none of them.
int ExportOption(const char* argument) {
  // The values are used as bits: main ORs them together and ExportFile tests them one by one. They
  // must be nonzero, since 0 means the argument is no option. The match is exact, so "--junit=x"
  // gives 0 and main rejects it as unknown.
  if (std::strcmp(argument, "--junit") == 0) return TessalReportExporter::kJUnit;
  if (std::strcmp(argument, "--prom") == 0) return TessalReportExporter::kPrometheus;
  if (std::strcmp(argument, "--trace") == 0) return TessalReportExporter::kTraceEvents;
  if (std::strcmp(argument, "--export") == 0) return TessalReportExporter::kAllOutputs;
  return 0;
}

// Writes the outputs asked that apply to the file; prints what was written.
int ExportFile(const char* file, int outputs) {
  int written = 0;
  TessalReportExporter::Detail detail = TessalReportExporter::kExported;
  // The outcome is read from detail, not from the call's return value; written receives the bits
  // of the outputs produced.
  TessalReportExporter::Export(file, outputs, &written, &detail);
  if (detail != TessalReportExporter::kExported) {
    std::fprintf(stderr, "tessal-render: %s: %s\n", file, TessalReportExporter::DescribeDetail(detail));
    return ExitCodeFor(detail);
  }
  // Single outputs only: kAllOutputs is a request for the others and has no path of its own to
  // print.
  const TessalReportExporter::Output kinds[] = {TessalReportExporter::kJUnit, TessalReportExporter::kPrometheus,
                                                TessalReportExporter::kTraceEvents};
  for (TessalReportExporter::Output kind : kinds) {
    // Tests what was written, not what was asked, so an output that did not apply to the file
    // prints no line.
    if (written & kind) {
      // The path is a temporary that lasts until the end of this statement, long enough for printf
      // to use its characters. Keeping the pointer for a later statement would leave it dangling.
      std::printf("%s -> %s\n", file, TessalReportExporter::OutputPathFor(file, kind).ConvertToChar());
    }
  }
  return kOk;
}

// Compares the last m characters, case included, so "R.JSON" does not end with ".json". For
// "a.json" n is 6 and m is 5, and the comparison starts at offset 1. The length test must come
// first: with a shorter text, text + n - m would point before the string.
bool EndsWith(const char* text, const char* end) {
  const std::size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

// A JSON report has no page: it is rebuilt from its journal when a batch
// died before writing it.
int RecoverJson(const char* file) {
  JSONReportManager::RecoveryOutcome outcome = JSONReportManager::kNoJournal;
  QelUnicodeString message;
  // A nonzero result means failure, and outcome then tells an unreadable journal (9) from a report
  // that could not be written (7).
  if (JSONReportManager::RecoverReport(file, outcome, message) != 0) {
    const bool unreadable = outcome == JSONReportManager::kJournalUnreadable;
    std::fprintf(stderr, "tessal-render: %s: %s: %s\n", file,
                 unreadable ? "the report's journal cannot be read" : "the rebuilt report cannot be written",
                 message.ConvertToChar());
    return unreadable ? kJournal : kWrite;
  }
  if (outcome == JSONReportManager::kRecovered) {
    std::printf("%s rebuilt from its journal\n", file);
    return kOk;
  }
  // Reached when nothing failed and nothing was rebuilt. Whether the report exists now separates
  // success from a missing file. The struct keyword is needed because stat also names the
  // function.
  struct stat info;
  if (::stat(file, &info) != 0) {
    std::fprintf(stderr, "tessal-render: %s: the file does not exist and has no journal\n", file);
    return kMissingFile;
  }
  std::printf("%s is whole (no newer journal)\n", file);
  return kOk;
}

// The caller picks the stream: stdout when help was asked for, stderr when the command line is
// wrong.
void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: tessal-render FILE...\n"
      "       tessal-render [--junit] [--prom] [--trace] [--export] FILE...\n"
      "Renders each streamed XML report or time log into a standalone HTML page\n"
      "beside it (same name, extension .html) with its data files in the folder\n"
      "NAME_data beside the page; a browser opens the page from there, with no\n"
      "server and no network. A time log cut short by the death of its batch is\n"
      "read up to its last whole line. A report whose journal R.xml.journal is\n"
      "there (its batch died, or still runs) and newer than the report is first\n"
      "rebuilt from the journal. A JSON report R.json has no page: it is rebuilt\n"
      "from its journal R.json.journal when that is newer.\n"
      "\n"
      "With an export option, writes instead, beside each file:\n"
      "  --junit   R.junit.xml, a JUnit XML test report of the execution report R.xml\n"
      "  --prom    R.prom, a Prometheus text file of the execution report R.xml\n"
      "  --trace   T.trace.json, trace events of the time log T.xml\n"
      "  --export  all of them that apply to each file\n"
      "\n"
      "Exit codes: 0 all rendered; 2 usage error; 3 a file is missing or cannot be\n"
      "read; 4 a file is not well-formed XML; 6 a file is neither a report nor a\n"
      "time log (exporting: not of the kind the option asks for); 7 the page, its\n"
      "data or an exported file cannot be written (or would replace the file\n"
      "itself); 8 out of memory; 9 the report's journal cannot be read (another\n"
      "version, another program, damaged). (5, a style-sheet failure, is no longer given:\n"
      "the pages need no style sheet.) With several files, every file is tried\n"
      "and the highest code is returned.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kUsage;
  }
  int worst = kOk;
  int files = 0;
  int outputs = 0;
  // A first pass over all arguments, before any file is touched: options therefore also apply to
  // files named before them, as in "R.xml --junit", and a help request anywhere prints the usage
  // and does no other work.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return kOk;
    }
    outputs |= ExportOption(argv[i]);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 || ExportOption(argv[i]) != 0) continue;
    // A lone "-" is not an option and goes on as a file name.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "tessal-render: unknown option '%s' (see --help)\n", argv[i]);
      return kUsage;
    }
    ++files;
    // Comes before the export test, so a JSON report goes to recovery even when export options are
    // given.
    if (EndsWith(argv[i], ".json")) {
      const int code = RecoverJson(argv[i]);
      if (code > worst) worst = code;
      continue;
    }
    if (outputs != 0) {
      const int code = ExportFile(argv[i], outputs);
      if (code > worst) worst = code;
      continue;
    }
    QelUnicodeString html;
    QelUnicodeString message;
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    TessalReportRenderer::RenderFile(argv[i], html, &detail, &message);
    if (detail == TessalReportRenderer::kRendered) {
      std::printf("%s -> %s\n", argv[i], html.ConvertToChar());
    } else {
      // The separator is printed only with a message, so a failure without one ends after the
      // description.
      std::fprintf(stderr, "tessal-render: %s: %s%s%s\n", argv[i], TessalReportRenderer::DescribeDetail(detail),
                   message.IsEmpty() ? "" : ": ", message.ConvertToChar());
      const int code = ExitCodeFor(detail);
      if (code > worst) worst = code;
    }
  }
  // Options without a file end here: "tessal-render --junit" passes the argc test at the top but
  // leaves files at 0.
  if (files == 0) {
    PrintUsage(stderr);
    return kUsage;
  }
  return worst;
}
