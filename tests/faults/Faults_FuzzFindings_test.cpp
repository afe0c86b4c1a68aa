// Inputs the fuzz targets found faults with, kept as tests of their own (the
// inputs themselves are in fuzz/corpus/).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"
#include "QelFileSystem.h"
#include "QelStatus.h"
#include "TessalInfraServices.h"
#include "TessalString.h"
#include "TestUtil.h"

using tis_test::TempDir;

namespace {

// SplitComplexeString given an entry of its values list as the separator:
// emptying the list freed the separator before it was written.
TEST(FuzzFindings, SplitComplexeStringTakesAnEntryOfItsValuesAsSeparator) {
  struct Case {
    const char* composite;
    std::vector<std::string> values;
    long rc;
  };
  const Case cases[] = {
      {":A:B:SEP:|", {"A", "B"}, 0},
      {":A:B:", {"A", "B"}, 0},
      {"", {}, QEL_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    QelListValQelUnicodeString values;
    values.Append("x");
    values.Append("y");
    EXPECT_EQ(c.rc, TessalString::SplitComplexeString(c.composite, values, values[2]));
    // The list is the result; the separator went into the entry it replaced.
    QelListValQelUnicodeString expected;
    for (const std::string& v : c.values) expected.Append(v.c_str());
    EXPECT_EQ(expected, values);
  }
}

// ReplaceSpecialCharacters read the name's narrow form up to its first NUL:
// the NUL stayed, and the text after it was lost when a byte before it changed.
TEST(FuzzFindings, ReplaceSpecialCharactersReplacesANulAndKeepsWhatFollows) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("a\0b.txt", 7), "a_b.txt"},
      {std::string("\xc3\xa9\0abc", 6), "___abc"},
      {std::string("dir\\x\0y", 7), "dir\\x_y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    QelUnicodeString name(c.input.data(), c.input.size());
    EXPECT_EQ(1, TessalInfraServices::ReplaceSpecialCharacters(name));
    EXPECT_EQ(c.expected, name.Utf8());
  }
}

// Deleting a "file" that is a device or a FIFO (a time log or report sent to
// /dev/null) removed the node: as root, that breaks the machine.
TEST(FuzzFindings, DeletingAFileNeverRemovesADeviceOrAFifo) {
  TempDir dir("faults-delete");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  EXPECT_EQ(-1, QelDeleteFile(fifo.c_str()));
  EXPECT_EQ(-1, _QelDeleteFile(fifo.c_str()));
  EXPECT_TRUE(tis_faults::IsFifo(fifo));
  const std::string device = dir / "full";
  if (tis_faults::MakeFullDevice(device)) {
    EXPECT_EQ(-1, _QelDeleteFile(device.c_str()));
    EXPECT_TRUE(tis_faults::IsCharDevice(device));
  }
  // A regular file and a link (the link itself) still go.
  ASSERT_TRUE(tis_test::WriteFile(dir / "file", "x"));
  ASSERT_EQ(0, ::symlink(fifo.c_str(), (dir / "link").c_str()));
  EXPECT_EQ(0, _QelDeleteFile((dir / "link").c_str()));
  EXPECT_EQ(0, QelDeleteFile((dir / "file").c_str()));
  std::set<std::string> left = {"fifo"};
  if (tis_faults::IsCharDevice(device)) left.insert("full");
  EXPECT_EQ(left, tis_faults::Entries(dir.path()));
  EXPECT_FALSE(tis_test::FileExists(dir / "file"));
  EXPECT_TRUE(tis_faults::IsFifo(fifo));
}

}  // namespace
