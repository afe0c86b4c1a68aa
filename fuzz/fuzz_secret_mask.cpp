// The secret rule and the trace's arguments. The input picks a secret of
// the table and gives the text around it (before and after the first NUL
// byte). No secret of the table survives any surrounding text: a credential
// in a value is masked wherever it stands, a secret name stays secret glued
// into a longer name (a whole word between separators), and every trace call
// gives exactly one line, with no control character in it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "QelSecretMask.h"

namespace {

// A value holding a credential, and the part of it that must never be written.
struct ValueSecret {
  const char* value;
  const char* secret;
};

const ValueSecret kValues[] = {
    {"Bearer eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.Zk9XbearerSig1", "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.Zk9XbearerSig1"},
    {"bearer Zk9BearerLow2", "Zk9BearerLow2"},
    {"Basic dXNlcjpiYXNpY1NlY3JldDI=", "dXNlcjpiYXNpY1NlY3JldDI="},
    {"postgres://admin:pgUrlSecret3@db", "pgUrlSecret3"},
    {"https://u:hTTpsSecret4@host:8080/path", "hTTpsSecret4"},
    {"host=db user=admin password=kvSecret5", "kvSecret5"},
    {"Server=db;Pwd=odbcSecret6;", "odbcSecret6"},
    {"api_key=\"quotedSecret7\"", "quotedSecret7"},
    // A whole word needs its separator: glued letters make another word
    // ("SPIN"), so the value brings its own.
    {" PIN='pinSecret8'", "pinSecret8"},
};

// Names under which every value is secret: listed words glued to anything,
// whole words between separators.
const char* const kContainedNames[] = {
    "password", "passphrase", "Pass word", "pass-word", "P\xD0\xB0ssword", "private_key", "Authorization",
    "PASSWD", "api_key", "credentials", "auth_key", "access_key", "sessionid", "cookie", "dbpass", "ssh_key",
    "Passwort", "mot_de_passe",
    "\xEF\xBC\xB0\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84",
};
const char* const kWholeWordNames[] = {"PIN", "pin", "pass", "Pass", "pw", "passe", "mdp"};

template <class T, std::size_t N>
constexpr std::size_t Count(const T (&)[N]) {
  return N;
}

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string& TracePath() {
  static std::string path = tis_fuzz::WorkDir() + "/trace.log";
  return path;
}

std::string ReadTrace() {
  std::string text;
  const int fd = ::open(TracePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Every line starts with a tag and holds no control character nor a Unicode
// line break; the text ends with a line feed.
void CheckLines(const std::string& text, std::size_t expectedLines, std::size_t emptyLines) {
  FUZZ_CHECK(!text.empty() && text.back() == '\n');
  std::size_t lines = 0;
  std::size_t empty = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lines;
    if (line.empty()) {
      ++empty;
      continue;
    }
    const std::string_view tag = line.substr(0, line.find(' '));
    FUZZ_CHECK(tag == "LOG" || tag == "ERROR" || tag == "WARNING" || tag == "LEAVE" || tag == "ENTER");
    for (unsigned char c : line) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    FUZZ_CHECK(line.find("\xC2\x85") == std::string_view::npos);
    FUZZ_CHECK(line.find("\xE2\x80\xA8") == std::string_view::npos);
    FUZZ_CHECK(line.find("\xE2\x80\xA9") == std::string_view::npos);
  }
  FUZZ_CHECK(lines == expectedLines);
  FUZZ_CHECK(empty == emptyLines);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv(qel_internal::kSiteSecretNamesVariable);
  if (BatchTrace.Open(TracePath().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned char pick = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string before = rest.substr(0, nul);
  const std::string after = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

  // Any text: valid UTF-8 stays valid (masks start and end at ASCII
  // delimiters), and what is masked is replaced, never moved.
  std::string once;
  if (qel_internal::MaskSecretsInText(rest, once)) {
    if (tis_fuzz::IsValidUtf8(rest)) FUZZ_CHECK(tis_fuzz::IsValidUtf8(once));
    const std::size_t head = once.find(qel_internal::kSecretMask);
    FUZZ_CHECK(head != std::string::npos && rest.compare(0, head, once, 0, head) == 0);
  }
  qel_internal::IsSecretName(rest);

  // A credential in a value, anywhere in a text.
  const ValueSecret& row = kValues[pick % Count(kValues)];
  const std::string text = before + row.value + after;
  // The check holds when the secret comes from the value alone (the text
  // around it may not spell it, nor complete it across the joins).
  const bool onlyFromValue = Occurrences(text, row.secret) == Occurrences(row.value, row.secret);
  std::string masked;
  FUZZ_CHECK(qel_internal::MaskSecretsInText(text, masked));
  if (onlyFromValue) FUZZ_CHECK(masked.find(row.secret) == std::string::npos);
  if (tis_fuzz::IsValidUtf8(text)) {
    QelUnicodeString value(text.c_str(), text.size());
    QelUnicodeString scratch;
    FUZZ_CHECK(qel_internal::MaskText(value, scratch).Utf8() == masked);
  }

  // A secret name inside a longer one.
  const char* contained = kContainedNames[(pick / 16) % Count(kContainedNames)];
  FUZZ_CHECK(qel_internal::IsSecretName(before + contained + after));
  const char* whole = kWholeWordNames[pick % Count(kWholeWordNames)];
  FUZZ_CHECK(qel_internal::IsSecretName(before + "_" + whole + "." + after));
  QelUnicodeString shown;
  FUZZ_CHECK(qel_internal::MaskValue(QelUnicodeString((before + " " + whole).c_str()), tis_fuzz::Text(text), shown) ==
             qel_internal::kSecretMask);

  // The trace: one line per call, the format's own line feed kept, no secret.
  if (::ftruncate(BatchTrace.Descriptor(), 0) != 0) std::abort();
  const char* argument = text.c_str();  // up to the first NUL, as any C string argument
  TRACE_LOG("Fuzz:Log <%s>", argument);
  TRACE_ERROR("%s", argument);
  TRACE_WARNING("Fuzz:Warning <%s> <%d> <%.7s> <%c>", argument, static_cast<int>(size), argument,
                static_cast<char>(pick));
  TRACE_LEAVE("Fuzz:Leave <%s> =<%s>\n", rest.c_str(), argument);
  TRACE_ENTER("Fuzz:Enter <%s>", before.c_str());
  const std::string trace = ReadTrace();
  CheckLines(trace, 6, 1);
  // The argument stops at the first NUL of the text after the value: the
  // value is whole in it, and nothing else can spell the secret.
  if (onlyFromValue) FUZZ_CHECK(trace.find(row.secret) == std::string::npos);
  return 0;
}
