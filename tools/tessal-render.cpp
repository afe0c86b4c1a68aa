// tessal-render: renders streamed XML reports and time logs into standalone
// HTML pages, beside each file, through the style sheet the file names.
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
  kStyleSheet = 5,
  kTransform = 6,
  kWrite = 7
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
    case TessalReportRenderer::kTransformFailed: return kTransform;
    case TessalReportRenderer::kWriteFailed: return kWrite;
  }
  return kTransform;
}

void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: tessal-render FILE...\n"
      "Renders each streamed XML report or time log into a standalone HTML page\n"
      "beside it (same name, extension .html), through the style sheet that the\n"
      "file names in its xml-stylesheet instruction (resolved relative to the file).\n"
      "\n"
      "Exit codes: 0 all rendered; 2 usage error; 3 a file is missing; 4 a file is\n"
      "not well-formed XML; 5 its style sheet is missing or invalid; 6 the\n"
      "transformation failed; 7 the HTML file cannot be written. With several\n"
      "files, every file is tried and the highest code is returned.\n",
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
    TessalReportRenderer::Detail detail = TessalReportRenderer::kRendered;
    TessalReportRenderer::RenderFile(argv[i], html, &detail);
    if (detail == TessalReportRenderer::kRendered) {
      std::printf("%s -> %s\n", argv[i], html.ConvertToChar());
    } else {
      std::fprintf(stderr, "tessal-render: %s: %s\n", argv[i], TessalReportRenderer::DescribeDetail(detail));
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
