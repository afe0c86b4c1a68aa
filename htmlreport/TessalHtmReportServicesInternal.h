// TessalHtmReportServicesInternal.h: helpers shared by the HTML report
// services' translation units. Not installed.
#ifndef TESSAL_HTM_REPORT_SERVICES_INTERNAL_H
#define TESSAL_HTM_REPORT_SERVICES_INTERNAL_H

#include "QelMsgCatalog.h"
#include "QelString.h"
#include "QelUnicodeString.h"

namespace tessal_html_report {

constexpr const char* kHtmlCatalog = "TessalHtmlReport";

// Text of key in the page's catalog; empty when the key has none.
inline QelUnicodeString HtmlText(const QelString& key) { return read_catalog(key, kHtmlCatalog, nullptr, 1, 0); }

}  // namespace tessal_html_report

#endif
