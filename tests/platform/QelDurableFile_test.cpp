// Files written whole: the target changes in one step or not at all.
#include "QelDurableFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "TestUtil.h"

namespace {

using qel_internal::DurableFile;
using tis_test::ReadFile;
using tis_test::TempDir;
using tis_test::WriteFile;

// Names in dir that start with ".tis-" or ".PLMExchange-".
int Temporaries(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 can match at the front alone, so this tests for a prefix without
    // searching the rest of the name.
    if (name.rfind(".tis-", 0) == 0 || name.rfind(".PLMExchange-", 0) == 0) ++count;
  }
  return count;
}

TEST(DurableFileTest, ReplacesTheTargetWholeWithTheUsersMode) {
  TempDir dir("durable");
  const std::string target = dir / "report.xml";
  ASSERT_TRUE(WriteFile(target, "older"));
  // The umask holds for the whole process, so it is fixed for a known result and put back after
  // Commit: 0666 without the bits of 022 is the 0644 checked below.
  const mode_t old = ::umask(022);
  DurableFile file;
  ASSERT_EQ(file.Open(target), 0);
  const std::string big(3 * 1024 * 1024 + 17, 'x');  // past the buffer, in pieces
  EXPECT_TRUE(file.Write("head", 4));
  EXPECT_TRUE(file.Write(big));
  EXPECT_EQ(ReadFile(target), "older") << "untouched until Commit";
  // Until Commit the new content waits in one temporary file in the target's own folder.
  EXPECT_EQ(Temporaries(dir.path()), 1);
  EXPECT_EQ(file.Commit(), 0);
  ::umask(old);
  EXPECT_EQ(ReadFile(target), "head" + big);
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(Temporaries(dir.path()), 0);
}

TEST(DurableFileTest, DiscardedOrFailedContentLeavesTheOlderFile) {
  TempDir dir("durable");
  const std::string target = dir / "page.html";
  ASSERT_TRUE(WriteFile(target, "older"));
  {
    // The inner block ends the object's life without a Commit, and its destructor has to drop the
    // temporary file.
    DurableFile file;
    ASSERT_EQ(file.Open(target), 0);
    file.Write("new");
  }  // never committed
  EXPECT_EQ(ReadFile(target), "older");
  EXPECT_EQ(Temporaries(dir.path()), 0);

  DurableFile full;
  ASSERT_EQ(full.Open(target), 0);
  full.Write("x", 1);
  // A null pointer with a length of 4 makes the write fail, and the failure sticks: Commit returns
  // EINVAL and keeps the older file, although valid bytes were passed before.
  EXPECT_FALSE(full.Write(nullptr, 4));
  EXPECT_EQ(full.Commit(), EINVAL);
  EXPECT_EQ(ReadFile(target), "older");
  // full is still in scope here, so the clean-up after a failure does not wait for the destructor.
  EXPECT_EQ(Temporaries(dir.path()), 0);
}

TEST(DurableFileTest, RefusesWhatIsNoFileAndNeverFollowsALink) {
  TempDir dir("durable");
  struct Case {
    const char* path;
    int error;
  } cases[] = {{"", EINVAL}, {"/dev/null", EPERM}, {"/tmp", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DurableFile file;
    EXPECT_EQ(file.Open(c.path), c.error);
    EXPECT_FALSE(file.Write("x", 1));
  }
  // A trailing slash leaves no file name, which gives EINVAL, while an existing folder named
  // without one gives EISDIR above.
  EXPECT_EQ(DurableFile().Open(dir.path() + "/"), EINVAL);
  // A missing parent folder is an error; it is not created on the way.
  EXPECT_EQ(qel_internal::WriteFileDurably(dir / "missing/x.txt", "x"), ENOENT);

  // A link planted in the target's place is replaced; its target stays.
  const std::string victim = dir / "victim.txt";
  ASSERT_TRUE(WriteFile(victim, "precious"));
  const std::string link = dir / "ReportVond.css";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(qel_internal::WriteFileDurably(link, "css"), 0);
  EXPECT_EQ(ReadFile(victim), "precious");
  struct stat info;
  // lstat looks at the name itself. stat would follow a link that was still there and report a
  // regular file as well.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile(link), "css");
}

TEST(DurableFileTest, BackslashPathsAndACopyOntoItselfIsRefused) {
  TempDir dir("durable");
  EXPECT_EQ(qel_internal::WriteFileDurably(dir.path() + "\\a.txt", "a"), 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
  EXPECT_EQ(qel_internal::CopyFileDurably(dir / "a.txt", dir.path() + "\\b.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
  // A copy onto itself could empty the file before it is read, so it is refused and the content is
  // checked again.
  EXPECT_EQ(qel_internal::CopyFileDurably(dir / "a.txt", dir / "a.txt"), EEXIST);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
  // A missing source must leave the existing target as it was.
  EXPECT_EQ(qel_internal::CopyFileDurably(dir / "none.txt", dir / "b.txt"), ENOENT);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
}

TEST(DurableFileTest, TemporariesOfDeadWritersGoAtTheNextWriteIntoTheFolder) {
  TempDir dir("durable");
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // A child that dies in the middle of a write leaves its temporary file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DurableFile file;
    if (file.Open(dir / "r.xml") != 0) ::_exit(1);
    // SIGKILL follows without a Commit, and it skips the destructor that would remove the
    // temporary file.
    file.Write(std::string(1024 * 1024, 'x'));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Death by a signal shows that the child got past Open; a failed Open would have ended it with
  // exit code 1.
  ASSERT_TRUE(WIFSIGNALED(status));
  // An older writer's name, of a dead process, and one of a live process.
  const std::string legacy = dir / (".PLMExchange-" + std::to_string(child) + "-3.tmp");
  // The parent of this process is alive, so the file that carries its number must survive the
  // sweep.
  const std::string live = dir / (".PLMExchange-" + std::to_string(::getppid()) + "-0.tmp");
  ASSERT_TRUE(WriteFile(legacy, "half"));
  ASSERT_TRUE(WriteFile(live, "busy"));
  // The killed child's own file, the legacy one and the live one.
  ASSERT_EQ(Temporaries(dir.path()), 3);
  // This process has not written there yet: its first write sweeps.
  EXPECT_EQ(qel_internal::WriteFileDurably(dir / "r.xml", "whole"), 0);
  EXPECT_EQ(Temporaries(dir.path()), 1);
  EXPECT_TRUE(tis_test::FileExists(live));
  EXPECT_EQ(ReadFile(dir / "r.xml"), "whole");
}

TEST(RegularFileTest, ReadsFilesAndRefusesFifosAndDevicesWithoutBlocking) {
  TempDir dir("regular");
  ASSERT_TRUE(WriteFile(dir / "level.txt", "a=1\n"));
  std::string text;
  EXPECT_EQ(qel_internal::ReadRegularFile(dir.path() + "\\level.txt", text, 100), 0);
  EXPECT_EQ(text, "a=1\n");
  // The file has 4 bytes, so a limit of 3 refuses it, and the text of the earlier read is cleared
  // rather than left or cut short.
  EXPECT_EQ(qel_internal::ReadRegularFile(dir / "level.txt", text, 3), EFBIG);
  EXPECT_TRUE(text.empty());
  const std::string fifo = dir / "fifo";
  // Nobody opens the fifo for writing, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(qel_internal::ReadRegularFile(fifo, text, 100), EPERM);  // returns at once
  EXPECT_EQ(qel_internal::ReadRegularFile("/dev/zero", text, 100), EPERM);
  EXPECT_EQ(qel_internal::ReadRegularFile(dir.path(), text, 100), EPERM);
  EXPECT_EQ(qel_internal::ReadRegularFile(dir / "none", text, 100), ENOENT);
  // OpenRegularFile gives its reason in errno, while ReadRegularFile returns it.
  EXPECT_EQ(qel_internal::OpenRegularFile(""), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
