// The batch platform's own global group and environment-variable list in
// the current XML report.
#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TessalHtmReportServices.h"
#include "TessalHtmReportServicesInternal.h"

using tessal_html_report::HtmlText;

PLMExchangeSet* TessalHtmReportServices::_TessalGlobalNode = nullptr;

namespace {

constexpr const char* kGlobalNodeName = "TessalGlobalNode";
constexpr const char* kDescriptionKeyPrefix = "Tessal_Info_VAR_";

// Reporters destroyed when the group was made. The group lives in the tree
// of the report current then; while no reporter has been destroyed since,
// that report (and so the group) still lives. Reporter addresses are reused,
// so the current reporter's address alone could not tell.
unsigned long g_destroyedAtCreation = 0;

bool GlobalNodeStillAlive() { return QelXMLReporter::GetDestroyedCount() == g_destroyedAtCreation; }

// Variables described by the catalog, all public.
constexpr const char* kCatalogDescribed[] = {
    "TESSAL_NoPLMIDStream",
    "TESSALMapping_NoPLMIDStream",
    "TESSAL_PLMExternalId_Naming",
};

struct DescribedVariable {
  const char* name;
  int level;  // 0 public, 1 limited, 2 restricted, 3 internal
  const char* description;
};

constexpr DescribedVariable kFixedDescribed[] = {
    {"TESSAL_NoDeleteSession", 1,
     "Deactivate ressource cleaning at the end of the process to avoid possible crash"},
    {"Tessal_NoBSFOnly", 1, "Activate capability to run a batch on XML file containing any minor revision  a family"},
    {"TESSAL_TimeProcessLog", 1, "Activate time process log to get times per operation and stacks"},
    {"TESSAL_AliveSession", 3, "Activate the BatchServer mode - DEPRECATED starting with Rundel"},
    {"TESSAL_Default_InputProvider", 1, "Define the default Input Provider"},
    {"TESSAL_Default_ReportDir", 1,
     "Define the directory to take into account for reports when not defined in the input XML file"},
    {"TESSAL_KEEP_XMLFile", 1, "Keep the XML file "},
    {"TESSAL_SSO_SUPPORT", 1, "Activate the asynchronous Tessal in external authentication"},
    {"TESSAL_DWS_Active", 2, "ZiradiRudezizuz activation in Tessal platform"},
    {"TESSAL_ECA_Active", 2, "Deprecated ECA (replaced by ECA) restoration in Tessal platform"},
    {"TESSAL_DEBUG", 3, "Activate certification or debug code in the Tessal platform"},
    {"TESSAL_DisableXmlSecurity", 3, "Disable XML security when running a Tessal"},
    {"QelError_Error_TESSAL_ObjectsNotOpened_Forced", 3, "Force error when opening objects"},
};

// The variable's value when it is set and not empty, else null.
const char* NonEmptyValue(const char* name) {
  const char* value = QelGetEnv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

long TessalHtmReportServices::CreateTessalXMLGlobalNode() {
  QelXMLReporter* reporter = QelXMLReporter::GetCurrentXMLReporter();
  if (!reporter) return QEL_E_INVALIDARG;
  if (_TessalGlobalNode) {
    if (GlobalNodeStillAlive()) return QEL_S_OK;
    // Its report may be gone: never touch it again; the current report gets
    // a group of its own.
    _TessalGlobalNode = nullptr;
  }

  TRACE_ENTER("TessalHtmReportServices:CreateTessalXMLGlobalNode");
  _TessalGlobalNode = reporter->CreateApplicativeGlobalNode(kGlobalNodeName);
  g_destroyedAtCreation = QelXMLReporter::GetDestroyedCount();
  TRACE_LEAVE("TessalHtmReportServices:CreateTessalXMLGlobalNode");
  return QEL_S_OK;
}

long TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(int type, const QelUnicodeString& id,
                                                         const QelUnicodeString& text) {
  QelXMLReporter* reporter = QelXMLReporter::GetCurrentXMLReporter();
  if (!_TessalGlobalNode || !reporter || !GlobalNodeStillAlive()) return QEL_E_FAIL;
  reporter->AddNotification(type, id, text, _TessalGlobalNode);
  return QEL_S_OK;
}

long TessalHtmReportServices::AddTessalEnvVarList(QelXMLReporter* reporter) {
  if (!reporter) return QEL_S_FALSE;
  for (const char* name : kCatalogDescribed) {
    const char* value = NonEmptyValue(name);
    if (!value) continue;
    QelString key(kDescriptionKeyPrefix);
    key.Append(name);
    reporter->AddEnvVarInfo(name, HtmlText(key), value, 0);
  }
  for (const DescribedVariable& variable : kFixedDescribed) {
    const char* value = NonEmptyValue(variable.name);
    if (!value) continue;
    reporter->AddEnvVarInfo(variable.name, variable.description, value, variable.level);
  }
  return QEL_S_OK;
}
