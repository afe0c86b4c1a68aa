// The journal of a tree: the tree rebuilt from it writes the same file as
// the tree itself, after any sequence of changes, whatever texts it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "PLMExchange.h"
#include "QelJournal.h"
#include "TestUtil.h"

namespace {

using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::WriteFile;

// Owns the root, so the tree is freed also when a failed ASSERT returns early from the test body.
struct Tree {
  PLMExchangeExecution* root = new PLMExchangeExecution();
  ~Tree() {
    if (root) root->Delete();
  }
};

// Gives either the rebuilt document or "failed: " and the reason, so one string comparison covers
// both outcomes. The content goes to out before the null check, so a caller gets it for a refused
// journal too.
std::string Rebuilt(const std::string& journal, PLMExchangeExecution::JournalContent* out = nullptr) {
  PLMExchangeExecution::JournalContent content;
  PLMExchangeExecution* root = PLMExchangeExecution::RebuildFromJournal(journal.c_str(), content);
  if (out) *out = content;
  if (!root) return "failed: " + std::string(content.message.ConvertToChar());
  // The style sheet comes from the journal and not from the caller: a lost style-sheet record
  // shows as a difference in the text.
  const std::string text = root->SaveToString(content.styleSheet).ConvertToChar();
  root->Delete();
  return text;
}

// Random changes of every kind the model has, held against the tree itself:
// at each check the journal, flushed, rebuilds the same document.
TEST(PLMExchangeJournalTest, ARebuiltTreeWritesTheSameFileAfterRandomChanges) {
  TempDir dir("tree-journal");
  const std::string journal = dir / "r.xml.journal";
  Tree tree;
  // The fixed seed gives the same numbers in each run, so a failure seen at one step comes back at
  // that step.
  std::mt19937 random(1225);
  // The root is entry 0 and the early set becomes entry 1. The deletion case picks from entry 2
  // on, so these two stay for the whole run.
  std::vector<PLMExchangeNode*> parents = {tree.root};
  std::vector<PLMExchangeClassObject*> classes;
  std::vector<PLMExchangeObject*> objects;
  const char* texts[] = {"a", "", "Name", "x<y&\"z'\n\ttab\r", "\xC3\xA9t\xC3\xA9", "line\\n", "=3", "#1 s2"};
  // Eight texts with five endings give 40 strings, so repeats are frequent. The empty text with 3
  // becomes "3", so nothing made here is empty.
  auto text = [&] { return std::string(texts[random() % 8]) + std::to_string(random() % 5); };
  // Changes before the journal starts are in its first picture.
  PLMExchangeSet* early = new PLMExchangeSet(tree.root, 6);
  early->SetName("Early");
  parents.push_back(early);
  ASSERT_EQ(tree.root->StartJournal(journal.c_str()), 0);
  // Must be the same path as the one given to SaveToString in the checks, or the two documents
  // differ in their style-sheet line.
  tree.root->NoteJournalStyleSheet("Data\\QelXMLReporter.xsl");
  for (int step = 0; step < 3000; ++step) {
    PLMExchangeNode* parent = parents[random() % parents.size()];
    switch (random() % 11) {
      case 0: {
        // A negative kind has to come through the journal with its sign.
        auto* set = new PLMExchangeSet(parent, random() % 2 ? 6 : -7);
        set->SetName(text().c_str());
        set->SetOid(text().c_str(), 1);
        parents.push_back(set);
        break;
      }
      case 1: {
        auto* metric = new PLMExchangeMetric(parent, 12290);
        metric->SetName(text().c_str());
        metric->SetKey(text().c_str());
        metric->SetNlsValue(text().c_str());
        break;
      }
      case 2: {
        auto* option = new PLMExchangeOption(parent);
        option->SetKey(text().c_str());
        option->SetFilteringTag("Public");
        option->SetValue(text().c_str());
        break;
      }
      case 3: {
        auto* note = new PLMExchangeNotification(parent);
        // The shift gives type 8, 16 or 32.
        note->SetNotification(8 << (random() % 3), text().c_str(), text().c_str());
        parents.push_back(note);
        break;
      }
      case 4: {
        // Sources hang below the root and not below the drawn parent, so no deleted subtree holds
        // a class and the list of classes needs no clearing.
        auto* source = new PLMExchangeDataSource(tree.root);
        source->SetRepositoryType("In");
        PLMExchangeClassObject* cls = nullptr;
        PLMExchangeReportService::CreateObjectClass(1, text().c_str(), cls, source);
        for (int i = 0; i < 3; ++i) (new PLMExchangeClassAttribute(cls))->SetName(("A" + std::to_string(i)).c_str());
        classes.push_back(cls);
        break;
      }
      case 5:
      case 6: {
        // Until case 4 has run once there is no class to bind, and the step changes nothing.
        if (classes.empty()) break;
        auto* object = new PLMExchangeObject(parent);
        object->SetProperty(4, 1);
        object->SetObjectClass(classes[random() % classes.size()], 1);
        object->SetOid(text().c_str(), 1);
        object->SetObjectType(random() % 7);
        for (int i = 0; i < 3; ++i) {
          // The first lookup makes the value node, so the journal has to carry that creation as
          // well as the text set on it.
          if (PLMExchangeAttribute* value = object->SearchAttributeByName(("A" + std::to_string(i)).c_str())) {
            value->SetValue(text().c_str());
          }
        }
        objects.push_back(object);
        break;
      }
      case 7:
        // A later change of an older node.
        parent->SetName(text().c_str());
        break;
      case 8:
        if (parents.size() > 4 && random() % 4 == 0) {
          // A subtree goes; what was made in it goes from the lists too.
          const std::size_t at = 2 + random() % (parents.size() - 2);
          PLMExchangeNode* top = parents[at];
          // Starts at the node itself, so top counts as inside its own subtree.
          auto inside = [top](const PLMExchangeNode* n) {
            for (; n; n = n->GetParent()) {
              if (n == top) return true;
            }
            return false;
          };
          std::vector<PLMExchangeNode*> keptParents;
          // Both lists are filtered before the deletion, because the walk through GetParent reads
          // nodes that Delete frees.
          for (PLMExchangeNode* p : parents) {
            if (!inside(p)) keptParents.push_back(p);
          }
          std::vector<PLMExchangeObject*> keptObjects;
          for (PLMExchangeObject* o : objects) {
            if (!inside(o)) keptObjects.push_back(o);
          }
          parents.swap(keptParents);
          objects.swap(keptObjects);
          top->Delete();
        }
        break;
      case 9:
        if (!objects.empty()) {
          PLMExchangeObject* object = objects[random() % objects.size()];
          if (PLMExchangeAttribute* value = object->SearchAttributeByName("A1")) value->SetValue(text().c_str());
        }
        break;
      default: {
        auto* detached = new PLMExchangeSet(nullptr, 6);  // belongs to no tree: never journaled
        detached->Delete();
        break;
      }
    }
    // True at steps 249, 499 and so on up to 2999, which makes twelve checks.
    if (step % 250 == 249) {
      SCOPED_TRACE(step);
      // The rebuild reads the file alone, so records still waiting in memory have to be written
      // first.
      ASSERT_EQ(tree.root->FlushJournal(), 0);
      ASSERT_EQ(Rebuilt(journal), tree.root->SaveToString("Data\\QelXMLReporter.xsl").ConvertToChar());
    }
  }
  PLMExchangeExecution::JournalContent content;
  ASSERT_EQ(tree.root->FlushJournal(), 0);
  ASSERT_EQ(Rebuilt(journal, &content), tree.root->SaveToString("Data\\QelXMLReporter.xsl").ConvertToChar());
  // The journal's writer is this very process, still running with the journal not ended.
  EXPECT_TRUE(content.writerAlive);
  EXPECT_GT(content.lastWrite, 0);
  // Ended with the report written: the journal goes.
  tree.root->EndJournal(true);
  EXPECT_FALSE(tis_test::FileExists(journal));
}

// The child sends the document as it stood at its last flush through a pipe, makes more nodes
// without flushing and kills itself. The parent then rebuilds the journal and expects the document
// that was sent.
TEST(PLMExchangeJournalTest, AJournalOfADeadBatchRebuildsUpToItsLastWholeRecord) {
  TempDir dir("tree-journal");
  const std::string journal = dir / "r.xml.journal";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    PLMExchangeExecution* root = new PLMExchangeExecution();
    root->SetName("Dying");
    // _exit leaves at once, without the exit handlers and destructors the child has copied from
    // its parent.
    if (root->StartJournal(journal.c_str()) != 0) ::_exit(1);
    for (int i = 0; i < 50; ++i) {
      auto* note = new PLMExchangeNotification(root);
      note->SetNotification(16, ("E" + std::to_string(i)).c_str(), "text");
      root->FlushJournal();
    }
    // Taken before the ten options below are made, so it matches what the last flush put into the
    // journal.
    const std::string expected = root->SaveToString("").ConvertToChar();
    (void)!::write(channel[1], expected.data(), expected.size());
    ::close(channel[1]);
    // SIGKILL cannot be caught, so no code of the child gets to write these options after all.
    for (int i = 0; i < 10; ++i) (new PLMExchangeOption(root))->SetKey("not flushed");
    ::kill(::getpid(), SIGKILL);
  }
  ::close(channel[1]);
  std::string expected;
  char buffer[4096];
  // Reads until the pipe ends, which needs the write end closed in the parent too. It comes before
  // waitpid, since a child with more text than the pipe holds would block in write and never end.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) expected.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  // Waited for before the rebuild, so the writer is surely gone when writerAlive is read.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  PLMExchangeExecution::JournalContent content;
  EXPECT_EQ(Rebuilt(journal, &content), expected);
  EXPECT_FALSE(content.writerAlive);

  // Cut in the middle of its last record: read up to the one before.
  std::string bytes = ReadFile(journal);
  // The added record has no line end. It is left out and reported through cutShort, and the whole
  // records before it still count.
  ASSERT_TRUE(WriteFile(journal, bytes + "N1 4 #ff"));
  EXPECT_EQ(Rebuilt(journal, &content), expected);
  EXPECT_TRUE(content.cutShort);
}

TEST(PLMExchangeJournalTest, GarbledJournalsAreRefusedWithAReason) {
  TempDir dir("tree-journal");
  const std::string journal = dir / "r.xml.journal";
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"TESSAL-JOURNAL 1 json-report\n", "the journal is of a json-report, not of a xml-report"},
      {"TESSAL-JOURNAL 1 xml-report\n", "the journal holds no report"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nn4 #5\nD1\n", "the journal is damaged: its record at line 4 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nN0 0 #2\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\t99 x\n", "the journal is damaged: its record at line 2 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\t2=5\n", "the journal is damaged: its record at line 2 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\t2 x\ty\n", "the journal is damaged: its record at line 2 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nn7\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\np4\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nAffffffffffff\t2 x\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nN1 1,6 #2\nN0 0 #9\n", "the journal is damaged: its record at line 4 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nn1,6 #fffffffffffff\n", "the journal is damaged: its record at line 3 makes no sense"},
      {"TESSAL-JOURNAL 1 xml-report\nN0 0\nQ\n", "the journal is damaged: its record at line 3 makes no sense"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case overwrites the same file, so nothing of the former one is left.
    ASSERT_TRUE(WriteFile(journal, c.content));
    EXPECT_EQ(Rebuilt(journal), std::string("failed: ") + c.message);
  }
}

}  // namespace
