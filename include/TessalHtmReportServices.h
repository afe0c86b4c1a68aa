// TessalHtmReportServices.h: the standard pieces of a batch's HTML report page.
#ifndef TESSAL_HTM_REPORT_SERVICES_H
#define TESSAL_HTM_REPORT_SERVICES_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalHtmReportServices {
 public:
  TessalHtmReportServices& operator=(const TessalHtmReportServices&) = default;
  TessalHtmReportServices& operator=(TessalHtmReportServices&&) = default;

  // The four resources every report page needs (script, style sheet, plus
  // and minus images), as paths relative to an installation folder, in the
  // order they are copied.
  static QelListValQelUnicodeString GetMandatoryResource();
};

#endif
