// QelXMLReporterInternal.h: helpers shared by the reporter's translation units.
#ifndef QEL_XML_REPORTER_INTERNAL_H
#define QEL_XML_REPORTER_INTERNAL_H

#include <new>
#include <utility>

#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "QelString.h"
#include "QelUnicodeString.h"

namespace qel_xml_reporter {

constexpr const char* kReporterCatalog = "QelXMLReporter";
constexpr const char* kErrorCatalog = "QelErrorReporter";
constexpr const char* kDebugVariable = "TESSAL_DEBUG";
constexpr const char* kDebugValue = "XMLREPORTER";

// A new exchange-model node, or null when it cannot be allocated. Nodes
// attach themselves to their parent; the tree deletes them (Delete()).
template <class Node, class... Args>
Node* NewNode(Args&&... args) {
  try {
    return new (std::nothrow) Node(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

// Text of key in the reporter's catalog (empty when missing).
inline QelUnicodeString ReporterText(const QelString& key) {
  return read_catalog(key, kReporterCatalog, nullptr, 1, 0);
}

// Text of key in the error reporter's catalog (empty when missing).
inline QelUnicodeString ErrorReporterText(const QelString& key) {
  return read_catalog(key, kErrorCatalog, nullptr, 1, 0);
}

// A file of the report's folder: directory + "\" + name, or the bare name
// (the current folder) while no directory is set, never the file-system root.
inline QelUnicodeString InReportFolder(const QelUnicodeString& directory, const QelUnicodeString& name) {
  return directory.IsEmpty() ? name : directory + "\\" + name;
}

// True when TESSAL_DEBUG asks for the reporter's call stacks.
bool DebugRequested();

}  // namespace qel_xml_reporter

#endif
