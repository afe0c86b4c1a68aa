// TessalInfraServicesExport.h: symbol visibility of the library.
//
// Everything in TessalInfraServices is hidden unless marked TIS_API.
#ifndef TESSAL_INFRA_SERVICES_EXPORT_H
#define TESSAL_INFRA_SERVICES_EXPORT_H

#define TIS_API __attribute__((visibility("default")))

#endif
