/*
 * Checks the names of providers and logon attributes, the attributes locked for each provider, and
 * the trace lines written on the way. Names are looked up in message catalogs below the folder in
 * QelInstallPath: the fixture points it at the source tree, and some tests point it at a small
 * folder of their own to see which key is read. Provider codes are case-sensitive, and an unknown
 * code gives an empty provider name or no locks. The trace tests compare complete lines in order,
 * so a change of wording breaks them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelMsgCatalog.h"
#include "QelStatus.h"
#include "TessalProviderBasics.h"
#include "TestUtil.h"

using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::TraceCapture;

namespace {

using Strings = std::vector<std::string>;

// Goes from 1 to Size() inclusive because the list counts from 1. As a vector, the result can be
// compared in content, order and length at once.
Strings StringsOf(const QelListValQelUnicodeString& list) {
  Strings out;
  for (int i = 1; i <= list.Size(); ++i) out.emplace_back(list[i].ConvertToChar());
  return out;
}

// Catalogs of the repository, laid out as an installation folder.
class TessalProviderBasicsTest : public ::testing::Test {
 protected:
  ScopedEnv _install{"QelInstallPath", TIS_SOURCE_DIR};
  // Null leaves the variable unset, so a value in the caller's environment cannot turn "TST" into
  // "TST Provider". An empty value would not do, since it counts as set.
  ScopedEnv _force{"TESSAL_Quist_ForceTSTProvName", nullptr};
};

// An installation folder of the test's own, with the given catalogs.
class TempInstall {
 public:
  // mkdir creates one level at a time, so the outer folder has to come first.
  TempInstall() : _dir("install") {
    ::mkdir((_dir / "resources").c_str(), 0755);
    ::mkdir((_dir / "resources/msgcatalog").c_str(), 0755);
  }
  // Takes the bare catalog name: "UILogonPanel" is written to
  // resources/msgcatalog/UILogonPanel.QelNls.
  void Catalog(const std::string& name, const std::string& text) {
    tis_test::WriteFile(_dir / ("resources/msgcatalog/" + name + ".QelNls"), text);
  }
  const std::string& path() const { return _dir.path(); }

 private:
  TempDir _dir;
};

}  // namespace

TEST_F(TessalProviderBasicsTest, ProviderNamesFromTheCatalogs) {
  struct Case {
    const char* code;
    const char* name;
  };
  // Pell has no name of its own and gets that of Plyx. The last codes, "tstorv" among them, show
  // that an unknown code gives an empty text and not the code itself.
  const Case cases[] = {
      {"TSTOrv", "TSTOrv Provider"}, {"TST", "TST"},
      {"File", "File Provider"},     {"TravexXML", "TravexXML Provider"},
      {"Pell", "Plyx Provider"},     {"Zeph", "Zeph Provider"},
      {"Dorn1", "Dorn1 Provider"},   {"Lantor", "Lantor Provider"},
      {"Plyx", "Plyx Provider"},     {"Unknown", ""},
      {"tstorv", ""},                {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(c.name, TessalProviderBasics::GetTessalProviderNLSName(c.code).ConvertToChar());
  }
}

TEST_F(TessalProviderBasicsTest, TstNameDependsOnlyOnTheVariableBeingSet) {
  EXPECT_STREQ("TST", TessalProviderBasics::GetTessalProviderNLSName("TST").ConvertToChar());
  const char* values[] = {"", "0", "yes"};
  // The value itself does not matter: even "" and "0" switch to the long name.
  for (const char* value : values) {
    SCOPED_TRACE(value);
    ScopedEnv force("TESSAL_Quist_ForceTSTProvName", value);
    EXPECT_STREQ("TST Provider", TessalProviderBasics::GetTessalProviderNLSName("TST").ConvertToChar());
  }
}

TEST_F(TessalProviderBasicsTest, ProviderNameTraceShowsTheCodeLookedUp) {
  TraceCapture trace;
  TessalProviderBasics::GetTessalProviderNLSName("Pell");
  TessalProviderBasics::GetTessalProviderNLSName("TSTOrv");
  // The percent sign must reach the trace unchanged, which fails if the code is ever used as a
  // format string.
  TessalProviderBasics::GetTessalProviderNLSName("Nope%s");
  // The extra parentheses keep the macro from splitting the braced list at its commas. Pell
  // appears as Plyx, so the code is replaced before the line is written.
  EXPECT_EQ((Strings{"LOG TessalProviderBasics:<Plyx>:GetTessalProviderNLSName is <Plyx Provider>",
                     "LOG TessalProviderBasics:<TSTOrv>:GetTessalProviderNLSName is <TSTOrv Provider>",
                     "LOG TessalProviderBasics:<Nope%s>:GetTessalProviderNLSName is <>"}),
            trace.Lines());
}

TEST_F(TessalProviderBasicsTest, ProviderNamesFromAnotherInstallationFolder) {
  TempInstall install;
  // The Pell and TSTOrv keys are traps: Pell must be looked up under Plyx, and TSTOrv must keep
  // its usual name in spite of the entry here.
  install.Catalog("TessalProviderdbAdapter",
                  "dbAdapterUI.TessalProviderPlyx.NLSName = \"Custom Plyx\";\n"
                  "dbAdapterUI.TessalProviderPell.NLSName = \"Never read\";\n"
                  "dbAdapterUI.TessalProviderTSTOrv.NLSName = \"Never read either\";\n");
  // Declared after the folder and so destroyed before it, which keeps the variable from outliving
  // the folder it names.
  ScopedEnv path("QelInstallPath", install.path().c_str());
  EXPECT_STREQ("Custom Plyx", TessalProviderBasics::GetTessalProviderNLSName("Pell").ConvertToChar());
  EXPECT_STREQ("TSTOrv Provider", TessalProviderBasics::GetTessalProviderNLSName("TSTOrv").ConvertToChar());
  // This catalog exists but has no key for Zeph; the result is empty, with no falling back to the
  // source tree's catalogs.
  EXPECT_STREQ("", TessalProviderBasics::GetTessalProviderNLSName("Zeph").ConvertToChar());
  // No TessalProviderMorvia_UI_R13 catalog here: the empty default text.
  EXPECT_STREQ("", TessalProviderBasics::GetTessalProviderNLSName("File").ConvertToChar());
}

TEST_F(TessalProviderBasicsTest, AttributeNamesFromTheLogonPanelCatalog) {
  struct Case {
    const char* code;
    const char* attribute;
    const char* name;
  };
  // Only the exact code Zeph has its Role shown as "Database"; "zeph" gets the general text.
  // Attribute names are case-sensitive too, so "role" finds nothing.
  const Case cases[] = {
      {"Zeph", "Role", "Database"}, {"Kolt", "Role", "Role"},   {"zeph", "Role", "Role"},
      {"Zeph", "User", "User"},     {"TST", "xPwd", "Password"}, {"TST", "Serv", "Server"},
      {"TST", "Port", "Port"},      {"TST", "iURL", "Service URL"}, {"TST", "role", ""},
      {"TST", "Other", ""},         {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + c.attribute);
    // An unknown attribute still returns QEL_S_OK, so the caller can tell it only by the empty
    // name; the old text proves that the name is really cleared.
    QelUnicodeString name("stale");
    EXPECT_EQ(QEL_S_OK, TessalProviderBasics::GetAttributeNLSName(c.code, c.attribute, name));
    EXPECT_STREQ(c.name, name.ConvertToChar());
  }
}

TEST_F(TessalProviderBasicsTest, AttributeKeysFromAnotherInstallationFolder) {
  TempInstall install;
  // The K- texts reveal which key was read: Zeph with Role takes its own key, Fusk with Role the
  // general one, and Zeph with User falls under the general key as well.
  install.Catalog("UILogonPanel",
                  "LogonPanel.Zeph.XLBLDB.Title = \"K-ZephDB\";\n"
                  "LogonPanel.XLBLRole.Title = \"K-Role\";\n"
                  "LogonPanel.XLBLUser.Title = \"K-User\";\n");
  ScopedEnv path("QelInstallPath", install.path().c_str());
  QelUnicodeString name;
  TessalProviderBasics::GetAttributeNLSName("Zeph", "Role", name);
  EXPECT_STREQ("K-ZephDB", name.ConvertToChar());
  TessalProviderBasics::GetAttributeNLSName("Zeph", "User", name);
  EXPECT_STREQ("K-User", name.ConvertToChar());
  TessalProviderBasics::GetAttributeNLSName("Fusk", "Role", name);
  EXPECT_STREQ("K-Role", name.ConvertToChar());
  // The variable still holds "K-Role" from the call before, so the empty result also shows that it
  // is overwritten.
  TessalProviderBasics::GetAttributeNLSName("Fusk", "Port", name);  // no text for this key here
  EXPECT_STREQ("", name.ConvertToChar());
}

TEST_F(TessalProviderBasicsTest, AttributeNameTrace) {
  TraceCapture trace;
  QelUnicodeString name;
  TessalProviderBasics::GetAttributeNLSName("Zeph", "Role", name);
  TessalProviderBasics::GetAttributeNLSName("TST", "Other", name);
  EXPECT_EQ((Strings{"LOG TessalProviderBasics:<Zeph>:GetAttributeNLSName attributs <Role> -> NLS <Database>",
                     "LOG TessalProviderBasics:<TST>:GetAttributeNLSName attributs <Other> -> NLS <>"}),
            trace.Lines());
}

TEST_F(TessalProviderBasicsTest, LockedAttributesPerProvider) {
  struct Case {
    const char* code;
    Strings locked;
  };
  // The expected lists below keep this order, and the comparison depends on it: the same locks in
  // another order would fail.
  const Strings all = {"User", "xPwd", "Serv", "Role", "Port", "iURL"};
  // Plyx locks nothing while Pell locks four attributes, so the replacement of Pell by Plyx made
  // for names does not apply here.
  const Case cases[] = {
      {"TSTOrv", {"User", "xPwd", "Role", "Port", "iURL"}},
      {"TST", {"User", "xPwd", "iURL"}},
      {"Zeph", {"Port", "iURL"}},
      {"Kolt", {"Port", "iURL"}},
      {"TravexXML", all},
      {"Wend", {"Port", "iURL"}},
      {"Fusk", {"Role", "Port", "iURL"}},
      {"Garv", all},
      {"Pell", {"Serv", "Role", "Port", "iURL"}},
      {"Nibo", {}},
      {"Dorn1", {}},
      {"File", all},
      {"Lantor", {"Role", "Port", "iURL"}},
      {"tstorv", {}},
      {"Plyx", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.locked, StringsOf(TessalProviderBasics::LockUILogonAttributes(c.code)));
  }
}

TEST_F(TessalProviderBasicsTest, LockedAttributesTrace) {
  TraceCapture trace;
  TessalProviderBasics::LockUILogonAttributes("TST");
  TessalProviderBasics::LockUILogonAttributes("Nibo");
  // The number is the length of the list: User, xPwd and iURL make 3 for TST. A line is written
  // even when nothing is locked.
  EXPECT_EQ((Strings{"LOG TessalProviderBasics:<TST>:LockUILogonAttributes Lock 3 attributes",
                     "LOG TessalProviderBasics:<Nibo>:LockUILogonAttributes Lock 0 attributes"}),
            trace.Lines());
}
