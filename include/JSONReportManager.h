// JSONReportManager.h: the process-wide entry point of the JSON execution report.
//
// A batch program gets the one instance, tells it the report file's path,
// feeds it documents, per-object errors, saved objects and the global
// outcome while it runs, and at the end turns the collected data into JSON
// text, as a string (Stringify) or written to the report file (WriteInFile).
//
// Usage:
//   JSONReportManager*& manager = JSONReportManager::GetInstance();  // null when memory is short
//   manager->SetReportPath("C:\\Reports\\run.json");
//   manager->AddReportDetails("A", "Success", "Create", pointed, pointing);
//   manager->AddObjectExecutionDetails("A", "E042", "Missing attribute", "Mass not set");
//   manager->setGlobalStatus("Successful");
//   manager->WriteInFile("documents");
//   JSONReportManager::Kill();
//
// The JSON root holds, in this order: the documents key (an array of one
// object per document, always present); "saveInfo" (only when saved objects
// were added); then, when the global status is "Successful", "message" and
// "status", else, when the global error message is "Batch Execution Failed",
// "errormessage" and "errordetails"; else nothing more. Comparisons are
// exact and case-sensitive. Example of a document object, members in this
// order, each present as its rule says:
//   { "document": "A", "status": "Success", "exmode": "Create",
//     "add_info": [ { "code": "E042", "desc": "...", "details": "..." } ],
//     "points": "B | C", "pointedby": "D" }
// "points" and "pointedby" join the names of the documents at the listed
// positions with " | "; an entry that finds no document adds nothing, so a
// last entry that finds none leaves the text ending with " | ".
//
// Secrets: the texts of the records are data and are written masked by
// value, as the library's one secret rule masks them (QelXMLReporter.h):
// the token after "Bearer " (or "Basic "), the password of a URL
// "scheme://user:password@host" and the value of a secret name=value pair
// become "******". The records keep what the batch gave (documents are
// still found by their own names); only the JSON text is masked.
//
// Ownership: the manager owns its report and so every record given to it.
// GetInstance hands out a reference to the one instance pointer; Kill
// releases the instance (a caller that took an extra reference keeps it
// alive until its own Release) and clears the pointer, so that the next
// GetInstance starts a new, empty report with an empty path.
//
// Single-threaded, takes no lock (two threads must not create the instance at
// once). Nothing here throws; failures are statuses (0, 0x80004005) and
// trace lines.
#ifndef JSON_REPORT_MANAGER_H
#define JSON_REPORT_MANAGER_H

#include <cstddef>
#include <string>

#include "Document.h"
#include "ObjectExecutionDetails.h"
#include "QelBaseUnknown.h"
#include "QelListValQelUnicodeString.h"
#include "QelOmxArray.h"
#include "QelOmxJson.h"
#include "QelOmxOMap.h"
#include "QelUnicodeString.h"
#include "ReportJSON.h"
#include "SavedObjectDetails.h"
#include "TessalInfraServicesExport.h"

class TIS_API JSONReportManager : public QelBaseUnknown {
 public:
  // A reference to the one instance pointer, created at the first call
  // (stays null when the instance cannot be made).
  static JSONReportManager*& GetInstance();
  // Releases the instance, when there is one, and clears the pointer.
  static void Kill();

  // The path of the file that WriteInFile writes becomes a copy of iPath.
  void SetReportPath(const QelUnicodeString& iPath);
  // The report path, the field itself.
  QelUnicodeString& GetReportPath();

  // The report's global message becomes a copy of iMessage.
  void setGlobalMessage(const QelUnicodeString& iMessage);
  // The report's global status becomes a copy of iStatus.
  void setGlobalStatus(const QelUnicodeString& iStatus);
  // The report's global error message becomes a copy of iErrorMsg.
  void setGlobalErrorMsg(const QelUnicodeString& iErrorMsg);

  // Creates or updates the document named iName (ReportJSON::AddDocument).
  void AddReportDetails(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                        const QelUnicodeString& iExecutionMode, const QelListValQelUnicodeString& iPointed,
                        const QelListValQelUnicodeString& iPointing);
  // The same, then appends one object error per map of iErrors.
  void AddReportDetails(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                        const QelUnicodeString& iExecutionMode, const QelListValQelUnicodeString& iPointed,
                        const QelListValQelUnicodeString& iPointing,
                        const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors);
  // Appends an object error to the document named iDocumentName, which is
  // created (name only) when the report has none of that name.
  void AddObjectExecutionDetails(const QelUnicodeString& iDocumentName, const QelUnicodeString& iCode,
                                 const QelUnicodeString& iDescription, const QelUnicodeString& iDetails);
  // Appends an error that belongs to no document (no duplicate check).
  void AddGlobalErrorDetails(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                             const QelUnicodeString& iDetails);
  // Appends a saved object (no duplicate check).
  void AddSavedObjectDetails(const QelUnicodeString& iName, const QelUnicodeString& iRevision,
                             const QelUnicodeString& iMinorRevision);

  // oText becomes the indented JSON text of the report, its documents listed
  // under iDocumentsKey, its texts masked by value (Secrets above).
  // Returns 0; 0x80004005 (oText emptied) only when
  // memory runs out. The report is unchanged.
  long Stringify(QelUnicodeString& oText, const QelUnicodeString& iDocumentsKey);
  // Writes the same text (UTF-8, masked alike) as the whole new content of
  // the report path, as a file is written durably: into a temporary file
  // beside it, flushed to disk, then renamed over it. Whatever happens (a
  // full disk, a kill of the batch), the path holds either its older content
  // or the whole new text, and a reader never sees half of it; a symbolic
  // link in its place is replaced, never followed, and a device, FIFO or
  // folder there is refused. Returns 0, or 0x80004005 when the temporary
  // file cannot be made (trace line "Failed to open the file - <path>") or
  // the text cannot be written (a trace error giving the reason). The
  // report is unchanged in every case.
  long WriteInFile(const QelUnicodeString& iDocumentsKey);

  // The journal. Once SetReportPath names the report file, every change made
  // through the manager (documents, object errors, global errors, saved
  // objects, the global texts) is appended to a journal beside it: "R.json"
  // -> "R.json.journal"; what was added before is written first. An error
  // (AddObjectExecutionDetails, AddGlobalErrorDetails) is handed to the
  // kernel before the call returns; other changes when 1 MiB has gathered
  // or at the first change more than a second after the last write. A
  // WriteInFile that succeeds removes the journal (a later change starts a
  // new one); a batch that dies leaves it, and RecoverReport (or
  // tessal-render R.json) rebuilds the file. Records changed through
  // pointers handed out (Document, the records' setters) are not journaled.
  // TESSAL_ReportJournal=0 (or "off", "no", "false") turns it off.

  // What RecoverReport did.
  enum RecoveryOutcome {
    kNoJournal = 0,     // no journal beside the file, or the file is newer
    kRecovered,         // the file was rebuilt from its journal and written
    kJournalUnreadable  // the journal is not one of ours or is damaged (message)
  };
  // Rebuilds the JSON report iPath from its journal (iPath + ".journal")
  // when the journal is there and the file is missing or older, and writes
  // it as WriteInFile writes it, documents under the key last given to
  // Stringify or WriteInFile ("documents" when none was). 0 when nothing
  // went wrong (oOutcome tells what was done), 0x80070057 for an empty path,
  // 0x80004005 with oMessage set when the journal cannot be read or the file
  // cannot be written. The instance of GetInstance is not touched. A journal
  // cut in the middle of its last record is read up to the record before.
  static long RecoverReport(const QelUnicodeString& iPath, RecoveryOutcome& oOutcome, QelUnicodeString& oMessage);

 private:
  JSONReportManager();
  // Reached through Release only (Kill).
  ~JSONReportManager() override;

  // oMessage becomes a copy of the global message.
  void getGlobalMessage(QelUnicodeString& oMessage);
  // oStatus becomes a copy of the global status.
  void getGlobalStatus(QelUnicodeString& oStatus);

  // The JSON text is written as it is made, straight from the records (the
  // report is never copied into a tree of JSON values): a writer of the
  // platform's JSON text, wrapped here.
  class JsonWriter;

  // Writes the whole report as the JSON root object.
  void ConvertStreamToJSONObj(const QelUnicodeString& iDocumentsKey, JsonWriter& oWriter);
  // Writes the JSON object of iDocument (nothing for null).
  void CreateDocumentAsJSONObj(Document* const& iDocument, JsonWriter& oWriter);
  // Writes "add_info": one error object per non-null object error of
  // iDocument, only when there is at least one.
  void CreateObjectDetailsAsJSON(Document* const& iDocument, JsonWriter& oWriter);
  // Writes the JSON object of iError (nothing for null).
  void CreateErrorDetailsAsJSONObj(ObjectExecutionDetails* const& iError, JsonWriter& oWriter);
  // Writes the JSON object of iSaved (nothing for null).
  void CreateSavedObjDetailsAsJSONObj(SavedObjectDetails* const& iSaved, JsonWriter& oWriter);

  // _scratchNames becomes the names of the documents at the positions given
  // by iCount texts of iDocument from iFirst, joined with " | ".
  void JoinDocumentNames(const Document& iDocument, std::size_t iFirst, std::size_t iCount);

  // The journal: started by SetReportPath, fed by the operations above.
  class Journal;
  friend class Journal;
  void StartJournal();
  void EndJournal(bool iRemove);
  // The documents key of a text made: recorded when it changes.
  void NoteDocumentsKey(const QelUnicodeString& iKey);
  void JournalMaps(const QelUnicodeString& iName, const QelUnicodeString& iStatus, const QelUnicodeString& iMode,
                   const QelListValQelUnicodeString& iPointed, const QelListValQelUnicodeString& iPointing,
                   const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors);
  void ResumeJournal() {
    if (_journalPending) StartJournal();
  }

  QelUnicodeString _reportPath;
  ReportJSON _report;
  Journal* _journal = nullptr;
  bool _journalPending = false;  // written whole since the last change
  bool _replaying = false;       // being rebuilt from a journal: nothing is journaled
  QelUnicodeString _documentsKey;
  // Reused by every document of a build, so that its memory is reused too.
  std::string _scratchNames;

  static JSONReportManager* _pSingletonObj;
};

#endif
