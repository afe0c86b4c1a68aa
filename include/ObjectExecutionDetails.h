// ObjectExecutionDetails.h: one error met on an object of a batch run.
//
// A record of the JSON execution report: the error's code, short description
// and detailed text. A document keeps the errors met on its objects, and the
// report keeps the errors of a failed run that belong to no document.
//
// Usage:
//   ObjectExecutionDetails* error = new ObjectExecutionDetails;  // null when memory is short
//   if (error) {
//     error->setCode("E042");
//     error->setDescription("Missing attribute");
//     report.AppendErrorDetails(error);                          // the report owns it now
//   }
//
// Ownership: reference-counted (QelBaseUnknown); a new record holds one
// reference. Records live on the heap (created with new, which gives null
// instead of throwing), their three texts together in one block beside the
// record (UTF-8, no allocation per text), and end through Release: the
// report or document that owns a record releases it when it goes, and a
// caller that took an extra reference (AddRef) keeps the record alive until
// its own Release.
//
// Single-threaded, takes no lock. Nothing here throws; a get or set that runs
// out of memory leaves its target unchanged.
#ifndef OBJECT_EXECUTION_DETAILS_H
#define OBJECT_EXECUTION_DETAILS_H

#include <string_view>

#include "QelBaseUnknown.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API ObjectExecutionDetails : public QelBaseUnknown {
 public:
  // A record with empty code, description and details.
  ObjectExecutionDetails();

  // oCode becomes a copy of the error code.
  void getCode(QelUnicodeString& oCode) const;
  // The error code becomes a copy of iCode.
  void setCode(const QelUnicodeString& iCode);
  // oDescription becomes a copy of the short description.
  void getDescription(QelUnicodeString& oDescription) const;
  // The short description becomes a copy of iDescription.
  void setDescription(const QelUnicodeString& iDescription);
  // oDetails becomes a copy of the detailed text.
  void getDetails(QelUnicodeString& oDetails) const;
  // The detailed text becomes a copy of iDetails.
  void setDetails(const QelUnicodeString& iDetails);

 protected:
  // Reached through Release only.
  ~ObjectExecutionDetails() override;

 private:
  friend class Document;           // makes its object errors
  friend class JSONReportManager;  // reads the texts without copying them

  // A record holding the three texts, made in one allocation with them;
  // null when memory runs out.
  static ObjectExecutionDetails* Make(std::string_view iCode, std::string_view iDescription,
                                      std::string_view iDetails) noexcept;

  // Code, description and details, in one block (none while all three
  // are empty): inside the record's own allocation when it was made with
  // them, else on the heap.
  char* _texts = nullptr;
  bool _textsInline = false;
};

#endif
