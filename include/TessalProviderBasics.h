// TessalProviderBasics.h: display names of data providers and logon attributes.
//
// A static service class. A batch reads from and writes to data providers,
// each known by a short code ("TSTOrv", "TST", "Zeph", "Kolt", "TravexXML",
// "Wend", "Fusk", "Garv", "Pell", "Nibo", "Dorn1", "File", "Lantor"); logging
// on takes some of six attributes ("User", "xPwd", "Role", "Serv", "Port",
// "iURL"). The class gives their display (NLS) names, from the message
// catalogs, for reports and panels, and the attributes that the logon panel
// locks for a provider. Codes and names are compared exactly, letter case
// included.
//
// Example:
//   TessalProviderBasics::GetTessalProviderNLSName("TravexXML");
//   // text of dbAdapterUI.TessalProviderTravexXML.NLSName in TessalProviderdbAdapter
//   TessalProviderBasics::LockUILogonAttributes("Zeph");   // ("Port", "iURL")
//
// Ownership: results are returned by value. Single-threaded, takes no lock.
// No operation fails or throws: an unknown code or attribute, or a missing
// catalog text, gives an empty name or an empty list.
#ifndef TESSAL_PROVIDER_BASICS_H
#define TESSAL_PROVIDER_BASICS_H

#include "QelListValQelUnicodeString.h"
#include "QelUnicodeString.h"
#include "TessalInfraServicesExport.h"

class TIS_API TessalProviderBasics {
 public:
  TessalProviderBasics& operator=(const TessalProviderBasics&) = default;
  TessalProviderBasics& operator=(TessalProviderBasics&&) = default;

  // The display name of the provider, possibly empty:
  //   "TSTOrv" -> "TSTOrv Provider"; "TST" -> "TST Provider" when
  //   TESSAL_Quist_ForceTSTProvName is set (any value), else "TST";
  //   "File" -> MorviaTessalProvider.TessalProviderNLSName of
  //   TessalProviderMorvia_UI_R13; any other code (with "Pell" read as "Plyx")
  //   -> dbAdapterUI.TessalProvider<code>.NLSName of TessalProviderdbAdapter.
  static QelUnicodeString GetTessalProviderNLSName(QelUnicodeString providerCode);

  // Sets name to the logon panel's label of the attribute (catalog
  // UILogonPanel; "Role" of "Zeph" is its database), or empty for an unknown
  // attribute. Always 0.
  static long GetAttributeNLSName(QelUnicodeString providerCode, QelUnicodeString attribute,
                                  QelUnicodeString& name);

  // The attributes that the logon panel locks for the provider, in panel
  // order; empty for "Nibo", "Dorn1" and unknown codes.
  //   "TST" -> ("User", "xPwd", "iURL")
  static QelListValQelUnicodeString LockUILogonAttributes(QelUnicodeString providerCode);
};

#endif
