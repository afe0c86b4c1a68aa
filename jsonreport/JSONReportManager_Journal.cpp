// The JSON report's journal, and the report rebuilt from it after a death.
//
// Records (after the journal's first line, see QelJournal.h), fields after
// tabs, texts escaped:
//
//   m <message>  t <status>  e <error message>     the global texts
//   d <name> <status> <mode> <n> <pointed>... <k> <pointing>...
//                                                  AddReportDetails
//   D <the same> <maps> (<code> <desc> <details>)...
//                                                  with object errors from maps
//   o <document> <code> <desc> <details>           AddObjectExecutionDetails
//   g <code> <desc> <details>                      AddGlobalErrorDetails
//   v <name> <revision> <minor revision>           AddSavedObjectDetails
//   K <key>                                        the documents key last used
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "JSONReportJournal.h"
#include "JSONReportManager.h"
#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelJournal.h"
#include "QelPlatformInternal.h"
#include "QelStatus.h"

namespace {

constexpr const char* kKind = "json-report";

bool JournalTurnedOff() {
  const char* value = QelGetEnv("TESSAL_ReportJournal");
  if (!value) return false;
  const QelUnicodeString setting(value);
  return setting == "0" || setting == "off" || setting == "no" || setting == "false" || setting == "OFF" ||
         setting == "NO" || setting == "FALSE";
}

long long ModifiedAt(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace

void JSONReportManager::StartJournal() {
  _journalPending = false;
  if (_replaying || _reportPath.IsEmpty() || JournalTurnedOff()) return;
  EndJournal(true);
  try {
    std::unique_ptr<Journal> journal(new Journal);
    const std::string path = qel_internal::JournalPathOf(_reportPath.Utf8());
    const int error = journal->writer.Open(path, kKind);
    if (error == EBUSY) {
      TRACE_WARNING("JSONReportManager:Journal <%s> is kept by another running batch: this report keeps none",
                    path.c_str());
      return;
    }
    if (error != 0) {
      TRACE_WARNING("JSONReportManager:Journal <%s> cannot be written: %s", path.c_str(), std::strerror(error));
      return;
    }
    // What the report holds already comes first, as the calls that made it.
    QelOmxArray<::Document*> documents;
    _report.GetAllDocuments(documents);
    for (int i = 1; i <= documents.Size(); ++i) {
      const ::Document* document = documents[i];
      if (!document) continue;
      QelUnicodeString name, status, mode;
      QelListValQelUnicodeString pointed, pointing;
      document->GetDocumentName(name);
      document->GetDocumentStatus(status);
      document->GetExecutionMode(mode);
      document->GetPointedDocInfo(pointed);
      document->GetPointingDocInfo(pointing);
      journal->Document('d', name, status, mode, pointed, pointing);
      journal->End(false);
      QelOmxArray<ObjectExecutionDetails*> errors;
      document->GetAllObjectExecutionDetails(errors);
      journal->Errors('o', &name, errors);
    }
    QelOmxArray<ObjectExecutionDetails*> errors;
    _report.GetAllErrorDetails(errors);
    journal->Errors('g', nullptr, errors);
    QelOmxArray<SavedObjectDetails*> saved;
    _report.GetAllSavedObjDetails(saved);
    for (int k = 1; k <= saved.Size(); ++k) {
      if (!saved[k]) continue;
      QelUnicodeString name, revision, minor;
      saved[k]->getName(name);
      saved[k]->getRevision(revision);
      saved[k]->getMinorRevision(minor);
      journal->Texts('v', {&name, &revision, &minor}, false);
    }
    if (!_report.getGlobalMessage().IsEmpty()) journal->Texts('m', {&_report.getGlobalMessage()}, false);
    if (!_report.getGlobalStatus().IsEmpty()) journal->Texts('t', {&_report.getGlobalStatus()}, false);
    if (!_report.getGlobalErrorMsg().IsEmpty()) journal->Texts('e', {&_report.getGlobalErrorMsg()}, false);
    if (!_documentsKey.IsEmpty()) journal->Texts('K', {&_documentsKey}, false);
    journal->writer.Flush();
    _journal = journal.release();
  } catch (...) {
    TRACE_WARNING("JSONReportManager:Journal not kept (not enough memory)");
  }
}

void JSONReportManager::EndJournal(bool iRemove) {
  if (!_journal) return;
  _journal->writer.Close(iRemove);
  delete _journal;
  _journal = nullptr;
}

long JSONReportManager::RecoverReport(const QelUnicodeString& iPath, RecoveryOutcome& oOutcome,
                                      QelUnicodeString& oMessage) {
  oOutcome = kNoJournal;
  oMessage = "";
  if (iPath.IsEmpty()) return QEL_E_INVALIDARG;
  JSONReportManager* manager = nullptr;
  try {
    const std::string journalPath = qel_internal::JournalPathOf(iPath.Utf8());
    const long long journalTime = ModifiedAt(qel_internal::ToSystemPath(journalPath));
    if (journalTime < 0) return QEL_S_OK;
    const long long reportTime = ModifiedAt(qel_internal::ToSystemPath(iPath.Utf8()));
    if (reportTime >= 0 && reportTime > journalTime) return QEL_S_OK;
    TRACE_ENTER("JSONReportManager:RecoverReport <%s>", iPath.ConvertToChar());
    qel_internal::JournalReader reader;
    std::string message;
    if (reader.Open(journalPath, kKind, message) != 0) {
      oOutcome = kJournalUnreadable;
      oMessage = message.c_str();
      TRACE_ERROR("JSONReportManager:RecoverReport <%s> %s", journalPath.c_str(), message.c_str());
      return QEL_E_FAIL;
    }
    manager = new JSONReportManager;
    if (!manager) throw std::bad_alloc();
    manager->_replaying = true;
    QelUnicodeString key("documents");
    qel_internal::JournalRecord record;
    std::vector<QelUnicodeString> fields;
    std::string text;
    while (reader.Next(record)) {
      // The fields after the tag, unescaped.
      fields.clear();
      bool sound = !record.body.empty() && record.body[0] == '\t';
      for (std::size_t at = 1; sound && at <= record.body.size();) {
        const std::size_t tab = record.body.find('\t', at);
        const std::size_t end = tab == std::string_view::npos ? record.body.size() : tab;
        sound = qel_internal::JournalReader::Unescape(record.body.substr(at, end - at), text);
        fields.emplace_back(text.data(), text.size());
        at = end + 1;
      }
      std::size_t next = 0;
      auto list = [&](QelListValQelUnicodeString& out) {
        int count = 0;
        if (next >= fields.size() || !fields[next].ConvertToNum(&count, "%d") || count < 0 ||
            next + 1 + static_cast<std::size_t>(count) > fields.size()) {
          return false;
        }
        ++next;
        for (int i = 0; i < count; ++i) out.Append(fields[next++]);
        return true;
      };
      switch (sound ? record.tag : '\0') {
        case 'm':
        case 't':
        case 'e':
        case 'K':
          sound = fields.size() == 1;
          if (!sound) break;
          if (record.tag == 'm') manager->setGlobalMessage(fields[0]);
          else if (record.tag == 't') manager->setGlobalStatus(fields[0]);
          else if (record.tag == 'e') manager->setGlobalErrorMsg(fields[0]);
          else key = fields[0];
          break;
        case 'd':
        case 'D': {
          QelListValQelUnicodeString pointed, pointing;
          next = 3;
          sound = fields.size() >= 5 && list(pointed) && list(pointing);
          if (!sound) break;
          if (record.tag == 'd') {
            sound = next == fields.size();
            if (sound) manager->AddReportDetails(fields[0], fields[1], fields[2], pointed, pointing);
            break;
          }
          int maps = 0;
          sound = next < fields.size() && fields[next].ConvertToNum(&maps, "%d") && maps >= 0 &&
                  next + 1 + 3 * static_cast<std::size_t>(maps) == fields.size();
          if (!sound) break;
          ++next;
          QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>> errors;
          for (int i = 0; i < maps; ++i, next += 3) {
            QelOmxOMap<QelUnicodeString, QelUnicodeString> map;
            if (!fields[next].IsEmpty()) map.Put("code", fields[next]);
            if (!fields[next + 1].IsEmpty()) map.Put("desc", fields[next + 1]);
            if (!fields[next + 2].IsEmpty()) map.Put("details", fields[next + 2]);
            errors.Append(map);
          }
          manager->AddReportDetails(fields[0], fields[1], fields[2], pointed, pointing, errors);
          break;
        }
        case 'o':
          sound = fields.size() == 4;
          if (sound) manager->AddObjectExecutionDetails(fields[0], fields[1], fields[2], fields[3]);
          break;
        case 'g':
          sound = fields.size() == 3;
          if (sound) manager->AddGlobalErrorDetails(fields[0], fields[1], fields[2]);
          break;
        case 'v':
          sound = fields.size() == 3;
          if (sound) manager->AddSavedObjectDetails(fields[0], fields[1], fields[2]);
          break;
        default:
          sound = false;
      }
      if (!sound) {
        oOutcome = kJournalUnreadable;
        oMessage = ("the journal is damaged: its record at line " + std::to_string(reader.Line()) +
                    " makes no sense")
                       .c_str();
        TRACE_ERROR("JSONReportManager:RecoverReport <%s> %s", journalPath.c_str(), oMessage.ConvertToChar());
        manager->Release();
        return QEL_E_FAIL;
      }
    }
    if (reader.Error() != 0) {
      oOutcome = kJournalUnreadable;
      oMessage = "the journal cannot be read";
      manager->Release();
      return QEL_E_FAIL;
    }
    manager->SetReportPath(iPath);
    const long status = manager->WriteInFile(key);
    manager->Release();
    manager = nullptr;
    if (status != QEL_S_OK) {
      oMessage = "the rebuilt JSON report cannot be written";
      return QEL_E_FAIL;
    }
    oOutcome = kRecovered;
    TRACE_LEAVE("JSONReportManager:RecoverReport <%s> rebuilt from its journal", iPath.ConvertToChar());
    return QEL_S_OK;
  } catch (...) {
    if (manager) manager->Release();
    oOutcome = kJournalUnreadable;
    oMessage = "out of memory";
    return QEL_E_FAIL;
  }
}

void JSONReportManager::NoteDocumentsKey(const QelUnicodeString& iKey) {
  if (iKey == _documentsKey) return;
  _documentsKey = iKey;
  ResumeJournal();
  if (_journal) _journal->Texts('K', {&iKey}, false);
}

void JSONReportManager::JournalMaps(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                                    const QelUnicodeString& iMode, const QelListValQelUnicodeString& iPointed,
                                    const QelListValQelUnicodeString& iPointing,
                                    const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors) {
  _journal->Document('D', iName, iStatus, iMode, iPointed, iPointing);
  _journal->writer.Raw('\t');
  _journal->writer.Number(static_cast<std::uint64_t>(iErrors.Size() > 0 ? iErrors.Size() : 0));
  for (int i = 1; i <= iErrors.Size(); ++i) {
    QelUnicodeString code, description, details;
    iErrors[i].Get("code", code);
    iErrors[i].Get("desc", description);
    iErrors[i].Get("details", details);
    _journal->Text(code);
    _journal->Text(description);
    _journal->Text(details);
  }
  _journal->End(false);
}
