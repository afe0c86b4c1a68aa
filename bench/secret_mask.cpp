// Cost of the secret rule where values enter, and of a trace line whose
// arguments are masked and escaped, beside what the same line costs
// formatted by vsnprintf alone (the writing it replaced). Both lines go to
// /dev/null, so that only formatting is measured.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QelBatchTrace.h"
#include "QelSecretMask.h"
#include "QelUnicodeString.h"

namespace {

// Names and values of the kinds a notification and an option carry.
const char* const kNames[] = {"Object", "Repository", "Reason", "Authentification.User", "Password",
                              "PLMExternalId", "V_Name", "Author", "DB_PASSWORD", "Mode"};
// The MaskText benchmark cycles through these values; their lengths differ, so it adds up bytes
// per call instead of multiplying one size.
const char* const kCleanValues[] = {"PRD-000123 A.1", "Vault Main", "not found in the input provider",
                                    "Full", "C:\\Reports\\run\\report.xml", "Text of the error with value 42"};

// The site variable is removed from the environment before the loop, so that a setting in the
// caller's shell does not carry over into the timed calls.
void BM_IsSecretName(benchmark::State& state) {
  ::unsetenv(qel_internal::kSiteSecretNamesVariable);
  std::size_t i = 0;
  for (auto _ : state) {
    // The index runs on across iterations and wraps at the ten names (call 10 takes name 0 again),
    // so the reported time is an average over them.
    benchmark::DoNotOptimize(qel_internal::IsSecretName(kNames[i++ % (sizeof kNames / sizeof kNames[0])]));
  }
}

void BM_MaskText_NothingSecret(benchmark::State& state) {
  // The strings are built before the loop, which keeps their construction out of the timing.
  std::vector<QelUnicodeString> values;
  for (const char* value : kCleanValues) values.emplace_back(value);
  std::size_t i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    QelUnicodeString scratch;
    const QelUnicodeString& value = values[i++ % values.size()];
    // The result is a reference, so scratch has to live until its address has been consumed here.
    benchmark::DoNotOptimize(&qel_internal::MaskText(value, scratch));
    bytes += value.Utf8().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_MaskValue_ByNameAndValue(benchmark::State& state) {
  ::unsetenv(qel_internal::kSiteSecretNamesVariable);
  const QelUnicodeString name("Reason");
  const QelUnicodeString value("not found in the input provider");
  for (auto _ : state) {
    QelUnicodeString scratch;
    benchmark::DoNotOptimize(&qel_internal::MaskValue(name, value, scratch));
  }
}

const char kFormat[] = "QelXMLReporter:AddOptionInfo-<%s>-<%s>-<%s>";
const char* const kArguments[] = {"Authentification.User", "Authentification.User", "alice@example.local"};

// The former writing: the whole line by vsnprintf, then one write.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
__attribute__((format(printf, 2, 3))) void PlainLine(int fd, const char* format, ...) {
  // Layout: 4 bytes of prefix, at most 1018 characters of text, then the newline. vsnprintf
  // returns the untruncated length, hence the cap: for n = 2000, length is 4 + 1018 = 1022, the
  // newline replaces the terminator at index 1022, and 1023 bytes are written.
  char line[1024];
  std::memcpy(line, "LOG ", 4);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + 4, sizeof line - 5, format, args);
  va_end(args);
  if (n < 0) return;
  const std::size_t length = 4 + static_cast<std::size_t>(n < static_cast<int>(sizeof line - 6) ? n : sizeof line - 6);
  line[length] = '\n';
  // Aborting also covers a failed open in the caller, since a write to descriptor -1 fails.
  if (::write(fd, line, length + 1) < 0) std::abort();
}
#pragma GCC diagnostic pop

void BM_TraceLine_Vsnprintf(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) PlainLine(fd, kFormat, kArguments[0], kArguments[1], kArguments[2]);
  ::close(fd);
}

void BM_TraceLine_MaskedAndEscaped(benchmark::State& state) {
  BatchTrace.Open("/dev/null");
  for (auto _ : state) TRACE_LOG(kFormat, kArguments[0], kArguments[1], kArguments[2]);
  BatchTrace.Close();
}

void BM_TraceLine_Off(benchmark::State& state) {
  // Closing first makes the result independent of which benchmarks ran before or were filtered
  // out.
  BatchTrace.Close();
  const QelUnicodeString value("alice@example.local");
  for (auto _ : state) TRACE_LOG(kFormat, value.ConvertToChar(), value.ConvertToChar(), value.ConvertToChar());
}

}  // namespace

BENCHMARK(BM_IsSecretName);
BENCHMARK(BM_MaskText_NothingSecret);
BENCHMARK(BM_MaskValue_ByNameAndValue);
BENCHMARK(BM_TraceLine_Vsnprintf);
BENCHMARK(BM_TraceLine_MaskedAndEscaped);
BENCHMARK(BM_TraceLine_Off);

BENCHMARK_MAIN();
