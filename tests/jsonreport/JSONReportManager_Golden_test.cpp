// The JSON report's bytes pinned by golden files: every report below is
// built through the manager, and Stringify and WriteInFile must give the
// file in tests/jsonreport/golden/ byte for byte. TIS_UPDATE_GOLDEN=1
// rewrites the files from the current output instead (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "JsonTestUtil.h"
#include "QelOmxArray.h"
#include "QelOmxOMap.h"
#include "TestUtil.h"

using tis_json_test::List;

namespace {

using ErrorMap = QelOmxOMap<QelUnicodeString, QelUnicodeString>;

// The path starts at TIS_SOURCE_DIR and not at the working directory, so the test reads and
// rewrites the same files wherever it is started.
std::string GoldenPath(const std::string& name) {
  return std::string(TIS_SOURCE_DIR) + "/tests/jsonreport/golden/" + name + ".json";
}

// The length is passed along because one of the texts holds a NUL byte; built from a bare pointer,
// the text would have to end there.
QelUnicodeString Bytes(const std::string& bytes) { return QelUnicodeString(bytes.data(), bytes.size()); }

// Texts that JSON must escape or that are no valid UTF-8 as given.
const std::vector<std::string>& Hostile() {
  // The order matters: FillHostile numbers its links by index and FillSeeded picks by index and
  // count, so adding or moving an entry changes two golden files. The NUL entry states its length,
  // 4 + 1 + 7 = 12 bytes, since a bare literal would stop at the NUL.
  static const std::vector<std::string> texts = {
      "quote \" and backslash \\ and slash /",
      "control \x01\x02\x1f\x7f and \n\t\r\b\f",
      std::string("nul \0 inside", 12),
      "invalid \xFF\xFE UTF-8 \xC3",
      "overlong \xC0\xAF and surrogate \xED\xA0\x80",
      "non-ASCII \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
      "</script><!--",
      "",
  };
  return texts;
}

// Positions count documents from 1 in the order they were first added: Bracket 1, Plate 2, Bolt 3,
// Nut 4, Lone 5 and the nameless one 6. So Bracket points to Plate and Bolt and is pointed to by
// Nut, while position 9 finds nothing. A call moved or inserted here shifts the positions behind
// it and changes the joined names.
void FillEveryMember(JSONReportManager& m) {
  m.AddReportDetails("Bracket.part", "Success", "Create", List({"2", "3"}), List({"4"}));
  m.AddReportDetails("Plate.part", "Failed", "Update", List({"1", "9"}), List({}));
  m.AddReportDetails("Bolt.part", "", "", List({"abc"}), List({"0", "-1", "2"}));
  m.AddReportDetails("Nut.part", "Warning", "Create", List({"9", "1"}), List({" 2", "+3", "1x"}));
  QelOmxArray<ErrorMap> maps;
  ErrorMap full;
  full.Put("code", "M1");
  full.Put("desc", "from the map");
  full.Put("details", "all three");
  full.Put("other", "ignored");
  ErrorMap descOnly;
  descOnly.Put("desc", "only a description");
  maps.Append(full);
  maps.Append(descOnly);
  maps.Append(ErrorMap());
  // Same name as the second document, so this updates it in place: the status and both lists are
  // replaced, which makes Bolt.part (position 3) the one pointing to it, and the errors of the
  // maps are added.
  m.AddReportDetails("Plate.part", "Failed again", "Update", List({"1", "9"}), List({"3"}), maps);
  m.AddObjectExecutionDetails("Bracket.part", "E042", "Missing attribute", "Mass not set");
  m.AddObjectExecutionDetails("Bracket.part", "", "", "");
  m.AddObjectExecutionDetails("Lone.part", "E7", "", "made by its error");
  m.AddReportDetails("", "Nameless", "Create", List({"5"}), List({}));
  m.AddSavedObjectDetails("Bracket", "B", "2");
  m.AddSavedObjectDetails("Plate", "", "1");
  m.AddSavedObjectDetails("", "", "");
  m.AddGlobalErrorDetails("G1", "not shown", "on success");
  m.setGlobalMessage("Batch finished");
  m.setGlobalStatus("Successful");
  // Both outcomes are asked for at once. The status "Successful" wins, so neither this text nor
  // the global error G1 appears in the report.
  m.setGlobalErrorMsg("Batch Execution Failed");
}

// The opposite outcome: the status is not "Successful" and the error message is the exact text
// that brings out the global errors. The second and third error leave out code or description.
// Document A is its own position 1, so it links to itself.
void FillFailure(JSONReportManager& m) {
  m.AddReportDetails("A", "Failed", "Create", List({"1"}), List({"1"}));
  m.AddGlobalErrorDetails("G1", "first", "d1");
  m.AddGlobalErrorDetails("", "", "d2");
  m.AddGlobalErrorDetails("G3", "", "");
  m.setGlobalStatus("Failed");
  m.setGlobalErrorMsg("Batch Execution Failed");
}

void FillHostile(JSONReportManager& m) {
  const std::vector<std::string>& texts = Hostile();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const QelUnicodeString text = Bytes(texts[i]);
    // Runs backwards against the index: with 8 texts the first document links to position 8 and
    // the last to position 1. The early links therefore name documents that do not exist yet when
    // they are given.
    const std::string position = std::to_string(texts.size() - i);
    m.AddReportDetails(text, text, text, List({position, "1"}), List({position}));
    m.AddObjectExecutionDetails(text, text, text, text);
    m.AddSavedObjectDetails(text, text, text);
    m.AddGlobalErrorDetails(text, text, text);
  }
  m.setGlobalErrorMsg("Batch Execution Failed");
}

// A seeded mixture: updates of earlier documents, documents made by their
// errors, links to every kind of position, texts of every length.
void FillSeeded(JSONReportManager& m) {
  // The fixed seed makes the generator give the same numbers on every run. One more or one fewer
  // draw anywhere below shifts all that follow, so such a change needs a new golden file.
  std::mt19937 random(20240305);
  const std::vector<std::string>& hostile = Hostile();
  // One draw in eight gives a hostile text and drops the stem. Otherwise the number comes from
  // only 150 values, so 400 steps meet the same document names again and turn into updates. Kind 1
  // adds up to 299 filler characters, kind 2 non-ASCII ones.
  auto text = [&](const char* stem) {
    const unsigned kind = random() % 8;
    if (kind == 0) return hostile[random() % hostile.size()];
    std::string out = stem;
    out += std::to_string(random() % 150);
    if (kind == 1) out += std::string(random() % 300, 'x');
    if (kind == 2) out += " \xC3\xA9t\xC3\xA9";
    return out;
  };
  auto positions = [&]() {
    std::vector<std::string> list;
    const unsigned n = random() % 4;
    // Gives -5 to 164, which covers zero, negative and high positions. The cast to int comes
    // before the subtraction, because an unsigned 3 - 5 would wrap to a huge number.
    for (unsigned i = 0; i < n; ++i) list.push_back(std::to_string(static_cast<int>(random() % 170) - 5));
    return list;
  };
  for (int i = 0; i < 400; ++i) {
    switch (random() % 5) {
      case 0:
      case 1:
        m.AddReportDetails(Bytes(text("Doc")), Bytes(text("Status")), Bytes(text("Mode")), List(positions()),
                           List(positions()));
        break;
      case 2: {
        QelOmxArray<ErrorMap> maps;
        const unsigned n = random() % 3;
        for (unsigned k = 0; k < n; ++k) {
          ErrorMap map;
          if (random() % 2) map.Put("code", Bytes(text("C")));
          if (random() % 2) map.Put("desc", Bytes(text("Desc")));
          if (random() % 2) map.Put("details", Bytes(text("Details")));
          maps.Append(map);
        }
        m.AddReportDetails(Bytes(text("Doc")), Bytes(text("Status")), Bytes(text("Mode")), List(positions()),
                           List(positions()), maps);
        break;
      }
      case 3:
        m.AddObjectExecutionDetails(Bytes(text("Doc")), Bytes(text("C")), Bytes(text("Desc")), Bytes(text("Det")));
        break;
      default:
        m.AddSavedObjectDetails(Bytes(text("Obj")), Bytes(text("Rev")), Bytes(text("Minor")));
        m.AddGlobalErrorDetails(Bytes(text("G")), Bytes(text("Desc")), Bytes(text("Det")));
        break;
    }
  }
  // Without this pair of status and error message the global errors collected above would not be
  // in the output, and the golden file would not cover them.
  m.setGlobalStatus("Failed");
  m.setGlobalErrorMsg("Batch Execution Failed");
}

struct Case {
  const char* name;
  const char* documentsKey;
  std::function<void(JSONReportManager&)> fill;
};

const std::vector<Case>& Cases() {
  // Each name is also the golden file's name, so a new case needs a file of that name, which the
  // update mode can create.
  static const std::vector<Case> cases = {
      {"empty", "documents", [](JSONReportManager&) {}},
      {"empty_success", "docs", [](JSONReportManager& m) { m.setGlobalStatus("Successful"); }},
      {"every_member", "documents", FillEveryMember},
      {"failure", "documents", FillFailure},
      {"neither_outcome", "documents",
       [](JSONReportManager& m) {
         m.AddReportDetails("A", "S", "M", List({}), List({}));
         m.setGlobalStatus("Failed");
         m.setGlobalErrorMsg("Something else");
       }},
      {"hostile", "key \"\\\n\xFF", FillHostile},
      {"seeded", "documents", FillSeeded},
  };
  return cases;
}

TEST(JSONReportGolden, StringifyAndWriteInFileGiveTheGoldenBytes) {
  // Only the variable's presence counts: an empty value or "0" turns the rewriting on as well.
  const bool update = std::getenv("TIS_UPDATE_GOLDEN") != nullptr;
  tis_test::TempDir dir("json-golden");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The manager is one instance for the whole process, so without this a case would start with
    // the documents and errors of the one before.
    JSONReportManager::Kill();
    JSONReportManager* manager = JSONReportManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    c.fill(*manager);
    QelUnicodeString text;
    ASSERT_EQ(0, manager->Stringify(text, c.documentsKey));
    const std::string path = dir / (std::string(c.name) + ".json");
    manager->SetReportPath(path.c_str());
    ASSERT_EQ(0, manager->WriteInFile(c.documentsKey));
    JSONReportManager::Kill();
    tis_json_test::Parse(text.Utf8());  // valid JSON, whatever it was given
    // Compared before the update branch, so the two ways of output are checked against each other
    // in update mode too.
    EXPECT_EQ(text.Utf8(), tis_test::ReadFile(path));
    if (update) {
      ASSERT_TRUE(tis_test::WriteFile(GoldenPath(c.name), text.Utf8()));
      continue;
    }
    ASSERT_TRUE(tis_test::FileExists(GoldenPath(c.name))) << GoldenPath(c.name);
    EXPECT_EQ(tis_test::ReadFile(GoldenPath(c.name)), text.Utf8());
  }
}

}  // namespace
