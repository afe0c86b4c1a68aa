// The pull reader on any bytes: no crash, in either mode; reading a few
// bytes at a time gives the same tokens as reading all at once; and what it
// reads to its end as well-formed, libxml2 (xmllint's parser, with the
// limits of --huge) reads as well-formed too.
#include <libxml/parser.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "render/ReportXmlReader.h"

namespace {

using tis_render::ReportXmlReader;

class Trickle : public ReportXmlReader::Source {
 public:
  Trickle(const char* data, std::size_t size, std::size_t step) : _data(data), _size(size), _step(step) {}
  long Read(char* buffer, std::size_t size) override {
    std::size_t n = _size - _at;
    if (n > size) n = size;
    if (n > _step) n = _step;
    std::memcpy(buffer, _data + _at, n);
    _at += n;
    return static_cast<long>(n);
  }

 private:
  const char* _data;
  std::size_t _size, _step, _at = 0;
};

// The tokens, as text; true when the document ended well-formed.
bool Tokens(ReportXmlReader& reader, std::string& out) {
  for (;;) {
    const ReportXmlReader::Token token = reader.Next();
    out += static_cast<char>('0' + token);
    out += std::to_string(reader.Depth());
    out.append(reader.Name());
    out += '|';
    out.append(reader.Text());
    for (std::size_t i = 0; i < reader.AttributeCount(); ++i) {
      out += '|';
      out.append(reader.AttributeAt(i).name);
      out += '=';
      out.append(reader.AttributeAt(i).value);
    }
    out += '\n';
    if (token == ReportXmlReader::kEndOfDocument) return true;
    if (token == ReportXmlReader::kError) {
      FUZZ_CHECK(!reader.Message().empty());
      return false;
    }
  }
}

void Quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    xmlSetGenericErrorFunc(nullptr, Quiet);
    return true;
  }();
  (void)quiet;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (bool logMode : {false, true}) {
    ReportXmlReader whole;
    whole.OpenMemory(std::string_view(bytes, size));
    whole.SetLogMode(logMode);
    std::string all;
    const bool accepted = Tokens(whole, all);

    Trickle source(bytes, size, 1 + size % 7);
    ReportXmlReader trickled;
    trickled.OpenSource(&source);
    trickled.SetLogMode(logMode);
    std::string pieces;
    FUZZ_CHECK(Tokens(trickled, pieces) == accepted);
    FUZZ_CHECK(pieces == all);

    if (accepted && !logMode) {
      xmlDocPtr doc = xmlReadMemory(bytes, static_cast<int>(size), "fuzz.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      if (!doc) {
        const xmlError* error = xmlGetLastError();
        std::fprintf(stderr, "libxml2 refuses what the reader took: %s", error && error->message ? error->message : "?\n");
      }
      FUZZ_CHECK(doc != nullptr);
      xmlFreeDoc(doc);
    }
  }
  return 0;
}
