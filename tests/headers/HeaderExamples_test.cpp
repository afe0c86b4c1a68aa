// The examples of the exported headers, replayed.
//
// Each case quotes its example as the header writes it (comment markers
// dropped, white space folded) and runs it: the quote must stand in the
// header, so an example changed there without its case here fails, and the
// result must be the one the quote states.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QelFileSystem.h"
#include "QelStatus.h"
#include "QelUnicodeString.h"
#include "TessalHtmReportServices.h"
#include "TessalInfraServices.h"
#include "TessalProviderBasics.h"
#include "TessalReportRenderer.h"
#include "TessalString.h"
#include "TestUtil.h"

namespace {

using tis_test::List;
using tis_test::ScopedEnv;
using tis_test::ToStrings;

// An example passes only if its quote stands in the header and run() gives exactly the expected
// text. That text can carry more than the quote states, such as the return value after a comma.
struct Example {
  const char* quote;                   // as the header writes it
  std::function<std::string()> run;  // the example's call, its result as text
  std::string expected;
};

// The text with every run of spaces and tabs folded into one space, none
// at the ends.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t';
    // A leading blank is skipped because out is empty, a repeated one because out already ends in
    // a space; tabs are stored as spaces, so one test serves both. " a \t b " becomes "a b". Other
    // white space, such as a carriage return, is kept.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The comment text of a header: the text after "//" of each line, white
// space folded into single spaces.
std::string CommentText(const std::string& header) {
  std::istringstream in(tis_test::ReadFile(std::string(TIS_SOURCE_DIR) + "/" + header));
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    // The first "//" counts: code before it is dropped, and a second one further on stays in the
    // text, as the quotes with "// ext ==" in them need. Lines without a comment add nothing.
    const std::size_t slashes = line.find("//");
    if (slashes == std::string::npos) continue;
    // The space put before each line joins an example that runs over two lines: "a ->" and "b" are
    // found as "a -> b".
    text += " " + line.substr(slashes + 2);
  }
  return Folded(text);
}

// The quote is looked for in the whole comment text, without regard to order or count, so one
// sentence in the header can serve two cases. A lost quote does not stop its example, or those
// after it, from running.
void Replay(const std::string& header, const std::vector<Example>& examples) {
  const std::string comments = CommentText(header);
  // A header without comment text stops the replay here rather than failing on each quote. The
  // assertion leaves only Replay; the calling test goes on.
  ASSERT_FALSE(comments.empty()) << header;
  for (const Example& e : examples) {
    SCOPED_TRACE(header + ": " + e.quote);
    EXPECT_NE(std::string::npos, comments.find(Folded(e.quote))) << "the header no longer says this";
    EXPECT_EQ(e.expected, e.run());
  }
}

// An empty list gives an empty text, while a list holding one empty string gives a pair of
// quotation marks, so the two stay distinct.
std::string Quoted(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "\"" : ", \"") + item + "\"";
  return out;
}

std::string Text(const QelUnicodeString& s) { return s.Utf8(); }

// ------------------------------------------------------- TessalInfraServices

std::string Validated(const char* name, int pathFlag) {
  QelUnicodeString io(name);
  const QelUnicodeString with("_");
  // The return value is expected as a flag, not a count: "a:b:c" has two colons replaced and still
  // gives 1.
  const int changed = TessalInfraServices::ValidateFileName(io, pathFlag, &with);
  return Text(io) + ", " + std::to_string(changed);
}

// Both checks share this signature and edit the text in place. Their return value is expected as a
// count: "a*b?.txt" loses two characters and gives 2.
std::string Cleaned(const char* text, int (*check)(QelUnicodeString&)) {
  QelUnicodeString io(text);
  const int rc = check(io);
  return Text(io) + ", " + std::to_string(rc);
}

std::string Extension(const char* name, long (*get)(const QelUnicodeString&, QelUnicodeString&)) {
  // Filled beforehand, so that the empty result wanted for "file." shows the call cleared it and
  // did not just leave it alone.
  QelUnicodeString extension("stale");
  get(name, extension);
  return Text(extension);
}

}  // namespace

TEST(HeaderExamplesTest, TessalInfraServices) {
  // Set for the whole test, since Replay runs the lambdas within it; the ${HOME} example at the
  // end depends on it.
  ScopedEnv home("HOME", "/h");
  // Quotes are raw strings, so backslashes and quotation marks stand as in the header. Such a
  // string ends at the first closing parenthesis followed by a quotation mark; a quote that holds
  // this pair inside needs a delimiter of its own.
  Replay("include/TessalInfraServices.h",
         {
             {R"(TessalInfraServices::GetFileExtension("part.prt.3", ext); // ext == "prt")",
              [] { return Extension("part.prt.3", TessalInfraServices::GetFileExtension); }, "prt"},
             {R"(Example: "a:b:c" with "_": name mode "a_b_c")", [] { return Validated("a:b:c", 0); }, "a_b_c, 1"},
             {R"(path mode "a_b_c";)", [] { return Validated("a:b:c", 1); }, "a_b_c, 1"},
             {R"("C:\b:c" with "_" in path mode: "C:\b_c".)", [] { return Validated("C:\\b:c", 1); }, "C:\\b_c, 1"},
             {R"(Example: "a*b?.txt" -> "ab.txt", 2.)",
              [] { return Cleaned("a*b?.txt", TessalInfraServices::CheckInvalidCharinName); }, "ab.txt, 2"},
             {R"(Example: "C:\dir/sub\a:b.txt" -> "C:\dirsub\ab.txt", 2.)",
              [] { return Cleaned("C:\\dir/sub\\a:b.txt", TessalInfraServices::CheckInvalidCharinPath); },
              "C:\\dirsub\\ab.txt, 2"},
             {R"(Extension, a numeric version suffix skipped: "part.prt.3" -> "prt",)",
              [] { return Extension("part.prt.3", TessalInfraServices::GetFileExtension); }, "prt"},
             {R"("file." -> "". Always 0.)", [] { return Extension("file.", TessalInfraServices::GetFileExtension); },
              ""},
             {R"(Text after the last dot of the last path part: "part.prt.3" -> "3",)",
              [] { return Extension("part.prt.3", TessalInfraServices::GetWFileExtension); }, "3"},
             {R"("file." -> "". Always 0.)", [] { return Extension("file.", TessalInfraServices::GetWFileExtension); },
              ""},
             {R"(numeric suffix skipped: "model.prt.12" -> "prt",)",
              [] { return Text(TessalInfraServices::GetPathFileExtn("model.prt.12")); }, "prt"},
             {R"("C:\dir.d\file" -> "d\file".)",
              [] { return Text(TessalInfraServices::GetPathFileExtn("C:\\dir.d\\file")); }, "d\\file"},
             {R"(Example: ".QelProduct" -> "PLMCoreReference".)",
              [] {
                QelUnicodeString type(".QelProduct");
                TessalInfraServices::ConvertP1TypeToP2Type(type);
                return Text(type);
              },
              "PLMCoreReference"},
             {R"(Example: "a<b&c>d" -> "a&lt;b&amp;c&gt;d".)",
              [] {
                QelUnicodeString value("a<b&c>d");
                // The "&" of an entity just written must not be escaped again: "<" is to give
                // "&lt;", not "&amp;lt;".
                const long rc = TessalInfraServices::EncodeValueforXML(value);
                return Text(value) + ", " + std::to_string(rc);
              },
              "a&lt;b&amp;c&gt;d, 0"},
             {R"(Example: "&amp;lt;" -> "&lt;".)",
              [] {
                QelUnicodeString value("&amp;lt;");
                // Only one level is to be undone: the result stays "&lt;" and is not decoded
                // further to "<".
                const long rc = TessalInfraServices::DecodeValueFromXML(value);
                return Text(value) + ", " + std::to_string(rc);
              },
              "&lt;, 0"},
             {R"(Example: HOME=/h: "${HOME}/x" -> "/h/x", 1.)",
              [] {
                QelUnicodeString text("${HOME}/x");
                const int rc = TessalInfraServices::ConvertVariablefromString(text);
                return Text(text) + ", " + std::to_string(rc);
              },
              "/h/x, 1"},
         });
}

// -------------------------------------------------------------- TessalString

namespace {

// Text after the last separator is expected to be dropped, so "a;b;c" gives "a" and "b"; a text
// with no separator at all, "abc", comes back whole.
std::string Pieces(const char* text, const char* separator) {
  QelListValQelUnicodeString pieces;
  TessalString::SplitaString(text, separator, pieces);
  return Quoted(ToStrings(pieces));
}

// An opening colon comes first, each value is closed by another, then "SEP:" and the separator
// follow: "A", "B" and an empty value with ";" give ":" + "A:" + "B:" + ":" + "SEP:;". Without a
// separator that tail is left out.
std::string Built(const std::vector<std::string>& values, const char* separator) {
  QelUnicodeString composite("stale");
  TessalString::BuildComplexeString(List(values), separator, composite);
  return Text(composite);
}

std::string Split(const char* composite) {
  QelListValQelUnicodeString values;
  QelUnicodeString separator("stale");
  TessalString::SplitComplexeString(composite, values, separator);
  return "(" + Quoted(ToStrings(values)) + "), \"" + Text(separator) + "\"";
}

std::string Separator(const char* composite) {
  // Unlike SplitComplexeString, this call is expected to leave its output alone when there is no
  // separator; the starting text is the header's own word for it.
  QelUnicodeString separator("unchanged");
  TessalString::GetComplexeStringSeparator(composite, separator);
  return Text(separator);
}

}  // namespace

TEST(HeaderExamplesTest, TessalString) {
  Replay("include/TessalString.h",
         {
             {R"(("A", "B", "") with ";" -> ":A:B::SEP:;")", [] { return Built({"A", "B", ""}, ";"); }, ":A:B::SEP:;"},
             {R"(("A", "B") without -> ":A:B:")", [] { return Built({"A", "B"}, ""); }, ":A:B:"},
             {R"(() with any separator -> "")", [] { return Built({}, ";"); }, ""},
             {R"(TessalString::BuildComplexeString(values, "|", composite); // ":A:B:SEP:|")",
              [] { return Built({"A", "B"}, "|"); }, ":A:B:SEP:|"},
             {R"(// values == ("A", "B"), separator == "|")", [] { return Split(":A:B:SEP:|"); },
              R"(("A", "B"), "|")"},
             {R"("a;b;c" at ";" -> "a", "b")", [] { return Pieces("a;b;c", ";"); }, R"("a", "b")"},
             {R"("a;b;" -> "a", "b")", [] { return Pieces("a;b;", ";"); }, R"("a", "b")"},
             {R"("abc" at ";" -> "abc")", [] { return Pieces("abc", ";"); }, R"("abc")"},
             {R"(";" -> "")", [] { return Pieces(";", ";"); }, R"("")"},
             {R"(";;" at ";" -> "", "")", [] { return Pieces(";;", ";"); }, R"("", "")"},
             {R"(";a" -> "")", [] { return Pieces(";a", ";"); }, R"("")"},
             {R"("x<br>y<br>" at "<br>" -> "x", "y")", [] { return Pieces("x<br>y<br>", "<br>"); }, R"("x", "y")"},
             {R"(("A", "B") with "|" -> ":A:B:SEP:|")", [] { return Built({"A", "B"}, "|"); }, ":A:B:SEP:|"},
             {R"(":A:B:SEP:|" -> ("A", "B"), "|")", [] { return Split(":A:B:SEP:|"); }, R"(("A", "B"), "|")"},
             {R"(":A:B" -> ("A"), "")", [] { return Split(":A:B"); }, R"(("A"), "")"},
             {R"("A:B:" -> ("", "B"), "")", [] { return Split("A:B:"); }, R"(("", "B"), "")"},
             {R"(":SEP:|" -> (), "|")", [] { return Split(":SEP:|"); }, R"((), "|")"},
             {R"("SEP:|" -> (), "")", [] { return Split("SEP:|"); }, R"((), "")"},
             {R"(":A::C:" -> ("A", "", "C"), "")", [] { return Split(":A::C:"); }, R"(("A", "", "C"), "")"},
             {R"(":A:SEP:;" -> ";")", [] { return Separator(":A:SEP:;"); }, ";"},
             {R"(":A:B:" -> unchanged)", [] { return Separator(":A:B:"); }, "unchanged"},
             {R"(("one<P>two", "three</P>") -> texts ("one<br>two<br>", "three<br><br>"), )"
              R"(lines ("one", "two", "three", ""), 4)",
              [] {
                // The call rewrites texts and fills lines. "one<P>two" becomes "one<br>two<br>",
                // hence two lines; "three</P>" becomes "three<br><br>", hence "three" and an empty
                // one: 4 in all.
                QelListValQelUnicodeString texts = List({"one<P>two", "three</P>"});
                QelListValQelUnicodeString lines;
                const int count = TessalString::CleanXMLString(texts, lines);
                return "texts (" + Quoted(ToStrings(texts)) + "), lines (" + Quoted(ToStrings(lines)) + "), " +
                       std::to_string(count);
              },
              R"(texts ("one<br>two<br>", "three<br><br>"), lines ("one", "two", "three", ""), 4)"},
             {R"((0x00, 0x7F, 0xA5, 0xFF) -> "007FA5FF", output + 8)",
              [] {
                const unsigned char bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
                // Two digits a byte make 8 characters; the ninth place leaves room for a
                // terminator. The text is read below with a fixed length of 8, so the check does
                // not depend on one.
                char output[9] = {};
                const char* end = TessalString::MarshallDbBinary(output, bytes, 4);
                return "\"" + std::string(output, 8) + "\", output + " + std::to_string(end - output);
              },
              R"("007FA5FF", output + 8)"},
             {R"(("007fa5FF", 8) -> 0x00, 0x7F, 0xA5, 0xFF, 0)",
              [] {
                // Starts at ones, a value none of the expected bytes has, so the 0x00 shows that
                // the first byte was written.
                unsigned char weight[4] = {1, 1, 1, 1};
                const long rc = TessalString::UnMarshallDbBinary("007fa5FF", 8, weight);
                char text[64];
                std::snprintf(text, sizeof text, "0x%02X, 0x%02X, 0x%02X, 0x%02X, %ld", weight[0], weight[1],
                              weight[2], weight[3], rc);
                return std::string(text);
              },
              "0x00, 0x7F, 0xA5, 0xFF, 0"},
             {R"(("0G", 2) -> 0x80004005)",
              [] {
                unsigned char weight[1] = {0};
                // "G" is no hex digit. Both sides go through std::to_string, so a mismatch shows
                // the code in decimal, not as the 0x80004005 of the quote.
                return std::to_string(TessalString::UnMarshallDbBinary("0G", 2, weight));
              },
              std::to_string(QEL_E_FAIL)},
         });
}

// ------------------------------------------------- the other exported headers

TEST(HeaderExamplesTest, TessalHtmReportServices) {
  // In the raw quote \n is a backslash and an n, as the header writes it; in the expected text it
  // is a real newline.
  Replay("include/TessalHtmReportServices.h",
         {
             {R"(Example: BuildHtmMessage("done", 1) == "\n<FONT COLOR=BLACK>done</FONT>".)",
              [] { return Text(TessalHtmReportServices::BuildHtmMessage("done", 1)); },
              "\n<FONT COLOR=BLACK>done</FONT>"},
         });
}

TEST(HeaderExamplesTest, TessalReportRenderer) {
  Replay("include/TessalReportRenderer.h",
         {
             {R"(("a\r.xml" -> "a\r.html"))", [] { return Text(TessalReportRenderer::HtmlPathFor("a\\r.xml")); },
              "a\\r.html"},
         });
}

TEST(HeaderExamplesTest, TessalProviderBasics) {
  ScopedEnv install("QelInstallPath", TIS_SOURCE_DIR);
  // Unset for the whole test, so a value from the caller's environment cannot turn "TST" into "TST
  // Provider".
  ScopedEnv forced("TESSAL_Quist_ForceTSTProvName", nullptr);
  Replay("include/TessalProviderBasics.h",
         {
             {R"("TSTOrv" -> "TSTOrv Provider";)",
              [] { return Text(TessalProviderBasics::GetTessalProviderNLSName("TSTOrv")); }, "TSTOrv Provider"},
             {R"("TST" -> "TST Provider" when TESSAL_Quist_ForceTSTProvName is set (any value), else "TST";)",
              [] {
                // Lives only until this lambda returns; the next example needs the variable unset
                // again to get plain "TST".
                ScopedEnv set("TESSAL_Quist_ForceTSTProvName", "");
                return Text(TessalProviderBasics::GetTessalProviderNLSName("TST"));
              },
              "TST Provider"},
             {R"(else "TST";)", [] { return Text(TessalProviderBasics::GetTessalProviderNLSName("TST")); }, "TST"},
             {R"(TessalProviderBasics::LockUILogonAttributes("Zeph"); // ("Port", "iURL"))",
              [] { return "(" + Quoted(ToStrings(TessalProviderBasics::LockUILogonAttributes("Zeph"))) + ")"; },
              R"(("Port", "iURL"))"},
             {R"("TST" -> ("User", "xPwd", "iURL"))",
              [] { return "(" + Quoted(ToStrings(TessalProviderBasics::LockUILogonAttributes("TST"))) + ")"; },
              R"(("User", "xPwd", "iURL"))"},
         });
}

// ---------------------------------------------------------- platform headers

namespace {

std::string SplitPath(const char* path) {
  // Both outputs start stale because an empty folder is a wanted result: "c.txt" and "/x" both
  // give one, so the folder alone does not tell a path at the root from a bare name.
  QelUnicodeString dir("stale");
  QelUnicodeString file("stale");
  QelSplitPath(path, dir, file);
  return "\"" + Text(dir) + "\", \"" + Text(file) + "\"";
}

int PathType(const char* path) {
  int type = -1;
  QelSysPathType(path, type);
  return type;
}

}  // namespace

TEST(HeaderExamplesTest, QelFileSystem) {
  Replay("platform/include/QelFileSystem.h",
         {
             {R"(Examples: "a\b\c.txt" -> "a\b", "c.txt";)", [] { return SplitPath("a\\b\\c.txt"); },
              R"("a\b", "c.txt")"},
             {R"("c.txt" -> "", "c.txt";)", [] { return SplitPath("c.txt"); }, R"("", "c.txt")"},
             {R"("/x" -> "", "x".)", [] { return SplitPath("/x"); }, R"("", "x")"},
         });
  // The kinds' examples, each of its kind.
  const struct {
    // Kept out of Replay because one quote covers three paths and the result is a number. A letter
    // and colon count as a drive only at the end or before a separator: "C:" and "C:\x" do, "C:x"
    // does not.
    const char* quote;
    const char* path;
    int type;
  } kinds[] = {
      {R"(separator: "C:", "C:\x", also "C:\a:b".)", "C:", QEL_PATH_DRIVE},
      {R"(separator: "C:", "C:\x", also "C:\a:b".)", "C:\\x", QEL_PATH_DRIVE},
      {R"(separator: "C:", "C:\x", also "C:\a:b".)", "C:\\a:b", QEL_PATH_DRIVE},
      {R"(A colon that is not a drive letter's: "host:dir", "a:b", "C:x".)", "host:dir", QEL_PATH_COLON},
      {R"(A colon that is not a drive letter's: "host:dir", "a:b", "C:x".)", "a:b", QEL_PATH_COLON},
      {R"(A colon that is not a drive letter's: "host:dir", "a:b", "C:x".)", "C:x", QEL_PATH_COLON},
  };
  const std::string comments = CommentText("platform/include/QelFileSystem.h");
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.path);
    EXPECT_NE(std::string::npos, comments.find(Folded(k.quote)));
    EXPECT_EQ(k.type, PathType(k.path));
  }
}

TEST(HeaderExamplesTest, QelUnicodeString) {
  // The quotes name s without its value; both cases start from "a;b". The 1 is the position of ";"
  // counted from 0.
  Replay("platform/include/QelUnicodeString.h",
         {
             {R"(s.SearchSubString(";", 0, 1); // 1)",
              [] { return std::to_string(QelUnicodeString("a;b").SearchSubString(";", 0, 1)); }, "1"},
             {R"(s.ReplaceAll(";", "<br>"); // s == "a<br>b")",
              [] {
                QelUnicodeString s("a;b");
                s.ReplaceAll(";", "<br>");
                return Text(s);
              },
              "a<br>b"},
         });
}

TEST(HeaderExamplesTest, QelListValQelUnicodeString) {
  // List positions count from 1, unlike the string's: in ("a", "b") "b" is found at 2 and [1] is
  // "a".
  Replay("platform/include/QelListValQelUnicodeString.h",
         {
             {R"(l.Locate("b"); // 2)", [] { return std::to_string(List({"a", "b"}).Locate("b")); }, "2"},
             {R"(l[1]; // "a")", [] { return Text(List({"a", "b"})[1]); }, "a"},
         });
}
