// InfraServicesTestPeer.h: reaches the private position finders of
// TessalInfraServices (the class names this friend), for the tests and the
// fuzz targets.
#ifndef TIS_INFRA_SERVICES_TEST_PEER_H
#define TIS_INFRA_SERVICES_TEST_PEER_H

#include "TessalInfraServices.h"

class TessalInfraServicesTestPeer {
 public:
  static void FileNamePosExt(const QelUnicodeString& name, int& position, int& length) {
    TessalInfraServices::GetFileNamePosExt(name, position, length);
  }
  static void WFileNamePosExt(const QelUnicodeString& name, int& position, int& length) {
    TessalInfraServices::GetWFileNamePosExt(name, position, length);
  }
};

#endif
