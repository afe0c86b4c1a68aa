#include "ObjectExecutionDetails.h"

#include "JSONReportInternal.h"
#include "QelBatchTrace.h"

ObjectExecutionDetails::ObjectExecutionDetails() = default;

ObjectExecutionDetails::~ObjectExecutionDetails() = default;

void ObjectExecutionDetails::getCode(QelUnicodeString& oCode) const {
  if (!tis_json::CopyInto(oCode, _code)) TRACE_ERROR("ObjectExecutionDetails:getCode <not enough memory>");
}

void ObjectExecutionDetails::setCode(const QelUnicodeString& iCode) {
  if (!tis_json::CopyInto(_code, iCode)) TRACE_ERROR("ObjectExecutionDetails:setCode <not enough memory>");
}

void ObjectExecutionDetails::getDescription(QelUnicodeString& oDescription) const {
  if (!tis_json::CopyInto(oDescription, _description))
    TRACE_ERROR("ObjectExecutionDetails:getDescription <not enough memory>");
}

void ObjectExecutionDetails::setDescription(const QelUnicodeString& iDescription) {
  if (!tis_json::CopyInto(_description, iDescription))
    TRACE_ERROR("ObjectExecutionDetails:setDescription <not enough memory>");
}

void ObjectExecutionDetails::getDetails(QelUnicodeString& oDetails) const {
  if (!tis_json::CopyInto(oDetails, _details))
    TRACE_ERROR("ObjectExecutionDetails:getDetails <not enough memory>");
}

void ObjectExecutionDetails::setDetails(const QelUnicodeString& iDetails) {
  if (!tis_json::CopyInto(_details, iDetails))
    TRACE_ERROR("ObjectExecutionDetails:setDetails <not enough memory>");
}
