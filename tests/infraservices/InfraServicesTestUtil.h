// InfraServicesTestUtil.h: helpers of the TessalInfraServices tests.
#ifndef TIS_INFRA_SERVICES_TEST_UTIL_H
#define TIS_INFRA_SERVICES_TEST_UTIL_H

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "TestUtil.h"

namespace tis_test {

// The user that access checks deny what its owner (root) keeps to itself.
constexpr uid_t kNobody = 65534;

// Runs check with the access rights of an ordinary user and gives its
// result in out. As root, the check runs in a child process that gives up
// root first, so that denied access is denied for real; otherwise it runs
// here. False when the rights could not be given up or the child failed.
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
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    const long result = check();
    const bool sent = ::write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  long result = 0;
  const bool received = ::read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  out = result;
  return true;
}

// Lets an ordinary user reach the folder (a fresh TempDir is 0700).
inline void OpenToOthers(const std::string& path) { ::chmod(path.c_str(), 0755); }

}  // namespace tis_test

#endif
