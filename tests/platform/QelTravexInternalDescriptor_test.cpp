/*
 * Checks where a file descriptor's extension comes from: the first bytes of the file when they
 * match a known signature, otherwise the end of the name. The tests write small files into a
 * temporary folder and pass each path to ExtensionOf, which creates a descriptor, reads its
 * extension and releases it. ExtensionOf turns failures into bracketed texts, so one string
 * comparison covers both outcomes. Failing paths are also tested on the raw status and the out
 * pointer.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "QelStatus.h"
#include "QelTravexInternalDescriptor.h"
#include "TestUtil.h"
#include "Unprivileged.h"

using tis_test::TempDir;
using tis_test::WriteFile;

namespace {

// The extension that a descriptor of path reports, or "<failed>".
std::string ExtensionOf(const std::string& path) {
  QelIFileDescriptor* descriptor = nullptr;
  const long status = QelTravexInternalDescriptor::CreateFileDescriptor(path.c_str(), &descriptor);
  if (QEL_FAILED(status)) return descriptor ? "<failed with descriptor>" : "<failed>";
  if (!descriptor) return "<no descriptor>";
  // The old text shows up if GetExtension succeeds without writing: README expects "" and would
  // give "stale".
  QelUnicodeString ext("stale");
  const long got = descriptor->GetExtension(ext);
  // Released before the check, so a failing GetExtension does not leak the descriptor. A result
  // other than 0 means that someone else still holds a reference.
  const unsigned long left = descriptor->Release();
  if (got != QEL_S_OK || left != 0) return "<bad descriptor>";
  return ext.ConvertToChar();
}

}  // namespace

TEST(QelTravexInternalDescriptorTest, RecognisesContentBeforeName) {
  TempDir dir("descriptor");
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  };
  // Each name has no extension or one that differs from the expected result, so the name alone
  // cannot make a row pass. The lengths 16 and 6 keep the NUL bytes; without a length the content
  // ends at its first NUL, so photo holds just FF D8 FF E0.
  const Case cases[] = {
      {"doc.bin", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "pdf"},
      {"image.dat", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "png"},
      {"old.img", "GIF87a\x01\x00\x01\x00", "gif"},
      {"new.img", "GIF89a\x01\x00\x01\x00", "gif"},
      {"photo", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "jpg"},
      {"bundle.docx", std::string("PK\x03\x04\x14\x00", 6), "zip"},
      {"data.txt", "<?xml version=\"1.0\"?><a/>", "xml"},
      {"bom.cfg", "\xEF\xBB\xBF  \r\n\t<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "xml"},
      {"letter", "{\\rtf1\\ansi Hello}", "rtf"},
      {"report.txt", "%PDF-1.4", "pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir / c.name, c.content));
    EXPECT_EQ(c.expected, ExtensionOf(dir / c.name));
  }
}

TEST(QelTravexInternalDescriptorTest, FallsBackToTheExtensionOfTheName) {
  TempDir dir("descriptor");
  // The dot in the folder name must not count: searching the whole path for the last dot would
  // give "d/file" for dir.d/file.
  ASSERT_EQ(0, ::mkdir((dir / "dir.d").c_str(), 0755));
  struct Case {
    const char* name;
    const char* content;
    const char* expected;
  };
  // The contents of gif.txt differ from GIF87a and GIF89a in one digit, so comparing only "GIF"
  // would wrongly give "gif". The case of the extension is kept, as PRT shows.
  const Case cases[] = {
      {"notes.txt", "hello", "txt"},
      {"archive.tar.gz", "\x1F\x8B\x08", "gz"},
      {"README", "plain", ""},
      {"dir.d/file", "plain", ""},
      {"trailing.", "plain", ""},
      {".profile", "plain", "profile"},
      {"empty.dat", "", "dat"},
      {"near.xml", "<?xmlish", "xml"},       // the name decides, not the almost-signature
      {"short.pdf", "%PD", "pdf"},
      {"gif.txt", "GIF88a", "txt"},
      {"PART.PRT", "solid", "PRT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir / c.name, c.content));
    EXPECT_EQ(c.expected, ExtensionOf(dir / c.name));
  }
}

TEST(QelTravexInternalDescriptorTest, AcceptsBackslashesInThePath) {
  TempDir dir("descriptor");
  ASSERT_TRUE(WriteFile(dir / "note.md", "# title"));
  std::string path = dir / "note.md";
  const std::size_t slash = path.rfind('/');
  path[slash] = '\\';
  EXPECT_EQ("md", ExtensionOf(path));
}

TEST(QelTravexInternalDescriptorTest, FailsOnWhatIsNotARegularFile) {
  TempDir dir("descriptor");
  // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be known
  // before a blocking open, or this test hangs.
  ASSERT_EQ(0, ::mkfifo((dir / "pipe.xml").c_str(), 0644));
  ASSERT_EQ(0, ::mkdir((dir / "folder.pdf").c_str(), 0755));
  const std::string paths[] = {dir / "missing.pdf", dir / "folder.pdf", dir / "pipe.xml", ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // A non-null start value, never dereferenced, proves that the failing call itself sets the
    // pointer to null.
    QelIFileDescriptor* descriptor = reinterpret_cast<QelIFileDescriptor*>(0x1);
    EXPECT_EQ(QEL_E_FAIL, QelTravexInternalDescriptor::CreateFileDescriptor(path.c_str(), &descriptor));
    EXPECT_EQ(nullptr, descriptor);
  }
  // The file does not exist either, so this also shows that the null argument is reported ahead of
  // the missing file.
  EXPECT_EQ(QEL_E_INVALIDARG, QelTravexInternalDescriptor::CreateFileDescriptor((dir / "x").c_str(), nullptr));
}

TEST(QelTravexInternalDescriptorTest, FailsOnAnUnreadableFile) {
  TempDir dir("descriptor");
  tis_test::OpenToOthers(dir.path());
  ASSERT_TRUE(WriteFile(dir / "secret.pdf", "%PDF-1.4"));
  ASSERT_TRUE(WriteFile(dir / "open.pdf", "%PDF-1.4"));
  // Mode 0 does not stop root from reading, hence the check under RunUnprivileged.
  ASSERT_EQ(0, ::chmod((dir / "secret.pdf").c_str(), 0));
  long failures = -1;
  ASSERT_TRUE(tis_test::RunUnprivileged(
      [&]() -> long {
        // Only one number comes back, so each check has its own bit; 3 would mean that both
        // failed. The readable file proves that the folder itself can be reached.
        long bits = 0;
        if (ExtensionOf(dir / "secret.pdf") != "<failed>") bits |= 1;
        if (ExtensionOf(dir / "open.pdf") != "pdf") bits |= 2;
        return bits;
      },
      failures));
  EXPECT_EQ(0, failures) << "1 the unreadable file gave a descriptor, 2 the readable one did not";
}
