/*
 * Writes small message catalogs into temporary folders and checks what lookups return from them. A
 * catalog is resources/msgcatalog/<name>.QelNls below a folder named by QelInstallPath, and
 * read_catalog, BuildMessage and read_errmsg look keys up in it. Parsed catalogs stay in a static
 * cache, separate for each QelInstallPath value, so a file must be written before its first lookup
 * or be followed by ResetCache. FilesRead counts the attempts to read a file since the last reset,
 * which lets the tests tell an answer from memory from one read from disk.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QelMsgCatalog.h"
#include "TestUtil.h"

using tis_test::ScopedEnv;
using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// An installation folder of its own, named by QelInstallPath for the test.
class QelMsgCatalogTest : public ::testing::Test {
 protected:
  QelMsgCatalogTest() : env("QelInstallPath", install.path().c_str()) {}
  // The cache is static and outlives the test object, so it is dropped on both sides of a test;
  // FilesRead then starts at 0 in each one.
  void SetUp() override { QelMsgCatalog::ResetCache(); }
  void TearDown() override { QelMsgCatalog::ResetCache(); }

  // Errors of create_directories go into ec and are not looked at; the result is that of WriteFile
  // alone.
  static bool WriteCatalog(const TempDir& folder, const std::string& name, const std::string& content) {
    std::error_code ec;
    std::filesystem::create_directories(folder / "resources/msgcatalog", ec);
    return WriteFile(folder / ("resources/msgcatalog/" + name + ".QelNls"), content);
  }
  // A missing catalog, a missing key and an empty text all come back as "", so callers can't tell
  // them apart. No parameters are given, hence a /p1 in the text would vanish. The std::string is
  // made while the temporary message still exists.
  static std::string Read(const char* catalog, const char* key) {
    return read_catalog(QelString(key), QelString(catalog), nullptr).ConvertToChar();
  }

  // Must stay declared before env: members are built in declaration order, and env takes
  // install.path().
  TempDir install{"qelcat"};
  ScopedEnv env;
};

}  // namespace

TEST_F(QelMsgCatalogTest, MalformedLinesAreSkippedAndLoseNoOtherEntry) {
  const std::string hugeText(1 << 20, 'h');
  // Here expected "" means that the line yields no entry. After the closing semicolon only blanks
  // or a // remark may follow, so "Trailing" is dropped and "Commented" is kept. In
  // "EscapedQuoteOnly" the only candidate for a closing quote is escaped, so the text never ends.
  // "BackslashAtEnd" must not swallow the newline and with it the next line. Of two entries with
  // one key the first stays.
  const struct {
    std::string line;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Plain = \"text\";", "Plain", "text"},
      {"   Spaced   =   \"x y\"  ;   ", "Spaced", "x y"},
      {"Tabbed\t=\t\"t\";", "Tabbed", "t"},
      {"Commented = \"c\"; // a remark", "Commented", "c"},
      {"Crlf = \"w\";\r", "Crlf", "w"},
      {"Semicolons = \"a;b\";", "Semicolons", "a;b"},
      {"Url = \"http://x//y\";", "Url", "http://x//y"},
      {"-201 = \"negative\";", "-201", "negative"},
      {"NoSemicolon = \"a\"", "NoSemicolon", ""},
      {"NoEquals \"a\";", "NoEquals", ""},
      {"Unterminated = \"abc;", "Unterminated", ""},
      {"EscapedQuoteOnly = \"abc\\\";", "EscapedQuoteOnly", ""},
      {"BackslashAtEnd = \"abc\\", "BackslashAtEnd", ""},
      {"Trailing = \"a\"; junk", "Trailing", ""},
      {"TwoTexts = \"a\" \"b\";", "TwoTexts", ""},
      {"NoQuotes = abc;", "NoQuotes", ""},
      {"Key With Spaces = \"x\";", "Key", ""},
      {"= \"no key\";", "", ""},
      {"// Hidden = \"h\";", "Hidden", ""},
      {"  // Indented = \"i\";", "Indented", ""},
      {"Only =", "Only", ""},
      {"\"Quoted\" = \"q\";", "\"Quoted\"", ""},
      {"Huge = \"" + hugeText + "\";", "Huge", hugeText},
      {"Duplicate = \"first\";", "Duplicate", "first"},
      {"Duplicate = \"second\";", "Duplicate", "first"},
  };
  // Each line is followed by a good one that must survive it.
  std::string content = "\xEF\xBB\xBF// catalog\n\n";
  int n = 0;
  // Case 0 is followed by After0, case 1 by After1 and so on; a malformed line that eats into its
  // neighbour thus shows under that number.
  for (const auto& c : cases) {
    content += c.line + "\n";
    content += "After" + std::to_string(n++) + " = \"ok\";\n";
  }
  content += "Last = \"end\";";  // no final newline
  ASSERT_TRUE(WriteCatalog(install, "Parse", content));

  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.expected, Read("Parse", c.key));
    EXPECT_EQ("ok", Read("Parse", ("After" + std::to_string(n++)).c_str()));
  }
  EXPECT_EQ("end", Read("Parse", "Last"));
  // The 25 cases, their 25 neighbours and Last make 51 lookups, all served by one read of the
  // file.
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, EscapesAndInvalidUtf8) {
  ASSERT_TRUE(WriteCatalog(install, "Esc",
                           "Esc = \"a\\nb\\tc\\\"d\\\\e\\qf\\\\n\";\n"
                           "Bad = \"x\xFFy\xC3\";\n"
                           "Accent = \"\xC3\xA9t\xC3\xA9\";\n"));
  EXPECT_EQ("a\nb\tc\"d\\e\\qf\\n", Read("Esc", "Esc"));
  const QelUnicodeString bad = read_catalog(QelString("Bad"), QelString("Esc"), nullptr);
  // The stray 0xFF and the cut-off sequence 0xC3 become one U+FFFD each. 0xC3 stands right before
  // the closing quote, which must not be taken as its second byte.
  EXPECT_EQ(std::u32string(U"x\uFFFDy\uFFFD"), bad.Codes());
  EXPECT_EQ(std::u32string(U"\u00E9t\u00E9"),
            read_catalog(QelString("Accent"), QelString("Esc"), nullptr).Codes());
}

TEST_F(QelMsgCatalogTest, BinaryJunkNeverHidesTheGoodLines) {
  std::string junk;
  // A fixed start value gives the same junk in each run, so a failure can be repeated.
  unsigned int x = 7;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after a short period.
    junk.push_back(static_cast<char>(x >> 24));
  }
  // The newline after the junk ends its last line; without it Second would be part of that line
  // and rightly be lost.
  ASSERT_TRUE(WriteCatalog(install, "Junk", "First = \"1\";\n" + junk + "\nSecond = \"2\";\n"));
  EXPECT_EQ("1", Read("Junk", "First"));
  EXPECT_EQ("2", Read("Junk", "Second"));
}

TEST_F(QelMsgCatalogTest, ParametersArePutIn) {
  ASSERT_TRUE(WriteCatalog(install, "Par",
                           "Two = \"/p1 and /p2, /p3!\";\n"
                           "Ten = \"/p10\";\n"
                           "Nine = \"/p9/p0/p\";\n"
                           "Repeat = \"/p1/p1\";\n"));
  // The second parameter is itself "/p2", which would show if text already put in were searched
  // again.
  const QelUnicodeString params[] = {QelUnicodeString("A"), QelUnicodeString("/p2"),
                                     QelUnicodeString("C")};
  // One digit is read after /p, so "/p10" is /p1 followed by "0" and gives "A0". A number above
  // the count is replaced by nothing: "/p9" vanishes with three parameters, and "/p3" with two.
  // "/p0" and a bare "/p" are no placeholders and stay as text.
  const struct {
    const char* key;
    int count;
    const QelUnicodeString* parameters;
    const char* expected;
  } cases[] = {
      {"Two", 2, params, "A and /p2, !"},  // a parameter's own text is not searched
      {"Two", 3, params, "A and /p2, C!"},
      {"Two", 0, params, " and , !"},
      {"Two", 3, nullptr, " and , !"},
      {"Ten", 1, params, "A0"},
      {"Nine", 3, params, "/p0/p"},
      {"Repeat", 1, params, "AA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.count));
    EXPECT_STREQ(c.expected,
                 read_catalog(QelString(c.key), QelString("Par"), c.parameters, 1, c.count).ConvertToChar());
  }
  // The default count is one parameter.
  EXPECT_STREQ("A and , !", read_catalog(QelString("Two"), QelString("Par"), params).ConvertToChar());
}

TEST_F(QelMsgCatalogTest, BuildMessageFallsBackOnTheDefaultText) {
  ASSERT_TRUE(WriteCatalog(install, "Build", "Set = \"is /p1\";\nEmpty = \"\";\n"));
  const QelUnicodeString param("here");
  const QelUnicodeString fallback("default /p1");
  // The catalog's text wins and gets the parameter; with no parameters, as in the next check, its
  // /p1 is removed.
  EXPECT_STREQ("is here", QelMsgCatalog::BuildMessage("Build", "Set", &param, 1, fallback, nullptr).ConvertToChar());
  EXPECT_STREQ("is ", QelMsgCatalog::BuildMessage("Build", "Set", nullptr, 0, fallback, nullptr).ConvertToChar());
  // The default text is returned as it stands: its /p1 is not replaced although a parameter is
  // given. An entry with an empty text counts as missing, so Empty takes the same way.
  EXPECT_STREQ("default /p1",
               QelMsgCatalog::BuildMessage("Build", "Missing", &param, 1, fallback, nullptr).ConvertToChar());
  EXPECT_STREQ("default /p1",
               QelMsgCatalog::BuildMessage("Build", "Empty", &param, 1, fallback, nullptr).ConvertToChar());
  EXPECT_STREQ("", QelMsgCatalog::BuildMessage("Nowhere", "Set", &param, 1, QelUnicodeString(), nullptr)
                       .ConvertToChar());
  EXPECT_EQ("", Read("Build", "Empty"));
}

TEST_F(QelMsgCatalogTest, ParsedOnceThenAnsweredFromMemory) {
  ASSERT_TRUE(WriteCatalog(install, "Once", "K = \"before\";\n"));
  EXPECT_EQ("before", Read("Once", "K"));
  ASSERT_TRUE(WriteCatalog(install, "Once", "K = \"after\";\n"));
  // The file now holds "after", but the cache still answers "before". A key that is not there must
  // not cause a new read either.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ("before", Read("Once", "K"));
    EXPECT_EQ("", Read("Once", "Missing"));
  }
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
  QelMsgCatalog::ResetCache();
  EXPECT_EQ(0, QelMsgCatalog::FilesRead());
  EXPECT_EQ("after", Read("Once", "K"));
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, MissingCatalogIsRememberedToo) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ("", Read("Absent", "K"));
  // The failed attempt is counted as well and its outcome kept, so a hundred lookups of an absent
  // catalog cost one try.
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
  // Appearing later changes nothing for the same QelInstallPath value.
  ASSERT_TRUE(WriteCatalog(install, "Absent", "K = \"late\";\n"));
  EXPECT_EQ("", Read("Absent", "K"));
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, EachInstallPathValueHasItsOwnCatalogs) {
  TempDir other("qelcat-other");
  ASSERT_TRUE(WriteCatalog(install, "Cat", "K = \"one\";\n"));
  ASSERT_TRUE(WriteCatalog(other, "Cat", "K = \"two\";\n"));
  EXPECT_EQ("one", Read("Cat", "K"));
  {
    ScopedEnv switched("QelInstallPath", other.path().c_str());
    EXPECT_EQ("two", Read("Cat", "K"));
    EXPECT_EQ(2, QelMsgCatalog::FilesRead());
  }
  // Returning to the first value finds its catalogs still in memory, so the count stays at 2.
  EXPECT_EQ("one", Read("Cat", "K"));
  EXPECT_EQ(2, QelMsgCatalog::FilesRead());
  {
    // With the variable unset there is no folder to look in: the result is empty and no read is
    // counted.
    ScopedEnv unset("QelInstallPath", nullptr);
    EXPECT_EQ("", Read("Cat", "K"));
  }
  EXPECT_EQ(2, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, FirstInstallFolderWithTheFileWins) {
  TempDir second("qelcat-second");
  ASSERT_TRUE(WriteCatalog(install, "Both", "K = \"first\";\n"));
  ASSERT_TRUE(WriteCatalog(second, "Both", "K = \"second\";\nOnlySecond = \"s\";\n"));
  ASSERT_TRUE(WriteCatalog(second, "Later", "K = \"later\";\n"));
  // A folder (or a FIFO) with the catalog's name is no catalog file.
  std::filesystem::create_directories(install / "resources/msgcatalog/Dir.QelNls");
  ASSERT_TRUE(WriteCatalog(second, "Dir", "K = \"file\";\n"));
  // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that simply
  // opened this one would hang the test.
  ASSERT_EQ(0, ::mkfifo((install / "resources/msgcatalog/Fifo.QelNls").c_str(), 0644));
  ASSERT_TRUE(WriteCatalog(second, "Fifo", "K = \"not blocked\";\n"));

  std::string first = install.path();
  for (char& c : first) {
    if (c == '/') c = '\\';
  }
  // The folders are separated by colons, with empty entries at the start, middle and end that must
  // be passed over. The first folder is written with backslashes, which must work like slashes.
  const std::string both = "::" + first + "::" + second.path() + ":";
  ScopedEnv env2("QelInstallPath", both.c_str());
  EXPECT_EQ("first", Read("Both", "K"));
  EXPECT_EQ("", Read("Both", "OnlySecond"));  // whole files, never merged
  EXPECT_EQ("later", Read("Later", "K"));
  EXPECT_EQ("file", Read("Dir", "K"));
  EXPECT_EQ("not blocked", Read("Fifo", "K"));
  // Both is found in the first folder (1 attempt); Later, Dir and Fifo each try the first folder
  // and then the second (2 each): 1 + 2 + 2 + 2 = 7. OnlySecond is answered from memory.
  EXPECT_EQ(7, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, CatalogNamesNeverLeaveTheCatalogFolder) {
  ASSERT_TRUE(WriteCatalog(install, "Real", "K = \"k\";\n"));
  // This file is one level above the catalog folder, just where "../Secret" would lead if the name
  // were joined to the path unchecked.
  ASSERT_TRUE(WriteFile(install / "resources/Secret.QelNls", "K = \"secret\";\n"));
  EXPECT_EQ("", Read("../Secret", "K"));
  EXPECT_EQ("", Read("..\\Secret", "K"));
  EXPECT_EQ("", Read("", "K"));
  EXPECT_EQ("k", Read("Real", "K"));
  // Only Real is counted: the other three names are turned down before any file is tried.
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
}

TEST_F(QelMsgCatalogTest, NumberedMessagesUnderTheirDecimalNumber) {
  ASSERT_TRUE(WriteCatalog(install, "QelErrorMessages",
                           "201 = \"Path /p1 is missing.\";\n-201 = \"Second line.\";\n0 = \"zero\";\n"));
  // The backslash in the parameter must come through unchanged, since escapes are resolved in
  // catalog text and not in what is put into it.
  const QelUnicodeString path("C:\\out");
  EXPECT_STREQ("Path C:\\out is missing.", read_errmsg(201, 1, &path).ConvertToChar());
  // Without parameters /p1 becomes nothing, which leaves the two blanks around it.
  EXPECT_STREQ("Path  is missing.", read_errmsg(201, 1, nullptr).ConvertToChar());
  EXPECT_STREQ("Second line.", read_errmsg(-201, 1, &path).ConvertToChar());
  EXPECT_STREQ("zero", read_errmsg(0, 1, nullptr).ConvertToChar());
  EXPECT_STREQ("", read_errmsg(204, 1, &path).ConvertToChar());
}

// This test uses the catalog below TIS_SOURCE_DIR, not a temporary one. It has no fixture, so it
// resets the cache itself before and after. Wording is left open: the path must appear in message
// 201 and no /p1 may remain.
TEST(QelMsgCatalogRepositoryTest, ReadsTheInstalledErrorMessages) {
  ScopedEnv env("QelInstallPath", TIS_SOURCE_DIR);
  QelMsgCatalog::ResetCache();
  const QelUnicodeString path("/tmp/report-dir");
  const std::string text = read_errmsg(201, 1, &path).ConvertToChar();
  EXPECT_NE(std::string::npos, text.find("/tmp/report-dir")) << text;
  EXPECT_EQ(std::string::npos, text.find("/p1")) << text;
  EXPECT_FALSE(read_errmsg(-201, 1, &path).IsEmpty());
  EXPECT_EQ(1, QelMsgCatalog::FilesRead());
  QelMsgCatalog::ResetCache();
}
