// JSONReportManager_Json.cpp: the JSON form of the report, as text or file.
#include <cstddef>
#include <string>
#include <utility>

#include "JSONReportManager.h"
#include "QelBatchTrace.h"
#include "QelFileSystem.h"
#include "QelSecretMask.h"
#include "QelStatus.h"

namespace {

// A position as ConvertToNum(&n, "%d") reads it, 0 when it reads as no number.
// Plain digits (the usual form) are read here; anything else goes to the
// string's own conversion, which gives the same result.
int ReadPosition(const QelUnicodeString& iText) {
  const std::string& bytes = iText.Utf8();
  if (!bytes.empty() && bytes.size() <= 9) {
    int value = 0;
    bool digits = true;
    for (char c : bytes) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  int value = 0;
  iText.ConvertToNum(&value, "%d");
  return value;
}

// The member names, made once.
struct JsonKeys {
  const QelOmxKeyString document{"document"};
  const QelOmxKeyString status{"status"};
  const QelOmxKeyString exmode{"exmode"};
  const QelOmxKeyString addInfo{"add_info"};
  const QelOmxKeyString points{"points"};
  const QelOmxKeyString pointedBy{"pointedby"};
  const QelOmxKeyString code{"code"};
  const QelOmxKeyString desc{"desc"};
  const QelOmxKeyString details{"details"};
  const QelOmxKeyString name{"Name"};
  const QelOmxKeyString revision{"Revision"};
  const QelOmxKeyString minorRevision{"Minor Revision"};
  const QelOmxKeyString saveInfo{"saveInfo"};
  const QelOmxKeyString message{"message"};
  const QelOmxKeyString errorMessage{"errormessage"};
  const QelOmxKeyString errorDetails{"errordetails"};
};

const JsonKeys& Keys() {
  static const JsonKeys keys;
  return keys;
}

// The records' texts are data, written as the secret rule masks them by
// value (credentials after "Bearer"/"Basic", URL passwords, secret
// name=value pairs); the records themselves keep what the batch gave.
long PutValue(QelOmxJsonObject& oObject, const QelOmxKeyString& iKey, const QelUnicodeString& iValue) {
  QelUnicodeString masked;
  return oObject.PutString(iKey, qel_internal::MaskText(iValue, masked));
}

// Largest piece handed to one QelFWrite call.
constexpr std::size_t kWritePiece = 1u << 30;

// The report file as the printer's output. The printer hands the text over
// only once it is complete, so the file is opened after the text was built.
class ReportFile : public QelOmxJsonOutput {
 public:
  explicit ReportFile(const QelUnicodeString& iPath) : _path(iPath) {}
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // Closes the file when it was opened; false when a write, the flush or
  // the close failed.
  bool Finish() {
    if (!_opened) return false;
    _opened = false;
    bool ok = _written && QelFFlush(_fd) >= 0;
    if (QelFClose(_fd) < 0) ok = false;
    return ok;
  }
  ~ReportFile() override { Finish(); }

  bool OpenFailed() const { return _openFailed; }

  bool Write(const char* iData, std::size_t iSize) override {
    if (!_opened) {
      if (_openFailed) return false;
      if (QelFOpen(_path, "wb", &_fd) < 0) {
        _openFailed = true;
        return false;
      }
      _opened = true;
      _written = true;
    }
    while (_written && iSize > 0) {
      const unsigned int count = static_cast<unsigned int>(iSize < kWritePiece ? iSize : kWritePiece);
      unsigned int written = 0;
      if (QelFWrite(_fd, iData, count, &written) < 0 || written != count) _written = false;
      iData += count;
      iSize -= count;
    }
    return _written;
  }

 private:
  const QelUnicodeString& _path;
  unsigned int _fd = 0;
  bool _opened = false;
  bool _openFailed = false;
  bool _written = false;
};

}  // namespace

void JSONReportManager::JoinDocumentNames(const QelListValQelUnicodeString& iPositions,
                                          QelUnicodeString& oText) const {
  static const QelUnicodeString separator(" | ");
  oText.ReplaceSubString(0, oText.GetLengthInChar(), QelUnicodeString());  // emptied, keeps its memory
  const int n = iPositions.Size();
  for (int i = 1; i <= n; ++i) {
    const Document* document = _report.GetDocumentByIndex(ReadPosition(iPositions[i]));
    // A position that finds no document adds nothing, not even a separator.
    if (!document) continue;
    oText.Append(document->_documentName);
    if (i != n) oText.Append(separator);
  }
}

void JSONReportManager::CreateErrorDetailsAsJSONObj(ObjectExecutionDetails* const& iError,
                                                    QelOmxJsonObject& oObject) {
  oObject.RemoveAll();
  if (!iError) return;
  if (!iError->_code.IsEmpty()) Check(PutValue(oObject, Keys().code, iError->_code));
  if (!iError->_description.IsEmpty()) Check(PutValue(oObject, Keys().desc, iError->_description));
  Check(PutValue(oObject, Keys().details, iError->_details));
}

void JSONReportManager::CreateSavedObjDetailsAsJSONObj(SavedObjectDetails* const& iSaved,
                                                       QelOmxJsonObject& oObject) {
  oObject.RemoveAll();
  if (!iSaved) return;
  if (!iSaved->_name.IsEmpty()) Check(PutValue(oObject, Keys().name, iSaved->_name));
  if (!iSaved->_revision.IsEmpty()) Check(PutValue(oObject, Keys().revision, iSaved->_revision));
  if (!iSaved->_minorRevision.IsEmpty()) Check(PutValue(oObject, Keys().minorRevision, iSaved->_minorRevision));
}

void JSONReportManager::CreateObjectDetailsAsJSON(Document* const& iDocument, QelOmxJsonArray& oArray) {
  oArray.RemoveAll();
  if (!iDocument) return;
  const QelOmxArray<ObjectExecutionDetails*>& errors = iDocument->_objectErrors;
  for (int i = 1; i <= errors.Size(); ++i) {
    if (!errors[i]) continue;
    CreateErrorDetailsAsJSONObj(errors[i], _scratchError);
    Check(oArray.PutJsonObject(std::move(_scratchError)));
  }
}

void JSONReportManager::CreateDocumentAsJSONObj(Document* const& iDocument, QelOmxJsonObject& oObject) {
  oObject.RemoveAll();
  if (!iDocument) return;
  const JsonKeys& keys = Keys();
  const Document& document = *iDocument;
  if (!document._documentName.IsEmpty()) Check(PutValue(oObject, keys.document, document._documentName));
  if (!document._documentStatus.IsEmpty()) Check(PutValue(oObject, keys.status, document._documentStatus));
  Check(PutValue(oObject, keys.exmode, document._executionMode));
  CreateObjectDetailsAsJSON(iDocument, _scratchErrors);
  if (_scratchErrors.Length() >= 1) Check(oObject.PutJsonArray(keys.addInfo, std::move(_scratchErrors)));
  if (document._pointedDocs.Size() > 0) {
    JoinDocumentNames(document._pointedDocs, _scratchNames);
    Check(PutValue(oObject, keys.points, _scratchNames));
  }
  if (document._pointingDocs.Size() > 0) {
    JoinDocumentNames(document._pointingDocs, _scratchNames);
    Check(PutValue(oObject, keys.pointedBy, _scratchNames));
  }
}

void JSONReportManager::ConvertStreamToJSONObj(const QelUnicodeString& iDocumentsKey, QelOmxJsonObject& oRoot) {
  oRoot.RemoveAll();
  QelOmxJsonArray documents;
  QelOmxJsonObject object;
  for (int i = 1; i <= _report._documents.Size(); ++i) {
    Document* document = _report._documents[i];
    if (!document) continue;
    CreateDocumentAsJSONObj(document, object);
    Check(documents.PutJsonObject(std::move(object)));
  }
  // Always put, empty or not.
  Check(oRoot.PutJsonArray(QelOmxKeyString(iDocumentsKey), std::move(documents)));

  if (_report._savedObjects.Size() > 0) {
    QelOmxJsonArray saved;
    for (int i = 1; i <= _report._savedObjects.Size(); ++i) {
      SavedObjectDetails* record = _report._savedObjects[i];
      if (!record) continue;
      CreateSavedObjDetailsAsJSONObj(record, object);
      Check(saved.PutJsonObject(std::move(object)));
    }
    Check(oRoot.PutJsonArray(Keys().saveInfo, std::move(saved)));
  }

  QelUnicodeString status;
  getGlobalStatus(status);
  if (status.Compare("Successful")) {
    QelUnicodeString message;
    getGlobalMessage(message);
    Check(PutValue(oRoot, Keys().message, message));
    Check(PutValue(oRoot, Keys().status, status));
  } else if (_report.getGlobalErrorMsg().Compare("Batch Execution Failed")) {
    Check(PutValue(oRoot, Keys().errorMessage, _report.getGlobalErrorMsg()));
    QelOmxJsonArray details;
    for (int i = 1; i <= _report._errorDetails.Size(); ++i) {
      ObjectExecutionDetails* error = _report._errorDetails[i];
      if (!error) continue;
      CreateErrorDetailsAsJSONObj(error, object);
      Check(details.PutJsonObject(std::move(object)));
    }
    Check(oRoot.PutJsonArray(Keys().errorDetails, std::move(details)));
  }
  // Any other outcome is no error: the root then ends with the documents.
}

bool JSONReportManager::BuildText(const QelUnicodeString& iDocumentsKey, QelUnicodeString& oText) {
  try {
    _buildFailed = false;
    QelOmxJsonObject root;
    ConvertStreamToJSONObj(iDocumentsKey, root);
    if (_buildFailed) return false;
    return root.PrettyPrint(oText) == QEL_S_OK;
  } catch (...) {
    return false;
  }
}

long JSONReportManager::Stringify(QelUnicodeString& oText, const QelUnicodeString& iDocumentsKey) {
  if (BuildText(iDocumentsKey, oText)) return QEL_S_OK;
  oText = QelUnicodeString();
  TRACE_ERROR("JSONReportManager:Stringify <not enough memory>");
  return QEL_E_FAIL;
}

long JSONReportManager::WriteInFile(const QelUnicodeString& iDocumentsKey) {
  try {
    _buildFailed = false;
    QelOmxJsonObject root;
    ConvertStreamToJSONObj(iDocumentsKey, root);
    if (_buildFailed) {
      TRACE_ERROR("JSONReportManager:WriteInFile <not enough memory>");
      return QEL_E_FAIL;
    }
    // The text is printed in full, then the file is opened and the text
    // written, flushed and closed; once open, the file is closed in every case.
    ReportFile file(_reportPath);
    const long printed = root.PrettyPrint(file);
    if (file.OpenFailed()) {
      TRACE_LOG("Failed to open the file - <%s>", _reportPath.ConvertToChar());
      return QEL_E_FAIL;
    }
    const bool finished = file.Finish();
    return printed == QEL_S_OK && finished ? QEL_S_OK : QEL_E_FAIL;
  } catch (...) {
    TRACE_ERROR("JSONReportManager:WriteInFile <not enough memory>");
    return QEL_E_FAIL;
  }
}
