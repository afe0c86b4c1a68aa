#include "QelEnv.h"

#include <cstdlib>

const char* QelGetEnv(const char* name) {
  if (!name) return nullptr;
  return std::getenv(name);
}
