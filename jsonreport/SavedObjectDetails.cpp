#include "SavedObjectDetails.h"

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"

SavedObjectDetails::SavedObjectDetails() = default;

SavedObjectDetails::~SavedObjectDetails() = default;

void SavedObjectDetails::getName(QelUnicodeString& oName) const {
  if (!tis_json::CopyInto(oName, _name)) TRACE_ERROR("SavedObjectDetails:getName <not enough memory>");
}

void SavedObjectDetails::setName(const QelUnicodeString& iName) {
  if (!tis_json::CopyInto(_name, iName)) TRACE_ERROR("SavedObjectDetails:setName <not enough memory>");
}

void SavedObjectDetails::getRevision(QelUnicodeString& oRevision) const {
  if (!tis_json::CopyInto(oRevision, _revision))
    TRACE_ERROR("SavedObjectDetails:getRevision <not enough memory>");
}

void SavedObjectDetails::setRevision(const QelUnicodeString& iRevision) {
  if (!tis_json::CopyInto(_revision, iRevision))
    TRACE_ERROR("SavedObjectDetails:setRevision <not enough memory>");
}

void SavedObjectDetails::getMinorRevision(QelUnicodeString& oMinorRevision) const {
  if (!tis_json::CopyInto(oMinorRevision, _minorRevision))
    TRACE_ERROR("SavedObjectDetails:getMinorRevision <not enough memory>");
}

void SavedObjectDetails::setMinorRevision(const QelUnicodeString& iMinorRevision) {
  if (!tis_json::CopyInto(_minorRevision, iMinorRevision))
    TRACE_ERROR("SavedObjectDetails:setMinorRevision <not enough memory>");
}
