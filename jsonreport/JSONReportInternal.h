// JSONReportInternal.h: helpers shared by the JSON report's sources. Not installed.
#ifndef JSON_REPORT_INTERNAL_H
#define JSON_REPORT_INTERNAL_H

#include <memory>

#include "QelBaseUnknown.h"

namespace tis_json {

// Gives back the reference of a record that was made here but not yet handed
// over (an error path between new and the owner's array).
struct ReleaseRecord {
  void operator()(QelBaseUnknown* record) const noexcept {
    if (record) record->Release();
  }
};

template <class Record>
using RecordHolder = std::unique_ptr<Record, ReleaseRecord>;

// target = source; false (target unchanged) when memory runs out.
template <class T>
bool CopyInto(T& target, const T& source) noexcept {
  try {
    target = source;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tis_json

#endif
