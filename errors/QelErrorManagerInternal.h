// QelErrorManagerInternal.h: helpers shared by the error-management sources.
#ifndef QEL_ERROR_MANAGER_INTERNAL_H
#define QEL_ERROR_MANAGER_INTERNAL_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"

namespace qel_errors_internal {

// Notification types of the exchange model.
constexpr int kTypeWarning = 8;
constexpr int kTypeError = 16;
constexpr int kTypeFatal = 32;

// The return code of an error that nobody registered.
constexpr int kUnregisteredReturnCode = 8;

// severity + "_" + domain + "_" + name: the customisation variable, the first
// catalog key, the notification's identifier and the HTML marker tag.
inline QelUnicodeString BuildErrorKey(const QelUnicodeString& severity, const QelUnicodeString& domain,
                                      const QelUnicodeString& name) {
  QelUnicodeString key(severity);
  key.Append("_").Append(domain).Append("_").Append(name);
  return key;
}

// Notification type of one of the three severities, or 0 for anything else.
inline int NotificationType(const QelUnicodeString& severity) {
  if (severity == "Fatal") return kTypeFatal;
  if (severity == "Error") return kTypeError;
  if (severity == "Warning") return kTypeWarning;
  return 0;
}

// Entry i of a list, or the empty string past its end: lists the caller
// should have kept parallel are never read beyond their own length.
inline const QelUnicodeString& EntryOrEmpty(const QelListValQelUnicodeString& list, int i) {
  static const QelUnicodeString empty;
  return i >= 1 && i <= list.Size() ? list[i] : empty;
}

}  // namespace qel_errors_internal

#endif
