#include "QelEnv.h"

#include <cstring>

extern char** environ;

// The environment as getenv reads it, with a cheaper scan: the first
// letter tells most variables apart before any string comparison. Several
// variables are read at every notification; the scan is on its hot path.
const char* QelGetEnv(const char* name) {
  if (!name || !*name || std::strchr(name, '=')) return nullptr;
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* variable = *entry;
    if (variable[0] == name[0] && std::strncmp(variable, name, length) == 0 && variable[length] == '=') {
      return variable + length + 1;
    }
  }
  return nullptr;
}
