// Metrics, options, environment variables, notifications and group lookups.
#include "QelBatchTrace.h"
#include "QelSecretMask.h"
#include "QelTime.h"
#include "QelVersion.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"

using namespace qel_xml_reporter;

namespace {

// Filtering tag of an environment variable's visibility level.
const char* EnvVarTag(int level) {
  // Levels 1 to 3 have their own tag; any other number, 0 and negatives included, gives "Public".
  switch (level) {
    case 1:
      return "Limited";
    case 2:
      return "Restricted";
    case 3:
      return "InternalTz";
    default:
      return "Public";
  }
}

QelUnicodeString Decimal(int value) {
  QelUnicodeString text;
  text.BuildFromNum(value, "%d");
  return text;
}

}  // namespace

// With newNode 0, updates the resource metric of that name, or adds one if there is none; with any
// other value it adds a metric without looking. ResumeJournal runs before the tree is read or
// changed, as in the other methods here that change it.
long QelXMLReporter::AddResourceInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                                     const QelUnicodeString& nlsValue, int newNode) {
  ResumeJournal();
  if (!_pResource) {
    TRACE_LOG("QelXMLReporter:AddResourceInfo - Null Resource Node");
    return QEL_E_FAIL;
  }
  PLMExchangeMetric* metric = nullptr;
  if (newNode == 0) {
    // The cast gives null both for no match and for a child of another class, and either way a new
    // metric is created below.
    metric = dynamic_cast<PLMExchangeMetric*>(_pResource->ScanChildrenByName(PLM_EXCHANGE_METRIC_KIND, name, nullptr));
  }
  if (!metric) {
    metric = NewNode<PLMExchangeMetric>(_pResource, PLM_EXCHANGE_METRIC_KIND);
    if (!metric) {
      TRACE_WARNING("QelXMLReporter:AddResourceInfo - Null Resource creation <%s>", name.ConvertToChar());
      return QEL_E_FAIL;
    }
  }
  QelUnicodeString masked;
  // An empty value skips masking, so it is still empty at the test before SetNlsValue and the
  // stored value stays. The buffer masked is declared outside the expression because shown may
  // refer to it until the method ends.
  const QelUnicodeString& shown = nlsValue.IsEmpty() ? nlsValue : qel_internal::MaskValue(name, nlsValue, masked);
  // Only the fields given change: an update keeps what it does not name.
  if (!key.IsEmpty()) metric->SetKey(key);
  if (!name.IsEmpty()) metric->SetName(name);
  if (!shown.IsEmpty()) metric->SetNlsValue(QelString(shown));
  TRACE_LOG("QelXMLReporter:AddResourceInfo-<%s-%s>-<%s>", name.ConvertToChar(), key.ConvertToChar(),
            shown.ConvertToChar());
  return QEL_S_OK;
}

// Finds or adds a metric as AddResourceInfo does, but under the execution metrics, and sets all
// three fields even when they are empty: an update with an empty key clears the old key.
long QelXMLReporter::AddMetricInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                                   const QelUnicodeString& value, int newNode) {
  ResumeJournal();
  PLMExchangeMetric* metric = nullptr;
  if (_pExecutionMetrics) {
    if (newNode == 0) {
      metric = dynamic_cast<PLMExchangeMetric*>(
          _pExecutionMetrics->ScanChildrenByName(PLM_EXCHANGE_METRIC_KIND, name, nullptr));
    }
    if (!metric) metric = NewNode<PLMExchangeMetric>(_pExecutionMetrics, PLM_EXCHANGE_METRIC_KIND);
  }
  // Covers both a missing metrics set and a failed allocation, since metric stays null in each
  // case.
  if (!metric) {
    TRACE_LOG("QelXMLReporter:AddMetricInfo - Null Metric Node");
    return QEL_E_FAIL;
  }
  QelUnicodeString masked;
  // From here on only shown is stored and traced; using value instead would put the unmasked text
  // in the report or the trace.
  const QelUnicodeString& shown = qel_internal::MaskValue(name, value, masked);
  metric->SetKey(key);
  metric->SetName(name);
  metric->SetNlsValue(QelString(shown));
  TRACE_LOG("QelXMLReporter:AddMetricInfo-<%s-%s>-<%s>", name.ConvertToChar(), key.ConvertToChar(),
            shown.ConvertToChar());
  return QEL_S_OK;
}

// Formats the current time with the pattern from the reporter's catalog and stores it through
// AddMetricInfo with newNode 0, so a second call with the same name replaces the date.
long QelXMLReporter::AddMetricDate(const QelUnicodeString& name, const QelUnicodeString& key) {
  TRACE_ENTER("QelXMLReporter:AddMetricDate <%s>", name.ConvertToChar());
  const QelUnicodeString format = ReporterText("XMLReporter.Metric.Date.Format");
  const QelUnicodeString date = QelTime().ConvertToString(format, 0);
  const long status = AddMetricInfo(name, key, date, 0);
  if (status != QEL_S_OK) {
    TRACE_ERROR("QelXMLReporter:AddMetricDate-KO");
    return status;
  }
  TRACE_LEAVE("QelXMLReporter:AddMetricDate");
  return QEL_S_OK;
}

// Adds the product version, build, build date and machine name as metrics. They are stored by name
// with newNode 0, so calling it again updates them instead of adding duplicates.
long QelXMLReporter::AddDefaultMetrics() {
  int version = 0;
  int release = 0;
  int servicePack = 0;
  int hotFix = 0;
  QelUnicodeString buildDate;
  // Without level information no metric is added, but the method still returns success: the
  // problem is reported as a notification on the execution node, and a caller cannot see it in the
  // status.
  if (QelGetMorviaLevelInfo(version, release, servicePack, hotFix, buildDate) != 0) {
    TRACE_LOG("QelXMLReporter:AddDefaultMetrics - Can not retrieve MorviaLevelInfo");
    AddNotification(16, "Global_Error_XXX", "NLS_Global_Error_XXX", nullptr);
    return QEL_S_OK;
  }
  TRACE_ENTER("QelXMLReporter:AddDefaultMetrics");

  const QelUnicodeString internalName = "MorviaV" + Decimal(version) + "R" + Decimal(release);
  const QelUnicodeString internalBuild =
      Decimal(version) + "." + Decimal(release) + "." + Decimal(servicePack) + "." + Decimal(hotFix);

  // Each title is read just before its metric; the first failure stops the
  // later metrics (and their platform queries).
  auto add = [this](const char* name, const char* titleKey, const QelUnicodeString& value) {
    const long status = AddMetricInfo(name, ReporterText(titleKey), value, 0);
    if (status != QEL_S_OK) TRACE_ERROR("QelXMLReporter:AddDefaultMetrics-KO");
    return status;
  };
  long status = add("Version", "XMLReporter.Metric.Version", VersionManagement::GetExternalVersion(internalName, 2));
  if (status != QEL_S_OK) return status;
  status = add("InternalBuild", "XMLReporter.Metric.InternalBuild", internalBuild);
  if (status != QEL_S_OK) return status;
  status = add("BuildDate", "XMLReporter.Metric.BuildDate", buildDate);
  if (status != QEL_S_OK) return status;
  QelListValQelUnicodeString systemInfo;
  QelGetSystemInfo(systemInfo);
  // The list is indexed from 1, so a size of 1 is enough to read systemInfo[1]. An empty list
  // still gives a metric, with an empty value.
  const QelUnicodeString machine = systemInfo.Size() >= 1 ? systemInfo[1] : QelUnicodeString();
  status = add("ClientMachine", "XMLReporter.Metric.ClientMachine", machine);
  if (status != QEL_S_OK) return status;

  TRACE_LEAVE("QelXMLReporter:AddDefaultMetrics");
  return QEL_S_OK;
}

// Adds a new option on each call, with no search by name, so the same name given twice appears
// twice.
long QelXMLReporter::AddOptionInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                                   const QelUnicodeString& value, unsigned char unicodeValue,
                                   PLMExchangeSet* group) {
  ResumeJournal();
  // A caller's group takes precedence over the default option set; with neither, option stays null
  // and the call fails.
  PLMExchangeSet* parent = group ? group : _pExecutionOption;
  PLMExchangeOption* option = parent ? NewNode<PLMExchangeOption>(parent) : nullptr;
  if (!option) {
    TRACE_LOG("QelXMLReporter:AddOptionInfo - Null Option Node");
    return QEL_E_FAIL;
  }
  QelUnicodeString masked;
  const QelUnicodeString& shown = qel_internal::MaskValue(name, value, masked);
  option->SetKey(key);
  option->SetName(name);
  // The flag picks the field that receives the masked value: SetValue when nonzero, SetNlsValue
  // when 0.
  if (unicodeValue != 0) {
    option->SetValue(shown);
  } else {
    option->SetNlsValue(QelString(shown));
  }
  TRACE_LOG("QelXMLReporter:AddOptionInfo-<%s>-<%s>-<%s>", name.ConvertToChar(), key.ConvertToChar(),
            shown.ConvertToChar());
  return QEL_S_OK;
}

// Shorthand with the flag at 0, so the value goes to SetNlsValue.
long QelXMLReporter::AddOptionInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                                   const QelUnicodeString& value, PLMExchangeSet* group) {
  return AddOptionInfo(name, key, value, static_cast<unsigned char>(0), group);
}

// Like AddOptionInfo, adds a new node on each call, but under the environment variables and with a
// filtering tag taken from level. It fails when that set does not exist.
long QelXMLReporter::AddEnvVarInfo(const QelUnicodeString& name, const QelUnicodeString& key,
                                   const QelUnicodeString& value, int level) {
  ResumeJournal();
  PLMExchangeOption* option = _pEnvironmentVariable ? NewNode<PLMExchangeOption>(_pEnvironmentVariable) : nullptr;
  if (!option) {
    TRACE_LOG("QelXMLReporter:AddEnvVarInfo - Null Option Node");
    return QEL_E_FAIL;
  }
  const char* tag = EnvVarTag(level);
  QelUnicodeString masked;
  const QelUnicodeString& shown = qel_internal::MaskValue(name, value, masked);
  option->SetKey(key);
  option->SetName(name);
  option->SetFilteringTag(tag);
  option->SetNlsValue(QelString(shown));
  TRACE_LOG("QelXMLReporter:AddEnvVarInfo-<%s>-<%s> of type [%d-%s]", name.ConvertToChar(), shown.ConvertToChar(),
            level, tag);
  return QEL_S_OK;
}

// Masks the text, then leaves the work to AddMaskedNotification. The buffer is local to this
// method and outlives the inner call, so the reference passed on stays valid throughout.
PLMExchangeNotification* QelXMLReporter::AddNotification(int type, const QelUnicodeString& id,
                                                         const QelUnicodeString& text, PLMExchangeNode* node) {
  QelUnicodeString masked;
  return AddMaskedNotification(type, id, qel_internal::MaskText(text, masked), node);
}

// Stores the text exactly as given, so a caller must have masked it already; AddNotification is
// the entry for raw text. Without a node the notification goes under the execution. The result is
// null only when there is no parent at all or the allocation fails.
PLMExchangeNotification* QelXMLReporter::AddMaskedNotification(int type, const QelUnicodeString& id,
                                                               const QelUnicodeString& text, PLMExchangeNode* node) {
  ResumeJournal();
  PLMExchangeNode* parent = node;
  if (!parent) {
    parent = _pExecution;
    if (!parent) {
      TRACE_WARNING("QelXMLReporter:AddNotification <%s> of type=<%d> on default node - NULL NODE", id.ConvertToChar(),
                    type);
      return nullptr;
    }
    TRACE_ENTER("QelXMLReporter:AddNotification <%s> of type=<%d> on default node", id.ConvertToChar(), type);
  } else {
    TRACE_ENTER("QelXMLReporter:AddNotification <%s> of type=<%d> on existing node", id.ConvertToChar(), type);
  }

  PLMExchangeNotification* notification = NewNode<PLMExchangeNotification>(parent);
  if (!notification) {
    TRACE_ERROR("QelXMLReporter:AddNotification- Can't allocate PLMExchangeNotification");
    return nullptr;
  }
  // A negative result is traced and nothing more: the node is already attached to its parent, and
  // the flush and the return below happen in both cases.
  if (notification->SetNotification(type, id, text) < 0) {
    TRACE_ERROR("QelXMLReporter:AddNotification KO");
  } else {
    TRACE_LEAVE("QelXMLReporter:AddNotification OK on <%s>", id.ConvertToChar());
  }
  // In the journal, on its way to the file, before the call returns: a
  // batch killed right after still reports it.
  if (_pExecution && _pExecution->HasJournal()) FlushJournal();
  // Kept even when refused: callers hang their details under it.
  return notification;
}

// Creates a group under the global engine information, or returns null when that node is missing
// or the allocation fails. Existing groups are not searched, so the same name used twice gives two
// sets.
PLMExchangeSet* QelXMLReporter::CreateApplicativeGlobalNode(QelUnicodeString name) {
  ResumeJournal();
  if (!_pGlobalEngineInformation) return nullptr;
  PLMExchangeSet* group = NewNode<PLMExchangeSet>(_pGlobalEngineInformation, PLM_EXCHANGE_SET_KIND);
  if (!group) return nullptr;
  group->SetName(name);
  // The name also serves as the identifier. It is set before InitOidAccess is called and before
  // the caller gets the group.
  group->SetOid(QelString(name), 1);
  group->InitOidAccess();
  return group;
}

// The name is only traced: the result is the object set whatever the name, and it may be null.
PLMExchangeSet* QelXMLReporter::GetXMLReporterSpecificNode(const QelUnicodeString& name) {
  TRACE_LOG("QelXMLReporter:GetXMLReporterSpecificNode <%s>", name.ConvertToChar());
  return _pObjectSet;
}

// Looks for an object by identifier in the group given, or in the whole object set when group is
// null. Returns null when there is no scope, no match, or a match that is not an object.
PLMExchangeObject* QelXMLReporter::SearchByOIDfromObject(const QelUnicodeString& id, PLMExchangeSet* group) {
  PLMExchangeSet* scope = group ? group : _pObjectSet;
  // The scope's identifier index answers in constant time. A node of another
  // kind that shares the identifier is not an object and is not handed out
  // as one.
  PLMExchangeObject* object =
      scope ? dynamic_cast<PLMExchangeObject*>(scope->SearchByOid(QelString(id))) : nullptr;
  if (!object) {
    TRACE_WARNING("QelXMLReporter:SearchByOIDfromObject <%s> doesn't find any Node", id.ConvertToChar());
    return nullptr;
  }
  TRACE_LOG("QelXMLReporter:SearchByOIDfromObject <%s> find Node=<%s>", id.ConvertToChar(),
            object->GetName().ConvertToChar());
  return object;
}

// An empty name leaves the current one in place. The status is success even then, and also when
// there is no execution, so it does not tell whether the name changed.
long QelXMLReporter::SetExecutionName(const QelUnicodeString& name) {
  ResumeJournal();
  if (_pExecution && name.GetLengthInChar() >= 1) _pExecution->SetName(name);
  return QEL_S_OK;
}
