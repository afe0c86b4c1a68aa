/*
 * Holds one process-wide flag, zero until set, returned exactly as stored.
 */
#include "DLCDev.h"

namespace {
int g_htmlReportActive = 0;
}

int DLCDev::IsHTMLReportActive() { return g_htmlReportActive; }

void DLCDev::SetHTMLReportActive(int active) { g_htmlReportActive = active; }
