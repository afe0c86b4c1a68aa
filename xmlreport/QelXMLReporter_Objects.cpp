// Data providers, objects and the global return code.
#include "QelBatchTrace.h"
#include "QelFatalError.h"
#include "QelSecretMask.h"
#include "QelXMLReporter.h"
#include "QelXMLReporterInternal.h"
#include "TessalProviderBasics.h"

using namespace qel_xml_reporter;

namespace {

// Object type of a PLM type name; 0 for any other.
int ObjectTypeOf(const QelUnicodeString& typeName) {
  if (typeName == "PLMCoreReference") return 1;
  if (typeName == "PLMCoreRepReference") return 5;
  if (typeName == "PLMCoreInstance") return 4;
  if (typeName == "PLMCoreRepInstance") return 6;
  return 0;
}

}  // namespace

namespace {

// Holds the report's journal while an object and its class are made, and
// records them as one unit when it goes.
struct JournalUnit {
  // Without a journal root stays null, and the destructor then has nothing to release.
  explicit JournalUnit(PLMExchangeExecution* root) : root(root && root->HasJournal() ? root : nullptr) {
    if (this->root) this->root->HoldJournal();
  }
  ~JournalUnit() {
    if (root) root->ReleaseJournal(objectClass, object);
  }
  // A copy would release the same hold a second time.
  JournalUnit(const JournalUnit&) = delete;
  JournalUnit& operator=(const JournalUnit&) = delete;

  // Borrowed from the reporter, and null when nothing is held.
  PLMExchangeExecution* root;
  // AddObject fills both pointers through references, so the destructor sees what was made; either
  // may still be null after an early return.
  PLMExchangeClassObject* objectClass = nullptr;
  PLMExchangeObject* object = nullptr;
};

}  // namespace

// Type 2 describes the output provider, any other type the input provider. The first description
// of each side wins: a later call returns QEL_S_FALSE and adds neither provider nor credentials.
// AddObject needs the input side to be described first.
long QelXMLReporter::AddDataProviderInfo(int type, QelUnicodeString provider,
                                         QelListValQelUnicodeString& iCredentialName,
                                         QelListValQelUnicodeString& iCredentialValue) {
  ResumeJournal();
  // Names and values are paired by position, so lists of different length have no valid reading.
  if (iCredentialName.Size() != iCredentialValue.Size()) {
    QelFatalErrorSimple("iCredentialName.Size() == iCredentialValue.Size()");
  }
  TRACE_ENTER("QelXMLReporter:AddDataProviderInfo <%s> of Type=%d with %d credentials", provider.ConvertToChar(), type,
              iCredentialName.Size());

  const bool output = type == 2;
  // A reference to the member pointer, so the assignment below stores the new node in the reporter
  // itself.
  PLMExchangeDataSource*& source = output ? _pOutputDataSource : _pInputDataSource;
  if (source) {
    TRACE_LEAVE("QelXMLReporter:AddDataProviderInfo already defined");
    return QEL_S_FALSE;
  }
  source = _pExecution ? NewNode<PLMExchangeDataSource>(_pExecution) : nullptr;
  if (!source) {
    TRACE_ERROR("QelXMLReporter:AddDataProviderInfo Fails to create DataSource");
    return QEL_E_FAIL;
  }
  const char* resourceName = output ? "DataSourceOutputProvider" : "DataSourceInputProvider";
  const char* titleKey = output ? "XMLReporter.OutputProvider.Title" : "XMLReporter.InputProvider.Title";

  AddResourceInfo(resourceName, ReporterText(titleKey), resourceName, 0);
  QelUnicodeString masked;
  // The provider's display name goes through the masking as well, before it reaches the report.
  source->SetName(qel_internal::MaskText(TessalProviderBasics::GetTessalProviderNLSName(provider), masked));
  source->SetRepositoryType(output ? "Out" : "In");

  if (iCredentialName.Size() == 0) {
    TRACE_LEAVE("QelXMLReporter:AddDataProviderInfo OK");
    return QEL_S_OK;
  }

  // Hung below the data source rather than the root, which keeps the credentials of input and
  // output apart.
  PLMExchangeSet* credentials = NewNode<PLMExchangeSet>(source, PLM_EXCHANGE_SET_KIND);
  if (!credentials) {
    TRACE_ERROR("QelXMLReporter:AddDataProviderInfo Fails to create CredentialNode");
    return QEL_E_FAIL;
  }
  credentials->SetName("Credential");

  for (int i = 1; i <= iCredentialName.Size(); ++i) {
    const QelUnicodeString& name = iCredentialName[i];
    // An entry without a name, or named "Sli", is left out of the report; the index still moves
    // on, so the other pairs stay matched.
    if (name.IsEmpty() || name == "Sli") continue;
    // The option masks the value by the secret rule before it is stored or
    // traced.
    AddOptionInfo(name, name, iCredentialValue[i], credentials);
  }

  TRACE_LEAVE("QelXMLReporter:AddDataProviderInfo OK");
  return QEL_S_OK;
}

// Makes a class below the input data source, declares the attribute names on it, then makes the
// object and fills in the values. Null means no object was made. A failure while values are being
// filled returns the object with those set so far, so a non-null result does not prove that every
// value is there.
PLMExchangeObject* QelXMLReporter::AddObject(const QelUnicodeString& id, const QelUnicodeString& name,
                                             const QelUnicodeString& typeName,
                                             const QelListValQelUnicodeString& attrNames,
                                             const QelListValQelUnicodeString& attrValues, PLMExchangeSet* group) {
  ResumeJournal();
  if (!_pInputDataSource) {
    TRACE_WARNING("QelXMLReporter:AddObject - No DATA Source");
    return nullptr;
  }
  if (attrNames.Size() != attrValues.Size()) {
    TRACE_WARNING("QelXMLReporter:AddObject - Incompatible list of Attr");
    return nullptr;
  }
  TRACE_ENTER("QelXMLReporter:AddObject - Object Name <%s> of Type <%s>", name.ConvertToChar(),
              typeName.ConvertToChar());
  // A type name that is not known gives 0 and is not refused here.
  const int objectType = ObjectTypeOf(typeName);
  // The object and its class go into the journal as one record, once made
  // (or as far as they were made), on every way out.
  JournalUnit unit(_pExecution);

  // No class is ever recorded in _ObjectClassNames, so each object gets a
  // class of its own, named after it; looking the empty list up would only
  // cost a call.
  PLMExchangeClassObject*& objectClass = unit.objectClass;
  const int classStatus = PLMExchangeReportService::CreateObjectClass(objectType, name, objectClass, _pInputDataSource);
  if (classStatus < 0 || !objectClass) {
    TRACE_ERROR("QelXMLReporter:AddObject - Can't create ClasseObject of type %d <%s>", objectType,
                typeName.ConvertToChar());
    return nullptr;
  }
  TRACE_LOG("QelXMLReporter:AddObject - Create ClasseObject of type %d <%s> with %d attributes", objectType,
            typeName.ConvertToChar(), attrNames.Size());
  // The names are declared on the class before the object exists, because the object's attributes
  // are looked up by these same names further down.
  for (int i = 1; i <= attrNames.Size(); ++i) {
    PLMExchangeClassAttribute* attribute = NewNode<PLMExchangeClassAttribute>(objectClass);
    if (!attribute) {
      TRACE_ERROR("QelXMLReporter:AddObject - Can't create ClasseAttribute");
      return nullptr;
    }
    if (attribute->SetName(attrNames[i]) < 0) {
      TRACE_ERROR("QelXMLReporter:AddObject - Fails to create ClasseAttribute <%s>", "PLMExternalId");
      return nullptr;
    }
  }

  // A caller's group takes precedence over the report's own ObjectSet.
  PLMExchangeSet* parent = group ? group : _pObjectSet;
  PLMExchangeObject*& object = unit.object;
  object = parent ? NewNode<PLMExchangeObject>(parent) : nullptr;
  if (!object) {
    TRACE_ERROR("QelXMLReporter:AddObject - Can't create PLMExchangeObject");
    return nullptr;
  }
  object->SetProperty(4, 1);
  // The class must be attached before the value loop, which searches the object for attributes
  // that were declared only on the class.
  object->SetObjectClass(objectClass, 1);
  object->SetOid(QelString(id), 1);
  object->SetObjectType(objectType);

  for (int i = 1; i <= attrNames.Size(); ++i) {
    PLMExchangeAttribute* attribute = object->SearchAttributeByName(attrNames[i]);
    if (!attribute) {
      TRACE_ERROR("QelXMLReporter:AddObject - Can't create ClasseAttribute");
      // The object is already in the tree at this point, so it is returned as it is rather than
      // dropped.
      return object;
    }
    QelUnicodeString masked;
    // Values are masked on their way in, so the tree receives the masked text and not the
    // caller's.
    if (attribute->SetValue(qel_internal::MaskText(attrValues[i], masked)) < 0) {
      TRACE_ERROR("QelXMLReporter:AddObject - Fails to create ClasseAttribute <%s>", "PLMExternalId");
      return object;
    }
  }

  TRACE_LEAVE("QelXMLReporter:AddObject ");
  return object;
}

// Types 1 to 4 choose the success, error, warning and process icon; any other type changes nothing
// and fails. AddGlobalReturnCodeInfo reads the success and error icons when it runs, so a change
// made after that call does not alter the entry already added.
long QelXMLReporter::SetGlobalReturnIcon(int type, QelUnicodeString icon) {
  switch (type) {
    case 1:
      _SuccessIcon = icon;
      TRACE_LOG("QelXMLReporter:SetGlobalReturnIcon - SuccessIcon=%s", _SuccessIcon.ConvertToChar());
      return QEL_S_OK;
    case 2:
      _ErrorIcon = icon;
      TRACE_LOG("QelXMLReporter:SetGlobalReturnIcon - ErrorIcon=%s", _ErrorIcon.ConvertToChar());
      return QEL_S_OK;
    case 3:
      _WarningIcon = icon;
      TRACE_LOG("QelXMLReporter:SetGlobalReturnIcon - WarningIcon=%s", _WarningIcon.ConvertToChar());
      return QEL_S_OK;
    case 4:
      _ProcessIcon = icon;
      TRACE_LOG("QelXMLReporter:SetGlobalReturnIcon - ProcessIcon=%s", _ProcessIcon.ConvertToChar());
      return QEL_S_OK;
    default:
      TRACE_WARNING("QelXMLReporter:SetGlobalReturnIcon - icon value %d unknown", type);
      return QEL_E_FAIL;
  }
}

// The sign of the code picks the icon, and the severity only refines the text of a positive code.
// Code 8 with "Fatal" gives the fatal text and the error icon; 8 with "Warning" gives the general
// text and the error icon; 0 with "Fatal" gives the general text and the success icon.
long QelXMLReporter::AddGlobalReturnCodeInfo(int returnCode, QelUnicodeString severity) {
  TRACE_ENTER("QelXMLReporter:AddGlobalReturnCodeInfo for IER=%d & Severity= <%s>", returnCode,
              severity.ConvertToChar());
  QelUnicodeString value;
  value.BuildFromNum(returnCode, "%4d");

  const char* textKey = "Info.ErrorInfra.ReturnCode";
  // Points at the member rather than copying it; zero and negative codes keep this choice.
  const QelUnicodeString* icon = &_SuccessIcon;
  if (returnCode > 0) {
    icon = &_ErrorIcon;
    if (severity == "Fatal") {
      textKey = "Info.ErrorInfra.FatalReturnCode";
    } else if (severity == "Error") {
      textKey = "Info.ErrorInfra.ErrorReturnCode";
    }
  }
  QelUnicodeString text = ErrorReporterText(textKey);
  // A catalog without the text for a severity falls back to the general one, so the metric does
  // not lose its label.
  if (text.IsEmpty()) text = ErrorReporterText("Info.ErrorInfra.ReturnCode");

  AddMetricInfo("GlobalReturnCode", text, value, 0);
  // Uses the name and key of the entry the constructor adds with the process icon, this time with
  // the icon of the final result.
  AddResourceInfo("GlobalReturnCodeIcon", "GlobalReturnCodeIcon", *icon, 0);

  TRACE_LEAVE("QelXMLReporter:AddGlobalReturnCodeInfo for IER=%d & Severity= <%s>", returnCode,
              severity.ConvertToChar());
  return QEL_S_OK;
}
