#include "TessalHtmReportServices.h"

QelListValQelUnicodeString TessalHtmReportServices::GetMandatoryResource() {
  QelListValQelUnicodeString resources;
  resources.Append("\\resources\\graphic\\RepEngineReport\\ReportVond.js");
  resources.Append("\\resources\\graphic\\RepEngineReport\\ReportVond.css");
  resources.Append("\\resources\\graphic\\RepEngineReport\\Plus.gif");
  resources.Append("\\resources\\graphic\\RepEngineReport\\Minus.gif");
  return resources;
}
