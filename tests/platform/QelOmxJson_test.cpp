/*
 * Builds JSON with QelOmxJsonObject and QelOmxJsonArray, prints it and checks the text, mostly by
 * reading it back with RapidJSON. Print turns a value into text, Parse turns that into a document,
 * and MemberNames and StringOf pull out what the tests compare. A value put by const reference is
 * copied and leaves its source alone; one put with std::move is taken and leaves its source empty
 * but usable. Either way the target must not depend on the source afterwards, which the tests
 * check by changing or destroying sources before they print.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "QelOmxJson.h"
#include "QelRapidJson.h"
#include "QelStatus.h"
#include "QelUnicodeString.h"

namespace {

// Parses text strictly (UTF-8 validated); the test fails when it is not JSON.
rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document document;
  // RapidJSON does not check the encoding of strings by default; without this flag invalid UTF-8
  // in the output would go unnoticed.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  // ASSERT_ macros need a function that returns void, so this is an EXPECT_ and the document is
  // returned even after a parse error.
  EXPECT_FALSE(document.HasParseError()) << "offset " << document.GetErrorOffset() << " in:\n" << text;
  return document;
}

std::string Print(const QelOmxJsonObject& object) {
  std::string text;
  EXPECT_EQ(QEL_S_OK, object.PrettyPrint(text));
  return text;
}

std::string Print(const QelOmxJsonArray& array) {
  std::string text;
  EXPECT_EQ(QEL_S_OK, array.PrettyPrint(text));
  return text;
}

std::vector<std::string> MemberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  if (!object.IsObject()) return names;
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
    // The length is passed along because a member name may contain NUL characters.
    names.emplace_back(m->name.GetString(), m->name.GetStringLength());
  }
  return names;
}

// Another type gives a marker text, so the comparison fails readably instead of tripping
// RapidJSON's assertion in GetString.
std::string StringOf(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : std::string("<not a string>");
}

}  // namespace

TEST(QelOmxJsonTest, EmptyValuesPrintAsEmptyObjectAndArray) {
  QelOmxJsonObject object;
  QelOmxJsonArray array;
  EXPECT_EQ("{}", Print(object));
  EXPECT_EQ("[]", Print(array));
  EXPECT_EQ(0, object.Length());
  EXPECT_EQ(0, array.Length());
  // The old content shows whether printing replaces the target or appends to it.
  QelUnicodeString text("stale");
  EXPECT_EQ(QEL_S_OK, object.PrettyPrint(text));
  EXPECT_TRUE(text == "{}");
}

TEST(QelOmxJsonTest, PrettyPrintIndentsByTwoSpaces) {
  QelOmxJsonObject inner;
  inner.PutString("x", "y");
  QelOmxJsonArray list;
  list.PutJsonObject(inner);
  // An empty object within a list, like the empty list put under "e" below, prints as a bare pair
  // of brackets without a line break inside.
  list.PutJsonObject(QelOmxJsonObject());
  QelOmxJsonObject root;
  root.PutString("b", "1");
  root.PutJsonArray("a", list);
  root.PutJsonArray("e", QelOmxJsonArray());
  EXPECT_EQ(
      "{\n"
      "  \"b\": \"1\",\n"
      "  \"a\": [\n"
      "    {\n"
      "      \"x\": \"y\"\n"
      "    },\n"
      "    {}\n"
      "  ],\n"
      "  \"e\": []\n"
      "}",
      Print(root));
  QelUnicodeString wide;
  ASSERT_EQ(QEL_S_OK, root.PrettyPrint(wide));
  EXPECT_EQ(Print(root), wide.Utf8());  // both forms hold the same text
}

TEST(QelOmxJsonTest, MembersKeepTheOrderOfPutting) {
  // The keys are in neither ascending nor descending order, so a container that sorts its members
  // would be caught.
  const std::vector<std::string> keys = {"zeta", "alpha", "mid", "Beta", "_1", "0"};
  QelOmxJsonObject object;
  for (const std::string& key : keys) EXPECT_EQ(QEL_S_OK, object.PutString(key.c_str(), key.c_str()));
  EXPECT_EQ(static_cast<int>(keys.size()), object.Length());
  const rapidjson::Document parsed = Parse(Print(object));
  EXPECT_EQ(keys, MemberNames(parsed));
  for (const std::string& key : keys) EXPECT_EQ(key, StringOf(parsed[key.c_str()]));
}

TEST(QelOmxJsonTest, CopiesAreDeep) {
  QelOmxJsonObject original;
  original.PutString("a", "1");
  QelOmxJsonArray list;
  list.PutJsonObject(original);
  // The list holds a copy of original from when it had only "a", so putting the list into original
  // makes no cycle.
  original.PutJsonArray("list", list);

  QelOmxJsonObject copy(original);
  QelOmxJsonObject assigned;
  // Assignment must replace the whole content: "old" may not survive in assigned.
  assigned.PutString("old", "gone");
  assigned = original;
  QelOmxJsonArray listCopy;
  listCopy = list;

  original.PutString("b", "2");
  list.PutString("more");
  // The copies are printed only after original and list have changed; a shared member would bring
  // "b" or a second list element into the output.
  const std::string expected = Print(copy);
  EXPECT_EQ(expected, Print(assigned));
  EXPECT_EQ((std::vector<std::string>{"a", "list"}), MemberNames(Parse(expected)));
  EXPECT_EQ((std::vector<std::string>{"a", "list", "b"}), MemberNames(Parse(Print(original))));
  EXPECT_EQ(1, listCopy.Length());
  EXPECT_EQ(2, list.Length());

  // The copy lives on without the original.
  {
    QelOmxJsonObject temporary;
    temporary.PutString("t", "v");
    copy = temporary;
  }
  // temporary is gone by now, so a copy that still pointed into it would read freed memory here.
  EXPECT_EQ("v", StringOf(Parse(Print(copy))["t"]));
  copy = copy;  // self-assignment keeps the object
  EXPECT_EQ(1, copy.Length());
}

TEST(QelOmxJsonTest, PutByConstReferenceLeavesTheSourceIntact) {
  QelOmxJsonObject element;
  element.PutString("k", "v");
  QelOmxJsonArray array;
  ASSERT_EQ(QEL_S_OK, array.PutJsonObject(element));
  // The array already has its copy, so "later" appears in element alone and the printed list entry
  // still has just "k".
  element.PutString("later", "not in the array");
  EXPECT_EQ(2, element.Length());
  QelOmxJsonObject root;
  ASSERT_EQ(QEL_S_OK, root.PutJsonArray("list", array));
  // The same holds one level up: array grows to 2 elements while the list inside root stays at 1.
  array.PutJsonObject(element);
  EXPECT_EQ(2, array.Length());
  const rapidjson::Document parsed = Parse(Print(root));
  ASSERT_TRUE(parsed["list"].IsArray());
  ASSERT_EQ(1u, parsed["list"].Size());
  EXPECT_EQ((std::vector<std::string>{"k"}), MemberNames(parsed["list"][0]));
}

TEST(QelOmxJsonTest, TakingEmptiesTheSourceForSmallAndLargeValues) {
  // Small values are copied into the target, large ones hand their memory
  // over: both must survive their source, and the source must be reusable.
  struct Case {
    const char* label;
    int elements;
  };
  const Case cases[] = {{"small", 3}, {"large", 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The index makes each value different, so a swapped or overwritten element shows. "value 0"
    // with its forty x's is 47 characters long.
    const auto valueOf = [](int i) { return "value " + std::to_string(i) + std::string(40, 'x'); };
    QelOmxJsonObject root;
    {
      // The sources live in this inner block, so they are destroyed before root is printed and
      // parsed.
      QelOmxJsonArray array;
      QelOmxJsonObject element;
      for (int i = 0; i < c.elements; ++i) {
        element.PutString("index", valueOf(i).c_str());
        // One element object serves all rounds: taking must leave it empty, or members of one
        // round would leak into the next.
        ASSERT_EQ(QEL_S_OK, array.PutJsonObject(std::move(element)));
        EXPECT_EQ(0, element.Length());  // NOLINT: taken, left empty and reusable
      }
      EXPECT_EQ("{}", Print(element));
      QelOmxJsonObject nested;
      // This object gets as many members as the array has elements, n0 to n1999 in the large case,
      // so taking a large object is covered as well as a large array.
      for (int i = 0; i < c.elements; ++i) nested.PutString(("n" + std::to_string(i)).c_str(), valueOf(i).c_str());
      QelOmxJsonArray inner;
      inner.PutJsonObject(std::move(nested));
      ASSERT_EQ(QEL_S_OK, root.PutJsonArray("items", std::move(array)));
      EXPECT_EQ(0, array.Length());  // NOLINT
      EXPECT_EQ("[]", Print(array));
      ASSERT_EQ(QEL_S_OK, root.PutJsonArray("inner", std::move(inner)));
      // The sources are reused, then go: the root must not depend on them.
      array.PutString("reused");
      element.PutString("reused", std::string(100, 'r').c_str());
      inner.PutString("reused");
    }
    const rapidjson::Document parsed = Parse(Print(root));
    EXPECT_EQ((std::vector<std::string>{"items", "inner"}), MemberNames(parsed));
    ASSERT_EQ(static_cast<unsigned>(c.elements), parsed["items"].Size());
    for (int i = 0; i < c.elements; ++i) {
      ASSERT_EQ(valueOf(i), StringOf(parsed["items"][static_cast<unsigned>(i)]["index"])) << i;
    }
    ASSERT_EQ(1u, parsed["inner"].Size());
    EXPECT_EQ(static_cast<unsigned>(c.elements), parsed["inner"][0].MemberCount());
    EXPECT_EQ(valueOf(c.elements - 1), StringOf(parsed["inner"][0][("n" + std::to_string(c.elements - 1)).c_str()]));

    // A copy of a value built from taken parts is independent of it.
    QelOmxJsonObject copy(root);
    // Clearing root must leave copy whole, though root was built from memory taken from others;
    // root itself stays usable.
    root.RemoveAll();
    EXPECT_EQ("{}", Print(root));
    root.PutString("after", "clear");
    EXPECT_EQ(static_cast<unsigned>(c.elements), Parse(Print(copy))["items"].Size());
  }
}

TEST(QelOmxJsonTest, PuttingAnObjectIntoItselfCopiesIt) {
  QelOmxJsonObject object;
  object.PutString("a", "1");
  // The copy has to be made before the new member is added: "self" then holds only "a", and not
  // itself.
  ASSERT_EQ(QEL_S_OK, object.PutJsonObject("self", object));
  // Taking an object into itself would empty the very target, so a move onto itself acts as a
  // copy. "again" therefore holds "a" and "self", the state just before this call.
  ASSERT_EQ(QEL_S_OK, object.PutJsonObject("again", std::move(object)));  // NOLINT: self, copied
  const rapidjson::Document parsed = Parse(Print(object));
  EXPECT_EQ((std::vector<std::string>{"a", "self", "again"}), MemberNames(parsed));
  EXPECT_EQ((std::vector<std::string>{"a"}), MemberNames(parsed["self"]));
  EXPECT_EQ((std::vector<std::string>{"a", "self"}), MemberNames(parsed["again"]));
}

TEST(QelOmxJsonTest, MovesKeepTheValue) {
  QelOmxJsonObject object;
  object.PutString("a", "1");
  // Just the receiving side is checked here; nothing is asserted about what a moved-from object
  // holds after construction or assignment.
  QelOmxJsonObject moved(std::move(object));
  EXPECT_EQ(1, moved.Length());
  QelOmxJsonObject target;
  target = std::move(moved);
  EXPECT_EQ("1", StringOf(Parse(Print(target))["a"]));
  QelOmxJsonArray array;
  array.PutString("x");
  QelOmxJsonArray other(std::move(array));
  EXPECT_EQ(1, other.Length());
}

TEST(QelOmxJsonTest, HostileStringsGiveValidJson) {
  struct Case {
    const char* label;
    std::string bytes;     // given to QelUnicodeString
    std::string expected;  // what a parser reads back
  };
  // Literals such as "a\x01" "b" are split because a hex escape takes in all hex digits that
  // follow, and b is one. The overlong C0 AF and the surrogate ED A0 80 are each expected as one
  // U+FFFD for the whole sequence, not one per byte.
  const std::vector<Case> cases = {
      {"quotes", "say \"hi\"", "say \"hi\""},
      {"backslashes", "C:\\dir\\file \\u0041", "C:\\dir\\file \\u0041"},
      {"control characters", "a\x01" "b\x1f" "c\x7f", "a\x01" "b\x1f" "c\x7f"},
      {"newline tab return", "l1\nl2\tt\r\b\f", "l1\nl2\tt\r\b\f"},
      {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"invalid UTF-8", "x\xFF" "y\xC3", "x\xEF\xBF\xBD" "y\xEF\xBF\xBD"},
      {"overlong and surrogate", "\xC0\xAF|\xED\xA0\x80", "\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"non-ASCII", "h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b"},
      {"markup", "</script><!-- & '", "</script><!-- & '"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The size is given so that the text with a NUL keeps all of its 3 bytes.
    const QelUnicodeString text(c.bytes.data(), c.bytes.size());
    QelOmxJsonObject object;
    // The same text serves as key, as value and as array element, so all three ways to the output
    // are tested with each case.
    ASSERT_EQ(QEL_S_OK, object.PutString(QelOmxKeyString(text), text));
    QelOmxJsonArray array;
    ASSERT_EQ(QEL_S_OK, array.PutString(text));
    object.PutJsonArray("array", std::move(array));
    const std::string printed = Print(object);
    // Formatting aside, no raw control character reaches the text.
    for (unsigned char byte : printed) {
      // Line breaks of the pretty printer are the one control character allowed; those from the
      // data must be escaped. 0x7F is not in this range, as JSON lets it stand raw.
      if (byte < 0x20) {
        EXPECT_EQ('\n', byte) << printed;
      }
    }
    const rapidjson::Document parsed = Parse(printed);
    ASSERT_TRUE(parsed.IsObject());
    ASSERT_EQ(2u, parsed.MemberCount());
    // The first member is reached by iterator because a lookup by C string would stop at a NUL in
    // the name.
    const auto first = parsed.MemberBegin();
    EXPECT_EQ(c.expected, std::string(first->name.GetString(), first->name.GetStringLength()));
    EXPECT_EQ(c.expected, StringOf(first->value));
    EXPECT_EQ(c.expected, StringOf(parsed["array"][0]));
  }
}

TEST(QelOmxJsonTest, NarrowKeysAreMadeValidUtf8) {
  QelOmxJsonObject object;
  object.PutString("k\xFF", "v");
  // The cast gives the null pointer the type const char*, so the call uses the narrow key form;
  // the key comes out as an empty name.
  object.PutString(static_cast<const char*>(nullptr), "null key");
  object.PutString("\xC3\xA9t\xC3\xA9", "summer");
  const rapidjson::Document parsed = Parse(Print(object));
  EXPECT_EQ((std::vector<std::string>{"k\xEF\xBF\xBD", "", "\xC3\xA9t\xC3\xA9"}), MemberNames(parsed));
}

TEST(QelOmxJsonTest, LargeValuesGrowAcrossChunks) {
  // Strings larger than any chunk, many members and elements: the growth paths.
  const std::string big(200 * 1024, 'b');
  QelOmxJsonObject object;
  object.PutString("big", big.c_str());
  for (int i = 0; i < 500; ++i) {
    const std::string key = "member" + std::to_string(i);
    object.PutString(key.c_str(), key.c_str());
  }
  QelOmxJsonArray array;
  QelOmxJsonObject element;
  for (int i = 0; i < 20000; ++i) {
    element.PutString("i", std::to_string(i).c_str());
    // Odd numbers are taken and even ones copied, so both ways are mixed within one growing array.
    if (i % 2) array.PutJsonObject(std::move(element));
    else array.PutJsonObject(element);
    // Needed after a copy, which leaves the member in place; after a take the object is already
    // empty and this changes nothing.
    element.RemoveAll();
  }
  EXPECT_EQ(20000, array.Length());
  object.PutJsonArray("array", std::move(array));
  // "big", the 500 numbered members and "array" make 502.
  EXPECT_EQ(502, object.Length());
  const rapidjson::Document parsed = Parse(Print(object));
  EXPECT_EQ(big, StringOf(parsed["big"]));
  EXPECT_EQ("member499", StringOf(parsed["member499"]));
  ASSERT_EQ(20000u, parsed["array"].Size());
  EXPECT_EQ("19999", StringOf(parsed["array"][19999]["i"]));
  EXPECT_EQ("12345", StringOf(parsed["array"][12345]["i"]));
  const std::vector<std::string> names = MemberNames(parsed);
  ASSERT_EQ(502u, names.size());
  // First, second and last name together show that the order of putting survives the growth of the
  // member table.
  EXPECT_EQ("big", names.front());
  EXPECT_EQ("member0", names[1]);
  EXPECT_EQ("array", names.back());
}

TEST(QelOmxJsonTest, PrettyPrintHandsTheWholeTextToAnOutput) {
  // Gathers the pieces in the order they arrive. With accept set to false, Write still stores the
  // data but reports a refusal.
  struct Collect : QelOmxJsonOutput {
    std::string text;
    int calls = 0;
    bool accept = true;
    bool Write(const char* data, std::size_t size) override {
      ++calls;
      text.append(data, size);
      return accept;
    }
  };
  QelOmxJsonObject object;
  object.PutString("k", "v \xC3\xA9");
  Collect collect;
  ASSERT_EQ(QEL_S_OK, object.PrettyPrint(collect));
  EXPECT_EQ(Print(object), collect.text);
  // The number of pieces is left open; only their joined text has to match the string form.
  EXPECT_GE(collect.calls, 1);
  Collect empty;
  ASSERT_EQ(QEL_S_OK, QelOmxJsonArray().PrettyPrint(empty));
  EXPECT_EQ("[]", empty.text);
  Collect refusing;
  refusing.accept = false;
  // A Write that returns false must make PrettyPrint report failure rather than success with part
  // of the text lost.
  EXPECT_EQ(QEL_E_FAIL, object.PrettyPrint(refusing));
}
