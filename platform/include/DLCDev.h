// DLCDev.h: the switch that tells whether the batch writes an HTML report.
//
// The batch sets it; error notification asks it before building HTML
// fragments. The value is the last one set, 0 at the start of the process.
//
// Single-threaded, takes no lock.
#ifndef DLC_DEV_H
#define DLC_DEV_H

#include "QelPlatformExport.h"

class QEL_PLATFORM_API DLCDev {
 public:
  DLCDev& operator=(const DLCDev&) = default;
  DLCDev& operator=(DLCDev&&) = default;

  // The value last given to SetHTMLReportActive; 0 before any.
  static int IsHTMLReportActive();
  // Nonzero: the batch writes an HTML report.
  static void SetHTMLReportActive(int active);
};

#endif
