// Texts with markup, quotes, line breaks, non-ASCII and control characters
// in every kind of node: the file stays well-formed and reads back unchanged.
#include "XmlReporterTestSupport.h"

using namespace xml_reporter_test;

namespace {

class XmlReporterHostileTest : public ReporterTest {};

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A hostile text with a tag so that each use can be told apart.
std::string Hostile(const std::string& tag) {
  // The tag comes first, so a mismatch shows at once which text went astray. Both quote kinds, a
  // ready-made entity, the ends of a CDATA section and of a comment, a lone LF and a CR LF are all
  // in it. The space after \x7f has to stay: a hex escape takes every hex digit that follows, so
  // the "e" of "end" would become part of it.
  return tag + " <a href=\"x\">&amp; 'q' ]]> --> \n\tline2\r\n é ß 中文 😀 \x01\x1f\x7f end";
}

// What XML 1.0 can hold of it: C0 controls other than tab, LF and CR become U+FFFD.
std::string Cleaned(const std::string& tag) {
  std::string text = Hostile(tag);
  std::string out;
  for (char c : text) {
    // Where char is signed, the bytes of é or 中 are negative and would pass the test below as
    // being under 0x20. The cast keeps them out of it, so UTF-8 sequences are copied byte by byte.
    // Of the control characters in Hostile, \x01 and \x1f each become the three bytes EF BF BD,
    // while \x7f is not below 0x20 and stays.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

// The text goes through c_str(), so it would end at an embedded NUL; Hostile has none.
QelUnicodeString U(const std::string& text) { return QelUnicodeString(text.c_str()); }

}  // namespace

TEST_F(XmlReporterHostileTest, EveryKindOfNodeReadsBackUnchanged) {
  ReporterPtr reporter = Make(Hostile("exec").c_str());
  ASSERT_NE(reporter, nullptr);
  reporter->AddResourceInfo(U(Hostile("rname")), U(Hostile("rkey")), U(Hostile("rnls")), 1);
  reporter->AddMetricInfo(U(Hostile("mname")), U(Hostile("mkey")), U(Hostile("mval")), 1);
  reporter->AddOptionInfo(U(Hostile("oname")), U(Hostile("okey")), U(Hostile("onls")));
  // The cast picks the overload that takes a type as its fourth argument. This option's text is
  // read back from the "value" attribute below, that of the three-argument call from "nls".
  reporter->AddOptionInfo(U(Hostile("uname")), U(Hostile("ukey")), U(Hostile("uval")), static_cast<unsigned char>(1));
  reporter->AddEnvVarInfo(U(Hostile("ename")), U(Hostile("ekey")), U(Hostile("eval")), 2);
  reporter->AddNotification(16, U(Hostile("nid")), U(Hostile("ntext")));
  // The returned node is the parent of the next notification, which must then appear inside the
  // group and not directly under the root.
  PLMExchangeSet* app = reporter->CreateApplicativeGlobalNode(U(Hostile("app")));
  ASSERT_NE(app, nullptr);
  reporter->AddNotification(8, U(Hostile("gid")), U(Hostile("gtext")), app);
  QelListValQelUnicodeString credNames;
  QelListValQelUnicodeString credValues;
  credNames.Append(U(Hostile("cname")));
  credValues.Append(U(Hostile("cval")));
  // Type 1 defines the input provider. It has to come before AddObject, which returns null as long
  // as there is no input provider.
  ASSERT_EQ(reporter->AddDataProviderInfo(1, U(Hostile("prov")), credNames, credValues), 0);
  QelListValQelUnicodeString attrNames;
  QelListValQelUnicodeString attrValues;
  attrNames.Append(U(Hostile("aname")));
  attrValues.Append(U(Hostile("aval")));
  ASSERT_NE(reporter->AddObject(U(Hostile("oid")), U(Hostile("class")), "PLMCoreReference", attrNames, attrValues),
            nullptr);
  // The lookup takes the text as it was given, control characters included. The replacement by
  // U+FFFD is expected in the streamed file, not in the search.
  EXPECT_NE(reporter->SearchByOIDfromObject(U(Hostile("oid"))), nullptr);
  // This text is neither "Error" nor "Fatal", and no row below looks for it. The call is here so
  // that the stream also has a return code given with such a severity.
  reporter->AddGlobalReturnCodeInfo(3, U(Hostile("severity")));

  const pugi::xml_document doc = StreamAndParse(*reporter);
  const pugi::xml_node root = doc.child("Execution");
  ASSERT_TRUE(root);

  struct Check {
    const char* what;
    pugi::xml_attribute attribute;
    std::string tag;
  };
  // Lookups by name need the cleaned text, because that is what the file holds. A step that finds
  // nothing gives a null pugixml node, and further calls on it give null again, so a wrong path
  // shows up in the loop below as a missing attribute.
  const pugi::xml_node resource = root.find_child_by_attribute("Set", "name", "Resource")
                                      .find_child_by_attribute("Metric", "name", Cleaned("rname").c_str());
  const pugi::xml_node global = root.find_child_by_attribute("Set", "name", "GlobalInformation");
  const pugi::xml_node metric = global.find_child_by_attribute("Set", "name", "ExecutionMetrics")
                                    .find_child_by_attribute("Metric", "name", Cleaned("mname").c_str());
  const pugi::xml_node options = global.find_child_by_attribute("Set", "name", "ExecutionOption");
  // First and last child stand for the two AddOptionInfo calls in their order. Another option
  // added to this test after them would become the last child and break the "uval" check.
  const pugi::xml_node nlsOption = options.first_child();
  const pugi::xml_node unicodeOption = options.last_child();
  const pugi::xml_node envVar = global.find_child_by_attribute("Set", "name", "EnvironmentVariable").first_child();
  const pugi::xml_node notification = root.child("Notification");
  const pugi::xml_node group = root.find_child_by_attribute("Set", "name", "GlobalEngineInformation").first_child();
  const pugi::xml_node credential = root.child("DataSource").child("Set").child("Option");
  const pugi::xml_node objectClass = root.child("DataSource").child("ClassObject");
  const pugi::xml_node object = root.find_child_by_attribute("Set", "name", "ObjectSet").child("Object");

  const std::vector<Check> checks = {
      {"execution name", root.attribute("name"), "exec"},
      {"resource name", resource.attribute("name"), "rname"},
      {"resource key", resource.attribute("key"), "rkey"},
      {"resource nls", resource.attribute("nls"), "rnls"},
      {"metric key", metric.attribute("key"), "mkey"},
      {"metric nls", metric.attribute("nls"), "mval"},
      {"option name", nlsOption.attribute("name"), "oname"},
      {"option key", nlsOption.attribute("key"), "okey"},
      {"option nls", nlsOption.attribute("nls"), "onls"},
      {"option unicode value", unicodeOption.attribute("value"), "uval"},
      {"env name", envVar.attribute("name"), "ename"},
      {"env key", envVar.attribute("key"), "ekey"},
      {"env nls", envVar.attribute("nls"), "eval"},
      {"notification id", notification.attribute("id"), "nid"},
      {"notification text", notification.attribute("text"), "ntext"},
      {"group name", group.attribute("name"), "app"},
      {"group oid", group.attribute("oid"), "app"},
      {"group notification id", group.child("Notification").attribute("id"), "gid"},
      {"group notification text", group.child("Notification").attribute("text"), "gtext"},
      {"credential name", credential.attribute("name"), "cname"},
      {"credential value", credential.attribute("nls"), "cval"},
      {"class name", objectClass.attribute("name"), "class"},
      {"class attribute", objectClass.child("ClassAttribute").attribute("name"), "aname"},
      {"object oid", object.attribute("oid"), "oid"},
      {"object class", object.attribute("class"), "class"},
      {"attribute name", object.child("Attribute").attribute("name"), "aname"},
      {"attribute value", object.child("Attribute").attribute("value"), "aval"},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.what);
    // A missing attribute reads as an empty string in pugixml, so this tells "not written" from
    // "written wrongly". It ends the test at the first such row; a wrong value only fails its own
    // row.
    ASSERT_TRUE(check.attribute);
    // An XML parser turns raw tabs and line breaks inside an attribute value into spaces. Equality
    // therefore also shows that they were written as character references.
    EXPECT_EQ(std::string(check.attribute.value()), Cleaned(check.tag));
  }
  // The same values through xmllint's own parser.
  const std::string path = Dir() / "report.xml";
  EXPECT_EQ(XPathString(path, "/Execution/@name"), Cleaned("exec"));
}

TEST_F(XmlReporterHostileTest, InvalidUtf8BecomesReplacementCharacters) {
  // The bytes FF and FE occur nowhere in valid UTF-8. The space after \xfe keeps the "b" of
  // "bytes" out of the escape.
  ReporterPtr reporter = Make("run \xff\xfe bytes");
  // Three ways to be invalid: a lead byte with nothing after it, a three-byte sequence that lacks
  // its last byte, and a continuation byte on its own.
  reporter->AddOptionInfo("bad \xc3", "key \xe2\x82", "value \x80");
  const pugi::xml_document doc = StreamAndParse(*reporter);
  const std::string name = doc.child("Execution").attribute("name").value();
  EXPECT_EQ(name.find('\xff'), std::string::npos);
  // One replacement character is enough here; how many stand for the two bad bytes is left open.
  EXPECT_NE(name.find(kReplacement), std::string::npos);
  EXPECT_TRUE(doc.select_node("//Option"));
}

TEST_F(XmlReporterHostileTest, HostileStyleSheetNameKeepsTheFileWellFormed) {
  ReporterPtr reporter = Make();
  // The name has both kinds of quote, so neither could delimit it without escaping, and it has
  // markup characters besides.
  ASSERT_EQ(reporter->SetReporterXsl("we\"ird<&>'.xsl"), 0);
  const std::string path = Stream(*reporter);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(tis_test::XmlWellFormed(path));
}
