// The time log with any operation names, nested to any depth and ended in
// any order: the file is always well-formed XML (pugixml and libxml2) with
// one Proc element per mark.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "QelTimeProcessLog.h"
#include "TimeLogTestPeer.h"

namespace {

class FuzzTimeLog : public QelTimeProcessLog {
 public:
  static int Open(const std::string& path) { return Init(path.c_str()); }
  static int Close() { return End(); }
};

std::string g_logPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  xmlInitParser();
  // No style sheet to copy: the "Data" folder stays empty.
  ::setenv("QelInstallPath", (tis_fuzz::WorkDir() + "/no-install").c_str(), 1);
  ::unsetenv("TESSAL_TimeProcessLog");
  g_logPath = tis_fuzz::WorkDir() + "/TimeLog.xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  QelTimeProcessLogTestPeer::Reset();  // the time log as at load, before every input
  QelTimeProcessLog::Activate();
  FUZZ_CHECK(FuzzTimeLog::Open(g_logPath) == 0);

  int marks = 0;
  for (int step = 0; step < 40 && provider.remaining_bytes() > 0; ++step) {
    const QelUnicodeString name = tis_fuzz::Text(provider.ConsumeRandomLengthString(64));
    // Ends may come without their start, and starts may stay open.
    if (provider.ConsumeBool()) {
      FUZZ_CHECK(QelTimeProcessLog::StartPoint(name) == 0);
    } else {
      FUZZ_CHECK(QelTimeProcessLog::EndPoint(name) == 0);
    }
    ++marks;
  }
  const int end = FuzzTimeLog::Close();
  FUZZ_CHECK(end == 0 || end == 1);

  std::ifstream in(g_logPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  if (marks == 0) return 0;  // nothing written but the closing tag

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(content.data(), content.size());
  if (!parsed) std::fprintf(stderr, "pugixml: %s at %td\n", parsed.description(), parsed.offset);
  FUZZ_CHECK(parsed);
  FUZZ_CHECK(std::string(document.document_element().name()) == "TimeLog");
  FUZZ_CHECK(static_cast<int>(document.select_nodes("/TimeLog/Proc").size()) == marks);

  xmlDocPtr strict = xmlReadMemory(content.data(), static_cast<int>(content.size()), "TimeLog.xml", "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  FUZZ_CHECK(strict != nullptr);
  xmlFreeDoc(strict);
  QelTimeProcessLogTestPeer::Reset();
  return 0;
}
