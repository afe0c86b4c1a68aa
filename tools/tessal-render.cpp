// tessal-render: renders streamed XML reports and time logs into standalone
// HTML pages, beside each file, with their data folders.
#include <cstdio>
#include <cstring>

#include "TessalReportRenderer.h"

namespace {

// Exit codes, one per kind of failure; the worst (highest) of all files wins.
enum ExitCode {
  kOk = 0,
  kUsage = 2,
  kMissingFile = 3,
  kMalformedXml = 4,
  kStyleSheet = 5,  // no longer given: the pages need no style sheet
  kNotAReport = 6,
  kWrite = 7,
  kOutOfMemory = 8
};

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
    case TessalReportRenderer::kWriteFailed:
    case TessalReportRenderer::kSameAsInput: return kWrite;
    case TessalReportRenderer::kOutOfMemory: return kOutOfMemory;
  }
  return kNotAReport;
}

void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: tessal-render FILE...\n"
      "Renders each streamed XML report or time log into a standalone HTML page\n"
      "beside it (same name, extension .html) with its data files in the folder\n"
      "NAME_data beside the page; a browser opens the page from there, with no\n"
      "server and no network. A time log cut short by the death of its batch is\n"
      "read up to its last whole line.\n"
      "\n"
      "Exit codes: 0 all rendered; 2 usage error; 3 a file is missing or cannot be\n"
      "read; 4 a file is not well-formed XML; 6 a file is neither a report nor a\n"
      "time log; 7 the page or its data cannot be written (or would replace the\n"
      "file itself); 8 out of memory. (5, a style-sheet failure, is no longer\n"
      "given: the pages need no style sheet.) With several files, every file is\n"
      "tried and the highest code is returned.\n",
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return kOk;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) continue;
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "tessal-render: unknown option '%s' (see --help)\n", argv[i]);
      return kUsage;
    }
    ++files;
    QelUnicodeString html;
    QelUnicodeString message;
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    TessalReportRenderer::RenderFile(argv[i], html, &detail, &message);
    if (detail == TessalReportRenderer::kRendered) {
      std::printf("%s -> %s\n", argv[i], html.ConvertToChar());
    } else {
      std::fprintf(stderr, "tessal-render: %s: %s%s%s\n", argv[i], TessalReportRenderer::DescribeDetail(detail),
                   message.IsEmpty() ? "" : ": ", message.ConvertToChar());
      const int code = ExitCodeFor(detail);
      if (code > worst) worst = code;
    }
  }
  if (files == 0) {
    PrintUsage(stderr);
    return kUsage;
  }
  return worst;
}
