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
  // Writes the same text (UTF-8, masked alike) to the report path, replacing
  // the file.
  // Returns 0, or 0x80004005 when the file cannot be opened (trace line
  // "Failed to open the file - <path>") or the write, flush or close fails.
  // The report is unchanged in every case.
  long WriteInFile(const QelUnicodeString& iDocumentsKey);

 private:
  JSONReportManager();
  // Reached through Release only (Kill).
  ~JSONReportManager() override;

  // oMessage becomes a copy of the global message.
  void getGlobalMessage(QelUnicodeString& oMessage);
  // oStatus becomes a copy of the global status.
  void getGlobalStatus(QelUnicodeString& oStatus);

  // Fills oRoot (emptied first) with the whole report.
  void ConvertStreamToJSONObj(const QelUnicodeString& iDocumentsKey, QelOmxJsonObject& oRoot);
  // oObject (emptied first) becomes the JSON object of iDocument (nothing for null).
  void CreateDocumentAsJSONObj(Document* const& iDocument, QelOmxJsonObject& oObject);
  // oArray (emptied first) becomes one error object per non-null object error of iDocument.
  void CreateObjectDetailsAsJSON(Document* const& iDocument, QelOmxJsonArray& oArray);
  // oObject (emptied first) becomes the JSON object of iError (nothing for null).
  void CreateErrorDetailsAsJSONObj(ObjectExecutionDetails* const& iError, QelOmxJsonObject& oObject);
  // oObject (emptied first) becomes the JSON object of iSaved (nothing for null).
  void CreateSavedObjDetailsAsJSONObj(SavedObjectDetails* const& iSaved, QelOmxJsonObject& oObject);

  // oText becomes the names of the documents at the positions of iPositions,
  // joined with " | ".
  void JoinDocumentNames(const QelListValQelUnicodeString& iPositions, QelUnicodeString& oText) const;
  // Builds the root and prints it into oText; false when memory ran out.
  bool BuildText(const QelUnicodeString& iDocumentsKey, QelUnicodeString& oText);
  // Notes a failed JSON operation of the current build.
  void Check(long iStatus) {
    if (iStatus != 0) _buildFailed = true;
  }

  QelUnicodeString _reportPath;
  ReportJSON _report;
  bool _buildFailed = false;
  // Reused by every document of a build, so that their memory is reused too.
  QelOmxJsonObject _scratchError;
  QelOmxJsonArray _scratchErrors;
  QelUnicodeString _scratchNames;

  static JSONReportManager* _pSingletonObj;
};

#endif
