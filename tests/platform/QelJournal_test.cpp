// Journals: records read back as written, a cut last line left out, one
// writer at a time, a dead writer's journal kept aside.
#include "QelJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

using qel_internal::JournalReader;
using qel_internal::JournalRecord;
using qel_internal::JournalWriter;
using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::WriteFile;

// Each record comes back as its one-character tag followed by its unescaped body, so tag 'a' with
// body "1" gives "a1". When Open refuses the file, the result is empty, its text goes to *message
// and *cut keeps the value the caller gave it.
std::vector<std::string> ReadAll(const std::string& path, std::string* message = nullptr, bool* cut = nullptr) {
  JournalReader reader;
  std::string text;
  std::vector<std::string> records;
  if (reader.Open(path, "test", text) != 0) {
    if (message) *message = text;
    return records;
  }
  JournalRecord record;
  while (reader.Next(record)) {
    std::string body;
    EXPECT_TRUE(JournalReader::Unescape(record.body, body));
    records.push_back(std::string(1, record.tag) + body);
  }
  if (cut) *cut = reader.CutShort();
  return records;
}

TEST(JournalTest, RecordsReadBackAsWrittenWhateverTheyHold) {
  TempDir dir("journal");
  const std::string path = dir / "r.xml.journal";
  JournalWriter writer;
  // The writer gets the path with a backslash while the reads below use path with a slash, so Open
  // has to treat both as the same file.
  ASSERT_EQ(writer.Open(dir.path() + "\\r.xml.journal", "test"), 0);
  // The length of 22 is needed: without it the string would end at the NUL, after 17 bytes, and "
  // nul" would not be tested.
  const std::string hostile("line\nbreak\r\\ and \0 nul", 22);
  writer.Raw('t');
  writer.Text(hostile);
  writer.EndRecord();
  writer.Raw('n');
  // This is 2^64 - 1, the largest unsigned 64-bit value; a signed conversion on the way would
  // print it as -1.
  writer.Number(18446744073709551615ull);
  writer.EndRecord();
  EXPECT_EQ(ReadAll(path).size(), 0u) << "nothing before a flush";
  ASSERT_EQ(writer.Flush(), 0);
  const std::vector<std::string> expected = {"t" + hostile, "n18446744073709551615"};
  EXPECT_EQ(ReadAll(path), expected);
  // A megabyte of records reaches the file without a flush.
  for (int i = 0; i < 20000; ++i) {
    writer.Raw('x');
    writer.Text(std::string(60, 'v'));
    writer.EndRecord();
  }
  EXPECT_GT(ReadAll(path).size(), 10000u);
  writer.Close(false);
  // The 2 flushed records plus the 20000 of the loop: Close(false) writes out what is still
  // buffered and leaves the file in place.
  EXPECT_EQ(ReadAll(path).size(), 20002u);
  JournalReader reader;
  std::string message;
  ASSERT_EQ(reader.Open(path, "test", message), 0);
  JournalRecord record;
  while (reader.Next(record)) {
  }
  // A Unix time in seconds has about ten digits and would fail this bound; one in milliseconds
  // passes. The loop above runs to the end first, so that the last record has been read.
  EXPECT_GT(reader.LastTime(), 1700000000000);
}

TEST(JournalTest, ALineCutShortIsLeftOutAndForeignFilesAreRefused) {
  TempDir dir("journal");
  const std::string path = dir / "j";
  // The "@1" line is not handed out as a record, and "a3-half" lacks its newline, so a1 and a2
  // remain and the reader reports the cut.
  ASSERT_TRUE(WriteFile(path, "TESSAL-JOURNAL 1 test\n@1\na1\na2\na3-half"));
  bool cut = false;
  EXPECT_EQ(ReadAll(path, nullptr, &cut), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_TRUE(cut);
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n", "the file is not a journal of this library"},
      {"", "the file is not a journal of this library"},
      {"TESSAL-JOURNAL 2 test\na\n", "the journal is of version 2, this library reads version 1"},
      {"TESSAL-JOURNAL 1 json-report\na\n", "the journal is of a json-report, not of a test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(WriteFile(path, c.content));
    std::string message;
    EXPECT_TRUE(ReadAll(path, &message).empty());
    EXPECT_EQ(message, c.message);
  }
  std::string out;
  // A backslash before an unknown letter and one with nothing after it are both refused, not
  // passed through.
  EXPECT_FALSE(JournalReader::Unescape("bad\\q", out));
  EXPECT_FALSE(JournalReader::Unescape("end\\", out));
}

TEST(JournalTest, OneWriterAtATimeAndADeadWritersJournalIsKeptAside) {
  TempDir dir("journal");
  const std::string path = dir / "r.xml.journal";
  JournalWriter first;
  ASSERT_EQ(first.Open(path, "test"), 0);
  JournalWriter second;
  // Both writers live in this one process, so the lock must hold there too; classic fcntl record
  // locks would not conflict here.
  EXPECT_EQ(second.Open(path, "test"), EBUSY);
  EXPECT_FALSE(second.IsOpen());

  // A writer killed with its journal open: the next one keeps it aside.
  first.Close(true);
  EXPECT_FALSE(tis_test::FileExists(path));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    JournalWriter dying;
    if (dying.Open(path, "test") != 0) ::_exit(1);
    dying.Raw('d');
    dying.EndRecord();
    // SIGKILL allows no cleanup, so the record must be in the file before it; _exit above keeps
    // the child out of the parent's exit handlers.
    dying.Flush();
    ::kill(::getpid(), SIGKILL);
  }
  // Waiting makes sure that the child is dead, and its hold on the file gone, before second opens
  // the same path.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_EQ(ReadAll(path), std::vector<std::string>{"d"});
  ASSERT_EQ(second.Open(path, "test"), 0);
  ASSERT_FALSE(second.StalePath().empty());
  EXPECT_EQ(ReadAll(second.StalePath()), std::vector<std::string>{"d"});
  EXPECT_TRUE(ReadAll(path).empty());

  // A rename keeps the journal and its lock.
  second.Raw('r');
  second.EndRecord();
  const std::string renamed = dir / "s.xml.journal";
  ASSERT_EQ(second.Rename(renamed), 0);
  EXPECT_FALSE(tis_test::FileExists(path));
  JournalWriter third;
  EXPECT_EQ(third.Open(renamed, "test"), EBUSY);
  second.Close(false);
  EXPECT_EQ(ReadAll(renamed), std::vector<std::string>{"r"});
}

TEST(JournalTest, AFailedWriteCutsTheFileBackAndStopsTheJournal) {
  TempDir dir("journal");
  const std::string path = dir / "j";
  // The file size limit applies to the whole process and an unprivileged one can't raise its hard
  // limit again, so it is set in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    JournalWriter writer;
    if (writer.Open(path, "test") != 0) ::_exit(1);
    writer.Raw('a');
    writer.EndRecord();
    if (writer.Flush() != 0) ::_exit(2);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
    // Record 'a' fits in 4096 bytes, the 10000 bytes of 'b' do not.
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    writer.Raw('b');
    writer.Text(std::string(10000, 'x'));
    writer.EndRecord();
    const int error = writer.Flush();
    // A record put after the failure must be dropped: the parent expects "a" alone, and Error()
    // must still be EFBIG after Close.
    writer.Raw('c');
    writer.EndRecord();
    writer.Close(false);
    ::_exit(error == EFBIG && writer.Error() == EFBIG ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  bool cut = true;
  EXPECT_EQ(ReadAll(path, nullptr, &cut), std::vector<std::string>{"a"});
  EXPECT_FALSE(cut) << "the torn write was left in the file";
}

}  // namespace
