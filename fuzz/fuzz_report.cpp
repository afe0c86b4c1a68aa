// The XML and JSON reports with any text in every kind of node: options,
// environment variables, metrics, notifications with info metrics (through
// TessalErrorServices::SetErrorNotif), data providers with credentials,
// objects with attributes, the platform's global group and the global return
// code; documents, object errors and saved objects in the JSON report.
// Both are written, and both files must parse: pugixml and libxml2 (which
// also checks every character) for the XML, RapidJSON with encoding
// validation for the JSON.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "DLCDev.h"
#include "FuzzSupport.h"
#include "JSONReportManager.h"
#include "QelErrorManager.h"
#include "QelRapidJson.h"
#include "QelXMLReporter.h"
#include "TessalErrorServices.h"
#include "TessalHtmReportServices.h"

// After QelRapidJson.h, which sets RapidJSON up.
#include <rapidjson/error/en.h>

namespace {

std::string g_outDir;

const char* const kErrorNames[] = {"ConnectionAborted", "InvalidInputXML", "InternalError",
                                   "BatchServerTaskInvalid", "BatchServerTransactionStartFailure",
                                   "XMLQueryMultipleResult", "NonSupportedLateType", "LockedByAnotherUser",
                                   "NoObjectsRetrieved", "ObjectsNotRetrieved", "ObjectsNotOpened",
                                   "SavedSearchNotOpened", "UlvStrRefinementSpecificationNotOpened"};
const char* const kCustomisations[] = {"Warning_TESSAL_BatchServerTransactionStartFailure",
                                       "Error_TESSAL_LockedByAnotherUser", "Warning_TESSAL_ObjectsNotRetrieved"};
const char* const kSeverities[] = {"Fatal", "Error", "Warning", ""};
const char* const kPlatformVariables[] = {"TESSAL_TimeProcessLog", "TESSAL_Default_ReportDir",
                                          "TESSAL_NoPLMIDStream", "TESSAL_KEEP_XMLFile"};

template <std::size_t N>
const char* Pick(FuzzedDataProvider& provider, const char* const (&table)[N]) {
  return table[provider.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : _provider(data, size) {}
  FuzzedDataProvider& provider() { return _provider; }
  std::string Bytes(std::size_t max = 48) { return _provider.ConsumeRandomLengthString(max); }
  QelUnicodeString Text(std::size_t max = 48) { return tis_fuzz::Text(Bytes(max)); }
  // A text that is sometimes one of the table's.
  template <std::size_t N>
  QelUnicodeString TextOr(const char* const (&table)[N]) {
    return _provider.ConsumeBool() ? QelUnicodeString(Pick(_provider, table)) : Text();
  }
  QelListValQelUnicodeString List(int count) {
    QelListValQelUnicodeString list;
    for (int i = 0; i < count; ++i) list.Append(Text(24));
    return list;
  }
  int Small(int low, int high) { return _provider.ConsumeIntegralInRange<int>(low, high); }
  bool Bool() { return _provider.ConsumeBool(); }
  bool More() { return _provider.remaining_bytes() > 0; }

 private:
  FuzzedDataProvider _provider;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void CheckXml(const std::string& path) {
  const std::string content = ReadAll(path);
  FUZZ_CHECK(!content.empty());
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(content.data(), content.size(),
                                                             pugi::parse_default | pugi::parse_pi,
                                                             pugi::encoding_utf8);
  if (!parsed) std::fprintf(stderr, "pugixml: %s at %td\n", parsed.description(), parsed.offset);
  FUZZ_CHECK(parsed);
  FUZZ_CHECK(std::string(document.document_element().name()) == "Execution");

  // libxml2 checks what pugixml lets through: characters outside XML 1.0,
  // character references to them, duplicate attributes, bad encoding.
  xmlDocPtr strict = xmlReadMemory(content.data(), static_cast<int>(content.size()), "report.xml", "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!strict) {
    const xmlError* error = xmlGetLastError();
    std::fprintf(stderr, "libxml2: %s", error && error->message ? error->message : "?\n");
  }
  FUZZ_CHECK(strict != nullptr);
  xmlFreeDoc(strict);
}

void FillXmlReport(Input& in, QelXMLReporter& reporter, QelErrorManager& manager) {
  std::vector<PLMExchangeSet*> groups;
  groups.push_back(nullptr);
  groups.push_back(reporter.GetXMLReporterSpecificNode(in.Text()));
  std::vector<QelUnicodeString> objectIds;

  for (int step = 0; step < 48 && in.More(); ++step) {
    switch (in.Small(0, 16)) {
      case 0: {
        const QelUnicodeString name = in.Text(), key = in.Text(), value = in.Text();
        reporter.AddOptionInfo(name, key, value, static_cast<unsigned char>(in.Small(0, 1)),
                               groups[static_cast<std::size_t>(in.Small(0, static_cast<int>(groups.size()) - 1))]);
        break;
      }
      case 1: {
        const QelUnicodeString name = in.Text(), key = in.Text(), value = in.Text();
        reporter.AddOptionInfo(name, key, value);
        break;
      }
      case 2: {
        const QelUnicodeString name = in.Text(), key = in.Text(), value = in.Text();
        reporter.AddEnvVarInfo(name, key, value, in.Small(-1, 4));
        break;
      }
      case 3: {
        const QelUnicodeString name = in.Text(), key = in.Text(), value = in.Text();
        reporter.AddMetricInfo(name, key, value, in.Small(0, 1));
        break;
      }
      case 4: {
        const QelUnicodeString name = in.Text(), key = in.Text(), value = in.Text();
        reporter.AddResourceInfo(name, key, value, in.Small(0, 1));
        break;
      }
      case 5: {
        const QelUnicodeString name = in.Text(), key = in.Text();
        reporter.AddMetricDate(name, key);
        break;
      }
      case 6: {
        // A notification through the error services, with info metrics of
        // lists that need not agree in length.
        DLCDev::SetHTMLReportActive(in.Small(0, 1));
        const QelUnicodeString name = in.TextOr(kErrorNames);
        QelListValQelUnicodeString infoNames = in.List(in.Small(0, 3));
        QelListValQelUnicodeString infoKeys = in.List(in.Small(0, 3));
        QelListValQelUnicodeString infoValues = in.List(in.Small(0, 3));
        // Multi-line additional information is cut into lines.
        if (in.Bool() && infoValues.Size() > 0) infoValues[1].Append("\nline two\n");
        QelUnicodeString parameters[3] = {in.Text(), in.Text(), in.Text()};
        int rc = in.Small(-100, 100);
        TessalErrorServices::SetErrorNotif(&manager, name, rc, infoNames, infoKeys, infoValues,
                                           in.Bool() ? parameters : nullptr, in.Small(0, 3));
        const QelUnicodeString html = manager.GetLastHTMLMessage();
        FUZZ_CHECK(tis_fuzz::IsValidUtf8(html.Utf8()));
        break;
      }
      case 7: {
        const QelUnicodeString id = in.Text(), text = in.Text();
        PLMExchangeSet* group = groups[static_cast<std::size_t>(in.Small(0, static_cast<int>(groups.size()) - 1))];
        reporter.AddNotification(8 << in.Small(0, 3), id, text, group);
        break;
      }
      case 8: {
        const int count = in.Small(0, 4);
        QelListValQelUnicodeString names;
        QelListValQelUnicodeString values;
        for (int i = 0; i < count; ++i) {
          names.Append(in.Bool() ? QelUnicodeString(in.Bool() ? "Password" : "xPwd") : in.Text(16));
          values.Append(in.Text(16));
        }
        const QelUnicodeString provider = in.Text();
        reporter.AddDataProviderInfo(in.Small(1, 2), provider, names, values);
        break;
      }
      case 9: {
        const int count = in.Small(0, 4);
        const QelListValQelUnicodeString names = in.List(count);
        const QelListValQelUnicodeString values = in.List(in.Bool() ? count : in.Small(0, 4));
        const QelUnicodeString id = in.Text(), name = in.Text(), type = in.Text();
        PLMExchangeSet* group = groups[static_cast<std::size_t>(in.Small(0, static_cast<int>(groups.size()) - 1))];
        if (reporter.AddObject(id, name, type, names, values, group)) objectIds.push_back(id);
        break;
      }
      case 10: {
        PLMExchangeSet* group = reporter.CreateApplicativeGlobalNode(in.Text());
        if (group) groups.push_back(group);
        break;
      }
      case 11: {
        const QelUnicodeString id = objectIds.empty() || in.Bool()
                                        ? in.Text()
                                        : objectIds[static_cast<std::size_t>(in.Small(0, static_cast<int>(objectIds.size()) - 1))];
        reporter.SearchByOIDfromObject(id);
        break;
      }
      case 12: {
        const QelUnicodeString icon = in.Text();
        reporter.SetGlobalReturnIcon(in.Small(0, 5), icon);
        break;
      }
      case 13: {
        const int rc = in.provider().ConsumeIntegral<int>();
        reporter.AddGlobalReturnCodeInfo(rc, in.TextOr(kSeverities));
        break;
      }
      case 14: {
        TessalHtmReportServices::CreateTessalXMLGlobalNode();
        const QelUnicodeString id = in.Text(), text = in.Text();
        TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(8 << in.Small(0, 3), id, text);
        break;
      }
      case 15: {
        const std::string value = in.Bytes(64);
        ::setenv(Pick(in.provider(), kPlatformVariables), value.c_str(), 1);
        TessalHtmReportServices::AddTessalEnvVarList(&reporter);
        break;
      }
      default: {
        const std::string xsl = in.Bytes();
        reporter.SetReporterXsl(tis_fuzz::Text(xsl));
        reporter.SetExecutionName(in.Text());
        break;
      }
    }
  }
}

void CheckJson(const std::string& text, const QelUnicodeString& key, const std::string& firstDocument) {
  rapidjson::Document json;
  json.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (json.HasParseError()) {
    std::fprintf(stderr, "RapidJSON: %s at %zu\n", rapidjson::GetParseError_En(json.GetParseError()),
                 json.GetErrorOffset());
  }
  FUZZ_CHECK(!json.HasParseError());
  FUZZ_CHECK(json.IsObject());
  FUZZ_CHECK(json.MemberCount() >= 1);
  const rapidjson::Value& documents = json.MemberBegin()->value;
  FUZZ_CHECK(documents.IsArray());
  if (tis_fuzz::IsValidUtf8(key.Utf8())) {
    const rapidjson::Value& name = json.MemberBegin()->name;
    FUZZ_CHECK(std::string(name.GetString(), name.GetStringLength()) == key.Utf8());
  }
  if (!firstDocument.empty() && tis_fuzz::IsValidUtf8(firstDocument)) {
    FUZZ_CHECK(documents.Size() >= 1);
    const rapidjson::Value& first = documents[0];
    FUZZ_CHECK(first.IsObject() && first.HasMember("document") && first["document"].IsString());
    FUZZ_CHECK(std::string(first["document"].GetString(), first["document"].GetStringLength()) == firstDocument);
  }
}

void FillJsonReport(Input& in, JSONReportManager& manager, std::string& firstDocument) {
  bool anyDocument = false;
  for (int step = 0; step < 32 && in.More(); ++step) {
    switch (in.Small(0, 7)) {
      case 0:
      case 1: {
        const std::string name = in.Bytes();
        const QelUnicodeString status = in.Text(), mode = in.Text();
        QelListValQelUnicodeString pointed = in.List(in.Small(0, 3));
        QelListValQelUnicodeString pointing = in.List(in.Small(0, 3));
        if (in.Bool() && pointed.Size() > 0) pointed[1] = "1";
        if (!anyDocument) firstDocument = tis_fuzz::Text(name).Utf8();
        anyDocument = true;
        if (in.Bool()) {
          QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>> errors;
          const int count = in.Small(0, 2);
          for (int i = 0; i < count; ++i) {
            QelOmxOMap<QelUnicodeString, QelUnicodeString> map;
            map.Put(in.Bool() ? QelUnicodeString("code") : in.Text(8), in.Text());
            map.Put("desc", in.Text());
            errors.Append(map);
          }
          manager.AddReportDetails(tis_fuzz::Text(name), status, mode, pointed, pointing, errors);
        } else {
          manager.AddReportDetails(tis_fuzz::Text(name), status, mode, pointed, pointing);
        }
        break;
      }
      case 2: {
        const std::string name = in.Bytes();
        const QelUnicodeString code = in.Text(), description = in.Text(), details = in.Text();
        if (!anyDocument) firstDocument = tis_fuzz::Text(name).Utf8();
        anyDocument = true;
        manager.AddObjectExecutionDetails(tis_fuzz::Text(name), code, description, details);
        break;
      }
      case 3: {
        const QelUnicodeString code = in.Text(), description = in.Text(), details = in.Text();
        manager.AddGlobalErrorDetails(code, description, details);
        break;
      }
      case 4: {
        const QelUnicodeString name = in.Text(), revision = in.Text(), minor = in.Text();
        manager.AddSavedObjectDetails(name, revision, minor);
        break;
      }
      case 5:
        manager.setGlobalStatus(in.Bool() ? QelUnicodeString("Successful") : in.Text());
        break;
      case 6:
        manager.setGlobalErrorMsg(in.Bool() ? QelUnicodeString("Batch Execution Failed") : in.Text());
        break;
      default:
        manager.setGlobalMessage(in.Text());
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tis_fuzz::TraceIntoNothing();
  xmlInitParser();
  // An installation folder with the catalogs only: the texts are there, and
  // the style sheets and images are not, so that setting the report folder
  // copies nothing on every input.
  const std::string& dir = tis_fuzz::WorkDir();
  const std::string install = dir + "/install";
  ::mkdir(install.c_str(), 0755);
  ::mkdir((install + "/resources").c_str(), 0755);
  if (::symlink(TIS_SOURCE_DIR "/resources/msgcatalog", (install + "/resources/msgcatalog").c_str()) != 0) {
    std::perror("symlink");
    std::abort();
  }
  ::setenv("QelInstallPath", install.c_str(), 1);
  g_outDir = dir + "/out";
  ::mkdir(g_outDir.c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  for (const char* name : kCustomisations) {
    if (in.Bool()) {
      const std::string value = in.Bool() ? std::string(Pick(in.provider(), kSeverities)) : in.Bytes(16);
      ::setenv(name, value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  // ------------------------------------------------------------------ XML
  QelXMLReporter* reporter = QelXMLReporter::CreateFactory(in.Text());
  FUZZ_CHECK(reporter != nullptr);
  FUZZ_CHECK(reporter->SetReporterName("report.xml", 0) == 0);
  FUZZ_CHECK(reporter->SetReporterDirectory(QelUnicodeString(g_outDir.c_str())) == 0);
  reporter->SetReporterXsl("QelXMLReporter.xsl");
  {
    QelErrorManager manager;
    TessalErrorServices::RegisterAllErrors(&manager, "TESSAL");
    if (in.Bool()) {
      // Errors of a domain of the batch's own, lists of any lengths.
      QelListValQelUnicodeString names = in.List(in.Small(0, 3));
      QelListValQelUnicodeString severities = in.List(in.Small(0, 3));
      QelRawCollint codes;
      QelRawCollint flags;
      for (int i = in.Small(0, 3); i > 0; --i) codes.Append(in.Small(-100, 100));
      for (int i = in.Small(0, 3); i > 0; --i) flags.Append(in.Small(0, 1));
      manager.RegisterPossibleError(names, in.Text(), severities, codes, flags);
    }
    FillXmlReport(in, *reporter, manager);
  }
  const std::string xmlPath = g_outDir + "/report.xml";
  ::unlink(xmlPath.c_str());
  FUZZ_CHECK(reporter->StreamReporterAsFile() == 0);
  CheckXml(xmlPath);
  delete reporter;
  FUZZ_CHECK(QelXMLReporter::GetCurrentXMLReporter() == nullptr);
  DLCDev::SetHTMLReportActive(0);
  for (const char* name : kPlatformVariables) ::unsetenv(name);

  // ----------------------------------------------------------------- JSON
  JSONReportManager*& manager = JSONReportManager::GetInstance();
  FUZZ_CHECK(manager != nullptr);
  const std::string jsonPath = g_outDir + "/report.json";
  manager->SetReportPath(QelUnicodeString(jsonPath.c_str()));
  std::string firstDocument;
  FillJsonReport(in, *manager, firstDocument);
  const QelUnicodeString key = in.Bool() ? QelUnicodeString("documents") : in.Text();
  ::unlink(jsonPath.c_str());
  FUZZ_CHECK(manager->WriteInFile(key) == 0);
  const std::string written = ReadAll(jsonPath);
  CheckJson(written, key, firstDocument);
  QelUnicodeString text;
  FUZZ_CHECK(manager->Stringify(text, key) == 0);
  FUZZ_CHECK(text.Utf8() == written);
  JSONReportManager::Kill();
  FUZZ_CHECK(JSONReportManager::GetInstance() != nullptr);
  JSONReportManager::Kill();

  for (const char* name : kCustomisations) ::unsetenv(name);
  return 0;
}
