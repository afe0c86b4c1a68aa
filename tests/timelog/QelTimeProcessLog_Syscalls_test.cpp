// What a line of the time log costs the kernel, seen by strace: one open
// (append, never truncating), one write of the whole line and one close, and
// nothing else (no fstat, lseek, lock or truncation).
//
// The test runs this very program again under strace with
// TIS_TIMELOG_SYSCALL_CHILD naming a log: the child logs before main (see
// LogUnderStrace) and ends, so that only its time log calls are traced,
// between two getppid calls that mark where the lines start and end.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TimeLogTestSupport.h"

namespace {

constexpr const char* kChildVariable = "TIS_TIMELOG_SYSCALL_CHILD";
constexpr int kPairs = 5;

// In the child: a log whose first write is done, then kPairs marks between
// the two markers.
const bool g_child = [] {
  const char* path = std::getenv(kChildVariable);
  if (!path) return false;
  QelTimeProcessLog::Activate();
  if (TestTimeLog::Init(path) != 0) ::_exit(2);
  QelTimeProcessLog::StartPoint("Warm");  // the header, the folders, the lock
  ::syscall(SYS_getppid);
  int failures = 0;
  for (int i = 0; i < kPairs; ++i) {
    failures += QelTimeProcessLog::StartPoint("Load") != 0;
    failures += QelTimeProcessLog::EndPoint("Load") != 0;
  }
  ::syscall(SYS_getppid);
  failures += QelTimeProcessLog::EndPoint("Warm") != 0;
  ::_exit(failures == 0 ? 0 : 3);
}();

std::string Self() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The calls between the markers: "name(arguments) = result" lines, the
// memory management a sanitizer runtime may do left out.
std::vector<std::string> MarkedCalls(const std::string& traceText) {
  std::vector<std::string> calls;
  std::istringstream in(traceText);
  std::string line;
  int markers = 0;
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('('));
    if (name == "getppid") {
      ++markers;
      continue;
    }
    if (markers != 1) continue;
    if (name == "mmap" || name == "munmap" || name == "brk" || name == "madvise" || name == "mprotect") continue;
    calls.push_back(line);
  }
  return calls;
}

}  // namespace

TEST(TimeLogSyscalls, ALineIsOneOpenOneWriteOneClose) {
  ASSERT_FALSE(g_child);
  if (tis_test::Run("command -v strace > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh test installs it)";
  }
  tis_test::TempDir dir("timelog-strace");
  const std::string log = dir / "TimeLog.xml";
  const std::string trace = dir / "strace.txt";
  const int rc = tis_test::Run(std::string("QelInstallPath='") + TIS_SOURCE_DIR + "' " + kChildVariable + "='" + log +
                               "' strace -qq -s 512 -o '" + trace + "' '" + Self() + "' > /dev/null 2>&1");
  ASSERT_EQ(0, rc) << tis_test::ReadFile(trace);
  const std::vector<std::string> calls = MarkedCalls(tis_test::ReadFile(trace));
  ASSERT_EQ(static_cast<std::size_t>(6 * kPairs), calls.size()) << tis_test::ReadFile(trace);
  for (std::size_t i = 0; i < calls.size(); i += 3) {
    SCOPED_TRACE(calls[i]);
    EXPECT_EQ(0u, calls[i].rfind("openat(", 0));
    EXPECT_NE(std::string::npos, calls[i].find("O_APPEND"));
    EXPECT_EQ(std::string::npos, calls[i].find("O_TRUNC"));
    EXPECT_EQ(0u, calls[i + 1].rfind("write(", 0)) << calls[i + 1];
    EXPECT_NE(std::string::npos, calls[i + 1].find("Name=\\\"Load\\\"")) << calls[i + 1];
    EXPECT_EQ(0u, calls[i + 2].rfind("close(", 0)) << calls[i + 2];
  }
  // The lines themselves: the header, then every mark whole, in order.
  std::string expected = time_log_test::kHeader;
  expected += "   <Proc Flux=\"In\"  Name=\"Warm\"";
  const std::string text = tis_test::ReadFile(log);
  EXPECT_EQ(0u, text.rfind(expected, 0)) << text;
  std::size_t lines = 0;
  for (std::size_t at = text.find("<Proc "); at != std::string::npos; at = text.find("<Proc ", at + 1)) ++lines;
  EXPECT_EQ(static_cast<std::size_t>(2 + 2 * kPairs), lines) << text;
  EXPECT_EQ('\n', text.back());
}
