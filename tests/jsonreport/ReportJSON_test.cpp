/*
 * Drives the report and its records through their public calls and checks what they hand back, who
 * owns what and which document answers to a name. Records are reference counted: a new one starts
 * with one reference, appending it to a report passes that reference on, and the report gives it
 * back when it is destroyed. The record tests come first and use no report; the report tests then
 * build on them with adds, appends, renames and lookups. Arrays and indexes are one-based
 * throughout, and pointers read from them are borrowed unless a test calls AddRef.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Document.h"
#include "JsonTestUtil.h"
#include "ObjectExecutionDetails.h"
#include "QelOmxArray.h"
#include "QelOmxOMap.h"
#include "ReportJSON.h"
#include "SavedObjectDetails.h"

using tis_json_test::List;

namespace {

using ErrorMap = QelOmxOMap<QelUnicodeString, QelUnicodeString>;

// Shared by the counting classes below and never reset by them, so a test that reads these must
// zero them first.
int g_documentsDestroyed = 0;
int g_errorsDestroyed = 0;
int g_savedDestroyed = 0;

// Records that count their destruction.
class CountedDocument : public Document {
 protected:
  // Protected, so a test cannot delete a record or put it on the stack; it has to end through
  // Release, which is what the counts are meant to observe.
  ~CountedDocument() override { ++g_documentsDestroyed; }
};
class CountedError : public ObjectExecutionDetails {
 protected:
  ~CountedError() override { ++g_errorsDestroyed; }
};
class CountedSaved : public SavedObjectDetails {
 protected:
  ~CountedSaved() override { ++g_savedDestroyed; }
};

// Needs a non-null document. Reports may hold null entries, so a caller walking one tests the
// pointer first.
std::string NameOf(const Document* document) {
  QelUnicodeString name;
  document->GetDocumentName(name);
  return name.Utf8();
}

// The caller owns the single reference of the result and normally passes it on through
// AppendDocument.
Document* NewDocument(const char* name) {
  Document* document = new Document;
  document->SetDocumentName(name);
  return document;
}

// Builds one error in the form the map overloads take. A key left out here is simply absent from
// the map, which is how the tests reach the missing-field cases.
ErrorMap Map(std::initializer_list<std::pair<const char*, const char*>> entries) {
  ErrorMap map;
  for (const auto& e : entries) map.Put(e.first, e.second);
  return map;
}

// Plain values with an equality, so that a whole list of errors can be compared at once, order and
// length included.
struct ErrorFields {
  std::string code, description, details;
  bool operator==(const ErrorFields& o) const {
    return code == o.code && description == o.description && details == o.details;
  }
};

// Copies the texts out while the document is alive. The pointers in the array carry no reference
// of their own, so nothing is released here and none of them leaves the function.
std::vector<ErrorFields> ErrorsOf(const Document* document) {
  QelOmxArray<ObjectExecutionDetails*> errors;
  document->GetAllObjectExecutionDetails(errors);
  std::vector<ErrorFields> fields;
  for (int i = 1; i <= errors.Size(); ++i) {
    QelUnicodeString code, description, details;
    errors[i]->getCode(code);
    errors[i]->getDescription(description);
    errors[i]->getDetails(details);
    fields.push_back({code.Utf8(), description.Utf8(), details.Utf8()});
  }
  return fields;
}

}  // namespace

// ------------------------------------------------------------------ records

TEST(JsonRecordsTest, AccessorsCopyInAndOut) {
  ObjectExecutionDetails* error = new ObjectExecutionDetails;
  SavedObjectDetails* saved = new SavedObjectDetails;
  // Starts non-empty so that a getter that left its argument alone for an empty field would be
  // noticed.
  QelUnicodeString out("stale");
  error->getCode(out);
  EXPECT_TRUE(out.IsEmpty());  // fields start empty
  error->setCode("E1");
  error->setDescription("desc");
  error->setDetails("details \xC3\xA9");
  saved->setName("Bracket");
  saved->setRevision("B");
  saved->setMinorRevision("2");
  struct Case {
    const char* label;
    QelUnicodeString value;
    const char* expected;
  };
  // Each getter fills its own variable, so a getter wired to the wrong field shows up in the table
  // under its label.
  QelUnicodeString code, description, details, name, revision, minor;
  error->getCode(code);
  error->getDescription(description);
  error->getDetails(details);
  saved->getName(name);
  saved->getRevision(revision);
  saved->getMinorRevision(minor);
  const Case cases[] = {{"code", code, "E1"},       {"description", description, "desc"},
                        {"details", details, "details \xC3\xA9"}, {"name", name, "Bracket"},
                        {"revision", revision, "B"}, {"minor revision", minor, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(c.expected), c.value.Utf8());
  }
  // A get is a copy: changing it leaves the record alone.
  code.Append("x");
  QelUnicodeString again;
  // Reads the field afresh, since the table above holds values taken before the local copy was
  // changed.
  error->getCode(again);
  EXPECT_TRUE(again == "E1");
  // Neither the setters nor the getters touched the count. Release returns what is left, so 0
  // below means the record is gone and must not be used again.
  EXPECT_EQ(1u, error->RefCount());
  EXPECT_EQ(0u, error->Release());
  EXPECT_EQ(0u, saved->Release());
}

TEST(JsonRecordsTest, DocumentStringsAndListsAreCopies) {
  Document* document = new Document;
  // Both out values start with old content: reading an unset field has to clear them, not merely
  // leave them or add to them.
  QelUnicodeString value("stale");
  QelListValQelUnicodeString list = List({"stale"});
  document->GetDocumentName(value);
  EXPECT_TRUE(value.IsEmpty());
  document->GetPointedDocInfo(list);
  EXPECT_EQ(0, list.Size());

  QelListValQelUnicodeString pointed = List({"2", "3"});
  document->SetDocumentName("A");
  document->SetExecutionMode("Create");
  document->SetDocumentStatus("Success");
  document->SetPointedDocInfo(pointed);
  document->SetPointingDocInfo(List({"4"}));
  pointed.Append("9");  // the document keeps its own copy

  document->GetExecutionMode(value);
  EXPECT_TRUE(value == "Create");
  document->GetDocumentStatus(value);
  EXPECT_TRUE(value == "Success");
  document->GetPointedDocInfo(list);
  EXPECT_TRUE(list == List({"2", "3"}));
  document->GetPointingDocInfo(list);
  EXPECT_TRUE(list == List({"4"}));
  // An empty list replaces the two entries set earlier; it is not taken as "no change".
  document->SetPointedDocInfo(QelListValQelUnicodeString());
  document->GetPointedDocInfo(list);
  EXPECT_EQ(0, list.Size());
  document->Release();
}

TEST(JsonRecordsTest, ObjectErrorsAccumulateInOrder) {
  Document* document = new Document;
  document->SetObjectExecutionDetails("E1", "first", "d1");
  document->SetObjectExecutionDetails("", "", "");  // empty values still make a record
  QelOmxArray<ErrorMap> maps;
  // Each map becomes one record, and a key it lacks leaves that field empty: this one gives an
  // empty code, "only desc" and empty details.
  maps.Append(Map({{"desc", "only desc"}}));
  maps.Append(Map({{"code", "E3"}, {"desc", "third"}, {"details", "d3"}, {"other", "ignored"}}));
  maps.Append(Map({{"unrelated", "x"}}));  // none of the three keys
  maps.Append(ErrorMap());
  document->SetObjectExecutionDetails(maps);
  // Two records from the text calls, then four from the maps. The map overload adds behind what is
  // there, and maps with no known key or no key at all still take a place.
  const std::vector<ErrorFields> expected = {{"E1", "first", "d1"}, {"", "", ""},       {"", "only desc", ""},
                                             {"E3", "third", "d3"}, {"", "", ""},       {"", "", ""}};
  EXPECT_EQ(expected, ErrorsOf(document));
  document->Release();
}

TEST(JsonRecordsTest, DocumentReleasesItsErrorsSoAnExtraReferenceSurvives) {
  Document* document = new Document;
  document->SetObjectExecutionDetails("E1", "kept", "by the caller");
  document->SetObjectExecutionDetails("E2", "", "");
  QelOmxArray<ObjectExecutionDetails*> errors;
  document->GetAllObjectExecutionDetails(errors);
  ASSERT_EQ(2, errors.Size());
  EXPECT_EQ(1u, errors[1]->RefCount());  // handing out takes no reference
  ObjectExecutionDetails* kept = errors[1];
  // Must come before the document's Release, which would otherwise drop the only reference and
  // leave this pointer dangling. The second error gets no such reference, so its pointer is dead
  // after the next line.
  kept->AddRef();
  EXPECT_EQ(0u, document->Release());
  // The document gave back its reference; the caller's is still good.
  EXPECT_EQ(1u, kept->RefCount());
  QelUnicodeString description;
  kept->getDescription(description);
  EXPECT_TRUE(description == "kept");
  EXPECT_EQ(0u, kept->Release());
}

// ------------------------------------------------------------------- report

TEST(ReportJSONTest, GetDocumentByIndexIsOneBasedAndBounded) {
  ReportJSON report;
  const int one = 1;
  EXPECT_EQ(nullptr, report.GetDocumentByIndex(one));  // no documents
  Document* first = report.AddDocument("A", "", "", List({}), List({}));
  Document* second = report.AddDocument("B", "", "", List({}), List({}));
  // A null entry takes up a place, so the report now has three entries.
  report.AppendDocument(nullptr);
  ASSERT_NE(nullptr, first);
  struct Case {
    int index;
    Document* expected;
  };
  // Index 3 is the null entry and 4 is past the end, and both answer null. The smallest int is
  // written as a subtraction because 2147483648 does not fit in an int before the minus is
  // applied.
  const Case cases[] = {{0, nullptr}, {-1, nullptr}, {-2147483647 - 1, nullptr}, {1, first},
                        {2, second},  {3, nullptr},  {4, nullptr},               {2147483647, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.expected, report.GetDocumentByIndex(c.index));
  }
}

// The second add finds "A" by name, so texts and lists are replaced while errors are added to
// those already there: E1 stays in front of E2.
TEST(ReportJSONTest, AddDocumentTwiceUpdatesTheSameDocument) {
  ReportJSON report;
  QelOmxArray<ErrorMap> firstErrors;
  firstErrors.Append(Map({{"code", "E1"}}));
  report.AddDocument("A", "Pending", "Create", List({"2"}), List({"3"}), firstErrors);
  QelOmxArray<ErrorMap> secondErrors;
  secondErrors.Append(Map({{"code", "E2"}}));
  report.AddDocument("A", "Success", "Update", List({"4", "5"}), List({}), secondErrors);

  QelOmxArray<Document*> documents;
  report.GetAllDocuments(documents);
  ASSERT_EQ(1, documents.Size());
  Document* document = documents[1];
  QelUnicodeString value;
  document->GetDocumentStatus(value);  // status is the second argument
  EXPECT_TRUE(value == "Success");
  document->GetExecutionMode(value);  // execution mode the third
  EXPECT_TRUE(value == "Update");
  QelListValQelUnicodeString list;
  document->GetPointedDocInfo(list);
  EXPECT_TRUE(list == List({"4", "5"}));
  document->GetPointingDocInfo(list);
  EXPECT_EQ(0, list.Size());
  const std::vector<ErrorFields> expected = {{"E1", "", ""}, {"E2", "", ""}};
  EXPECT_EQ(expected, ErrorsOf(document));
  // Adding the name a third time still returns the same document, even though this call passes no
  // errors and empty fields.
  EXPECT_EQ(document, report.AddDocument("A", "", "", List({}), List({})));
}

TEST(ReportJSONTest, LocateIsExactAndLeavesTheOutPointerAloneOnAMiss) {
  ReportJSON report;
  report.AppendDocument(nullptr);  // null entries are skipped
  Document* lower = report.AddDocument("doc", "", "", List({}), List({}));
  // Never dereferenced. Being neither null nor a real document, it tells a lookup that left the
  // pointer alone from one that wrote null.
  Document* sentinel = reinterpret_cast<Document*>(0x1);
  struct Case {
    const char* name;
    Document* expected;
  };
  // The empty name also misses, although a null entry is present: a null entry does not count as a
  // document with an empty name.
  const Case cases[] = {{"doc", lower}, {"Doc", sentinel}, {"DOC", sentinel}, {"doc ", sentinel}, {"", sentinel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document* found = sentinel;
    report.LocateDocumentByName(c.name, found);
    EXPECT_EQ(c.expected, found);
  }
  // Names differing only in case are two documents.
  Document* upper = report.AddDocument("DOC", "", "", List({}), List({}));
  EXPECT_NE(lower, upper);
}

// Appending puts a second "same" beside the first, whereas AddDocument reuses a match. With
// duplicates, both the lookup and AddDocument settle on the earliest.
TEST(ReportJSONTest, AppendDocumentDoesNotLookNamesUp) {
  ReportJSON report;
  Document* first = NewDocument("same");
  Document* second = NewDocument("same");
  report.AppendDocument(first);
  report.AppendDocument(second);
  EXPECT_EQ(1u, first->RefCount());  // given, no extra reference
  QelOmxArray<Document*> documents;
  report.GetAllDocuments(documents);
  EXPECT_EQ(2, documents.Size());
  Document* found = nullptr;
  report.LocateDocumentByName("same", found);
  EXPECT_EQ(first, found);
  EXPECT_EQ(first, report.AddDocument("same", "S", "", List({}), List({})));
}

TEST(ReportJSONTest, LookupFollowsRenamesAfterAdd) {
  ReportJSON report;
  Document* a = report.AddDocument("A", "", "", List({}), List({}));
  Document* b = report.AddDocument("B", "", "", List({}), List({}));
  Document* c = NewDocument("C");
  report.AppendDocument(c);
  // Starting from null matters: a miss does not write to the pointer, so null here means not
  // found.
  auto locate = [&](const char* name) {
    Document* found = nullptr;
    report.LocateDocumentByName(name, found);
    return found;
  };

  // The report is not told of the rename by the test; the name set on the document alone has to
  // change what the lookup answers. Positions stay a, b, c for the whole test, and the lowest
  // position wins a shared name.
  a->SetDocumentName("A2");  // the only one of its name
  EXPECT_EQ(nullptr, locate("A"));
  EXPECT_EQ(a, locate("A2"));

  c->SetDocumentName("B");  // a later document takes an earlier one's name
  EXPECT_EQ(b, locate("B"));
  EXPECT_EQ(nullptr, locate("C"));

  b->SetDocumentName("X");  // the first of two leaves the name: the next one answers
  EXPECT_EQ(c, locate("B"));
  EXPECT_EQ(b, locate("X"));

  c->SetDocumentName("X");  // a later document joins the name of an earlier one
  EXPECT_EQ(b, locate("X"));
  a->SetDocumentName("X");  // an earlier document joins: it is now the first
  EXPECT_EQ(a, locate("X"));
  EXPECT_EQ(nullptr, locate("B"));

  // AddDocument sees the renamed state too.
  EXPECT_EQ(a, report.AddDocument("X", "updated", "", List({}), List({})));
  Document* fresh = report.AddDocument("A", "", "", List({}), List({}));
  EXPECT_NE(a, fresh);
  // Position 4 shows that the add of "X" just above made no new entry: three documents were there,
  // and only the new "A" came after them.
  EXPECT_EQ(fresh, report.GetDocumentByIndex(4));
}

TEST(ReportJSONTest, LookupMatchesALinearWalkUnderRandomRenames) {
  ReportJSON report;
  // A fixed seed makes a failing step come back on the next run.
  std::mt19937 random(20240611);
  // So few names that duplicates are constant, which exercises the choice of the first among
  // equals. The set includes the empty name, a pair differing only in case and a non-ASCII name.
  const std::vector<std::string> names = {"", "a", "b", "c", "d", "e", "A", "\xC3\xA9"};
  auto pick = [&]() { return names[random() % names.size()]; };
  // The reference answer: reads the current names in order and does not use the report's lookup,
  // so an error there cannot hide in both results.
  auto walk = [&](const std::string& name) -> Document* {
    QelOmxArray<Document*> documents;
    report.GetAllDocuments(documents);
    for (int i = 1; i <= documents.Size(); ++i) {
      if (documents[i] && NameOf(documents[i]) == name) return documents[i];
    }
    return nullptr;
  };
  int lookups = 0;
  for (int step = 0; step < 4000; ++step) {
    const std::string name = pick();
    QelOmxArray<Document*> documents;
    report.GetAllDocuments(documents);
    switch (random() % 5) {
      case 0:
        report.AddDocument(name.c_str(), "", "", List({}), List({}));
        break;
      case 1:
        // About one append in eight is a null entry, so positions holding no document are mixed in
        // with the others.
        report.AppendDocument(random() % 8 ? NewDocument(name.c_str()) : nullptr);
        break;
      case 2:
      case 3:
        // Guards the remainder below against a zero divisor while the report is still empty.
        if (documents.Size() > 0) {
          // Adding 1 maps the remainder to the one-based range: with 3 entries, remainders 0 to 2
          // give positions 1 to 3.
          Document* document = documents[1 + static_cast<int>(random() % documents.Size())];
          if (document) document->SetDocumentName(name.c_str());
        }
        break;
      default: {
        Document* found = nullptr;
        report.LocateDocumentByName(name.c_str(), found);
        ASSERT_EQ(walk(name), found) << "step " << step << " name '" << name << "'";
        ++lookups;
      }
    }
  }
  // A last pass over every name catches damage done by the final steps that no random lookup
  // happened to reach.
  for (const std::string& name : names) {
    Document* found = nullptr;
    report.LocateDocumentByName(name.c_str(), found);
    EXPECT_EQ(walk(name), found) << name;
  }
  // One step in five is a lookup, about 800 of 4000; the bound ensures that the comparison really
  // ran often.
  EXPECT_GT(lookups, 500);
}

TEST(ReportJSONTest, DestructionReleasesEveryRecord) {
  // Two counted records of each kind are made below: one that only the report holds and one that
  // outlives it. The counts should therefore read 1 after the report is gone and 2 after the last
  // Release.
  g_documentsDestroyed = g_errorsDestroyed = g_savedDestroyed = 0;
  Document* kept = new CountedDocument;
  ObjectExecutionDetails* keptError = new CountedError;
  SavedObjectDetails* keptSaved = new CountedSaved;
  ObjectExecutionDetails* keptObjectError = nullptr;
  {
    ReportJSON report;
    report.AppendDocument(new CountedDocument);
    report.AppendDocument(nullptr);
    report.AppendDocument(kept);
    report.AppendErrorDetails(new CountedError);
    report.AppendErrorDetails(keptError);
    report.AppendErrorDetails(nullptr);
    report.AppendSavedObjectDetails(new CountedSaved);
    report.AppendSavedObjectDetails(keptSaved);
    report.AppendSavedObjectDetails(nullptr);
    kept->SetDocumentName("kept");
    kept->SetObjectExecutionDetails("E", "on the kept document", "");
    Document* other = report.AddDocument("other", "", "", List({}), List({}));
    other->SetObjectExecutionDetails("E9", "taken by the caller", "");
    QelOmxArray<ObjectExecutionDetails*> errors;
    other->GetAllObjectExecutionDetails(errors);
    // Belongs to a document the report made itself, so it must outlive both that document and the
    // report. It is a plain record and does not show in the error count.
    keptObjectError = errors[1];
    // The casts give the four record types one common pointer type for the list. The references
    // have to be taken inside this scope, because the report releases its own at the closing
    // brace.
    for (QelBaseUnknown* record : {static_cast<QelBaseUnknown*>(kept), static_cast<QelBaseUnknown*>(keptError),
                                   static_cast<QelBaseUnknown*>(keptSaved),
                                   static_cast<QelBaseUnknown*>(keptObjectError)}) {
      record->AddRef();
    }
  }
  // The records nobody else held are gone; the others lost one reference.
  EXPECT_EQ(1, g_documentsDestroyed);
  EXPECT_EQ(1, g_errorsDestroyed);
  EXPECT_EQ(1, g_savedDestroyed);
  EXPECT_EQ(1u, kept->RefCount());
  EXPECT_EQ(1u, keptError->RefCount());
  EXPECT_EQ(1u, keptSaved->RefCount());
  EXPECT_EQ(1u, keptObjectError->RefCount());  // its document is gone, it is not
  QelUnicodeString description;
  // Reads a text after the owning document was destroyed, so the record may not depend on storage
  // that went with the document.
  keptObjectError->getDescription(description);
  EXPECT_TRUE(description == "taken by the caller");
  // A kept document may still be renamed: the report it belonged to is gone.
  kept->SetDocumentName("renamed after the report");
  EXPECT_EQ("renamed after the report", NameOf(kept));
  // The kept document still owns the error set on it while it was in the report.
  EXPECT_EQ(1u, static_cast<unsigned long>(ErrorsOf(kept).size()));
  EXPECT_EQ(0u, kept->Release());
  EXPECT_EQ(0u, keptError->Release());
  EXPECT_EQ(0u, keptSaved->Release());
  EXPECT_EQ(0u, keptObjectError->Release());
  EXPECT_EQ(2, g_documentsDestroyed);
  EXPECT_EQ(2, g_errorsDestroyed);
  EXPECT_EQ(2, g_savedDestroyed);
}

TEST(ReportJSONTest, GetAllCopiesThePointerArrays) {
  ReportJSON report;
  ObjectExecutionDetails* error = new ObjectExecutionDetails;
  SavedObjectDetails* saved = new SavedObjectDetails;
  report.AppendErrorDetails(error);
  report.AppendSavedObjectDetails(saved);
  QelOmxArray<ObjectExecutionDetails*> errors;
  errors.Append(nullptr);  // replaced, not appended to
  report.GetAllErrorDetails(errors);
  ASSERT_EQ(1, errors.Size());
  EXPECT_EQ(error, errors[1]);
  QelOmxArray<SavedObjectDetails*> savedObjects;
  report.GetAllSavedObjDetails(savedObjects);
  ASSERT_EQ(1, savedObjects.Size());
  EXPECT_EQ(saved, savedObjects[1]);
  // Filling the caller's array took no reference, so the caller must not release what it finds
  // there.
  EXPECT_EQ(1u, error->RefCount());
  // Empties the array without releasing the record; the report still lists it on the next read.
  savedObjects.RemoveAll();  // the caller's copy only
  report.GetAllSavedObjDetails(savedObjects);
  EXPECT_EQ(1, savedObjects.Size());
}

TEST(ReportJSONTest, GlobalStringsAreTheFieldsThemselves) {
  ReportJSON report;
  EXPECT_TRUE(report.getGlobalStatus().IsEmpty());
  report.setGlobalMessage("done");
  report.setGlobalStatus("Successful");
  report.setGlobalErrorMsg("Batch Execution Failed");
  EXPECT_TRUE(report.getGlobalMessage() == "done");
  EXPECT_TRUE(report.getGlobalStatus() == "Successful");
  EXPECT_TRUE(report.getGlobalErrorMsg() == "Batch Execution Failed");
  // The getter returns a reference to the field, so this assignment changes the report without a
  // setter.
  report.getGlobalMessage() = "changed through the reference";
  EXPECT_TRUE(report.getGlobalMessage() == "changed through the reference");
}

TEST(ReportJSONTest, ManyDistinctDocumentsAreAddedAndFound) {
  // 100,000 names: with a walk per add this would be 5e9 comparisons.
  ReportJSON report;
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Document" + std::to_string(i);
    ASSERT_NE(nullptr, report.AddDocument(name.c_str(), "", "", List({}), List({})));
  }
  // Samples 101 names spread over the range. Adds keep their order, so "Document997" must be the
  // entry at index 998.
  for (int i = 0; i < count; i += 997) {
    const std::string name = "Document" + std::to_string(i);
    Document* found = nullptr;
    report.LocateDocumentByName(name.c_str(), found);
    ASSERT_EQ(report.GetDocumentByIndex(i + 1), found);
  }
}

TEST(ReportJSONTest, LookupFollowsARenameOfADocumentHeldByTwoReports) {
  ReportJSON first;
  Document* shared = first.AddDocument("old", "", "", List({}), List({}));
  // Appending hands over a reference, and each report releases one at its end. Without this extra
  // one, the second report would drop the reference the first still counts on.
  shared->AddRef();  // the second report's reference
  {
    ReportJSON second;
    second.AppendDocument(shared);
    // One rename has to reach the lookups of both reports, including the one that did not create
    // the document.
    shared->SetDocumentName("new");
    Document* found = nullptr;
    second.LocateDocumentByName("new", found);
    EXPECT_EQ(shared, found);
    // Cleared before each lookup, since a miss would leave the pointer from the previous one and
    // pass for a hit.
    found = nullptr;
    second.LocateDocumentByName("old", found);
    EXPECT_EQ(nullptr, found);
    found = nullptr;
    first.LocateDocumentByName("new", found);
    EXPECT_EQ(shared, found);
  }
  // The second report gave its reference back; the first still holds one.
  EXPECT_EQ(1u, shared->RefCount());
}
