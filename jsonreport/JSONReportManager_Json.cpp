// JSONReportManager_Json.cpp: the JSON form of the report, as text or file.
//
// The text is written as it is made, straight from the records, through the
// platform's JSON text writer (RapidJSON's pretty writer, indent of 2): the
// same bytes as the report built whole as JSON values and pretty-printed,
// without the tree. Written to the report path, it goes through the durable
// write and is never held in memory whole.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "JSONReportInternal.h"
#include "JSONReportJournal.h"
#include "JSONReportManager.h"
#include "QelBatchTrace.h"
#include "QelDurableFile.h"
#include "QelOmxJsonWriter.h"
#include "QelSecretMask.h"
#include "QelStatus.h"

class JSONReportManager::JsonWriter : public qel_internal::JsonTextWriter {
 public:
  using qel_internal::JsonTextWriter::JsonTextWriter;
  // The records' texts are data, written as the secret rule masks them by
  // value (credentials after "Bearer"/"Basic", URL passwords, secret
  // name=value pairs); the records themselves keep what the batch gave.
  void Member(std::string_view key, std::string_view utf8) noexcept {
    try {
      if (qel_internal::MaskSecretsInText(utf8, _masked)) {
        JsonTextWriter::Member(key, _masked);
        return;
      }
    } catch (...) {
      // No memory for the masked copy: nothing of the value is written.
      JsonTextWriter::Member(key, std::string_view("******"));
      return;
    }
    JsonTextWriter::Member(key, utf8);
  }

 private:
  std::string _masked;
};

namespace {

using namespace std::string_view_literals;

// The report file's temporary file as the writer's output.
class DurableOutput : public QelOmxJsonOutput {
 public:
  explicit DurableOutput(qel_internal::DurableFile& file) : _file(file) {}
  bool Write(const char* iData, std::size_t iSize) override { return _file.Write(iData, iSize); }

 private:
  qel_internal::DurableFile& _file;
};

}  // namespace

void JSONReportManager::JoinDocumentNames(const Document& iDocument, std::size_t iFirst, std::size_t iCount) {
  _scratchNames.clear();  // keeps its memory for the next document
  const std::size_t texts = tis_json::kDocumentLists + iDocument._pointedCount + iDocument._pointingCount;
  for (std::size_t i = 1; i <= iCount; ++i) {
    const std::string_view entry = tis_json::BlockText(iDocument._texts, texts, iFirst + i - 1);
    const Document* document = _report.GetDocumentByIndex(tis_json::ReadPosition(entry));
    // A position that finds no document adds nothing, not even a separator.
    if (!document) continue;
    _scratchNames.append(document->Name());
    if (i != iCount) _scratchNames.append(" | ");
  }
}

void JSONReportManager::CreateErrorDetailsAsJSONObj(ObjectExecutionDetails* const& iError, JsonWriter& oWriter) {
  if (!iError) return;
  const char* texts = iError->_texts;
  const std::string_view code = tis_json::BlockText(texts, tis_json::kRecordTexts, tis_json::kErrorCode);
  const std::string_view description = tis_json::BlockText(texts, tis_json::kRecordTexts, tis_json::kErrorDescription);
  oWriter.StartObject();
  if (!code.empty()) oWriter.Member("code"sv, code);
  if (!description.empty()) oWriter.Member("desc"sv, description);
  oWriter.Member("details"sv, tis_json::BlockText(texts, tis_json::kRecordTexts, tis_json::kErrorDetails));
  oWriter.EndObject();
}

void JSONReportManager::CreateSavedObjDetailsAsJSONObj(SavedObjectDetails* const& iSaved, JsonWriter& oWriter) {
  if (!iSaved) return;
  static constexpr std::string_view kMembers[tis_json::kRecordTexts] = {"Name", "Revision", "Minor Revision"};
  oWriter.StartObject();
  for (std::size_t i = 0; i < tis_json::kRecordTexts; ++i) {
    const std::string_view text = tis_json::BlockText(iSaved->_texts, tis_json::kRecordTexts, i);
    if (text.empty()) continue;
    oWriter.Member(kMembers[i], text);
  }
  oWriter.EndObject();
}

void JSONReportManager::CreateObjectDetailsAsJSON(Document* const& iDocument, JsonWriter& oWriter) {
  if (!iDocument) return;
  const Document& document = *iDocument;
  bool any = false;
  for (unsigned i = 0; i < document._errorCount && !any; ++i) any = document._objectErrors[i] != nullptr;
  // Only an array with at least one element is put.
  if (!any) return;
  oWriter.Key("add_info"sv);
  oWriter.StartArray();
  for (unsigned i = 0; i < document._errorCount; ++i) CreateErrorDetailsAsJSONObj(document._objectErrors[i], oWriter);
  oWriter.EndArray();
}

void JSONReportManager::CreateDocumentAsJSONObj(Document* const& iDocument, JsonWriter& oWriter) {
  if (!iDocument) return;
  const Document& document = *iDocument;
  const std::size_t texts = tis_json::kDocumentLists + document._pointedCount + document._pointingCount;
  const std::string_view name = tis_json::BlockText(document._texts, texts, tis_json::kDocumentName);
  const std::string_view status = tis_json::BlockText(document._texts, texts, tis_json::kDocumentStatus);
  oWriter.StartObject();
  if (!name.empty()) oWriter.Member("document"sv, name);
  if (!status.empty()) oWriter.Member("status"sv, status);
  // Always, even empty.
  oWriter.Member("exmode"sv, tis_json::BlockText(document._texts, texts, tis_json::kDocumentMode));
  CreateObjectDetailsAsJSON(iDocument, oWriter);
  if (document._pointedCount > 0) {
    JoinDocumentNames(document, tis_json::kDocumentLists, document._pointedCount);
    oWriter.Member("points"sv, _scratchNames);
  }
  if (document._pointingCount > 0) {
    JoinDocumentNames(document, tis_json::kDocumentLists + document._pointedCount, document._pointingCount);
    oWriter.Member("pointedby"sv, _scratchNames);
  }
  oWriter.EndObject();
}

void JSONReportManager::ConvertStreamToJSONObj(const QelUnicodeString& iDocumentsKey, JsonWriter& oWriter) {
  oWriter.StartObject();
  // The documents: always put, empty or not.
  oWriter.Key(iDocumentsKey.Utf8());
  oWriter.StartArray();
  for (int i = 1; i <= _report._documents.Size() && !oWriter.Failed(); ++i) {
    CreateDocumentAsJSONObj(_report._documents[i], oWriter);
  }
  oWriter.EndArray();

  if (_report._savedObjects.Size() > 0) {
    oWriter.Key("saveInfo"sv);
    oWriter.StartArray();
    for (int i = 1; i <= _report._savedObjects.Size() && !oWriter.Failed(); ++i) {
      CreateSavedObjDetailsAsJSONObj(_report._savedObjects[i], oWriter);
    }
    oWriter.EndArray();
  }

  QelUnicodeString status;
  getGlobalStatus(status);
  if (status.Compare("Successful")) {
    QelUnicodeString message;
    getGlobalMessage(message);
    oWriter.Member("message"sv, message.Utf8());
    oWriter.Member("status"sv, status.Utf8());
  } else if (_report.getGlobalErrorMsg().Compare("Batch Execution Failed")) {
    oWriter.Member("errormessage"sv, _report.getGlobalErrorMsg().Utf8());
    oWriter.Key("errordetails"sv);
    oWriter.StartArray();
    for (int i = 1; i <= _report._errorDetails.Size() && !oWriter.Failed(); ++i) {
      CreateErrorDetailsAsJSONObj(_report._errorDetails[i], oWriter);
    }
    oWriter.EndArray();
  }
  // Any other outcome is no error: the root then ends with the documents.
  oWriter.EndObject();
}

long JSONReportManager::Stringify(QelUnicodeString& oText, const QelUnicodeString& iDocumentsKey) {
  try {
    NoteDocumentsKey(iDocumentsKey);
    JsonWriter writer;
    ConvertStreamToJSONObj(iDocumentsKey, writer);
    if (writer.Finish() == QEL_S_OK) {
      const std::string_view text = writer.Text();
      oText = QelUnicodeString(text.data(), text.size());
      return QEL_S_OK;
    }
  } catch (...) {
    // memory ran out: reported below
  }
  oText = QelUnicodeString();
  TRACE_ERROR("JSONReportManager:Stringify <not enough memory>");
  return QEL_E_FAIL;
}

long JSONReportManager::WriteInFile(const QelUnicodeString& iDocumentsKey) {
  try {
    NoteDocumentsKey(iDocumentsKey);
    qel_internal::DurableFile file;
    if (file.Open(_reportPath.Utf8()) != 0) {
      TRACE_LOG("Failed to open the file - <%s>", _reportPath.ConvertToChar());
      return QEL_E_FAIL;
    }
    DurableOutput output(file);
    JsonWriter writer(output);
    ConvertStreamToJSONObj(iDocumentsKey, writer);
    const bool written = writer.Finish() == QEL_S_OK;
    // An unfinished text is never put in place: the older file stays.
    const int error = written ? file.Commit() : (file.Error() != 0 ? file.Error() : ENOMEM);
    if (error != 0) {
      TRACE_ERROR("JSONReportManager:WriteInFile <%s> not written: %s", _reportPath.ConvertToChar(),
                  std::strerror(error));
      return QEL_E_FAIL;
    }
    // The file holds it all: the journal goes, and a later change starts a
    // new one.
    if (_journal) {
      EndJournal(true);
      _journalPending = true;
    }
    return QEL_S_OK;
  } catch (...) {
    TRACE_ERROR("JSONReportManager:WriteInFile <not enough memory>");
    return QEL_E_FAIL;
  }
}
