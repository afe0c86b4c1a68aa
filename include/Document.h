// Document.h: one document that a batch run processed.
//
// A record of the JSON execution report: the document's name (the key by
// which the report finds it), its execution mode and status, the documents it
// points to and those that point to it (each given as the decimal text of a
// position, from 1, in the report's document list), and the errors met on its
// objects, in the order added.
//
// Usage:
//   Document* doc = report.AddDocument("Bracket.part", "Success", "Create", pointed, pointing);
//   if (doc) doc->SetObjectExecutionDetails("E042", "Missing attribute", "Mass not set");
//
// Ownership: reference-counted (QelBaseUnknown); a new record holds one
// reference. Records live on the heap (created with new, which gives null
// instead of throwing), with all their texts (name, mode, status and the
// entries of both lists) in one block beside them, and end through Release.
// A document owns its object errors: its destructor releases each of them
// (it does not destroy them regardless of their count), so an error on which
// a caller took an extra reference outlives the document until the caller's
// own Release.
// GetAllObjectExecutionDetails hands out the document's own pointers and
// takes no reference.
//
// A document belongs to at most one report: the report is told when the
// document's name changes, so that its lookup by name stays exact.
//
// Single-threaded, takes no lock. Nothing here throws; an operation that runs
// out of memory leaves its target unchanged (an object error that cannot be
// made is not added) and writes a trace error.
#ifndef DOCUMENT_H
#define DOCUMENT_H

#include <string_view>

#include "ObjectExecutionDetails.h"
#include "QelBaseUnknown.h"
#include "QelListValQelUnicodeString.h"
#include "QelOmxArray.h"
#include "QelOmxOMap.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class ReportJSON;

class TIS_API Document : public QelBaseUnknown {
 public:
  // A document with empty strings and lists and no object error.
  Document();

  // oName becomes a copy of the document name.
  void GetDocumentName(QelUnicodeString& oName) const;
  // The document name becomes a copy of iName; the owning report's lookup
  // by name follows the change.
  void SetDocumentName(const QelUnicodeString& iName);
  // oMode becomes a copy of the execution mode.
  void GetExecutionMode(QelUnicodeString& oMode) const;
  // The execution mode becomes a copy of iMode.
  void SetExecutionMode(const QelUnicodeString& iMode);
  // oStatus becomes a copy of the document status.
  void GetDocumentStatus(QelUnicodeString& oStatus) const;
  // The document status becomes a copy of iStatus.
  void SetDocumentStatus(const QelUnicodeString& iStatus);
  // oPointed becomes a copy of the pointed documents' positions.
  void GetPointedDocInfo(QelListValQelUnicodeString& oPointed) const;
  // The pointed documents become a copy of iPointed.
  void SetPointedDocInfo(const QelListValQelUnicodeString& iPointed);
  // oPointing becomes a copy of the pointing documents' positions.
  void GetPointingDocInfo(QelListValQelUnicodeString& oPointing) const;
  // The pointing documents become a copy of iPointing.
  void SetPointingDocInfo(const QelListValQelUnicodeString& iPointing);

  // oErrors becomes a copy of the object-error array (the document's own
  // pointers; no reference is taken).
  void GetAllObjectExecutionDetails(QelOmxArray<ObjectExecutionDetails*>& oErrors) const;
  // Appends one object error with the three values (empty ones included);
  // earlier errors stay.
  void SetObjectExecutionDetails(const QelUnicodeString& iCode, const QelUnicodeString& iDescription,
                                 const QelUnicodeString& iDetails);
  // Appends one object error per map, in array order: code from the entry
  // "code", description from "desc", details from "details" (a missing entry
  // reads as empty; other entries are ignored).
  // Example: a map holding only "desc" = "Locked" adds code "", description
  // "Locked", details "".
  void SetObjectExecutionDetails(const QelOmxArray<QelOmxOMap<QelUnicodeString, QelUnicodeString>>& iErrors);

 protected:
  // Reached through Release only. Releases the object errors.
  ~Document() override;

 private:
  friend class ReportJSON;         // keeps its name index in step with renames
  friend class JSONReportManager;  // reads the texts without copying them

  // A document holding these fields (null: empty), made in one allocation
  // with its texts and room for two object errors; null when memory runs out.
  static Document* Make(const QelUnicodeString* iName, const QelUnicodeString* iMode,
                        const QelUnicodeString* iStatus, const QelListValQelUnicodeString* iPointed,
                        const QelListValQelUnicodeString* iPointing) noexcept;
  // The document name (UTF-8), read in place.
  std::string_view Name() const noexcept;
  // Replaces the fields given (null: kept) with one new block of texts; the
  // owning report follows a change of name. False (document unchanged) when
  // memory runs out.
  bool Rebuild(const QelUnicodeString* iName, const QelUnicodeString* iMode, const QelUnicodeString* iStatus,
               const QelListValQelUnicodeString* iPointed, const QelListValQelUnicodeString* iPointing) noexcept;
  // Appends an object error made here with the three texts; false when it
  // could not be made.
  bool AppendNewError(std::string_view iCode, std::string_view iDescription, std::string_view iDetails) noexcept;

  // Name, execution mode, status, then the pointed and the pointing
  // positions, in one block (none while all are empty): inside the
  // document's own allocation when it was made with them, else on the heap.
  char* _texts = nullptr;
  ReportJSON* _owner = nullptr;  // the report that holds this document, told of renames
  // The object errors, in the order added: room for _errorCapacity of
  // them, inside the document's own allocation at first when it was made so.
  ObjectExecutionDetails** _objectErrors = nullptr;
  unsigned _errorCount = 0;
  unsigned _errorCapacity = 0;
  unsigned _pointedCount = 0;
  unsigned _pointingCount = 0;
  int _ownerPosition = 0;  // its position in the owner (from 1)
  bool _textsInline = false;
  bool _errorsInline = false;
};

#endif
