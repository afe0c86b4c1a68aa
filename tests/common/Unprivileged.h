// Unprivileged.h: runs a check with the rights of an ordinary user.
//
// Root reads and writes whatever the permission bits say, so a test of a
// permission-denied path would assert root's outcome when the suite runs as
// root (as CI does). Every such test runs its check through RunUnprivileged:
// as root the check runs in a child process that first gives up root for
// good (no supplementary groups, then group and user kNobody), so access is
// denied for real; as any other user it runs here, directly.
//
// The check reports through its result only: an EXPECT_* inside it would be
// lost in the child. What it touches must be reachable by kNobody: a fresh
// TempDir is its owner's only (0700), so open it first with OpenToOthers.
//
// Example:
//   tis_test::OpenToOthers(dir.path());
//   long result = 0;
//   ASSERT_TRUE(tis_test::RunUnprivileged([&] { return ReadIt(dir / "locked"); }, result));
//   EXPECT_EQ(-1, result);
#ifndef TIS_TEST_UNPRIVILEGED_H
#define TIS_TEST_UNPRIVILEGED_H

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "TestUtil.h"

namespace tis_test {

// The user (and group) whose rights the checks run with as root.
constexpr uid_t kNobody = 65534;

// Runs check with an ordinary user's rights and gives its result in out.
// False (out untouched) when the rights could not be given up, the child
// died or its result did not come back.
inline bool RunUnprivileged(const std::function<long()>& check, long& out) {
  if (!IsRoot()) {
    out = check();
    return true;
  }
  int channel[2];
  if (::pipe(channel) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return false;
  }
  if (child == 0) {
    ::close(channel[0]);
    // Groups first: once the user is given up, the groups can no longer be.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    if (::setuid(0) == 0) _exit(4);  // root could be taken back: the drop did not hold
    const long result = check();
    const bool sent = ::write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  long result = 0;
  ssize_t got;
  do {
    got = ::read(channel[0], &result, sizeof result);
  } while (got < 0 && errno == EINTR);
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  out = result;
  return true;
}

// Lets an ordinary user reach the folder (a fresh TempDir is 0700).
inline void OpenToOthers(const std::string& path) { ::chmod(path.c_str(), 0755); }

}  // namespace tis_test

#endif
