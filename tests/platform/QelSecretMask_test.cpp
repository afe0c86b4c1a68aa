// The secret rule: names masked by the word list after folding, values
// masked where they hold credentials, trace arguments masked and escaped.
#include <gtest/gtest.h>

#include <string>

#include "QelSecretMask.h"
#include "TestUtil.h"

namespace {

using qel_internal::IsSecretName;
using qel_internal::MaskSecretsInText;

struct NameCase {
  const char* name;
  bool secret;
};

// Names of credentials, options, variables and information lines that real
// batches pass, in the spellings that must still be caught, beside product
// data names that must stay visible.
const NameCase kNames[] = {
    // the word list, and the spellings of real batches
    {"password", true}, {"Password", true}, {"passwd", true}, {"PASSWD", true}, {"pwd", true},
    {"passphrase", true}, {"secret", true}, {"token", true}, {"apikey", true}, {"api_key", true},
    {"x-api-key", true}, {"accesskey", true}, {"access_key", true}, {"authkey", true}, {"auth_key", true},
    {"privatekey", true}, {"private_key", true}, {"sshkey", true}, {"ssh_key", true}, {"credential", true},
    {"credentials", true}, {"Authorization", true}, {"cookie", true}, {"Set-Cookie", true}, {"sessionid", true},
    {"JSESSIONID", true}, {"dbpass", true}, {"Passwort", true}, {"mot_de_passe", true}, {"mot de passe", true},
    {"Kennwort", true}, {"wachtwoord", true}, {"DB_PASSWORD", true}, {"Authentification.Password", true},
    {"xPwd", true}, {"Db.PASSWORD", true}, {"ApiToken", true}, {"client_Secret", true}, {"passcode", true},
    // spaces, dots, dashes and underscores are ignored
    {"Pass word", true}, {"pass-word", true}, {"pass.word", true}, {"p_a_s_s_w_o_r_d", true}, {"Private Key", true},
    // pass, pin, pw, passe, mdp only as whole words
    {"PIN", true}, {"pin", true}, {"Pin", true}, {"user.pin", true}, {"SIM_PIN", true}, {"dbPass", true},
    {"SSHPass", true}, {"PINCode", true}, {"DB_PW", true}, {"my pass", true}, {"Pass", true}, {"mdp", true},
    {"passe", true}, {"Pass-through", true}, {"pass:word", true}, {"PassWorld", true},
    // compatibility forms: full width, mathematical, circled, ligatures, accents
    {"\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84", true},
    {"\xEF\xBC\xB0\xEF\xBC\xA9\xEF\xBC\xAE", true},  // full-width PIN
    {"\xEF\xBC\xA4\xEF\xBD\x82\xEF\xBC\xBF\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93", true},  // Db_Pass
    {"\xF0\x9D\x90\x8F\xF0\x9D\x90\x9A\xF0\x9D\x90\xAC\xF0\x9D\x90\xAC\xF0\x9D\x90\xB0\xF0\x9D\x90\xA8\xF0\x9D\x90\xAB"
     "\xF0\x9D\x90\x9D",
     true},  // mathematical bold Password
    {"\xE2\x93\x85\xE2\x93\x90\xE2\x93\xA2\xE2\x93\xA2\xE2\x93\xA6\xE2\x93\x9E\xE2\x93\xA1\xE2\x93\x93", true},  // circled
    {"p\xC3\xA1ssword", true}, {"pa\xCC\x81ssword", true}, {"contrase\xC3\xB1" "a", true},
    {"Pa\xC3\x9F" "wort", true},  // sharp s reads "ss"
    // look-alikes from other scripts
    {"P\xD0\xB0ssword", true},                   // Cyrillic a
    {"\xD0\xA0\xD0\x90SSW\xD0\x9ERD", true},     // Cyrillic R A O
    {"\xCE\xA1\xCE\x91SSW\xCE\x9FRD", true},     // Greek Rho Alpha Omicron
    {"\xD0\xA0IN", true},                        // Cyrillic Er + IN
    {"t\xD0\xBEk\xD0\xB5n", true},               // Cyrillic o e
    {"\xE1\xB4\x98\xE1\xB4\x80\xEA\x9C\xB1\xEA\x9C\xB1\xE1\xB4\xA1\xE1\xB4\x8F\xCA\x80\xE1\xB4\x85", true},  // small caps
    // invisible characters do not split a word
    {"pass\xE2\x80\x8Bword", true}, {"to\xC2\xADken", true}, {"P\xE2\x80\x8DIN", true},
    // Unicode spaces and dashes separate like ASCII ones
    {"mot\xC2\xA0" "de\xE2\x80\x93passe", true}, {"user\xE3\x80\x80pin", true},
    // product data keeps its names
    {"Author", false}, {"Passenger", false}, {"Spinner", false}, {"Keyboard", false}, {"Compass", false},
    {"Passport", false}, {"Bypass", false}, {"Pinion", false}, {"Spinning", false}, {"AuthorName", false},
    {"KeyboardLayout", false}, {"PassengerCount", false}, {"Passage", false}, {"Pinned", false},
    {"Authentification.User", false}, {"Serv", false}, {"Version", false}, {"InternalBuild", false},
    {"BuildDate", false}, {"ClientMachine", false}, {"GlobalReturnCode", false}, {"TESSAL_Default_ReportDir", false},
    {"TESSAL_AliveSession", false}, {"", false}, {"pas:sword", false}, {"Pins", false}, {"Passworld", false},
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", false},  // a Cyrillic greeting
};

TEST(SecretNameTest, WordListAfterFoldingAndWholeWords) {
  tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, nullptr);
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSecretName(c.name), c.secret);
    EXPECT_EQ(IsSecretName(QelUnicodeString(c.name)), c.secret);
  }
}

// Glued to anything, a listed word is still found; a whole word needs a
// separator, a case change or the end of the name beside it.
TEST(SecretNameTest, SurroundingTextKeepsListedWordsFound) {
  tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, nullptr);
  const char* const around[] = {"", "x", "X", "9", "_", "\xE2\x80\x8B", "\xC3\xA9", "ab.cd", "Zz"};
  for (const char* name : {"password", "Pass word", "P\xD0\xB0ssword", "api_key", "JSESSIONID"}) {
    for (const char* before : around) {
      for (const char* after : around) {
        const std::string glued = std::string(before) + name + after;
        SCOPED_TRACE(glued);
        EXPECT_TRUE(IsSecretName(glued));
      }
    }
  }
  for (const char* name : {"PIN", "pass", "pw"}) {
    for (const char* before : {"", "_", "db.", "my "}) {
      for (const char* after : {"", "_", ".x", " 2"}) {
        const std::string separated = std::string(before) + name + after;
        SCOPED_TRACE(separated);
        EXPECT_TRUE(IsSecretName(separated));
      }
    }
  }
}

TEST(SecretNameTest, SiteWordsComeFromTheVariableAtEachCall) {
  const struct {
    const char* name;
    bool withSite;
  } table[] = {
      {"MyGeheimnis", true}, {"TRESOR_code", true}, {"t.r.e.s.o.r", true}, {"cl\xC3\xA9", true},
      {"CLE_PRIVEE", true},  {"Author", false},     {"Tresorier", true},   {"Geheim", false},
  };
  {
    tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, nullptr);
    for (const auto& row : table) {
      SCOPED_TRACE(row.name);
      EXPECT_FALSE(IsSecretName(row.name)) << "no site word without the variable";
    }
  }
  {
    tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, "Geheimnis; tresor ;;Cl\xC3\xA9;");
    for (const auto& row : table) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(IsSecretName(row.name), row.withSite);
    }
  }
  {
    tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, ";;");
    EXPECT_FALSE(IsSecretName("Author")) << "empty entries match nothing";
    EXPECT_FALSE(IsSecretName("MyGeheimnis")) << "a changed variable is read again";
  }
}

struct ValueCase {
  const char* text;
  const char* masked;  // null: unchanged
};

const ValueCase kValues[] = {
    {"Bearer eyJhbGciOiJIUzI1NiJ9.e30.Zk9sig", "Bearer ******"},
    {"bearer abc", "bearer ******"},
    {"  BEARER   abc", "  BEARER   ******"},
    {"Authorization: Bearer abc123XYZ, next", "Authorization: Bearer ******, next"},
    {"xBearer abc", "xBearer ******"},
    {"Basic dXNlcjpwYXNz", "Basic ******"},
    {"basic dXNlcjpwYXNz==", "basic ******"},
    {"header Basic dXNlcjpwYXNz sent", "header Basic ****** sent"},
    // Attention: a value that starts with "Basic " is taken for a credential,
    // a word included; further in, only a token that reads as one is masked.
    {"Basic edition", "Basic ******"},
    {"Uses Basic settings", nullptr},
    {"Bearer", nullptr},
    {"Bearer  ", nullptr},
    {"Bearer\nabc", nullptr},
    {"postgres://admin:pw@db", "postgres://admin:******@db"},
    {"see https://user:p%40ss@host:8080/path?q=1 now", "see https://user:******@host:8080/path?q=1 now"},
    {"ftp://:only@host", "ftp://:******@host"},
    {"a://u:p@h and b://v:q@i", "a://u:******@h and b://v:******@i"},
    {"https://user:p@ss@host/x", "https://user:******@host/x"},
    {"https://user@host/x", nullptr},
    {"https://host:8080/x", nullptr},
    {"https://host/a:b@c", nullptr},
    {"x://y://u:pw@h", "x://y://u:******@h"},
    {"host=db user=admin password=pw", "host=db user=admin password=******"},
    {"Server=db;Uid=sa;Pwd=S3cr3t;Trusted=no", "Server=db;Uid=sa;Pwd=******;Trusted=no"},
    {"token = 'a b c' rest", "token = '******' rest"},
    {"api_key=\"abc\"&x=1", "api_key=\"******\"&x=1"},
    {"pin=1234", "pin=******"},
    {"\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84=x",
     "\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84=******"},
    {"secret='unterminated", "secret='******"},
    {"Author=Jane spin=3 a=b=c", nullptr},
    {"password=", nullptr},
    {"", nullptr},
    {"plain text, 100% visible", nullptr},
    {"Passenger list: 4 seats", nullptr},
    // a credential inside what an earlier rule masked is still looked at
    {"password=Bearer abc", "password=****** ******"},
    {"Bearer Basic dXNlcjpwYXNz", "Bearer ****** ******"},
    {"pwd=pwd=pwd=x y", "pwd=****** y"},
    {"secret=\"a\" token='b' pin=\"c\"", "secret=\"******\" token='******' pin=\"******\""},
    // a pair written inside another pair's value keeps its own value
    // (found by fuzzing: cutting it at the outer value's end let it out)
    {"pw=\"api_key=\"quotedSecret7\"", "pw=\"******\"******\""},
    {"pw=api_key=\"quotedSecret7\"", "pw=******\"******\""},
    // Attention: the inner quoted value may take the outer one's closing
    // quote, so that masking the result again masks more; never less.
    {"pw=\"pw='\"'", "pw=\"******'"},
    {"mixed Bearer tok1 and postgres://a:pw@db and pwd=x",
     "mixed Bearer ****** and postgres://a:******@db and pwd=******"},
};

TEST(SecretValueTest, CredentialsInValuesAreMaskedWhateverSurroundsThem) {
  tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, nullptr);
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.text);
    std::string out = "untouched";
    const bool masked = MaskSecretsInText(c.text, out);
    EXPECT_EQ(masked, c.masked != nullptr);
    EXPECT_EQ(out, c.masked ? c.masked : "untouched");

    QelUnicodeString text(c.text);
    QelUnicodeString scratch;
    const QelUnicodeString& shown = qel_internal::MaskText(text, scratch);
    EXPECT_STREQ(shown.ConvertToChar(), c.masked ? c.masked : c.text);
    EXPECT_EQ(&shown == &text, c.masked == nullptr) << "no copy when nothing is secret";
    EXPECT_EQ(qel_internal::MaskTextInPlace(text), c.masked != nullptr);
    EXPECT_STREQ(text.ConvertToChar(), c.masked ? c.masked : c.text);
  }
}

TEST(SecretValueTest, ValueUnderASecretNameIsMaskedWhole) {
  tis_test::ScopedEnv site(qel_internal::kSiteSecretNamesVariable, nullptr);
  const struct {
    const char* name;
    const char* value;
    const char* shown;
  } table[] = {
      {"Password", "hunter2", "******"},
      {"Password", "", "******"},
      {"PIN", "1234", "******"},
      {"Author", "Jane", "Jane"},
      {"Author", "postgres://admin:pw@db", "postgres://admin:******@db"},
      {"Spinner", "Bearer abc", "Bearer ******"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    QelUnicodeString scratch;
    EXPECT_STREQ(qel_internal::MaskValue(row.name, row.value, scratch).ConvertToChar(), row.shown);
    QelUnicodeString value(row.value);
    qel_internal::MaskValueInPlace(row.name, value);
    EXPECT_STREQ(value.ConvertToChar(), row.shown);
  }

  QelListValQelUnicodeString names;
  QelListValQelUnicodeString values;
  for (const char* name : {"User", "Password"}) names.Append(name);
  for (const char* value : {"alice", "hunter2", "Bearer extra1"}) values.Append(value);
  qel_internal::MaskValuesInPlace(names, values);
  EXPECT_STREQ(values[1].ConvertToChar(), "alice");
  EXPECT_STREQ(values[2].ConvertToChar(), "******");
  EXPECT_STREQ(values[3].ConvertToChar(), "Bearer ******") << "a value beyond the names is masked by value";
}

TEST(TraceArgumentTest, MaskedThenControlCharactersEscaped) {
  const struct {
    const char* argument;
    const char* written;
  } table[] = {
      {"plain", "plain"},
      {"a\nb", "a\\nb"},
      {"a\r\nLOG forged", "a\\r\\nLOG forged"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there", "tab\\there"},
      {"del\x7f", "del\\x7f"},
      {"bell\x07", "bell\\x07"},
      {"nel\xC2\x85" "x", "nel\\u0085x"},
      {"csi\xC2\x9B" "2J", "csi\\u009b2J"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
      {"C:\\dir\\n", "C:\\dir\\n"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x80\xA6", "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6"},
      {"Bearer abc\nERROR forged", "Bearer ******\\nERROR forged"},
      {"postgres://admin:pw@db", "postgres://admin:******@db"},
      {"\xC2", "\xC2"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.argument);
    std::string out = "<";
    qel_internal::AppendTraceArgument(out, row.argument);
    EXPECT_EQ(out, std::string("<") + row.written);
  }
}

}  // namespace
