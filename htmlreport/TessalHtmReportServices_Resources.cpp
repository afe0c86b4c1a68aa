// The resources a report page refers to, and its data directory.
#include "QelBatchTrace.h"
#include "QelFileSystem.h"
#include "TessalHtmReportServices.h"
#include "TessalInfraServices.h"

QelUnicodeString TessalHtmReportServices::_DataDirectory;

namespace {

// Folder of the installation whose every file the page's data directory gets.
constexpr const char* kWebResources = "\\resources\\graphic\\Web\\";
// The image whose presence tells that the folder has been copied already.
constexpr const char* kBannerImage = "Tessal_TzBanner.jpg";
constexpr const char* kDataFolder = "\\Data\\";

}  // namespace

QelListValQelUnicodeString TessalHtmReportServices::GetMandatoryResource() {
  QelListValQelUnicodeString resources;
  resources.Append("\\resources\\graphic\\RepEngineReport\\ReportVond.js");
  resources.Append("\\resources\\graphic\\RepEngineReport\\ReportVond.css");
  resources.Append("\\resources\\graphic\\RepEngineReport\\Plus.gif");
  resources.Append("\\resources\\graphic\\RepEngineReport\\Minus.gif");
  return resources;
}

void TessalHtmReportServices::InitResource(QelUnicodeString reportDirectory) {
  if (reportDirectory.IsEmpty()) {
    TRACE_WARNING("TessalHtmReportServices:InitResource-NullReportDirectory");
    return;
  }
  const QelUnicodeString candidate = reportDirectory + kDataFolder;
  if (_DataDirectory.IsEmpty()) _DataDirectory = candidate;

  int available = 0;
  TessalInfraServices::CheckIfFile(candidate + kBannerImage, available, 0, 0);
  if (available != 0) {
    TRACE_LOG("TessalHtmReportServices:InitResource-already available");
    return;
  }

  TRACE_ENTER("TessalHtmReportServices:InitResource");
  switch (TessalInfraServices::ValidDir(reportDirectory, 1, nullptr)) {
    case 0:
      break;
    case TessalInfraServices::kDirMissing:
      TRACE_LOG("TessalHtmReportServices:InitResource-ReportDir <%s> does not exist", reportDirectory.ConvertToChar());
      if (_QelCreateDirectory(reportDirectory) < 0) {
        TRACE_ERROR("TessalHtmReportServices:InitResource-ReportDir <%s> creation KO", reportDirectory.ConvertToChar());
        return;
      }
      TRACE_LOG("TessalHtmReportServices:InitResource-ReportDir <%s> successfully created",
                reportDirectory.ConvertToChar());
      break;
    case TessalInfraServices::kDirNotWritable:
      TRACE_ERROR("TessalHtmReportServices:InitResource-ReportDir <%s> write access KO",
                  reportDirectory.ConvertToChar());
      return;
    default:
      TRACE_ERROR("TessalHtmReportServices:InitResource-ReportDir <%s> no Access", reportDirectory.ConvertToChar());
      return;
  }

  _DataDirectory = candidate;
  TessalInfraServices::CopyResource(kWebResources, 1, _DataDirectory);
  TRACE_LEAVE("TessalHtmReportServices:InitResource - files copied");
}
