// Secrets that batches hand to the library, through every service that writes
// them: none may reach the streamed XML report, the page rendered from it,
// the HTML fragment of a notification, the JSON report or the trace, byte for
// byte; product data keeps its names and values; no argument forges a trace
// line.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "QelStatus.h"
#include "QelXMLReporter.h"
#include "TessalHtmReportServices.h"
#include "TessalReportRenderer.h"
#include "TestUtil.h"
#include "tests/errors/ErrorsTestUtil.h"
#include "tests/jsonreport/JsonTestUtil.h"

namespace {

// A value given under a secret name: the whole value is the secret.
struct NamedSecret {
  const char* name;
  const char* value;
};

const NamedSecret kNamedSecrets[] = {
    {"passphrase", "sv01-passphrase-Qx"},
    {"private_key", "sv02-private-key-Qx"},
    {"Authorization", "sv03-authorization-Qx"},
    {"passwd", "sv04-passwd-Qx"},
    {"PASSWD", "sv05-PASSWD-Qx"},
    {"apikey", "sv06-apikey-Qx"},
    {"api_key", "sv07-api-key-Qx"},
    {"credentials", "sv08-credentials-Qx"},
    {"auth_key", "sv09-auth-key-Qx"},
    {"access_key", "sv10-access-key-Qx"},
    {"sessionid", "sv11-sessionid-Qx"},
    {"cookie", "sv12-cookie-Qx"},
    {"PIN", "sv13-4711-Qx"},
    {"dbpass", "sv14-dbpass-Qx"},
    {"ssh_key", "sv15-ssh-key-Qx"},
    {"Passwort", "sv16-passwort-Qx"},
    {"mot_de_passe", "sv17-mot-de-passe-Qx"},
    {"Pass word", "sv18-pass-word-Qx"},
    {"pass-word", "sv19-pass-dash-word-Qx"},
    {"P\xD0\xB0ssword", "sv20-cyrillic-a-Qx"},
    {"\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84",
     "sv21-full-width-Qx"},
    {"Password", "sv22-Password-Qx"},
    {"DB_PASSWORD", "sv23-db-password-Qx"},
    {"Authentification.Password", "sv24-logon-Qx"},
    {"pwd", "sv25-pwd-Qx"},
    {"secret", "sv26-secret-Qx"},
    {"token", "sv27-token-Qx"},
    {"accesskey", "sv28-accesskey-Qx"},
    {"authkey", "sv29-authkey-Qx"},
    {"privatekey", "sv30-privatekey-Qx"},
    {"sshkey", "sv31-sshkey-Qx"},
    {"credential", "sv32-credential-Qx"},
    {"Geheimnis", "sv33-site-word-Qx"},  // a word of the site's own list
};

// A value that holds a credential whatever its name: only that part is secret.
struct ValueSecret {
  const char* name;
  const char* value;
  const char* secret;
  const char* shown;  // how the library writes the value
};

const ValueSecret kValueSecrets[] = {
    {"Endpoint", "Bearer eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.Zk9XbearerSig1", "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.Zk9XbearerSig1",
     "Bearer ******"},
    {"Header", "Basic dXNlcjpiYXNpY1NlY3JldDI=", "dXNlcjpiYXNpY1NlY3JldDI=", "Basic ******"},
    {"Connection", "postgres://admin:pgUrlSecret3@db", "pgUrlSecret3", "postgres://admin:******@db"},
    {"ConnInfo", "host=db user=admin password=kvSecret4", "kvSecret4", "host=db user=admin password=******"},
};

// The connection string exactly as batches write it.
const char kIssueUrl[] = "postgres://admin:pw@db";
const char kIssueUrlShown[] = "postgres://admin:******@db";

// Product data: names and values stay as they are.
const NamedSecret kVisible[] = {
    {"Author", "visible-author-1"},
    {"Passenger", "visible-passenger-2"},
    {"Spinner", "visible-spinner-3"},
    {"Keyboard", "visible-keyboard-4"},
};

const char kForgingValue[] = "ok\nERROR forged-line-5\r\nLEAVE forged-line-6";
const char kEnvUrl[] = "https://operator:envUrlSecret7@host/reports";
const char kEnvUrlSecret[] = "envUrlSecret7";

std::vector<std::string> Secrets() {
  std::vector<std::string> secrets;
  for (const NamedSecret& row : kNamedSecrets) secrets.emplace_back(row.value);
  for (const ValueSecret& row : kValueSecrets) secrets.emplace_back(row.secret);
  secrets.emplace_back(kEnvUrlSecret);
  return secrets;
}

class SecretsEverywhereTest : public ::testing::Test {
 protected:
  SecretsEverywhereTest()
      : _site("TESSAL_SecretNames", "Geheimnis"),
        _envUrl("TESSAL_Default_ReportDir", kEnvUrl),
        _html(1),
        _json("secrets-json") {}

  void SetUp() override { JSONReportManager::Kill(); }
  void TearDown() override { JSONReportManager::Kill(); }

  // Hands every row to every service that takes names and values; streams,
  // renders and writes the JSON report.
  void FeedEverything() {
    QelXMLReporter* reporter = _report.get();
    ASSERT_NE(reporter, nullptr);
    reporter->SetReporterXsl("QelXMLReporter.xsl");

    QelListValQelUnicodeString names;
    QelListValQelUnicodeString values;
    auto add = [&](const char* name, const char* value) {
      names.Append(name);
      values.Append(value);
    };
    for (const NamedSecret& row : kNamedSecrets) add(row.name, row.value);
    for (const ValueSecret& row : kValueSecrets) add(row.name, row.value);
    for (const NamedSecret& row : kVisible) add(row.name, row.value);
    add("Comment", kForgingValue);
    add("IssueConnection", kIssueUrl);

    // Credentials of both providers, options (both value forms), variables, metrics.
    ASSERT_EQ(reporter->AddDataProviderInfo(1, "TravexXML", names, values), QEL_S_OK);
    ASSERT_EQ(reporter->AddDataProviderInfo(2, "File", names, values), QEL_S_OK);
    for (int i = 1; i <= names.Size(); ++i) {
      const QelUnicodeString key = QelUnicodeString("Key of ") + names[i];
      EXPECT_EQ(reporter->AddOptionInfo(names[i], key, values[i]), QEL_S_OK);
      EXPECT_EQ(reporter->AddOptionInfo(names[i], key, values[i], static_cast<unsigned char>(1)), QEL_S_OK);
      EXPECT_EQ(reporter->AddEnvVarInfo(names[i], key, values[i], i % 4), QEL_S_OK);
      EXPECT_EQ(reporter->AddMetricInfo(names[i], key, values[i], 1), QEL_S_OK);
      EXPECT_EQ(reporter->AddResourceInfo(names[i], key, values[i], 1), QEL_S_OK);
    }
    // The platform's own variables.
    EXPECT_EQ(TessalHtmReportServices::AddTessalEnvVarList(reporter), QEL_S_OK);

    // A notification whose information lines carry every row (secrets under
    // their names now and then on several lines), and whose text carries a
    // credential as a parameter.
    QelListValQelUnicodeString keys;
    QelListValQelUnicodeString infoValues;
    const int namedRows = static_cast<int>(sizeof kNamedSecrets / sizeof kNamedSecrets[0]);
    for (int i = 1; i <= names.Size(); ++i) {
      keys.Append("Info.Key");
      const bool severalLines = i <= namedRows && i % 2 == 0;
      infoValues.Append(severalLines ? QelUnicodeString("first line<BR>") + values[i] + "<P>last" : values[i]);
    }
    errors_test::NotifyingManager manager;
    QelUnicodeString severity("Error");
    int rc = 5;
    const QelUnicodeString parameters[] = {QelUnicodeString(kValueSecrets[2].value)};
    EXPECT_EQ(manager.SetNotif(severity, "D", "A", 0, rc, nullptr, parameters, 1, names, keys, infoValues), QEL_S_OK);
    _fragment = manager.GetLastHTMLMessage().ConvertToChar();

    // Notifications with credentials in their text, directly and under the
    // platform's global group.
    QelUnicodeString text("Login failed:");
    for (const ValueSecret& row : kValueSecrets) text = text + " " + row.value;
    EXPECT_NE(reporter->AddNotification(16, "Direct_Error", text), nullptr);
    EXPECT_EQ(TessalHtmReportServices::CreateTessalXMLGlobalNode(), QEL_S_OK);
    QelUnicodeString id("Global_Error");
    EXPECT_EQ(TessalHtmReportServices::AddTessalXMLGlobalNodeInfo(16, id, text), QEL_S_OK);

    // Objects: attribute values hold credentials.
    QelListValQelUnicodeString attrNames;
    QelListValQelUnicodeString attrValues;
    for (const ValueSecret& row : kValueSecrets) {
      attrNames.Append(row.name);
      attrValues.Append(row.value);
    }
    for (const NamedSecret& row : kVisible) {
      attrNames.Append(row.name);
      attrValues.Append(row.value);
    }
    EXPECT_NE(reporter->AddObject("OID-1", "Part", "PLMCoreReference", attrNames, attrValues), nullptr);

    ASSERT_TRUE(_report.Stream());
    _xml = tis_test::ReadFile(_report.Path());
    ASSERT_TRUE(_doc.load_string(_xml.c_str()));
    QelUnicodeString page;
    ASSERT_EQ(TessalReportRenderer::RenderFile(_report.Path().c_str(), page), QEL_S_OK);
    _page = tis_test::ReadFile(page.ConvertToChar());
    ASSERT_FALSE(_page.empty());

    // The JSON report: documents, object errors, saved objects, global errors.
    JSONReportManager* json = JSONReportManager::GetInstance();
    ASSERT_NE(json, nullptr);
    json->SetReportPath((_json / "report.json").c_str());
    QelListValQelUnicodeString none;
    for (const ValueSecret& row : kValueSecrets) {
      json->AddReportDetails(row.value, row.value, row.value, none, none);
      json->AddObjectExecutionDetails(row.value, row.value, row.value, row.value);
      json->AddSavedObjectDetails(row.value, row.value, row.value);
      json->AddGlobalErrorDetails(row.value, row.value, row.value);
    }
    json->AddReportDetails(kIssueUrl, "Success", "Create", none, none);
    QelListValQelUnicodeString pointed;
    pointed.Append("1");
    json->AddReportDetails("Pointing", "Success", "Create", pointed, none);
    json->setGlobalErrorMsg("Batch Execution Failed");
    ASSERT_EQ(json->WriteInFile("documents"), QEL_S_OK);
    _jsonText = tis_test::ReadFile(_json / "report.json");
    QelUnicodeString text2;
    ASSERT_EQ(json->Stringify(text2, "documents"), QEL_S_OK);
    EXPECT_EQ(std::string(text2.ConvertToChar()), _jsonText);
  }

  errors_test::TestInstall _install;
  tis_test::ScopedEnv _site;
  tis_test::ScopedEnv _envUrl;
  errors_test::ScopedHtmlReport _html;
  tis_test::TempDir _json;
  tis_test::TraceCapture _trace;
  errors_test::TestReport _report;
  std::string _xml, _page, _fragment, _jsonText;
  pugi::xml_document _doc;

  // The string value of an XPath expression on the streamed report.
  std::string XPath(const std::string& expression) const {
    return pugi::xpath_query(expression.c_str()).evaluate_string(_doc);
  }
};

TEST_F(SecretsEverywhereTest, NoSecretReachesAnyOutputByteForByte) {
  FeedEverything();
  if (HasFatalFailure()) return;
  const std::string trace = _trace.Text();
  const struct {
    const char* output;
    const std::string& bytes;
  } outputs[] = {
      {"streamed XML", _xml}, {"rendered page", _page}, {"HTML fragment", _fragment},
      {"JSON report", _jsonText}, {"trace", trace},
  };
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.output);
    EXPECT_GT(output.bytes.size(), 100u) << "the output was written";
    for (const std::string& secret : Secrets()) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(output.bytes.find(secret), std::string::npos);
    }
  }
  tis_json_test::Parse(_jsonText);
  EXPECT_TRUE(tis_test::XmlWellFormed(_report.Path()));
}

TEST_F(SecretsEverywhereTest, ValuesAreWrittenInTheirMaskedFormsAndProductDataStays) {
  FeedEverything();
  if (HasFatalFailure()) return;
  // Every place of a name holds the same masked value.
  auto everyValue = [&](const std::string& name) {
    const std::string quoted = "'" + name + "'";
    return std::vector<std::string>{
        XPath("string(/Execution/DataSource[@repository='In']/Set/Option[@name=" + quoted + "]/@nls)"),
        XPath("string(/Execution/DataSource[@repository='Out']/Set/Option[@name=" + quoted + "]/@nls)"),
        XPath("string(//Set[@name='ExecutionOption']/Option[@name=" + quoted + "][1]/@nls)"),
        XPath("string(//Set[@name='ExecutionOption']/Option[@name=" + quoted + "][2]/@value)"),
        XPath("string(//Set[@name='EnvironmentVariable']/Option[@name=" + quoted + "]/@nls)"),
        XPath("string(//Set[@name='ExecutionMetrics']/Metric[@name=" + quoted + "]/@nls)"),
        XPath("string(/Execution/Set[@name='Resource']/Metric[@name=" + quoted + "]/@nls)"),
        XPath("string(/Execution/Notification[@id='Error_D_A']/Metric[@name=" + quoted + "][1]/@key)"),
    };
  };
  for (const NamedSecret& row : kNamedSecrets) {
    SCOPED_TRACE(row.name);
    for (const std::string& shown : everyValue(row.name)) EXPECT_EQ(shown, "******");
  }
  for (const ValueSecret& row : kValueSecrets) {
    SCOPED_TRACE(row.name);
    for (const std::string& shown : everyValue(row.name)) EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(XPath("string(//Object/Attribute[@name='" + std::string(row.name) + "']/@value)"), row.shown);
  }
  for (const std::string& shown : everyValue("IssueConnection")) EXPECT_EQ(shown, kIssueUrlShown);
  for (const NamedSecret& row : kVisible) {
    SCOPED_TRACE(row.name);
    for (const std::string& shown : everyValue(row.name)) EXPECT_EQ(shown, row.value);
    EXPECT_EQ(XPath("string(//Object/Attribute[@name='" + std::string(row.name) + "']/@value)"), row.value);
  }
  EXPECT_EQ(XPath("string(//Set[@name='EnvironmentVariable']/Option[@name='TESSAL_Default_ReportDir']/@nls)"),
            "https://operator:******@host/reports");
  EXPECT_NE(XPath("string(/Execution/Notification[@id='Error_D_A']/@text)").find(kValueSecrets[2].shown),
            std::string::npos);

  // The JSON report writes the masked forms; its documents keep their own names.
  const rapidjson::Document json = tis_json_test::Parse(_jsonText);
  ASSERT_TRUE(json.IsObject() && json["documents"].IsArray());
  const rapidjson::Value& documents = json["documents"];
  ASSERT_EQ(documents.Size(), 6u);
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    SCOPED_TRACE(kValueSecrets[i].name);
    EXPECT_EQ(tis_json_test::Member(documents[i], "document"), kValueSecrets[i].shown);
    EXPECT_EQ(tis_json_test::Member(documents[i], "exmode"), kValueSecrets[i].shown);
    ASSERT_TRUE(documents[i]["add_info"].IsArray());
    EXPECT_EQ(tis_json_test::Member(documents[i]["add_info"][0], "details"), kValueSecrets[i].shown);
  }
  EXPECT_EQ(tis_json_test::Member(documents[4], "document"), kIssueUrlShown);
  EXPECT_EQ(tis_json_test::Member(documents[5], "points"), kValueSecrets[0].shown);
  EXPECT_EQ(tis_json_test::Member(json["errordetails"][0], "desc"), kValueSecrets[0].shown);
  EXPECT_EQ(tis_json_test::Member(json["saveInfo"][2], "Name"), kValueSecrets[2].shown);
}

TEST_F(SecretsEverywhereTest, NoArgumentForgesATraceLine) {
  FeedEverything();
  if (HasFatalFailure()) return;
  const std::string escaped = "ok\\nERROR forged-line-5\\r\\nLEAVE forged-line-6";
  const std::vector<std::string> lines = _trace.Lines();
  ASSERT_FALSE(lines.empty());
  int escapedSeen = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string tag = line.substr(0, line.find(' '));
    EXPECT_TRUE(tag == "ENTER" || tag == "LEAVE" || tag == "LOG" || tag == "WARNING" || tag == "ERROR" ||
                tag == "STACK");
    for (unsigned char c : line) EXPECT_GE(c, 0x20u) << "no control character in a line";
    // The value appears only whole and escaped, inside a line of ours.
    const bool holdsValue = line.find(escaped) != std::string::npos;
    EXPECT_EQ(line.find("forged-line") != std::string::npos, holdsValue);
    escapedSeen += holdsValue;
  }
  EXPECT_GE(escapedSeen, 4) << "option, variable, metric and credential lines trace the value, escaped";
  // The report holds the value itself.
  EXPECT_EQ(XPath("string(//Set[@name='ExecutionOption']/Option[@name='Comment'][1]/@nls)"), kForgingValue);
}

}  // namespace
