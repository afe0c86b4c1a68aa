/*
 * Checks the JSON report by building it through the manager and parsing the text it gives back.
 * The fixture kills the process-wide manager around each test and holds a pointer to the current
 * one; tests that kill it midway fetch a new pointer before going on. Most data goes in through
 * the Add and setGlobal calls, comes out through Stringify, and is compared by member names, in
 * order, and by values. The last tests send the same text through WriteInFile and compare the file
 * with it, or provoke a failure and look for its trace line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JSONReportManager.h"
#include "JsonTestUtil.h"
#include "QelOmxArray.h"
#include "QelOmxOMap.h"
#include "QelStatus.h"
#include "TestUtil.h"

using tis_json_test::List;
using tis_json_test::Member;
using tis_json_test::MemberNames;
using tis_json_test::Names;
using tis_json_test::Parse;

namespace {

using ErrorMap = QelOmxOMap<QelUnicodeString, QelUnicodeString>;

// Every test starts and ends without an instance: tests may share a process.
class JSONReportManagerTest : public ::testing::Test {
 protected:
  // Kill comes before GetInstance, which would otherwise hand back an instance left over from
  // earlier code, with its data.
  void SetUp() override {
    JSONReportManager::Kill();
    manager = JSONReportManager::GetInstance();
    ASSERT_NE(nullptr, manager);
  }
  void TearDown() override { JSONReportManager::Kill(); }

  // The text starts out as "stale" to prove that Stringify replaces its argument and does not
  // append to it. EXPECT is used because ASSERT only works in functions that return void.
  std::string Text(const char* key = "documents") {
    QelUnicodeString text("stale");
    EXPECT_EQ(0, manager->Stringify(text, key));
    return text.Utf8();
  }
  // Each call stringifies and parses anew, so it shows the report as it is at that moment. Values
  // are references into the returned document, so a test that looks at several keeps the document
  // in a variable.
  rapidjson::Document Json(const char* key = "documents") { return Parse(Text(key)); }
  // The defaults stand for "not given": an empty status and empty lists leave their members out of
  // the output, while an empty mode is still written.
  void AddDocument(const char* name, const char* status = "", const char* mode = "",
                   const std::vector<std::string>& pointed = {}, const std::vector<std::string>& pointing = {}) {
    manager->AddReportDetails(name, status, mode, List(pointed), List(pointing));
  }

  // A copy of the pointer, which Kill does not clear. After a Kill in a test it must be fetched
  // again before it or the helpers above are used.
  JSONReportManager* manager = nullptr;
};

}  // namespace

// The documents array is there even without documents, under the caller's key. On success
// "message" is written too, although none was set.
TEST_F(JSONReportManagerTest, NoDataAndSuccessGiveTheDocumentsKeyAndTheOutcome) {
  manager->setGlobalStatus("Successful");
  const rapidjson::Document json = Json("docs");
  EXPECT_EQ((Names{"docs", "message", "status"}), MemberNames(json));
  ASSERT_TRUE(json["docs"].IsArray());
  EXPECT_EQ(0u, json["docs"].Size());
  EXPECT_EQ("", Member(json, "message"));
  EXPECT_EQ("Successful", Member(json, "status"));
}

TEST_F(JSONReportManagerTest, GetInstanceGivesTheOnePointerAndKillStartsAfresh) {
  // Bound as a reference on purpose: it follows the manager's own pointer, so after Kill it reads
  // null, where a copy would keep the old address.
  JSONReportManager*& first = JSONReportManager::GetInstance();
  EXPECT_EQ(&first, &JSONReportManager::GetInstance());  // a reference to the one pointer
  EXPECT_EQ(manager, first);
  // Path, document, status and error message are all set so that the checks after Kill can tell a
  // fresh instance from the old one.
  manager->SetReportPath("somewhere.json");
  AddDocument("A");
  manager->setGlobalStatus("Successful");
  manager->setGlobalErrorMsg("Batch Execution Failed");

  JSONReportManager::Kill();
  EXPECT_EQ(nullptr, first);  // the pointer itself was cleared
  JSONReportManager::Kill();  // nothing to kill: no harm
  manager = JSONReportManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_TRUE(manager->GetReportPath().IsEmpty());
  const rapidjson::Document json = Json();
  EXPECT_EQ((Names{"documents"}), MemberNames(json));  // empty status, empty error message
  EXPECT_EQ(0u, json["documents"].Size());
}

TEST_F(JSONReportManagerTest, KillLeavesAnExtraReferenceAlive) {
  AddDocument("A");
  JSONReportManager* held = manager;
  // The count is now 2. Kill gives up one reference, so the object lives on until the holder's
  // Release.
  held->AddRef();
  JSONReportManager::Kill();
  manager = JSONReportManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  // The addresses must differ because the held object still occupies its own; had it been freed,
  // the new one could land in the same place.
  EXPECT_NE(held, manager);  // a new, empty manager
  EXPECT_EQ(0u, Json()["documents"].Size());
  // The old one still answers for its holder.
  QelUnicodeString text;
  EXPECT_EQ(0, held->Stringify(text, "documents"));
  EXPECT_EQ("A", Member(Parse(text.Utf8())["documents"][0], "document"));
  // Zero shows that this was the last reference: Kill really dropped the manager's own. The object
  // must not be used after this.
  EXPECT_EQ(0u, held->Release());
}

TEST_F(JSONReportManagerTest, ReportPathIsTheFieldItself) {
  manager->SetReportPath("C:\\reports\\run.json");
  EXPECT_TRUE(manager->GetReportPath() == "C:\\reports\\run.json");
  // Assigning through the getter changes the manager's path because it returns a reference to the
  // field. Unlike SetReportPath, this is a plain assignment to a string.
  manager->GetReportPath() = "other.json";
  EXPECT_TRUE(manager->GetReportPath() == "other.json");
}

TEST_F(JSONReportManagerTest, DocumentMembersComeInOrderAndOnlyWhenSet) {
  // Position 2 is B and 3 is C, neither of them added yet. Names are looked up when the text is
  // made, so links may point forward.
  AddDocument("A", "Success", "Create", {"2"}, {"3"});
  manager->AddObjectExecutionDetails("A", "E1", "desc", "details");
  AddDocument("B", "Failed", "Update");
  AddDocument("C");
  AddDocument("", "S", "");  // a document without a name
  const rapidjson::Document json = Json();
  const rapidjson::Value& documents = json["documents"];
  ASSERT_EQ(4u, documents.Size());
  struct Case {
    unsigned index;
    Names members;
  };
  // Each row is a document's index and its exact member order. The third has only "document" and
  // "exmode" because its status is empty; the fourth lacks "document" because its name is.
  const Case cases[] = {{0, {"document", "status", "exmode", "add_info", "points", "pointedby"}},
                        {1, {"document", "status", "exmode"}},
                        {2, {"document", "exmode"}},
                        {3, {"status", "exmode"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.members, MemberNames(documents[c.index]));
  }
  EXPECT_EQ("A", Member(documents[0], "document"));
  EXPECT_EQ("Success", Member(documents[0], "status"));
  EXPECT_EQ("Create", Member(documents[0], "exmode"));
  EXPECT_EQ("B", Member(documents[0], "points"));
  EXPECT_EQ("C", Member(documents[0], "pointedby"));
  EXPECT_EQ("", Member(documents[2], "exmode"));  // always put, even empty
}

TEST_F(JSONReportManagerTest, DocumentMadeByAnObjectErrorHasNoStatus) {
  manager->AddObjectExecutionDetails("Lone", "E7", "", "no description");
  // An error with nothing but empty strings is still kept as an entry of its own, which is why two
  // are expected below.
  manager->AddObjectExecutionDetails("Lone", "", "", "");
  const rapidjson::Document json = Json();
  ASSERT_EQ(1u, json["documents"].Size());
  const rapidjson::Value& document = json["documents"][0];
  EXPECT_EQ((Names{"document", "exmode", "add_info"}), MemberNames(document));
  EXPECT_EQ("", Member(document, "exmode"));
  const rapidjson::Value& errors = document["add_info"];
  ASSERT_TRUE(errors.IsArray());
  ASSERT_EQ(2u, errors.Size());
  EXPECT_EQ((Names{"code", "details"}), MemberNames(errors[0]));  // "desc" only when not empty
  EXPECT_EQ("E7", Member(errors[0], "code"));
  EXPECT_EQ("no description", Member(errors[0], "details"));
  EXPECT_EQ((Names{"details"}), MemberNames(errors[1]));  // "details" always
}

// Errors reach a document by two ways, the maps of AddReportDetails and AddObjectExecutionDetails,
// and both end in one list. The second AddReportDetails replaces status and mode but adds its
// error behind the others, giving the order M1, E2, M1.
TEST_F(JSONReportManagerTest, ObjectErrorsAddToTheDocumentOfThatName) {
  QelOmxArray<ErrorMap> maps;
  ErrorMap map;
  map.Put("code", "M1");
  map.Put("desc", "from the map");
  maps.Append(map);
  manager->AddReportDetails("A", "S1", "M", List({}), List({}), maps);
  manager->AddObjectExecutionDetails("A", "E2", "added later", "d");
  manager->AddReportDetails("A", "S2", "M2", List({}), List({}), maps);  // updates, errors accumulate
  const rapidjson::Document json = Json();
  ASSERT_EQ(1u, json["documents"].Size());
  const rapidjson::Value& document = json["documents"][0];
  EXPECT_EQ("S2", Member(document, "status"));
  EXPECT_EQ("M2", Member(document, "exmode"));
  const rapidjson::Value& errors = document["add_info"];
  ASSERT_EQ(3u, errors.Size());
  EXPECT_EQ("M1", Member(errors[0], "code"));
  EXPECT_EQ("E2", Member(errors[1], "code"));
  EXPECT_EQ("M1", Member(errors[2], "code"));
  EXPECT_EQ((Names{"code", "desc", "details"}), MemberNames(errors[0]));
  // The map has no "details" key, yet the member is written, as an empty text.
  EXPECT_EQ("", Member(errors[0], "details"));
}

// Three fixed documents take positions 1 to 3, and "Linked" is the fourth. Adding it again under
// the same name updates it, so it stays at index 3 for every case and its old lists are replaced.
TEST_F(JSONReportManagerTest, PointsAndPointedByJoinNamesWithSeparators) {
  AddDocument("One");
  AddDocument("Two");
  AddDocument("Three");
  struct Case {
    const char* label;
    std::vector<std::string> positions;
    const char* expected;
  };
  // The cases fit one rule: a found name is followed by " | " unless its entry is the last of the
  // list, and an entry that finds nothing adds nothing. So 2, 9 gives "Two | " with a trailing
  // separator, while 9, 1 gives plain "One". Numbers are read leniently, so "1x" counts as 1.
  const std::vector<Case> cases = {
      {"two found", {"1", "3"}, "One | Three"},
      {"last not found", {"2", "9"}, "Two | "},
      {"middle not found", {"1", "9", "3"}, "One | Three"},
      {"first not found", {"9", "1"}, "One"},
      {"only one, not a number", {"abc"}, ""},
      {"zero and negative", {"0", "-1", "2"}, "Two"},
      {"empty entry", {""}, ""},
      {"scanf forms", {" 2", "+3", "1x"}, "Two | Three | One"},
      {"all found, same twice", {"3", "3"}, "Three | Three"},
      {"huge", {"99999999999999999999"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AddDocument("Linked", "", "", c.positions, c.positions);
    const rapidjson::Document json = Json();
    const rapidjson::Value& linked = json["documents"][3];
    EXPECT_EQ(c.expected, Member(linked, "points"));
    EXPECT_EQ(c.expected, Member(linked, "pointedby"));
    // A list that has entries keeps its member even if none of them is found; the text is then
    // empty. Only an empty list leaves the member out.
    EXPECT_EQ((Names{"document", "exmode", "points", "pointedby"}), MemberNames(linked));
  }
  AddDocument("Linked", "", "", {}, {"1"});  // an empty list: no member
  EXPECT_EQ((Names{"document", "exmode", "pointedby"}), MemberNames(Json()["documents"][3]));
}

// The success outcome is set first, so the order can be checked as a whole: "saveInfo" stands
// between the documents and the message, and only when something was saved.
TEST_F(JSONReportManagerTest, SavedObjectsComeAfterTheDocuments) {
  manager->setGlobalStatus("Successful");
  manager->setGlobalMessage("all done");
  EXPECT_EQ((Names{"documents", "message", "status"}), MemberNames(Json()));  // none: no "saveInfo"
  manager->AddSavedObjectDetails("Bracket", "B", "2");
  manager->AddSavedObjectDetails("Bracket", "B", "2");  // no duplicate check
  manager->AddSavedObjectDetails("Plate", "", "1");
  manager->AddSavedObjectDetails("", "", "");
  const rapidjson::Document json = Json();
  EXPECT_EQ((Names{"documents", "saveInfo", "message", "status"}), MemberNames(json));
  const rapidjson::Value& saved = json["saveInfo"];
  ASSERT_EQ(4u, saved.Size());
  EXPECT_EQ((Names{"Name", "Revision", "Minor Revision"}), MemberNames(saved[0]));
  EXPECT_EQ("Bracket", Member(saved[1], "Name"));
  EXPECT_EQ("2", Member(saved[1], "Minor Revision"));
  EXPECT_EQ((Names{"Name", "Minor Revision"}), MemberNames(saved[2]));
  // A saved object with three empty strings is not skipped; it becomes an empty object, so the
  // array keeps one entry for each call.
  EXPECT_TRUE(saved[3].IsObject());
  EXPECT_EQ(0u, saved[3].MemberCount());
  EXPECT_EQ("all done", Member(json, "message"));
}

TEST_F(JSONReportManagerTest, OutcomeFollowsStatusThenErrorMessage) {
  struct Case {
    const char* label;
    const char* status;
    const char* errorMessage;
    bool withErrors;
    Names members;
  };
  // The status is looked at first and must be exactly "Successful"; then the error message must be
  // exactly "Batch Execution Failed". If neither holds, no outcome is written at all, and the
  // message and the collected errors stay out too. Both comparisons are case-sensitive.
  const Case cases[] = {
      {"success", "Successful", "Batch Execution Failed", true, {"documents", "message", "status"}},
      {"failure", "Failed", "Batch Execution Failed", true, {"documents", "errormessage", "errordetails"}},
      {"failure without errors", "", "Batch Execution Failed", false, {"documents", "errormessage", "errordetails"}},
      {"status differs in case", "successful", "Batch Execution Failed", false,
       {"documents", "errormessage", "errordetails"}},
      {"neither", "Failed", "Something else", true, {"documents"}},
      {"error message differs in case", "Failed", "batch execution failed", true, {"documents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Global errors pile up in the manager, so each case needs a new one; otherwise the count of
    // two below would grow from case to case.
    JSONReportManager::Kill();
    manager = JSONReportManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    manager->setGlobalStatus(c.status);
    manager->setGlobalErrorMsg(c.errorMessage);
    manager->setGlobalMessage("message");
    if (c.withErrors) {
      manager->AddGlobalErrorDetails("G1", "first", "d1");
      manager->AddGlobalErrorDetails("", "", "d2");
    }
    const rapidjson::Document json = Json();
    EXPECT_EQ(c.members, MemberNames(json));
    if (json.HasMember("errordetails")) {
      EXPECT_EQ("Batch Execution Failed", Member(json, "errormessage"));
      const rapidjson::Value& errors = json["errordetails"];
      ASSERT_TRUE(errors.IsArray());
      // On failure "errordetails" is an array even without errors, so a reader of the report finds
      // it whenever "errormessage" is there.
      ASSERT_EQ(c.withErrors ? 2u : 0u, errors.Size());
      if (c.withErrors) {
        EXPECT_EQ((Names{"code", "desc", "details"}), MemberNames(errors[0]));
        EXPECT_EQ((Names{"details"}), MemberNames(errors[1]));
        EXPECT_EQ("d2", Member(errors[1], "details"));
      }
    }
  }
}

TEST_F(JSONReportManagerTest, StringifyIsRepeatableAndPrettyPrinted) {
  AddDocument("A", "S", "M");
  manager->setGlobalStatus("Successful");
  const std::string first = Text();
  EXPECT_EQ(first, Text());  // the report is unchanged
  // Pins the layout: two spaces for each level, one space after the colon, and no newline after
  // the last brace.
  EXPECT_EQ(
      "{\n"
      "  \"documents\": [\n"
      "    {\n"
      "      \"document\": \"A\",\n"
      "      \"status\": \"S\",\n"
      "      \"exmode\": \"M\"\n"
      "    }\n"
      "  ],\n"
      "  \"message\": \"\",\n"
      "  \"status\": \"Successful\"\n"
      "}",
      first);
}

TEST_F(JSONReportManagerTest, HostileStringsGiveValidJson) {
  const std::vector<std::string> hostile = {
      "quote \" and backslash \\", "control \x01\x02\x1f and \n\t\r", std::string("nul \0 inside", 12),
      "invalid \xFF\xFE UTF-8 \xC3",   "non-ASCII \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "</script>"};
  for (const std::string& bytes : hostile) {
    SCOPED_TRACE(bytes);
    // With a fresh manager the document of this text is the first and only one, which the indexes
    // 0 below and the position 1 rely on.
    JSONReportManager::Kill();
    manager = JSONReportManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    const QelUnicodeString text(bytes.data(), bytes.size());
    // Position 1 is the document itself, so "points" repeats its own name and the joined names are
    // tested with the hostile text as well.
    manager->AddReportDetails(text, text, text, List({"1"}), List({}));
    manager->AddObjectExecutionDetails(text, text, text, text);
    manager->AddSavedObjectDetails(text, text, text);
    manager->AddGlobalErrorDetails(text, text, text);
    manager->setGlobalErrorMsg("Batch Execution Failed");
    QelUnicodeString out;
    ASSERT_EQ(0, manager->Stringify(out, text));  // the documents key too
    const rapidjson::Document json = Parse(out.Utf8());
    // Taken from the string class and not from the raw bytes: input that is not valid UTF-8 cannot
    // come back from the JSON unchanged.
    const std::string expected = text.Utf8();  // what the report holds, valid UTF-8
    ASSERT_TRUE(json.IsObject());
    // The first member is the documents array. It is reached by its place because its key is the
    // hostile text itself.
    const auto first = json.MemberBegin();
    // Built with the length, since the text with a NUL inside would otherwise be cut off after
    // "nul ".
    EXPECT_EQ(expected, std::string(first->name.GetString(), first->name.GetStringLength()));
    const rapidjson::Value& document = first->value[0];
    EXPECT_EQ(expected, Member(document, "document"));
    EXPECT_EQ(expected, Member(document, "points"));
    EXPECT_EQ(expected, Member(document["add_info"][0], "details"));
    EXPECT_EQ(expected, Member(json["saveInfo"][0], "Minor Revision"));
    EXPECT_EQ(expected, Member(json["errordetails"][0], "desc"));
  }
}

TEST_F(JSONReportManagerTest, WriteInFileWritesTheStringifiedText) {
  tis_test::TempDir dir("jsonreport");
  const std::string path = dir / "report.json";
  AddDocument("A \xC3\xA9", "S", "M", {"1"});
  manager->AddSavedObjectDetails("Bracket", "B", "");
  manager->setGlobalStatus("Successful");
  manager->SetReportPath(path.c_str());
  ASSERT_EQ(0, manager->WriteInFile("documents"));
  // Text is made after the write, so this also shows that writing leaves the report as it was.
  EXPECT_EQ(Text(), tis_test::ReadFile(path));
  EXPECT_EQ("A \xC3\xA9", Member(Parse(tis_test::ReadFile(path))["documents"][0], "document"));

  // Replaced, not appended to: a shorter report leaves nothing behind.
  JSONReportManager::Kill();
  manager = JSONReportManager::GetInstance();
  // The path went with the old instance and must be set again. The new report has no documents and
  // no outcome, so its text is much shorter than the file it replaces.
  manager->SetReportPath(path.c_str());
  ASSERT_EQ(0, manager->WriteInFile("d"));
  EXPECT_EQ("{\n  \"d\": []\n}", tis_test::ReadFile(path));
  EXPECT_EQ(0, tis_test::Run("python3 -m json.tool '" + path + "' > /dev/null"));
}

TEST_F(JSONReportManagerTest, WriteInFileAcceptsBackslashPaths) {
  tis_test::TempDir dir("jsonreport");
  std::string path = dir / "sub";
  // The folder has to exist beforehand: WriteInFile fails on a missing one and does not create it.
  ASSERT_EQ(0, tis_test::Run("mkdir '" + path + "'"));
  // Only the part below the temporary folder uses backslashes. On Linux a backslash is an ordinary
  // character in a file name, so without a conversion the report would not end up in "sub", where
  // the check reads it.
  std::string windows = dir.path() + "\\sub\\report.json";
  manager->SetReportPath(windows.c_str());
  ASSERT_EQ(0, manager->WriteInFile("documents"));
  EXPECT_EQ(Text(), tis_test::ReadFile(path + "/report.json"));
}

TEST_F(JSONReportManagerTest, WriteInFileToAMissingFolderFailsWithTheTraceLine) {
  tis_test::TempDir dir("jsonreport");
  const std::string path = dir / "missing/report.json";
  AddDocument("A");
  manager->SetReportPath(path.c_str());
  const std::string before = Text();
  // Started before the failing call, so that its line is caught. The trace is the only place where
  // the path of the failure shows; the return value tells just that it failed.
  tis_test::TraceCapture trace;
  EXPECT_EQ(QEL_E_FAIL, manager->WriteInFile("documents"));
  EXPECT_TRUE(trace.Contains("LOG Failed to open the file - <" + path + ">")) << trace.Text();
  EXPECT_FALSE(tis_test::FileExists(path));
  EXPECT_EQ(before, Text());  // the report is unchanged
  // An empty path fails in the same way, with nothing between the angle brackets. The manager
  // stays usable after the first failure.
  manager->SetReportPath("");
  EXPECT_EQ(QEL_E_FAIL, manager->WriteInFile("documents"));
  EXPECT_TRUE(trace.Contains("LOG Failed to open the file - <>")) << trace.Text();
}

// A device in the report's place is refused before anything is written: the
// report goes to a file of its own, never into a device.
TEST_F(JSONReportManagerTest, WriteInFileRefusesADeviceInItsPlace) {
  // This device is found on Linux; elsewhere the test is skipped and does not fail.
  if (!tis_test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddDocument("A");
  manager->SetReportPath("/dev/full");
  tis_test::TraceCapture trace;
  EXPECT_EQ(QEL_E_FAIL, manager->WriteInFile("documents"));
  // The message tells the cases apart: the device can be opened and fails only when written to, so
  // a line about opening shows that it was turned down before any write.
  EXPECT_TRUE(trace.Contains("LOG Failed to open the file - </dev/full>")) << trace.Text();
  // Nothing was left open: a later write elsewhere still works.
  tis_test::TempDir dir("jsonreport");
  // The same manager is used again with only a new path, so the refused write must have kept the
  // document for this one.
  manager->SetReportPath((dir / "after.json").c_str());
  EXPECT_EQ(0, manager->WriteInFile("documents"));
  EXPECT_EQ(Text(), tis_test::ReadFile(dir / "after.json"));
}
