// File extensions and document types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InfraServicesTestPeer.h"
#include "QelListValQelUnicodeString.h"
#include "TessalInfraServices.h"
#include "TestUtil.h"

namespace {

using tis_test::TempDir;
using tis_test::TraceCapture;
using tis_test::WriteFile;

// The output starts as "stale" so that a call which leaves it untouched is noticed. A name without
// an extension must clear it, and still returns 0.
std::string FileExtension(const char* name) {
  QelUnicodeString extension("stale");
  EXPECT_EQ(TessalInfraServices::GetFileExtension(name, extension), 0);
  return extension.ConvertToChar();
}

// Same check for the second rule, so that both can be compared on equal terms in the table below.
std::string WFileExtension(const char* name) {
  QelUnicodeString extension("stale");
  EXPECT_EQ(TessalInfraServices::GetWFileExtension(name, extension), 0);
  return extension.ConvertToChar();
}

// This variant returns its result by value. The text is copied into the std::string before the
// temporary object goes away.
std::string PathFileExtn(const char* path) {
  return TessalInfraServices::GetPathFileExtn(path).ConvertToChar();
}

// The three extension rules side by side.
TEST(ExtensionsTest, ThreeRulesCompared) {
  // The wfile rule takes what follows the last dot, version numbers included. The file rule steps
  // back over an all-digit part when the file name has an earlier dot: part.prt.007 gives prt, but
  // notes.3 keeps 3. The path rule also steps over -3, yet keeps 0 and 00, and it takes no notice
  // of separators, so "C:\dir.d\file" gives "d\file" where the other two give nothing.
  const struct {
    const char* input;
    const char* wfile;
    const char* file;
    const char* path;
  } cases[] = {
      {"report.xml", "xml", "xml", "xml"},
      {"part.prt.3", "3", "prt", "prt"},
      {"part.prt.007", "007", "prt", "prt"},
      {"notes.3", "3", "3", "3"},
      {"file.", "", "", ""},
      {"C:\\dir.d\\file", "", "", "d\\file"},
      {"C:\\dir\\file", "", "", ""},
      {"/dir.d/file", "", "", "d/file"},
      {"x", "", "", ""},
      {"", "", "", ""},
      {"123", "", "", ""},
      {".x", "x", "x", "x"},
      {"a.b.0", "0", "b", "0"},  // "0" is all digits, but no number written back
      {"model.prt.12", "12", "prt", "prt"},
      {"a.b.3a", "3a", "3a", "3a"},
      {"a.b.-3", "-3", "-3", "b"},
      {"a.b. 3", " 3", " 3", " 3"},
      {"x.y.00", "00", "y", "00"},
      {"report.XML", "XML", "XML", "XML"},
      {"dir.d\\file.12", "12", "12", "d\\file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(WFileExtension(c.input), c.wfile);
    EXPECT_EQ(FileExtension(c.input), c.file);
    EXPECT_EQ(PathFileExtn(c.input), c.path);
  }
}

TEST(ExtensionsTest, PositionFindersTellNoExtensionFromAnEmptyOne) {
  // Positions count from 0 and point behind the dot, with -1 for no extension. In part.prt.3 the
  // file rule finds prt at 5 with length 3, the wfile rule finds 3 at position 9. For "file." the
  // file rule reports position 5 with length 0 and the wfile rule -1, a difference that the text
  // results, both empty, can't show.
  const struct {
    const char* input;
    int filePosition, fileLength;
    int wfilePosition, wfileLength;
  } cases[] = {
      {"file.", 5, 0, -1, 0},
      {"x", -1, 0, -1, 0},
      {"C:\\my.dir\\readme", -1, 0, -1, 0},
      {"part.prt.3", 5, 3, 9, 1},
      {"a..3", 2, 0, 3, 1},
      {"123", -1, 0, -1, 0},
      {"ab.cd", 3, 2, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // 99 is no valid answer for these inputs, so an output that is left unset shows up.
    int position = 99;
    int length = 99;
    TessalInfraServicesTestPeer::FileNamePosExt(c.input, position, length);
    EXPECT_EQ(position, c.filePosition);
    EXPECT_EQ(length, c.fileLength);
    // Set back again, otherwise the results of the first finder could pass for those of the
    // second.
    position = 99;
    length = 99;
    TessalInfraServicesTestPeer::WFileNamePosExt(c.input, position, length);
    EXPECT_EQ(position, c.wfilePosition);
    EXPECT_EQ(length, c.wfileLength);
  }
}

// The returned values don't matter here. "x" is dropped before the first trace line, while "none"
// gets both lines with an empty extension, so a missing extension alone doesn't silence the trace.
TEST(ExtensionsTest, GetPathFileExtnTraceLines) {
  TraceCapture trace;
  TessalInfraServices::GetPathFileExtn("model.prt.12");
  TessalInfraServices::GetPathFileExtn("x");  // too short: no line
  TessalInfraServices::GetPathFileExtn("none");
  const std::vector<std::string> expected = {
      "ENTER TessalInfraServices:GetPathFileExtn - iPath <model.prt.12>",
      "LEAVE TessalInfraServices:GetPathFileExtn - Extention = <prt>",
      "ENTER TessalInfraServices:GetPathFileExtn - iPath <none>",
      "LEAVE TessalInfraServices:GetPathFileExtn - Extention = <>",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST(ExtensionsTest, ConvertP1TypeToP2TypeMapsEveryForm) {
  // Product and assembly forms become PLMCoreReference, and the part, drawing and model forms
  // become PLMCoreRepReference. The whole text has to match, including case and blanks: ".prt.* "
  // with its trailing blank is known, ".prt.*" is not, and ".dwg " fails because of its blank.
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {".QelPart", "PLMCoreRepReference"},
      {"*.QelPart", "PLMCoreRepReference"},
      {"QelPart (*.QelPart)", "PLMCoreRepReference"},
      {".QelProduct", "PLMCoreReference"},
      {"*.QelProduct", "PLMCoreReference"},
      {"QelProduct (*.QelProduct)", "PLMCoreReference"},
      {".QelDrawing", "PLMCoreRepReference"},
      {".model", "PLMCoreRepReference"},
      {"model (*.model)", "PLMCoreRepReference"},
      {"*.vtz", "PLMCoreRepReference"},
      {".FYRPRT", "PLMCoreRepReference"},
      {"FYRASM (*.FYRASM)", "PLMCoreReference"},
      {"*.FYRDRW", "PLMCoreRepReference"},
      {".prt", "PLMCoreRepReference"},
      {"asm (*.asm)", "PLMCoreReference"},
      {"*.asm", "PLMCoreReference"},
      {".par", "PLMCoreRepReference"},
      {"dft (*.dft)", "PLMCoreRepReference"},
      {".prt.* ", "PLMCoreRepReference"},
      {"*.prt.* ", "PLMCoreRepReference"},
      {".prt.*  (*.prt.* )", "PLMCoreRepReference"},
      {".drw.* ", "PLMCoreRepReference"},
      {"*.drw.* ", "PLMCoreRepReference"},
      {".drw.*  (*.drw.* )", "PLMCoreRepReference"},
      {".dwg", "PLMCoreRepReference"},
      {"*.dwg", "PLMCoreRepReference"},
      {"dwg (*.dwg)", "PLMCoreRepReference"},
      // Anything else stays as it is.
      {".QELPART", ".QELPART"},
      {"QelPart", "QelPart"},
      {".prt.*", ".prt.*"},
      {"*.prt.*", "*.prt.*"},
      {"prt.* (*.prt.*)", "prt.* (*.prt.*)"},
      {"", ""},
      {".dwg ", ".dwg "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The conversion works in place, so an unknown type has to come out exactly as it went in.
    QelUnicodeString type(c.input);
    TessalInfraServices::ConvertP1TypeToP2Type(type);
    EXPECT_STREQ(type.ConvertToChar(), c.expected);
  }
}

// One line is written per call, with the same text on both sides when nothing was converted.
TEST(ExtensionsTest, ConvertP1TypeToP2TypeTraceLine) {
  TraceCapture trace;
  QelUnicodeString type("*.asm");
  TessalInfraServices::ConvertP1TypeToP2Type(type);
  QelUnicodeString other("x");
  TessalInfraServices::ConvertP1TypeToP2Type(other);
  const std::vector<std::string> expected = {
      "LOG TessalInfraServices:ConvertP1TypeToP2Type <*.asm> -> <PLMCoreReference>",
      "LOG TessalInfraServices:ConvertP1TypeToP2Type <x> -> <x>",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST(ExtensionsTest, GetQueriableObjectsListGivesFiltersOrPlmTypes) {
  // Eleven formats in two forms, a bare filter and a labelled one, make the 22 entries that the
  // trace reports. The comparison fixes their order too. The last two formats share the label
  // "sequential" instead of using their extension.
  const std::vector<std::string> files = {
      "*.QelPart",     "QelPart (*.QelPart)",         "*.QelProduct",  "QelProduct (*.QelProduct)",
      "*.QelDrawing",  "QelDrawing (*.QelDrawing)",   "*.QelAnalysis", "QelAnalysis (*.QelAnalysis)",
      "*.QelProcess",  "QelProcess (*.QelProcess)",   "*.QelMaterial", "QelMaterial (*.QelMaterial)",
      "*.model",       "model (*.model)",             "*.session",     "session (*.session)",
      "*.asm",         "asm (*.asm)",                 "*.dlv3",        "sequential (*.dlv3)",
      "*.exp",         "sequential (*.exp)",
  };
  const std::vector<std::string> plm = {"PLMCoreReference", "PLMCoreRepReference", "PLMConnection",
                                        "PLMPort"};
  TraceCapture trace;
  EXPECT_EQ(tis_test::ToStrings(TessalInfraServices::GetQueriableObjectsList("File")), files);
  // The keyword is case-sensitive: anything tried here other than "File" gives the PLM types, the
  // empty text included.
  EXPECT_EQ(tis_test::ToStrings(TessalInfraServices::GetQueriableObjectsList("file")), plm);
  EXPECT_EQ(tis_test::ToStrings(TessalInfraServices::GetQueriableObjectsList("")), plm);
  const std::vector<std::string> expected = {
      "LOG TessalInfraServices:Get the 22 GetQueriableObjectsList",
      "LOG TessalInfraServices:Get the 4 GetQueriableObjectsList",
      "LOG TessalInfraServices:Get the 4 GetQueriableObjectsList",
  };
  EXPECT_EQ(trace.Lines(), expected);
}

TEST(ExtensionsTest, GetRealExtensionAsksTheDescriptorService) {
  TempDir dir("tis-ext");
  // The content speaks for a PDF while the name says bin. The expected "pdf" shows that the
  // content decides over the name.
  ASSERT_TRUE(WriteFile(dir / "scan.bin", "%PDF-1.4\n"));
  ASSERT_TRUE(WriteFile(dir / "notes.txt", "plain words"));
  // A folder whose name looks as if it had an extension: like a missing file, it must give an
  // empty result.
  ASSERT_EQ(::mkdir((dir / "folder.d").c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {dir / "scan.bin", "pdf"},
      {dir / "notes.txt", "txt"},
      {dir / "missing.txt", ""},
      {dir / "folder.d", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(TessalInfraServices::GetRealExtension(c.path.c_str()).ConvertToChar(), c.expected);
  }
  // Started after the table, so that it holds the text of a single call. The raw text is compared
  // because the two line feeds at the end are part of what is checked.
  TraceCapture trace;
  TessalInfraServices::GetRealExtension((dir / "missing.txt").c_str());
  // The line ends in a line feed of its own, so an empty line follows it.
  EXPECT_EQ(trace.Text(), "LOG TessalInfraServices:GetRealExtension <" + (dir / "missing.txt") + "> =<>\n\n");
}

}  // namespace
