// SavedObjectDetails.h: one object that a batch run saved.
//
// A record of the JSON execution report: the saved object's name, revision
// and minor revision. The report lists them under "saveInfo".
//
// Usage:
//   SavedObjectDetails* saved = new SavedObjectDetails;  // null when memory is short
//   if (saved) {
//     saved->setName("Bracket");
//     saved->setRevision("B");
//     report.AppendSavedObjectDetails(saved);            // the report owns it now
//   }
//
// Ownership: reference-counted (QelBaseUnknown); a new record holds one
// reference. Records live on the heap (created with new, which gives null
// instead of throwing), their three texts together in one block beside the
// record (UTF-8, no allocation per text), and end through Release: the
// report releases them when it goes, and a caller that took an extra
// reference (AddRef) keeps the record alive until its own Release.
//
// Single-threaded, takes no lock. Nothing here throws; a get or set that runs
// out of memory leaves its target unchanged.
#ifndef SAVED_OBJECT_DETAILS_H
#define SAVED_OBJECT_DETAILS_H

#include <string_view>

#include "QelBaseUnknown.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API SavedObjectDetails : public QelBaseUnknown {
 public:
  // A record with empty name, revision and minor revision.
  SavedObjectDetails();

  // oName becomes a copy of the object name.
  void getName(QelUnicodeString& oName) const;
  // The object name becomes a copy of iName.
  void setName(const QelUnicodeString& iName);
  // oRevision becomes a copy of the revision.
  void getRevision(QelUnicodeString& oRevision) const;
  // The revision becomes a copy of iRevision.
  void setRevision(const QelUnicodeString& iRevision);
  // oMinorRevision becomes a copy of the minor revision.
  void getMinorRevision(QelUnicodeString& oMinorRevision) const;
  // The minor revision becomes a copy of iMinorRevision.
  void setMinorRevision(const QelUnicodeString& iMinorRevision);

 protected:
  // Reached through Release only.
  ~SavedObjectDetails() override;

 private:
  friend class JSONReportManager;  // reads the texts without copying them

  // A record holding the three texts, made in one allocation with them;
  // null when memory runs out.
  static SavedObjectDetails* Make(std::string_view iName, std::string_view iRevision,
                                  std::string_view iMinorRevision) noexcept;

  // Name, revision and minor revision, in one block (none while all three
  // are empty): inside the record's own allocation when it was made with
  // them, else on the heap.
  char* _texts = nullptr;
  bool _textsInline = false;
};

#endif
