// The read-only mapped file: items by index and cell type, and the line reader of side files.
#include "dataset/MapUnit.h"
#include "dataset/GeoVocabulary.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace blendra {
namespace {

using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// ReadLn hands this one-character text back as the line once the file is used up, so every
// expected line list ends with it.
const std::string Eof(1, EndOfFileChar);

// All lines until and including the first end-of-file line.
std::vector<std::string> AllLines(TReadLine& Reader) {
  std::vector<std::string> lines;
  // The guard stops after 100 reads, so a reader that never yields the end-of-file line fails the
  // test instead of hanging it.
  for (int guard = 0; guard < 100; ++guard) {
    std::string line;
    const std::string result = Reader.ReadLn(line);
    // ReadLn both fills its argument and returns a text; this check requires the two to be equal.
    EXPECT_EQ(result, line);
    lines.push_back(line);
    if (TReadLine::IsEndOfFile(line)) break;
  }
  return lines;
}

TEST(ReadLine, SplitsTheFileIntoLines) {
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
  };
  // A CR is dropped wherever it stands rather than ending a line. Byte 26 inside a line splits it
  // like a line feed, but after the last line feed it adds no empty line. Bytes above 127 and NUL
  // pass through unchanged.
  const Case cases[] = {
      {"CR LF", "a\r\nb\n", {"a", "b", Eof}},
      {"LF only", "first\nsecond\n", {"first", "second", Eof}},
      {"no last line feed", "a\nlast", {"a", "last", Eof}},
      {"empty lines", "a\n\nb\n\n", {"a", "", "b", "", Eof}},
      {"single line feed", "\n", {"", Eof}},
      {"CR mid-line", "a\rb\n", {"ab", Eof}},
      {"CR only", "\r\r\n", {"", Eof}},
      {"#26 ends a line", std::string("a\x1A") + "b\n", {"a", "b", Eof}},
      {"#26 at the end", std::string("a\n\x1A"), {"a", Eof}},
      {"bytes above 127", "\xE4\xF6\n", {"\xE4\xF6", Eof}},
      {"NUL kept", std::string("a\0b\n", 4), {std::string("a\0b", 3), Eof}},
  };
  for (const Case& c : cases) {
    // Each case writes its side file into its own temporary folder.
    TempDir dir;
    const std::string name = dir.File("side.txt");
    WriteText(name, c.Text);
    TReadLine reader(name);
    EXPECT_EQ(AllLines(reader), c.Lines) << c.Name;
  }
}

TEST(ReadLine, PastTheEndEveryCallGivesTheEndOfFileLine) {
  TempDir dir;
  const std::string name = dir.File("end.txt");
  WriteText(name, "x\n");
  TReadLine reader(name);
  EXPECT_EQ(reader.ReadLn(), "x");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader.ReadLn(), Eof);
    EXPECT_EQ(reader.FLastChar, EndOfFileChar);
  }
  // Reading "x" and its line feed takes indexes 0 and 1; each of the three calls past the end adds
  // one more, giving 4.
  EXPECT_EQ(reader.FIndex, 4); // keeps counting past the two bytes

  // Reset puts the index back to -1 and clears the last character, so ReadChar starts again at the
  // first byte. ReadChar returns raw bytes, the line feed included, and EndOfFileChar once past
  // the end.
  reader.Reset();
  EXPECT_EQ(reader.FIndex, -1);
  EXPECT_EQ(reader.FLastChar, '\0');
  EXPECT_EQ(reader.ReadChar(), 'x');
  EXPECT_EQ(reader.ReadChar(), '\n');
  EXPECT_EQ(reader.ReadChar(), EndOfFileChar);
}

TEST(ReadLine, OpenFailuresRaiseWithTheirTexts) {
  TempDir dir;
  const std::string empty = dir.File("empty.txt");
  WriteText(empty, "");
  struct Case {
    std::string Name;
    std::string Message;
  };
  // A missing file, an empty file and a folder all fail the same way, with the name after the
  // text. Only an empty name gives a different text, with no colon.
  const Case cases[] = {
      {dir.File("missing.txt"), "Open read error: " + dir.File("missing.txt")},
      {empty, "Open read error: " + empty},
      {dir.Path(), "Open read error: " + dir.Path()}, // a folder
      {"", "ReadLine error No file name"},
  };
  for (const Case& c : cases) {
    try {
      TReadLine reader(c.Name);
      // The constructor opens the file, so reaching this line means a bad name was accepted.
      ADD_FAILURE() << "no exception for '" << c.Name << "'";
    } catch (const EReadLineError& e) {
      EXPECT_EQ(e.what(), c.Message) << c.Name;
    }
  }
  // With an empty name TMap throws from its constructor. A missing file named below does not throw
  // and only fails at Open.
  EXPECT_THROW(TMap("", ctUnsigned8, omRead, false), EMapError);
  try {
    TMap map("", ctUnsigned8, omRead, false);
  } catch (const EMapError& e) {
    EXPECT_STREQ(e.what(), "No file name");
  }
}

TEST(Map, OpenReportsTheSystemError) {
  TempDir dir;
  TMap missing(dir.File("missing.bin"), ctUnsigned8, omRead, false);
  EXPECT_FALSE(missing.Open());
  // A failed Open returns false and leaves the system error number in FErrorCode.
  EXPECT_EQ(missing.FErrorCode, ENOENT);

  const std::string name = dir.File("data.bin");
  WriteBytes(name, {1, 2, 3});
  TMap write(name, ctUnsigned8, omCreate, false);
  // A map opened with omCreate fails even when the file exists.
  EXPECT_FALSE(write.Open()); // writing is not supported

  TMap map(name, ctUnsigned8, omRead, false);
  ASSERT_TRUE(map.Open());
  EXPECT_EQ(map.FErrorCode, 0);
  EXPECT_EQ(map.FFileSize, 3u);
  ASSERT_TRUE(map.Open()); // a second Open maps the file again
  double v = 0;
  EXPECT_TRUE(map.GetItem(2, v));
  EXPECT_EQ(v, 3.0);
}

TEST(Map, OneBitItemsStartAtTheMostSignificantBit) {
  TempDir dir;
  const std::string name = dir.File("bits.bin");
  // 0x80 sets only the top bit of byte 0, which is item 0. 0x05 is 00000101, which sets items 13
  // and 15. A set bit reads as 255 and a clear bit as 0. Item 16 would lie in byte 2 of this
  // 2-byte file, so GetItem returns false and sets v to 0.
  WriteBytes(name, {0x80, 0x05});
  TMap map(name, ctOneBit, omRead, false);
  ASSERT_TRUE(map.Open());
  const double expected[16] = {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255};
  for (uint32_t i = 0; i < 16; ++i) {
    double v = -1;
    EXPECT_TRUE(map.GetItem(i, v)) << i;
    EXPECT_EQ(v, expected[i]) << i;
  }
  double v = -1;
  EXPECT_FALSE(map.GetItem(16, v));
  EXPECT_EQ(v, 0.0);
}

TEST(Map, ItemsByCellTypeAndByteOrder) {
  // Index counts items of the cell type's size. For example, ctUnsigned16 index 4 reads bytes 8
  // and 9 (80 12), giving 0x1280 least significant byte first and 0x8012 most significant first.
  // ctFloat32 index 1 reads 00 00 C0 3F, which little-endian is 0x3FC00000, that is 1.5. ctRGB24
  // and ctFloat64 report success with the value 0.
  struct Case {
    uint8_t CellType;
    bool MSBFirst;
    uint32_t Index;
    double Value;
  };
  // The file: FE FF FF FF 00 00 C0 3F 80 12
  const Case cases[] = {
      {ctUnsigned8, false, 0, 254.0},
      {ctUnsigned8, true, 9, 0x12},
      {ctSigned8, false, 0, -2.0},
      {ctSigned8, false, 8, -128.0},
      {ctSigned16, false, 0, -2.0},
      {ctSigned16, true, 0, -257.0}, // 0xFEFF
      {ctUnsigned16, false, 0, 65534.0},
      {ctUnsigned16, true, 2, 0.0},
      {ctUnsigned16, true, 3, 0xC03F},
      {ctUnsigned16, false, 4, 0x1280},
      {ctUnsigned16, true, 4, 0x8012},
      {ctSigned32, false, 0, -2.0},
      {ctSigned32, true, 0, -16777217.0}, // 0xFEFFFFFF
      {ctFloat32, false, 1, 1.5},
      {ctFloat32, true, 1, std::ldexp(0xC03F, -149)}, // a denormal single
      {ctFloat32, false, 0, std::numeric_limits<double>::quiet_NaN()},
      {ctRGB24, false, 0, 0.0},
      {ctFloat64, false, 0, 0.0},
  };
  TempDir dir;
  const std::string name = dir.File("items.bin");
  WriteBytes(name, {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x80, 0x12});
  for (const Case& c : cases) {
    TMap map(name, c.CellType, omRead, c.MSBFirst);
    ASSERT_TRUE(map.Open());
    double v = -1;
    EXPECT_TRUE(map.GetItem(c.Index, v)) << int{c.CellType} << " " << c.Index;
    // NaN never compares equal to itself, so it needs its own check.
    if (std::isnan(c.Value))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_EQ(v, c.Value) << int{c.CellType} << " " << c.Index;
  }
}

TEST(Map, ItemsMustLieWhollyInTheFile) {
  TempDir dir;
  const std::string name = dir.File("short.bin");
  WriteBytes(name, {1, 2, 3, 4, 5, 6});
  TMap map(name, ctSigned32, omRead, false);
  ASSERT_TRUE(map.Open());
  double v = -1;
  EXPECT_TRUE(map.GetItem(0, v));
  // Item 1 of a 4-byte type needs bytes 4 to 7, beyond the sixth byte; the failed read sets v to
  // 0. The largest index is rejected as well, although its byte offset does not fit in 32 bits.
  EXPECT_FALSE(map.GetItem(1, v)); // bytes 4..7 of a 6-byte file
  EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(map.GetItem(0xFFFFFFFF, v));

  // The byte order can change on an open map without reopening it; bytes 01 02 03 04 then read as
  // 0x01020304.
  map.SetByteOrder(true);
  EXPECT_TRUE(map.GetItem(0, v));
  EXPECT_EQ(v, double(0x01020304));

  TMap closed(name, ctUnsigned8, omRead, false);
  // Without Open, GetItem fails even though the file exists.
  EXPECT_FALSE(closed.GetItem(0, v)); // not opened yet
}

} // namespace
} // namespace blendra
