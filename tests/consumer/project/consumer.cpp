// Uses the installed headers only: an error manager, a composite string, the
// JSON report and the marker; prints what a batch would check.
#include <cstdio>

#include "JSONReportManager.h"
#include "QelErrorManager.h"
#include "TessalErrorServices.h"
#include "TessalInfraServices.h"
#include "TessalString.h"

int main() {
  if (VELMORA_QUB2_INTERNAL_TessalInfraServices() != 1) return 10;

  QelErrorManager manager;
  if (TessalErrorServices::RegisterAllErrors(&manager, "TESSAL") != 0) return 11;
  if (manager.IsaWarning("ObjectsNotRetrieved") != 1) return 12;

  QelListValQelUnicodeString values;
  values.Append("A");
  values.Append("B");
  QelUnicodeString separator("|");
  QelUnicodeString composite;
  TessalString::BuildComplexeString(values, separator, composite);
  if (!(composite == ":A:B:SEP:|")) return 13;

  JSONReportManager*& report = JSONReportManager::GetInstance();
  report->setGlobalStatus("Successful");
  QelUnicodeString json;
  report->Stringify(json, "documents");
  JSONReportManager::Kill();
  std::printf("consumer ok: %s\n", composite.ConvertToChar());
  return 0;
}
