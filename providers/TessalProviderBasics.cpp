// Display names of data providers and logon attributes, and locked attributes.
#include "TessalProviderBasics.h"

#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "QelString.h"

namespace {

constexpr const char* kDbAdapterCatalog = "TessalProviderdbAdapter";
constexpr const char* kFileProviderCatalog = "TessalProviderMorvia_UI_R13";
constexpr const char* kFileProviderKey = "MorviaTessalProvider.TessalProviderNLSName";
constexpr const char* kLogonCatalog = "UILogonPanel";

struct AttributeKey {
  const char* attribute;
  const char* key;
};

// "Role" of "Zeph" is handled before this table.
constexpr AttributeKey kAttributeKeys[] = {
    {"Role", "LogonPanel.XLBLRole.Title"}, {"User", "LogonPanel.XLBLUser.Title"},
    {"xPwd", "LogonPanel.XLBLxPwd.Title"}, {"Serv", "LogonPanel.XLBLServ.Title"},
    {"Port", "LogonPanel.XLBLPort.Title"}, {"iURL", "LogonPanel.XLBLiURL.Title"},
};

// Equals the number of attributes in kAttributeKeys, so an entry that locks every one of them
// still fits.
constexpr int kMaxLocked = 6;

// One provider's locked attributes. Only the first count entries of attributes hold names and the
// rest are null, so count has to match the names listed: "Fusk" has 3 names, then three null
// entries.
struct LockedAttributes {
  const char* provider;
  int count;
  const char* attributes[kMaxLocked];
};

constexpr LockedAttributes kLocked[] = {
    {"TSTOrv", 5, {"User", "xPwd", "Role", "Port", "iURL"}},
    {"TST", 3, {"User", "xPwd", "iURL"}},
    {"Zeph", 2, {"Port", "iURL"}},
    {"Kolt", 2, {"Port", "iURL"}},
    {"TravexXML", 6, {"User", "xPwd", "Serv", "Role", "Port", "iURL"}},
    {"Wend", 2, {"Port", "iURL"}},
    {"Fusk", 3, {"Role", "Port", "iURL"}},
    {"Garv", 6, {"User", "xPwd", "Serv", "Role", "Port", "iURL"}},
    {"Pell", 4, {"Serv", "Role", "Port", "iURL"}},
    {"Nibo", 0, {}},
    {"Dorn1", 0, {}},
    {"File", 6, {"User", "xPwd", "Serv", "Role", "Port", "iURL"}},
    {"Lantor", 3, {"Role", "Port", "iURL"}},
};

QelUnicodeString CatalogText(const QelUnicodeString& key, const char* catalog) {
  return read_catalog(QelString(key), QelString(catalog), nullptr, 1, 0);
}

}  // namespace

// The name comes from one of three sources: a fixed text, the file provider's message, or the
// adapter catalog under a key built from the code. Codes are compared exactly, so "tst" is not
// "TST" and goes to the catalog.
QelUnicodeString TessalProviderBasics::GetTessalProviderNLSName(QelUnicodeString providerCode) {
  QelUnicodeString name;
  if (providerCode == "TSTOrv") {
    name = "TSTOrv Provider";
  } else if (providerCode == "TST") {
    name = QelGetEnv("TESSAL_Quist_ForceTSTProvName") ? "TST Provider" : "TST";
  } else if (providerCode == "File") {
    name = QelMsgCatalog::BuildMessage(QelString(kFileProviderCatalog), QelString(kFileProviderKey), nullptr, 0,
                                       QelUnicodeString(), nullptr);
  } else {
    // "Pell" has its text under another code: the key becomes
    // "dbAdapterUI.TessalProviderPlyx.NLSName". The parameter is a copy, so the caller's string
    // stays as it was, but the trace below then shows "Plyx".
    if (providerCode == "Pell") providerCode = "Plyx";
    name = CatalogText(QelUnicodeString("dbAdapterUI.TessalProvider") + providerCode + ".NLSName", kDbAdapterCatalog);
  }
  TRACE_LOG("TessalProviderBasics:<%s>:GetTessalProviderNLSName is <%s>", providerCode.ConvertToChar(),
            name.ConvertToChar());
  return name;
}

// An attribute without a key leaves name empty and the status is still QEL_S_OK, so a caller that
// needs to know whether a text was found has to look at name.
long TessalProviderBasics::GetAttributeNLSName(QelUnicodeString providerCode, QelUnicodeString attribute,
                                               QelUnicodeString& name) {
  // Both inputs are copies, so emptying name cannot change attribute even when the caller passes
  // the same string for both.
  name = QelUnicodeString();
  const char* key = nullptr;
  if (attribute == "Role" && providerCode == "Zeph") {
    key = "LogonPanel.Zeph.XLBLDB.Title";
  } else {
    for (const AttributeKey& entry : kAttributeKeys) {
      if (attribute == entry.attribute) {
        key = entry.key;
        break;
      }
    }
  }
  if (key) name = CatalogText(QelUnicodeString(key), kLogonCatalog);
  TRACE_LOG("TessalProviderBasics:<%s>:GetAttributeNLSName attributs <%s> -> NLS <%s>", providerCode.ConvertToChar(),
            attribute.ConvertToChar(), name.ConvertToChar());
  return QEL_S_OK;
}

// A code that is not in kLocked gives an empty list, the same result as an entry with count 0 such
// as "Nibo".
QelListValQelUnicodeString TessalProviderBasics::LockUILogonAttributes(QelUnicodeString providerCode) {
  QelListValQelUnicodeString locked;
  for (const LockedAttributes& entry : kLocked) {
    if (providerCode == entry.provider) {
      for (int i = 0; i < entry.count; ++i) locked.Append(entry.attributes[i]);
      break;
    }
  }
  TRACE_LOG("TessalProviderBasics:<%s>:LockUILogonAttributes Lock %d attributes", providerCode.ConvertToChar(),
            locked.Size());
  return locked;
}
