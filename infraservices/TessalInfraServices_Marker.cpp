/*
 * Defines one function that does nothing but return 1.
 */
#include "TessalInfraServices.h"

int VELMORA_QUB2_INTERNAL_TessalInfraServices() { return 1; }
