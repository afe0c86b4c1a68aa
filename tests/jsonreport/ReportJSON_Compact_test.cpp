// The compact records: texts that live in one block inside a record made by
// the report and move to a block of their own when changed, object errors past
// the room a document is made with, and the name index under heavy churn.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Document.h"
#include "JsonTestUtil.h"
#include "ObjectExecutionDetails.h"
#include "QelOmxArray.h"
#include "ReportJSON.h"
#include "SavedObjectDetails.h"

using tis_json_test::List;

namespace {

QelUnicodeString Bytes(const std::string& bytes) { return QelUnicodeString(bytes.data(), bytes.size()); }

// Values of every kind a text can take; the second is what the record gives back.
struct Text {
  std::string given;
  std::string held;
};

const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"", ""},
      {"a", "a"},
      {"Document0000001.part", "Document0000001.part"},
      {std::string(300, 'x'), std::string(300, 'x')},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"bad \xFF end", "bad \xEF\xBF\xBD end"},
      {std::string("nul \0 in", 8), std::string("nul \0 in", 8)},
  };
  return texts;
}

std::vector<std::string> Strings(const QelListValQelUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].Utf8());
  return out;
}

struct DocumentFields {
  std::string name, mode, status;
  std::vector<std::string> pointed, pointing;
};

DocumentFields FieldsOf(const Document& document) {
  QelUnicodeString name, mode, status;
  QelListValQelUnicodeString pointed, pointing;
  document.GetDocumentName(name);
  document.GetExecutionMode(mode);
  document.GetDocumentStatus(status);
  document.GetPointedDocInfo(pointed);
  document.GetPointingDocInfo(pointing);
  return {name.Utf8(), mode.Utf8(), status.Utf8(), Strings(pointed), Strings(pointing)};
}

void ExpectFields(const DocumentFields& expected, const Document& document) {
  const DocumentFields got = FieldsOf(document);
  EXPECT_EQ(expected.name, got.name);
  EXPECT_EQ(expected.mode, got.mode);
  EXPECT_EQ(expected.status, got.status);
  EXPECT_EQ(expected.pointed, got.pointed);
  EXPECT_EQ(expected.pointing, got.pointing);
}

std::vector<std::string> Entries(std::size_t count, const std::string& stem) {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back(stem + std::to_string(i));
  return entries;
}

}  // namespace

// A document made by the report holds its texts inside itself; each change
// of one field (every kind of text, lists of 0, 1 and 20 entries) leaves the
// others as they were, whether the document was made here or by the batch.
TEST(CompactRecords, EachDocumentFieldChangesAloneFromEveryStartingForm) {
  for (bool madeByReport : {true, false}) {
    SCOPED_TRACE(madeByReport ? "made by the report" : "made by the batch");
    ReportJSON report;
    DocumentFields expected{"Start", "Create", "Success", {"2", "3"}, {"1"}};
    Document* document = nullptr;
    if (madeByReport) {
      document = report.AddDocument("Start", "Success", "Create", List({"2", "3"}), List({"1"}));
    } else {
      document = new Document;
      document->SetDocumentName("Start");
      document->SetExecutionMode("Create");
      document->SetDocumentStatus("Success");
      document->SetPointedDocInfo(List({"2", "3"}));
      document->SetPointingDocInfo(List({"1"}));
      report.AppendDocument(document);
    }
    ASSERT_NE(nullptr, document);
    ExpectFields(expected, *document);
    const std::vector<std::vector<std::string>> lists = {{}, {"7"}, Entries(20, "p"), {"", "\xC3\xA9"}};
    int step = 0;
    for (const Text& text : Texts()) {
      for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE("step " + std::to_string(step) + " field " + std::to_string(field));
        const std::vector<std::string>& list = lists[static_cast<std::size_t>(step++) % lists.size()];
        switch (field) {
          case 0:
            document->SetDocumentName(Bytes(text.given));
            expected.name = text.held;
            break;
          case 1:
            document->SetExecutionMode(Bytes(text.given));
            expected.mode = text.held;
            break;
          case 2:
            document->SetDocumentStatus(Bytes(text.given));
            expected.status = text.held;
            break;
          case 3:
            document->SetPointedDocInfo(List(list));
            expected.pointed = list;
            break;
          default:
            document->SetPointingDocInfo(List(list));
            expected.pointing = list;
            break;
        }
        ExpectFields(expected, *document);
        Document* found = nullptr;
        report.LocateDocumentByName(Bytes(expected.name), found);
        EXPECT_EQ(document, found);
      }
    }
  }
}

// The same for the records of three texts: an object error the document made
// (texts inside it), one the batch made, and saved objects of both kinds.
TEST(CompactRecords, EachTextOfTheThreeTextRecordsChangesAlone) {
  ReportJSON report;
  Document* document = report.AddDocument("Doc", "", "", List({}), List({}));
  document->SetObjectExecutionDetails("E1", "first", "made by the document");
  ObjectExecutionDetails* batchError = new ObjectExecutionDetails;
  batchError->setCode("E1");
  batchError->setDescription("first");
  batchError->setDetails("made by the document");
  report.AppendErrorDetails(batchError);
  QelOmxArray<ObjectExecutionDetails*> errors;
  document->GetAllObjectExecutionDetails(errors);
  ASSERT_EQ(1, errors.Size());
  SavedObjectDetails* saved = new SavedObjectDetails;
  report.AppendSavedObjectDetails(saved);

  for (ObjectExecutionDetails* error : {errors[1], batchError}) {
    std::string code = "E1", description = "first", details = "made by the document";
    int step = 0;
    for (const Text& text : Texts()) {
      SCOPED_TRACE(step);
      switch (step++ % 3) {
        case 0:
          error->setCode(Bytes(text.given));
          code = text.held;
          break;
        case 1:
          error->setDescription(Bytes(text.given));
          description = text.held;
          break;
        default:
          error->setDetails(Bytes(text.given));
          details = text.held;
          break;
      }
      QelUnicodeString c, d, t;
      error->getCode(c);
      error->getDescription(d);
      error->getDetails(t);
      EXPECT_EQ(code, c.Utf8());
      EXPECT_EQ(description, d.Utf8());
      EXPECT_EQ(details, t.Utf8());
    }
  }
  std::string name, revision, minor;
  int step = 0;
  for (const Text& text : Texts()) {
    for (int field = 0; field < 3; ++field) {
      SCOPED_TRACE(std::to_string(step++));
      if (field == 0) {
        saved->setName(Bytes(text.given));
        name = text.held;
      } else if (field == 1) {
        saved->setRevision(Bytes(text.given));
        revision = text.held;
      } else {
        saved->setMinorRevision(Bytes(text.given));
        minor = text.held;
      }
      QelUnicodeString n, r, m;
      saved->getName(n);
      saved->getRevision(r);
      saved->getMinorRevision(m);
      EXPECT_EQ(name, n.Utf8());
      EXPECT_EQ(revision, r.Utf8());
      EXPECT_EQ(minor, m.Utf8());
    }
  }
}

// A document is made with room for two object errors; more go on growing,
// in order, whether it was made by the report or by the batch.
TEST(CompactRecords, ObjectErrorsGrowPastTheRoomADocumentIsMadeWith) {
  ReportJSON report;
  Document* made = report.AddDocument("Made", "", "", List({}), List({}));
  Document* batch = new Document;
  report.AppendDocument(batch);
  for (Document* document : {made, batch}) {
    for (int count : {1, 2, 3, 4, 5, 17, 40}) {
      SCOPED_TRACE(count);
      QelOmxArray<ObjectExecutionDetails*> errors;
      document->GetAllObjectExecutionDetails(errors);
      while (errors.Size() < count) {
        const std::string n = std::to_string(errors.Size());
        document->SetObjectExecutionDetails(("E" + n).c_str(), ("d" + n).c_str(), ("t" + n).c_str());
        document->GetAllObjectExecutionDetails(errors);
      }
      ASSERT_EQ(count, errors.Size());
      for (int i = 1; i <= count; ++i) {
        QelUnicodeString code, details;
        errors[i]->getCode(code);
        errors[i]->getDetails(details);
        EXPECT_EQ("E" + std::to_string(i - 1), code.Utf8());
        EXPECT_EQ("t" + std::to_string(i - 1), details.Utf8());
      }
    }
  }
}

// The name index held against a plain walk through thousands of names: adds,
// appends of new and repeated names, renames (the first of a name leaving
// it, a later one joining an earlier one's name, a name just looked up
// renamed away) and lookups of present and absent names.
TEST(CompactRecords, NameIndexMatchesAWalkThroughThousandsOfNames) {
  ReportJSON report;
  std::mt19937 random(20251225);
  std::vector<std::string> pool;
  for (int i = 0; i < 1500; ++i) pool.push_back("Name" + std::to_string(i * 7919 % 100003));
  pool.push_back("");
  auto pick = [&] { return pool[random() % pool.size()]; };
  std::vector<std::pair<Document*, std::string>> model;  // every document, in order, with its name
  auto walk = [&](const std::string& name) -> Document* {
    for (const auto& entry : model) {
      if (entry.first && entry.second == name) return entry.first;
    }
    return nullptr;
  };
  auto locate = [&](const std::string& name) {
    Document* found = nullptr;
    report.LocateDocumentByName(name.c_str(), found);
    return found;
  };
  int lookups = 0;
  for (int step = 0; step < 12000; ++step) {
    const unsigned what = random() % 10;
    if (what < 4) {
      const std::string name = pick();
      Document* document = report.AddDocument(name.c_str(), "", "", List({}), List({}));
      if (!walk(name)) model.emplace_back(document, name);
      ASSERT_EQ(walk(name), document) << "step " << step;
    } else if (what == 4) {
      const std::string name = pick();
      Document* document = random() % 16 ? new Document : nullptr;
      if (document) document->SetDocumentName(name.c_str());
      report.AppendDocument(document);
      model.emplace_back(document, name);
    } else if (what < 7 && !model.empty()) {
      auto& entry = model[random() % model.size()];
      if (!entry.first) continue;
      const std::string old = entry.second;
      const bool justFound = random() % 2 == 0;
      if (justFound) {
        ASSERT_EQ(walk(old), locate(old)) << "step " << step;
      }
      entry.second = pick();
      entry.first->SetDocumentName(entry.second.c_str());
      ASSERT_EQ(walk(old), locate(old)) << "step " << step << ": '" << old << "' after it was renamed away";
    } else {
      const std::string name = random() % 4 ? pick() : "Absent" + std::to_string(random() % 50);
      ASSERT_EQ(walk(name), locate(name)) << "step " << step << " name '" << name << "'";
      ++lookups;
    }
  }
  for (const std::string& name : pool) ASSERT_EQ(walk(name), locate(name)) << name;
  EXPECT_GT(lookups, 2000);
  EXPECT_GT(model.size(), 2000u);
}

// The same with few names, so that the index is nearly half full and its
// entries run into one another, and with about one document a name, so that
// most renames take a name out of it: after every rename, every name is
// looked up.
TEST(CompactRecords, NameIndexMatchesAWalkWhenItsNamesCrowdTogether) {
  ReportJSON report;
  std::mt19937_64 random(7);
  std::vector<std::string> pool;  // names of no pattern, so that they land all over the index
  for (int i = 0; i < 45; ++i) pool.push_back("N" + std::to_string(random()));
  std::vector<std::pair<Document*, std::string>> model;
  for (int i = 0; i < 31; ++i) {
    model.emplace_back(report.AddDocument(pool[static_cast<std::size_t>(i)].c_str(), "", "", List({}), List({})),
                       pool[static_cast<std::size_t>(i)]);
  }
  for (int step = 0; step < 20000; ++step) {
    auto& entry = model[random() % model.size()];
    entry.second = pool[random() % pool.size()];
    entry.first->SetDocumentName(entry.second.c_str());
    for (const std::string& wanted : pool) {
      Document* expected = nullptr;
      for (const auto& e : model) {
        if (e.second == wanted) {
          expected = e.first;
          break;
        }
      }
      Document* found = nullptr;
      report.LocateDocumentByName(wanted.c_str(), found);
      ASSERT_EQ(expected, found) << "step " << step << " name " << wanted;
    }
  }
}
