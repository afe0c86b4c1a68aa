// ReportJSON.h: the in-memory JSON execution report of a batch run.
//
// Holds the documents that the run processed, the errors of a failed run
// that belong to no document, the objects it saved, and the global outcome
// (message, status, error message). JSONReportManager keeps one and turns it
// into JSON; batch code may also fill one itself.
//
// Usage:
//   ReportJSON report;
//   QelListValQelUnicodeString pointed, pointing;
//   pointed.Append("2");                                  // position of the pointed document
//   Document* doc = report.AddDocument("A", "Success", "Create", pointed, pointing);
//   Document* found = nullptr;
//   report.LocateDocumentByName("A", found);              // found == doc
//   report.GetDocumentByIndex(1);                         // doc; 0, -1 or 2 give null
//
// Ownership: the report owns every record of its three arrays. The Append
// operations and AddDocument give it the record (no extra reference is
// taken). Its destructor releases the documents, then the error details,
// then the saved objects: a record on which a caller took an extra reference
// (AddRef) outlives the report until the caller's own Release. GetAll,
// GetDocumentByIndex and LocateDocumentByName hand out the report's own
// pointers and take no reference. A document belongs to at most one report.
//
// Lookup by name is exact and case-sensitive, and answers from an index kept
// beside the document array (constant time): the first document, in array
// order, whose current name is equal, renames included.
//
// Single-threaded, takes no lock. Nothing here throws; failures are null
// pointers (a document that cannot be made) and trace errors.
#ifndef REPORT_JSON_H
#define REPORT_JSON_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Document.h"
#include "ObjectExecutionDetails.h"
#include "QelBaseUnknown.h"
#include "QelListValQelUnicodeString.h"
#include "QelOmxArray.h"
#include "QelOmxOMap.h"
#include "QelUnicodeString.h"
#include "SavedObjectDetails.h"
#include "TessalInfraServicesExport.h"

class TIS_API ReportJSON : public QelBaseUnknown {
 public:
  // An empty report.
  ReportJSON();
  // Releases every document, error detail and saved object, in that order.
  ~ReportJSON() override;

  // Creates the document named iName, or updates the first of that name:
  // its name, status, execution mode and lists are replaced, its object
  // errors kept. Note the order: status before execution mode. Returns the
  // document, or null when a new one cannot be made.
  Document* AddDocument(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                        const QelUnicodeString& iExecutionMode, const QelListValQelUnicodeString& iPointed,
                        const QelListValQelUnicodeString& iPointing);
  // The same, then appends one object error per map of iErrors to the
  // document (see Document::SetObjectExecutionDetails).
  void AddDocument(const QelUnicodeString& iName, const QelUnicodeString& iStatus,
                   const QelUnicodeString& iExecutionMode, const QelListValQelUnicodeString& iPointed,
                   const QelListValQelUnicodeString& iPointing,
                   const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors);
  // Appends iDocument (null too) without looking its name up; the report owns it.
  void AppendDocument(Document* const& iDocument);
  // Appends iError to the error details; the report owns it.
  void AppendErrorDetails(ObjectExecutionDetails* iError);
  // Appends iSaved to the saved objects; the report owns it.
  void AppendSavedObjectDetails(SavedObjectDetails* iSaved);

  // oDocuments becomes a copy of the document array (no reference taken).
  void GetAllDocuments(QelOmxArray<Document*>& oDocuments) const;
  // oErrors becomes a copy of the error-detail array (no reference taken).
  void GetAllErrorDetails(QelOmxArray<ObjectExecutionDetails*>& oErrors) const;
  // oSaved becomes a copy of the saved-object array (no reference taken).
  void GetAllSavedObjDetails(QelOmxArray<SavedObjectDetails*>& oSaved) const;

  // The document at iIndex (from 1), or null when the report has no
  // documents, iIndex is below 1 or above their number, or a null entry is
  // stored there.
  Document* GetDocumentByIndex(const int& iIndex) const;
  // oDocument becomes the first document, in array order, whose name is
  // equal to iName (exact, case-sensitive). When none matches, oDocument
  // keeps its value: set it to null first.
  void LocateDocumentByName(const QelUnicodeString& iName, Document*& oDocument) const;

  // The global message (of a successful run), the field itself.
  QelUnicodeString& getGlobalMessage();
  // The global status ("Successful" marks success), the field itself.
  QelUnicodeString& getGlobalStatus();
  // The global error message (of a failed run), the field itself.
  QelUnicodeString& getGlobalErrorMsg();
  // The global message becomes a copy of iMessage.
  void setGlobalMessage(const QelUnicodeString& iMessage);
  // The global status becomes a copy of iStatus.
  void setGlobalStatus(const QelUnicodeString& iStatus);
  // The global error message becomes a copy of iErrorMsg.
  void setGlobalErrorMsg(const QelUnicodeString& iErrorMsg);

 private:
  friend class Document;           // reports renames
  friend class JSONReportManager;  // walks the arrays without copying them

  // One name of the index: where the documents of that name are (the
  // smallest position, from 1, and how many), and the name's hash. A slot
  // with a count of 0 is free.
  struct NameSlot {
    std::uint32_t hash;
    int first;
    int count;
  };

  // Appends iDocument; false when the array cannot grow.
  bool Append(Document* iDocument);
  // Index upkeep; a failure only marks the index stale.
  void IndexDocument(std::string_view iName, int iPosition) const noexcept;
  void DocumentRenaming(const Document& iDocument) noexcept;  // its old name still in place
  void DocumentRenamed(const Document& iDocument) noexcept;   // its new name in place
  // The slot of iName, or -1.
  long FindSlot(std::string_view iName, std::uint32_t iHash) const noexcept;
  // Rebuilds the index from the array; false when memory ran out.
  bool RebuildIndex() const noexcept;

  QelOmxArray<Document*> _documents;
  QelUnicodeString _globalMessage;
  QelUnicodeString _globalStatus;
  QelUnicodeString _globalErrorMsg;
  QelOmxArray<ObjectExecutionDetails*> _errorDetails;
  QelOmxArray<SavedObjectDetails*> _savedObjects;

  // Open addressing with linear probing, keyed by the documents' own names
  // (nothing copied): a power-of-two number of slots, at most half of them
  // used. Rebuilt from the array when a rename could not be followed exactly.
  mutable std::vector<NameSlot> _nameSlots;
  mutable std::size_t _namesUsed = 0;
  mutable bool _indexStale = false;
  // A position (from 1) whose document is the first of its name, 0 for
  // none: the document just added or found, which the next calls usually
  // ask for again. Forgotten at every rename.
  mutable int _lastFound = 0;
  // Set when a document that another report holds (and is told of renames)
  // is appended: its renames never reach this index, so lookups walk.
  bool _sharesDocuments = false;
};

#endif
