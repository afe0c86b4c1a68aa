// Construction, destruction and the current reporter.
#include <cstring>

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"

using namespace qel_xml_reporter;

// Builds a reporter with the fixed skeleton of its exchange tree, and takes both down again.
// CreateFactory runs the constructor, which hangs the named groups below one execution root and
// adds the titles, then adds the start date and the default metrics. The group pointers only point
// into that tree: the root alone is deleted, and they become invalid with it. The reporter
// constructed last is the current one, and destroying any reporter clears that pointer, even when
// another was current.
QelXMLReporter* QelXMLReporter::_pCurrentXMLReporter = nullptr;
// Grows by one with each destruction, so two differing readings of GetDestroyedCount show that a
// reporter died in between.
unsigned long QelXMLReporter::_DestroyedCount = 0;

namespace {

// Title of a resource metric, "XMLReporter.<name>.Title".
QelUnicodeString ResourceTitle(const char* name) {
  // For "Metrics" the key looked up is "XMLReporter.Metrics.Title".
  QelString key("XMLReporter.");
  key.Append(name).Append(".Title");
  return ReporterText(key);
}

}  // namespace

namespace qel_xml_reporter {

// The variable must equal kDebugValue exactly. The null test comes first because strcmp may not be
// given a null pointer.
bool DebugRequested() {
  const char* debug = QelGetEnv(kDebugVariable);
  return debug != nullptr && std::strcmp(debug, kDebugValue) == 0;
}

}  // namespace qel_xml_reporter

// A node that cannot be made leaves its pointer null and construction goes on, which is why each
// group is tested before use. Trouble is traced, not returned to the caller.
QelXMLReporter::QelXMLReporter(const QelUnicodeString& executionName)
    : _pExecution(nullptr),
      _pGlobalInformation(nullptr),
      _pExecutionOption(nullptr),
      _pEnvironmentVariable(nullptr),
      _pExecutionMetrics(nullptr),
      _pResource(nullptr),
      _pGlobalEngineInformation(nullptr),
      _pObjectSet(nullptr),
      _pInputDataSource(nullptr),
      _pOutputDataSource(nullptr),
      _ReporterDirectory(""),
      _ReporterName("QelXMLReporter"),
      _ReporterXsl("Data\\"),
      _SuccessIcon("Infra_Icon_Success.gif"),
      _ErrorIcon("Infra_Icon_Error.gif"),
      _WarningIcon("Infra_Icon_Warning.gif"),
      _ProcessIcon("Infra_Icon_Process.gif") {
  _ObjectClassNames.RemoveAll(1);

  // Each later group overwrites this with the result of its own SetName, so when all groups are
  // made the closing trace speaks of GlobalEngineInformation.
  long status = QEL_S_OK;
  // The node whose naming gave the construction status, for the last line.
  QelUnicodeString lastNamed = executionName;

  // A resource metric whose key is its title and whose value is its name.
  auto addTitled = [this](const char* name) { AddResourceInfo(name, ResourceTitle(name), name, 0); };

  _pExecution = NewNode<PLMExchangeExecution>();
  if (_pExecution) {
    status = _pExecution->SetName(executionName);
    _pExecution->InitOidAccess();
    _pExecution->SetOid("75186", 1);
    _pResource = NewNode<PLMExchangeSet>(_pExecution, PLM_EXCHANGE_SET_KIND);
    if (_pResource) _pResource->SetName("Resource");
  } else {
    status = QEL_E_FAIL;
  }

  if (_pExecution) {
    _pGlobalInformation = NewNode<PLMExchangeSet>(_pExecution, PLM_EXCHANGE_SET_KIND);
    if (_pGlobalInformation) {
      lastNamed = "GlobalInformation";
      status = _pGlobalInformation->SetName(lastNamed);
      _pGlobalInformation->InitOidAccess();
      _pExecutionMetrics = NewNode<PLMExchangeSet>(_pGlobalInformation, PLM_EXCHANGE_SET_KIND);
      // RecoverReport finds this set by name, through "GlobalInformation" and then
      // "ExecutionMetrics". Renaming either one here alone would leave rebuilt reports without
      // their recovery metric.
      if (_pExecutionMetrics) _pExecutionMetrics->SetName("ExecutionMetrics");

      // The one resource metric that carries its title as value and no key.
      AddResourceInfo("ErrorOnObjects", "", ResourceTitle("ErrorOnObjects"), 0);
      addTitled("MetricsOptions");
      addTitled("Metrics");
      addTitled("Options");
      addTitled("EnvironmentVariables");

      _pExecutionOption = NewNode<PLMExchangeSet>(_pGlobalInformation, PLM_EXCHANGE_SET_KIND);
      if (_pExecutionOption) _pExecutionOption->SetName("ExecutionOption");
      _pEnvironmentVariable = NewNode<PLMExchangeSet>(_pGlobalInformation, PLM_EXCHANGE_SET_KIND);
      if (_pEnvironmentVariable) _pEnvironmentVariable->SetName("EnvironmentVariable");
      if (!_pExecutionOption || !_pEnvironmentVariable) {
        TRACE_WARNING("QelXMLReporter:QelXMLReporter PLMExchangeExecution alloc fails");
      }
    }
  }

  if (_pExecution) {
    // The report starts out with the process icon; AddGlobalReturnCodeInfo later adds an entry of
    // the same name with the success or error icon.
    AddResourceInfo("GlobalReturnCodeIcon", "GlobalReturnCodeIcon", "Infra_Icon_Process.gif", 0);
    addTitled("DataSource");
    addTitled("NameColumn");
    addTitled("ValueColumn");
    _pGlobalEngineInformation = NewNode<PLMExchangeSet>(_pExecution, PLM_EXCHANGE_SET_KIND);
    if (_pGlobalEngineInformation) {
      lastNamed = "GlobalEngineInformation";
      status = _pGlobalEngineInformation->SetName(lastNamed);
      _pGlobalEngineInformation->InitOidAccess();
    }
  }

  if (_pExecution) {
    // The default parent of objects: AddObject uses it when the caller passes no group.
    _pObjectSet = NewNode<PLMExchangeSet>(_pExecution, PLM_EXCHANGE_SET_KIND);
    if (_pObjectSet) {
      _pObjectSet->SetName("ObjectSet");
      _pObjectSet->SetOid("ObjectSet", 1);
      _pObjectSet->InitOidAccess();
    }
  }

  addTitled("DetailsFor");
  addTitled("StatisticsFor");
  addTitled("ResultsFor");
  addTitled("Objects");
  addTitled("Report");
  addTitled("ReplayDate");

  if (QEL_FAILED(status)) {
    TRACE_WARNING("QelXMLReporter:QelXMLReporter - Node <%s> canot be created", lastNamed.ConvertToChar());
  } else {
    TRACE_LOG("QelXMLReporter:QelXMLReporter -  Node <%s> successfully created", lastNamed.ConvertToChar());
  }

  // Done last, so a constructor that throws earlier does not leave the static pointer on a
  // half-built reporter.
  _pCurrentXMLReporter = this;
}

QelXMLReporter::~QelXMLReporter() {
  // Every group hangs below the root: deleting the root takes the whole tree
  // in one walk. Deleting the groups first would also take each identifier
  // of theirs out of the root's index, one by one.
  if (_pExecution) _pExecution->Delete();
  // These pointed into the tree just deleted.
  _pExecution = nullptr;
  _pGlobalInformation = nullptr;
  _pExecutionOption = nullptr;
  _pEnvironmentVariable = nullptr;
  _pExecutionMetrics = nullptr;
  _pResource = nullptr;
  _pGlobalEngineInformation = nullptr;
  _pObjectSet = nullptr;
  _pInputDataSource = nullptr;
  _pOutputDataSource = nullptr;

  _ReporterDirectory = "";
  _ReporterName = "";
  _ReporterXsl = "";

  // Whichever reporter was current: none is left pointing at a dead one.
  _pCurrentXMLReporter = nullptr;
  ++_DestroyedCount;
  _ObjectClassNames.RemoveAll(1);

  if (DebugRequested()) {
    // DebugRequested has just found the variable set, so there is a value to print.
    TRACE_LOG("QelXMLReporter:~QelXMLReporter deletion with <%s>", QelGetEnv(kDebugVariable));
    TRACE_STACK();
  } else {
    TRACE_LOG("QelXMLReporter:~QelXMLReporter deletion");
  }
}

// Returns a reporter made with new, or null; the static pointer to the current reporter does not
// own it.
QelXMLReporter* QelXMLReporter::CreateFactory(const QelUnicodeString& executionName) {
  TRACE_ENTER("QelXMLReporter:CreateFactory - Create QelXMLReporter for <%s>", executionName.ConvertToChar());
  if (DebugRequested()) TRACE_STACK();

  QelXMLReporter* reporter = nullptr;
  try {
    // Two kinds of failure end in the same null: nothrow covers the storage of the reporter
    // itself, the catch covers whatever its constructor throws.
    reporter = new (std::nothrow) QelXMLReporter(executionName);
  } catch (...) {
    reporter = nullptr;
  }
  if (!reporter) {
    TRACE_ERROR("QelXMLReporter:CreateFactory - fails to create QelXMLReporter");
    return nullptr;
  }

  reporter->AddMetricDate("StartReplayDate", ReporterText("XMLReporter.Metric.StartReplayDate"));
  reporter->AddDefaultMetrics();

  TRACE_LEAVE("QelXMLReporter:CreateFactory - Create QelXMLReporter");
  return reporter;
}

// Null before the first construction and again after any destruction, until another reporter is
// constructed.
QelXMLReporter* QelXMLReporter::GetCurrentXMLReporter() { return _pCurrentXMLReporter; }

unsigned long QelXMLReporter::GetDestroyedCount() { return _DestroyedCount; }
