// TessalInfraServices.h: file, path and value services of the batch platform.
#ifndef TESSAL_INFRA_SERVICES_H
#define TESSAL_INFRA_SERVICES_H

#include "TessalInfraServicesExport.h"

// Marker of the library: takes no argument and returns 1.
extern "C" TIS_API int VELMORA_QUB2_INTERNAL_TessalInfraServices();

#endif
