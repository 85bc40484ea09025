// The buffered file window: cell bytes on disk for every cell type and byte order, view movement
// on files larger than one view, data beyond 4 GiB, resampling reads and the failure cases.
#include "dataset/MMapFile2.h"
#include "dataset/GeoVocabulary.h"
#include "platform/FileIo.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace blendra {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Bytes = std::vector<uint8_t>;

// The cursor and the view belong to the window; these tests look at them through these.
class BytesProbe : public TMapByte {
public:
  using TMapByte::FEndLine;
  using TMapByte::FFirstLine;
  using TMapByte::FMaxViewSize;
  using TMapByte::FPointer;
  using TMapByte::FView;
  using TMapByte::FViewOffset;
  using TMapByte::FViewSize;
};

class WindowProbe : public TMMapFile2 {
public:
  using TMMapFile2::FEndLine;
  using TMMapFile2::FFirstLine;
  using TMMapFile2::FLineSize;
  using TMMapFile2::FMaxViewSize;
  using TMMapFile2::FPointer;
  using TMMapFile2::FView;
  using TMMapFile2::FViewOffset;
  using TMMapFile2::FViewSize;
};

// Offset of a cell in a band-interleaved-by-line raster without header.
int64_t CellOffset(int64_t Col, int64_t Row, int64_t Band, int64_t Cols, int64_t Bands,
                   int64_t Size) {
  return Row * (Cols * Bands * Size) + (Band * Cols + Col) * Size;
}

// A sparse file of Size bytes: ftruncate allocates no blocks.
void MakeSparseFile(const std::string& Name, int64_t Size) {
  int fd = open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, Size), 0);
  close(fd);
}

void PWrite(const std::string& Name, int64_t Offset, const Bytes& Data) {
  int fd = open(Name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, Data.data(), Data.size(), Offset), static_cast<ssize_t>(Data.size()));
  close(fd);
}

Bytes PRead(const std::string& Name, int64_t Offset, size_t Count) {
  Bytes data(Count);
  int fd = open(Name.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, data.data(), Count, Offset), static_cast<ssize_t>(Count));
  close(fd);
  return data;
}

// ---------------------------------------------------------------------------------------------
// Cell conversion against the bytes on disk

struct CellCase {
  uint8_t CellType;
  bool MSBFirst;
  float Written;  // value given to SetCell
  Bytes Stored;   // the cell's bytes in the file
  float ReadBack; // GetCell of those bytes
};

std::ostream& operator<<(std::ostream& Out, const CellCase& C) {
  Out << "type " << int{C.CellType} << (C.MSBFirst ? " MSB " : " LSB ") << C.Written;
  return Out;
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

const CellCase CellCases[] = {
    // 8-bit unsigned: round half to even, then the low byte without clamping.
    {ctUnsigned8, false, 200.0f, {200}, 200.0f},
    {ctUnsigned8, false, 255.5f, {0}, 0.0f},
    {ctUnsigned8, false, 254.5f, {254}, 254.0f},
    {ctUnsigned8, false, 2.5f, {2}, 2.0f},
    {ctUnsigned8, false, 3.5f, {4}, 4.0f},
    {ctUnsigned8, false, -1.0f, {255}, 255.0f},
    {ctUnsigned8, false, 300.0f, {44}, 44.0f},
    {ctUnsigned8, false, -0.5f, {0}, 0.0f},
    {ctUnsigned8, true, 7.4f, {7}, 7.0f},
    // Values with no 64-bit integer store 0.
    {ctUnsigned8, false, NaN, {0}, 0.0f},
    {ctUnsigned8, false, Inf, {0}, 0.0f},
    {ctUnsigned8, false, 1e30f, {0}, 0.0f},
    // 8-bit signed.
    {ctSigned8, false, -1.0f, {0xFF}, -1.0f},
    {ctSigned8, false, -128.0f, {0x80}, -128.0f},
    {ctSigned8, true, 127.0f, {0x7F}, 127.0f},
    {ctSigned8, false, 200.0f, {0xC8}, -56.0f},
    // 16-bit signed, both orders.
    {ctSigned16, false, -2.0f, {0xFE, 0xFF}, -2.0f},
    {ctSigned16, true, -2.0f, {0xFF, 0xFE}, -2.0f},
    {ctSigned16, false, 0x1234, {0x34, 0x12}, 0x1234},
    {ctSigned16, true, 0x1234, {0x12, 0x34}, 0x1234},
    {ctSigned16, false, 40000.0f, {0x40, 0x9C}, -25536.0f},
    {ctSigned16, true, -32768.5f, {0x80, 0x00}, -32768.0f},
    // 16-bit unsigned.
    {ctUnsigned16, false, 1234.0f, {0xD2, 0x04}, 1234.0f},
    {ctUnsigned16, true, 1234.0f, {0x04, 0xD2}, 1234.0f},
    {ctUnsigned16, false, 65535.5f, {0x00, 0x00}, 0.0f},
    {ctUnsigned16, true, 65534.5f, {0xFF, 0xFE}, 65534.0f},
    {ctUnsigned16, false, -1.0f, {0xFF, 0xFF}, 65535.0f},
    // 32-bit signed.
    {ctSigned32, false, -2.0f, {0xFE, 0xFF, 0xFF, 0xFF}, -2.0f},
    {ctSigned32, true, -2.0f, {0xFF, 0xFF, 0xFF, 0xFE}, -2.0f},
    {ctSigned32, false, 0x123456, {0x56, 0x34, 0x12, 0x00}, 0x123456},
    {ctSigned32, true, 0x123456, {0x00, 0x12, 0x34, 0x56}, 0x123456},
    {ctSigned32, false, 2147483648.0f, {0x00, 0x00, 0x00, 0x80}, -2147483648.0f},
    {ctSigned32, true, 4294967296.0f, {0, 0, 0, 0}, 0.0f},
    {ctSigned32, false, 1e30f, {0, 0, 0, 0}, 0.0f},
    // IEEE single, stored as is.
    {ctFloat32, false, 1.5f, {0x00, 0x00, 0xC0, 0x3F}, 1.5f},
    {ctFloat32, true, 1.5f, {0x3F, 0xC0, 0x00, 0x00}, 1.5f},
    {ctFloat32, false, -2.25f, {0x00, 0x00, 0x10, 0xC0}, -2.25f},
    {ctFloat32, true, 255.5f, {0x43, 0x7F, 0x80, 0x00}, 255.5f},
    // Types without a conversion: nothing written, 0 read.
    {ctRGB24, false, 77.0f, {0, 0, 0}, 0.0f},
    {ctFloat64, true, 77.0f, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},
    {ctPoint2D, false, 77.0f, Bytes(16, 0), 0.0f},
    {ctUnknown, false, 77.0f, {0}, 0.0f},
};

class CellBytes : public testing::TestWithParam<CellCase> {};

// Geometry of the rasters used for the cell cases, and the cell they address.
constexpr uint32_t Cols = 3, Rows = 2, Bands = 2;
constexpr uint32_t Col = 2, Row = 1, Band = 1;

TEST_P(CellBytes, SetCellWritesTheBytesAtTheLayoutOffset) {
  const CellCase& c = GetParam();
  const int64_t size = CellTypeSize(c.CellType);
  ASSERT_EQ(size, static_cast<int64_t>(c.Stored.size()));
  TempDir dir;
  const std::string name = dir.File("cells.raw");
  {
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, Cols, Rows, c.CellType, Bands, omCreate, c.MSBFirst))
        << map.FErrorText;
    EXPECT_TRUE(map.SetCell(Col, Row, Band, c.Written));
  }
  Bytes expected(Cols * Rows * Bands * size, 0);
  const int64_t at = CellOffset(Col, Row, Band, Cols, Bands, size);
  std::copy(c.Stored.begin(), c.Stored.end(), expected.begin() + at);
  EXPECT_EQ(ReadBytes(name), expected);
}

TEST_P(CellBytes, GetCellReadsBytesWrittenByPlainFileIO) {
  const CellCase& c = GetParam();
  const int64_t size = CellTypeSize(c.CellType);
  TempDir dir;
  const std::string name = dir.File("cells.raw");
  // Unrelated non-zero bytes around the cell catch a read at the wrong offset.
  Bytes data(Cols * Rows * Bands * size, 0xA5);
  const int64_t at = CellOffset(Col, Row, Band, Cols, Bands, size);
  std::copy(c.Stored.begin(), c.Stored.end(), data.begin() + at);
  WriteBytes(name, data);

  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, Cols, Rows, c.CellType, Bands, omRead, c.MSBFirst))
      << map.FErrorText;
  float value = -99.0f;
  EXPECT_TRUE(map.GetCell(Col, Row, Band, value));
  EXPECT_EQ(value, c.ReadBack);
  // The free conversion functions agree with the window.
  EXPECT_EQ(DecodeCell(c.Stored.data(), c.CellType, !c.MSBFirst), c.ReadBack);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CellBytes, testing::ValuesIn(CellCases));

TEST(MMapFile2, EveryCellLiesAtItsLayoutOffset) {
  // Distinct value per cell, so that a swapped column, band or line shows.
  constexpr uint32_t cols = 5, rows = 4, bands = 3;
  TempDir dir;
  const std::string name = dir.File("layout.raw");
  auto valueOf = [](uint32_t c, uint32_t r, uint32_t b) { return float(r * 100 + b * 10 + c); };
  {
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, cols, rows, ctUnsigned16, bands, omCreate, true));
    EXPECT_EQ(map.FLineSize, cols * bands * 2);
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t b = 0; b < bands; ++b)
        for (uint32_t c = 0; c < cols; ++c)
          ASSERT_TRUE(map.SetCell(c, r, b, valueOf(c, r, b)));
  }
  const Bytes data = ReadBytes(name);
  ASSERT_EQ(data.size(), size_t{cols * rows * bands * 2});
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t b = 0; b < bands; ++b)
      for (uint32_t c = 0; c < cols; ++c) {
        const int64_t at = CellOffset(c, r, b, cols, bands, 2);
        EXPECT_EQ(data[at] * 256 + data[at + 1], valueOf(c, r, b)) << c << " " << r << " " << b;
      }
}

TEST(MMapFile2, RGBPixelsAreThreeBytesSideBySide) {
  TempDir dir;
  const std::string name = dir.File("rgb.raw");
  {
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, 4, 2, ctUnsigned8, 3, omCreate, false));
    EXPECT_TRUE(map.SetRGB(1, 1, 0x7F332211));
    EXPECT_FALSE(map.SetRGB(4, 0, 1));
    int32_t rgb = 0;
    EXPECT_TRUE(map.GetRGB(1, 1, rgb));
    EXPECT_EQ(rgb, 0x332211); // bits 24..31 are always 0
  }
  Bytes expected(24, 0);
  expected[12 + 3] = 0x11;
  expected[12 + 4] = 0x22;
  expected[12 + 5] = 0x33;
  EXPECT_EQ(ReadBytes(name), expected);

  // Only three bands of bytes are pixels.
  WindowProbe words;
  ASSERT_TRUE(words.OpenRaster(dir.File("w.raw"), 2, 2, ctUnsigned16, 3, omCreate, false));
  int32_t rgb = 0;
  EXPECT_FALSE(words.GetRGB(0, 0, rgb));
  EXPECT_FALSE(words.SetRGB(0, 0, rgb));
}

// ---------------------------------------------------------------------------------------------
// Views and the line cache

TEST(MMapFile2, SmallFileIsOneViewAndEveryLineIsCached) {
  TempDir dir;
  const std::string name = dir.File("small.raw");
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, 10, 7, ctSigned16, 2, omCreate, false));
  EXPECT_EQ(map.FFileSize, 280);
  EXPECT_EQ(map.FMaxViewSize, 280u);
  EXPECT_EQ(map.FViewSize, 280u);
  EXPECT_EQ(map.FFirstLine, 0);
  EXPECT_EQ(map.FEndLine, 7);
  uint8_t* view = map.FView;
  for (uint32_t r = 0; r < 7; ++r) {
    ASSERT_TRUE(map.SeekLine(r, 0));
    EXPECT_EQ(map.FPointer, view + r * 40);
  }
  EXPECT_EQ(map.FView, view);
  EXPECT_EQ(map.FViewOffset, 0);
  EXPECT_FALSE(map.SeekLine(7, 0));
}

TEST(MMapFile2, ViewMovesOverAFileLargerThanOneView) {
  // 3000 lines of 100000 bytes: 300 MB, more than one 256 MiB view. The line size is no
  // multiple of 64 KiB, so a line start is rarely a view start.
  constexpr uint32_t cols = 100000, rows = 3000;
  constexpr int64_t line = cols;
  TempDir dir;
  const std::string name = dir.File("big.raw");
  MakeSparseFile(name, line * rows);
  PWrite(name, 2700 * line + 5, {17});
  PWrite(name, 100 * line + 6, {18});
  PWrite(name, 2783 * line + 7, {19});

  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, cols, rows, ctUnsigned8, 1, omReadWrite, false))
      << map.FErrorText;
  EXPECT_EQ(map.FViewSize, MaxViewBytes);
  EXPECT_EQ(map.FEndLine, int64_t{MaxViewBytes} / line); // 2684 complete lines

  float v = 0;
  ASSERT_TRUE(map.GetCell(5, 2700, 0, v));
  EXPECT_EQ(v, 17.0f);
  EXPECT_EQ(map.FViewOffset, 269942784); // 2700 * 100000 rounded down to 64 KiB
  EXPECT_EQ(map.FViewSize, uint32_t(line * rows - 269942784)); // the rest of the file
  EXPECT_EQ(map.FFirstLine, 2700);
  EXPECT_EQ(map.FEndLine, 3000);

  // A step back maps a new view at that line; the cache ends at the last complete line.
  ASSERT_TRUE(map.GetCell(6, 100, 0, v));
  EXPECT_EQ(v, 18.0f);
  EXPECT_EQ(map.FViewOffset, 9961472); // 10000000 rounded down to 64 KiB
  EXPECT_EQ(map.FViewSize, MaxViewBytes);
  EXPECT_EQ(map.FFirstLine, 100);
  EXPECT_EQ(map.FEndLine, 100 + (int64_t{MaxViewBytes} - (10000000 - 9961472)) / line);
  EXPECT_EQ(map.FEndLine, 2783);

  // Lines inside the cache take the fast path: the view stays.
  uint8_t* view = map.FView;
  ASSERT_TRUE(map.SeekLine(2782, 0));
  EXPECT_EQ(map.FView, view);
  EXPECT_EQ(map.FPointer, view + (2782 * line - 9961472));

  // The line just past the cache needs the next view.
  ASSERT_TRUE(map.GetCell(7, 2783, 0, v));
  EXPECT_EQ(v, 19.0f);
  EXPECT_EQ(map.FFirstLine, 2783);

  // Writes land in the file at the layout offset.
  ASSERT_TRUE(map.SetCell(cols - 1, rows - 1, 0, 99.0f));
  ASSERT_TRUE(map.SetCell(0, 1, 0, 98.0f));
  map.Close();
  EXPECT_EQ(PRead(name, line * rows - 1, 1), Bytes{99});
  EXPECT_EQ(PRead(name, line, 1), Bytes{98});
}

// Ranges taken from the end of a file towards its start (the rows of a bottom-up image) move
// the view rarely: a range below the view gets a view that ends with it.
TEST(MMapFile2, RangesTakenBackwardsReuseTheirView) {
  constexpr int64_t line = 100000, rows = 3000; // 300 MB, more than one view
  TempDir dir;
  const std::string name = dir.File("big.raw");
  MakeSparseFile(name, line * rows);
  PWrite(name, 5 * line + 3, {42});
  BytesProbe map;
  ASSERT_TRUE(map.MapFile(name, omRead, 0)) << map.FErrorText;
  int64_t offset = -1;
  int moves = 0;
  for (int64_t row = rows - 1; row >= 0; --row) {
    uint8_t* at = map.MapRange(row * line, line);
    ASSERT_NE(at, nullptr) << "row " << row;
    ASSERT_EQ(at, map.FView + (row * line - map.FViewOffset));
    ASSERT_EQ(map.FViewOffset % ViewAlignment, 0);
    ASSERT_LE(row * line + line, map.FViewOffset + int64_t{map.FViewSize});
    if (row == 5) {
      EXPECT_EQ(at[3], 42);
    }
    if (map.FViewOffset != offset) {
      ++moves;
      offset = map.FViewOffset;
    }
  }
  // The first view starts at the last row; the next ones end with the row before theirs and
  // hold 167 rows each (16 MiB of a file opened for reading), 18 for the other 2999 rows; the
  // last starts at the file's start.
  EXPECT_EQ(moves, 19);
  EXPECT_EQ(offset, 0);

  // Forward, a view still starts where the range does.
  ASSERT_NE(map.MapRange(2990 * line, line), nullptr);
  EXPECT_EQ(map.FViewOffset, (2990 * line) & ~(ViewAlignment - 1));
}

// A file opened for reading is seen through views of 16 MiB, so that a run's memory does not
// grow with its inputs; a range larger than that gets a view that holds it, up to 256 MiB.
TEST(MMapFile2, ReadViewsAreSmallUnlessARangeNeedsMore) {
  constexpr int64_t size = 300000000;
  TempDir dir;
  const std::string name = dir.File("big.raw");
  MakeSparseFile(name, size);
  PWrite(name, 50000000, {7});
  BytesProbe map;
  ASSERT_TRUE(map.MapFile(name, omRead, 0)) << map.FErrorText;
  EXPECT_EQ(map.FViewSize, ReadViewBytes);
  const uint8_t* at = map.MapRange(10000000, 45000000); // 43 MiB, reaching the 7
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at[40000000], 7);
  EXPECT_EQ(map.FViewOffset, 10000000 & ~(ViewAlignment - 1));
  EXPECT_EQ(map.FViewSize, 10000000 % ViewAlignment + 45000000);
  // The next small range far away is back to the usual size.
  ASSERT_NE(map.MapRange(200000000, 10), nullptr);
  EXPECT_EQ(map.FViewSize, ReadViewBytes);
  // More than the largest view is refused, as before.
  EXPECT_EQ(map.MapRange(0, MaxViewBytes + 1), nullptr);
}

TEST(MMapFile2, DataBeyondFourGiBAreAddressed) {
  // 31000 lines of 140000 bytes: 4.34 GB; the last line starts past 2^32.
  constexpr uint32_t cols = 70000, rows = 31000;
  constexpr int64_t line = int64_t{cols} * 2;
  const int64_t last = int64_t{rows - 1} * line + int64_t{cols - 1} * 2;
  ASSERT_GT(int64_t{rows - 1} * line, int64_t{1} << 32);
  const int64_t wrapped = last & 0xFFFFFFFF; // where a 32-bit line offset would point
  TempDir dir;
  const std::string name = dir.File("huge.raw");
  {
    // A sparse file: creating one would reserve its 4 GiB on disk.
    MakeSparseFile(name, line * rows);
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, cols, rows, ctUnsigned16, 1, omReadWrite, true))
        << map.FErrorText;
    EXPECT_EQ(map.FFileSize, line * rows);
    ASSERT_TRUE(map.SetCell(cols - 1, rows - 1, 0, 0x1234));
    EXPECT_EQ(map.FViewOffset % ViewAlignment, 0);
    EXPECT_LE(map.FViewOffset, int64_t{rows - 1} * line);
  }
  EXPECT_EQ(PRead(name, last, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(PRead(name, wrapped, 2), (Bytes{0, 0}));

  PWrite(name, last - 2, {0xAB, 0xCD});
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, cols, rows, ctUnsigned16, 1, omRead, true));
  float v = 0;
  ASSERT_TRUE(map.GetCell(cols - 2, rows - 1, 0, v));
  EXPECT_EQ(v, float(0xABCD));
  ASSERT_TRUE(map.GetCell(cols - 1, rows - 1, 0, v));
  EXPECT_EQ(v, float(0x1234));
}

TEST(MMapFile2, MapPositionChecksTheFileEnd) {
  TempDir dir;
  const std::string name = dir.File("bytes.raw");
  WriteBytes(name, Bytes(100, 7));
  BytesProbe map;
  ASSERT_TRUE(map.MapFile(name, omRead, 0));
  EXPECT_EQ(map.FFileSize, 100);

  ASSERT_EQ(map.MapRange(92, 8), map.FView + 92);
  EXPECT_EQ(map.FPointer, map.FView + 92);

  EXPECT_EQ(map.MapRange(93, 8), nullptr);
  EXPECT_EQ(map.FErrorCode, 1);
  EXPECT_EQ(map.FErrorText, "The rest of file is smaller than needed num of bytes");

  EXPECT_EQ(map.MapRange(100, 1), nullptr);
  EXPECT_EQ(map.FErrorText, "Position outside of file");
  EXPECT_EQ(map.MapRange(-1, 1), nullptr);
  EXPECT_EQ(map.FErrorText, "Position outside of file");
}

TEST(MMapFile2, TinyRastersAreMappedWhole) {
  // Smaller than the 8 bytes a position needs by default.
  TempDir dir;
  const std::string name = dir.File("tiny.raw");
  WriteBytes(name, {1, 2, 3});
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, 3, 1, ctUnsigned8, 1, omReadWrite, false)) << map.FErrorText;
  EXPECT_EQ(map.FViewSize, 3u);
  float v = 0;
  ASSERT_TRUE(map.GetCell(2, 0, 0, v));
  EXPECT_EQ(v, 3.0f);
  ASSERT_TRUE(map.SetCell(0, 0, 0, 9.0f));
  map.Close();
  EXPECT_EQ(ReadBytes(name), (Bytes{9, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// Geometry rules

TEST(MMapFile2, FileOfAnotherSizeIsOneLineOfAllItsCells) {
  TempDir dir;
  const std::string name = dir.File("odd.raw");
  Bytes data(11);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i);
  WriteBytes(name, data);
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, 3, 3, ctUnsigned16, 2, omRead, false)) << map.FErrorText;
  EXPECT_EQ(map.FNrOfLines, 1u);
  EXPECT_EQ(map.FNrOfBands, 1u);
  EXPECT_EQ(map.FNrOfCellsPerLine, 5u); // 11 div 2
  EXPECT_EQ(map.FNrOfCells, 5);
  EXPECT_EQ(map.FLineSize, 10u);
  float v = 0;
  ASSERT_TRUE(map.GetCell(4, 0, 0, v));
  EXPECT_EQ(v, float(8 | 9 << 8));
  EXPECT_FALSE(map.GetCell(5, 0, 0, v));
  EXPECT_FALSE(map.GetCell(0, 1, 0, v));
}

TEST(MMapFile2, BandBeyondTheLastReadsAndWritesTheLastBand) {
  TempDir dir;
  const std::string name = dir.File("bands.raw");
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(name, 2, 2, ctUnsigned8, 2, omCreate, false));
  ASSERT_TRUE(map.SetCell(1, 1, 1, 5.0f));
  ASSERT_TRUE(map.SetCell(0, 1, 9, 6.0f));
  float v = 0;
  ASSERT_TRUE(map.GetCell(1, 1, 2, v));
  EXPECT_EQ(v, 5.0f);
  ASSERT_TRUE(map.GetCell(0, 1, 0xFFFFFFFF, v));
  EXPECT_EQ(v, 6.0f);
  map.Close();
  EXPECT_EQ(ReadBytes(name), (Bytes{0, 0, 0, 0, 0, 0, 6, 5}));
}

TEST(MMapFile2, OutOfRangeCellsAreRefused) {
  TempDir dir;
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(dir.File("r.raw"), 4, 3, ctFloat32, 1, omCreate, false));
  float v = 1.0f;
  EXPECT_FALSE(map.GetCell(4, 0, 0, v));
  EXPECT_FALSE(map.GetCell(0, 3, 0, v));
  EXPECT_FALSE(map.GetCell(0xFFFFFFFF, 0xFFFFFFFF, 0, v));
  EXPECT_FALSE(map.SetCell(4, 0, 0, 1.0f));
  EXPECT_FALSE(map.SetCell(0, 3, 0, 1.0f));
  EXPECT_TRUE(map.GetCell(3, 2, 0, v));
}

TEST(MMapFile2, ReadOnlyWindowRefusesWrites) {
  TempDir dir;
  const std::string name = dir.File("ro.raw");
  WriteBytes(name, Bytes(6, 1));
  // Any unknown mode (from a stored byte, say) opens read-only.
  for (TOpenMode mode : {omRead, static_cast<TOpenMode>(7)}) {
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, 2, 1, ctUnsigned8, 3, mode, false)) << int(mode);
    EXPECT_FALSE(map.SetCell(0, 0, 0, 9.0f));
    EXPECT_FALSE(map.SetRGB(0, 0, 0x090909));
    float v = 0;
    EXPECT_TRUE(map.GetCell(1, 0, 2, v));
    EXPECT_EQ(v, 1.0f);
  }
  EXPECT_EQ(ReadBytes(name), Bytes(6, 1));
}

TEST(MMapFile2, CreateReplacesAnExistingFileWithZeros) {
  TempDir dir;
  const std::string name = dir.File("old.raw");
  WriteBytes(name, Bytes(50, 0xEE));
  {
    WindowProbe map;
    ASSERT_TRUE(map.OpenRaster(name, 4, 2, ctUnsigned8, 1, omCreate, false));
  }
  EXPECT_EQ(ReadBytes(name), Bytes(8, 0));
}

TEST(MMapFile2, ClosedWindowGivesNoCells) {
  TempDir dir;
  WindowProbe map;
  ASSERT_TRUE(map.OpenRaster(dir.File("c.raw"), 4, 4, ctUnsigned8, 1, omCreate, false));
  map.Close();
  float v = 0;
  EXPECT_FALSE(map.GetCell(1, 1, 0, v));
  EXPECT_FALSE(map.SetCell(1, 1, 0, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(MMapFile2, EmptyOrMissingFileCannotBeMapped) {
  TempDir dir;
  const std::string empty = dir.File("empty.raw");
  WriteBytes(empty, {});
  BytesProbe bytes;
  EXPECT_FALSE(bytes.MapFile(empty, omRead, 0));
  EXPECT_NE(bytes.FErrorCode, 0);
  EXPECT_FALSE(bytes.MapFile(empty, omReadWrite, 0));
  EXPECT_NE(bytes.FErrorCode, 0);

  WindowProbe map;
  EXPECT_FALSE(map.OpenRaster(empty, 2, 2, ctUnsigned8, 1, omRead, false));
  float v = 0;
  EXPECT_FALSE(map.GetCell(0, 0, 0, v));

  EXPECT_FALSE(bytes.MapFile(dir.File("missing.raw"), omRead, 0));
  EXPECT_EQ(bytes.FErrorCode, ENOENT);
  EXPECT_FALSE(bytes.MapFile(dir.Path(), omRead, 0)); // a folder is no raster file
  EXPECT_NE(bytes.FErrorCode, 0);
  EXPECT_FALSE(bytes.FErrorText.empty());
}

TEST(MMapFile2, RasterWithoutCellsOrCellSizeFailsCleanly) {
  struct Case {
    uint32_t Cols, Rows, Bands;
    uint8_t CellType;
  };
  const Case cases[] = {{0, 5, 1, ctUnsigned8},
                        {5, 0, 1, ctUnsigned8},
                        {5, 5, 0, ctFloat32},
                        {0, 0, 0, ctUnsigned8},
                        {5, 5, 1, ctOneBit}};
  TempDir dir;
  const std::string existing = dir.File("existing.raw");
  WriteBytes(existing, Bytes(25, 3));
  for (const Case& c : cases) {
    for (TOpenMode mode : {omCreate, omRead, omReadWrite}) {
      const std::string name = mode == omCreate ? dir.File("new.raw") : existing;
      WindowProbe map;
      EXPECT_FALSE(map.OpenRaster(name, c.Cols, c.Rows, c.CellType, c.Bands, mode, false))
          << c.Cols << " " << c.Rows << " " << c.Bands << " type " << int{c.CellType};
      EXPECT_FALSE(map.FErrorText.empty());
      EXPECT_NE(map.FErrorCode, 0);
      float v = 0;
      EXPECT_FALSE(map.GetCell(0, 0, 0, v));
      EXPECT_FALSE(map.SetCell(0, 0, 0, 1.0f));
      float quad[4];
      EXPECT_FALSE(map.GetCellQuad(0, 0, 0, quad));
    }
  }
  EXPECT_EQ(ReadBytes(existing), Bytes(25, 3));
}

TEST(MMapFile2, FileSmallerThanOneCellFails) {
  TempDir dir;
  const std::string name = dir.File("one.raw");
  WriteBytes(name, {1});
  WindowProbe map;
  EXPECT_FALSE(map.OpenRaster(name, 1, 1, ctFloat32, 1, omRead, false));
  EXPECT_EQ(map.FErrorText, "File is smaller than one cell");
  float v = 0;
  EXPECT_FALSE(map.GetCell(0, 0, 0, v));
}

TEST(MMapFile2, LineLongerThanTheLargestViewFails) {
  TempDir dir;
  const std::string name = dir.File("wide.raw");
  {
    // One byte more than a view: the file is sparse.
    WindowProbe map;
    EXPECT_FALSE(map.OpenRaster(name, MaxViewBytes + 1, 1, ctUnsigned8, 1, omCreate, false));
    EXPECT_EQ(map.FErrorText, "Buffer size is less than one line");
    float v = 0;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    EXPECT_FALSE(map.SetCell(0, 0, 0, 1.0f));
  }
  {
    // 2^31 columns of 2 bands: a line of 2^32 bytes, 0 when computed in 32 bits.
    WindowProbe map;
    EXPECT_FALSE(map.OpenRaster(name, 0x80000000u, 1, ctUnsigned8, 2, omCreate, false));
    EXPECT_EQ(map.FErrorText, "Buffer size is less than one line");
    float v = 0;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
  }
  {
    // A raster whose size has no 64-bit byte count.
    WindowProbe map;
    EXPECT_FALSE(
        map.OpenRaster(name, 0xFFFFFFFF, 0xFFFFFFFF, ctPoint2D, 0xFFFFFFFF, omCreate, false));
    EXPECT_FALSE(map.FErrorText.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Resampling reads

class Resampling : public testing::Test {
protected:
  static constexpr uint32_t cols = 5, rows = 6;
  void SetUp() override {
    ASSERT_TRUE(Map.OpenRaster(Dir.File("grid.raw"), cols, rows, ctFloat32, 2, omCreate, false));
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols; ++c) {
        Map.SetCell(c, r, 0, 1.0f);
        Map.SetCell(c, r, 1, 100.0f + r * 10 + c);
      }
    Map.SetCell(2, 3, 0, 10.0f);
    Map.SetCell(2, 4, 0, 20.0f);
    Map.SetCell(3, 4, 0, 30.0f);
    Map.SetCell(3, 3, 0, 40.0f);
  }
  TempDir Dir;
  WindowProbe Map;
};

TEST_F(Resampling, QuadReadsTheTwoByTwoNeighbourhoodInItsOrder) {
  float q[4] = {};
  ASSERT_TRUE(Map.GetCellQuad(2, 3, 0, q));
  EXPECT_EQ(q[0], 10.0f);                   // (c, r)
  EXPECT_EQ(q[1], 20.0f);                   // (c, r + 1)
  EXPECT_EQ(q[2], 30.0f);                   // (c + 1, r + 1)
  EXPECT_EQ(q[3], 40.0f);                   // (c + 1, r)
  ASSERT_TRUE(Map.GetCellQuad(3, 4, 7, q)); // band clamped to the last
  EXPECT_EQ(q[0], 143.0f);
  EXPECT_EQ(q[2], 154.0f);

  // The last column and line have no right or lower neighbour.
  EXPECT_FALSE(Map.GetCellQuad(cols - 1, 0, 0, q));
  EXPECT_FALSE(Map.GetCellQuad(0, rows - 1, 0, q));
  EXPECT_FALSE(Map.GetCellQuad(0xFFFFFFFF, 0, 0, q));
  EXPECT_TRUE(Map.GetCellQuad(cols - 2, rows - 2, 0, q));
}

TEST_F(Resampling, BilinearInterpolatesOrReadsTheCellOnAWholePosition) {
  struct Case {
    double Col, Row;
    bool Ok;
    float Value;
  };
  const float null = -1.0f;
  const Case cases[] = {
      {2.5, 3.5, true, 25.0f},      {2.00005, 3.0, true, 10.0f}, // close enough: the cell
      {2.25, 3.0, true, 17.5f},     {2.0, 3.25, true, 12.5f},    {2.0, 3.0, true, 10.0f},
      {4.0, 5.0, true, 1.0f},                                // last cell, whole position
      {4.00005, 4.5, false, null},                           // last column, not whole
      {4.0, 5.00002, true, 1.0f},   {3.5, 5.0, false, null}, // last line
      {3.5, 5.5, false, null},      {-0.5, 1.0, false, null},    {1.0, -0.25, false, null},
      {-0.00001, 0.0, false, null}, {1e12, 1.0, false, null},    {std::nan(""), 1.0, false, null},
  };
  for (const Case& c : cases) {
    float v = 12345.0f;
    EXPECT_EQ(Map.GetCellBilinear(0, v, c.Col, c.Row, null), c.Ok) << c.Col << ", " << c.Row;
    EXPECT_FLOAT_EQ(v, c.Value) << c.Col << ", " << c.Row;
  }
  float v = 0;
  ASSERT_TRUE(Map.GetCellBilinear(5, v, 1.5, 1.5, null)); // band clamped to the last
  EXPECT_FLOAT_EQ(v, 100.0f + 15.0f + 1.5f);
}

TEST_F(Resampling, BilinearGivesNullWhenANeighbourIsNull) {
  float v = 0;
  for (float null : {10.0f, 20.0f, 30.0f, 40.0f}) {
    EXPECT_FALSE(Map.GetCellBilinear(0, v, 2.5, 3.5, null));
    EXPECT_EQ(v, null);
  }
  // On a whole position the cell is read without the null test.
  EXPECT_TRUE(Map.GetCellBilinear(0, v, 2.0, 3.0, 10.0f));
  EXPECT_EQ(v, 10.0f);
}

// The sharing rules: readers share a file, a writer has it to itself; a conflict fails at once
// with the system's code and a text naming the file, and a file that cannot be had for writing
// loses nothing, not even to truncation.
TEST(MMapFile2, FilesInUseAreRefusedAtOnce) {
  TempDir dir;
  const std::string name = dir.File("shared.raw");
  const Bytes content(64, 5);
  WriteBytes(name, content);
  const int other = open(name.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  const std::string inUse = "File in use: " + name;

  ASSERT_EQ(flock(other, LOCK_SH), 0); // another reader
  {
    BytesProbe reader;
    EXPECT_TRUE(reader.MapFile(name, omRead, 0)) << reader.FErrorText;
    for (TOpenMode mode : {omCreate, omReadWrite}) {
      BytesProbe writer;
      EXPECT_FALSE(writer.MapFile(name, mode, 128));
      EXPECT_EQ(writer.FErrorCode, EWOULDBLOCK);
      EXPECT_EQ(writer.FErrorText, inUse);
    }
  }
  EXPECT_EQ(ReadBytes(name), content);

  ASSERT_EQ(flock(other, LOCK_EX), 0); // another writer
  BytesProbe reader;
  EXPECT_FALSE(reader.MapFile(name, omRead, 0));
  EXPECT_EQ(reader.FErrorText, inUse);
  close(other);
  EXPECT_TRUE(reader.MapFile(name, omRead, 0)) << reader.FErrorText;
}

// A line must fit a view wherever in its 64 KiB block it starts: in a file larger than one view,
// lines of nearly 256 MiB are refused when opened, not read as missing later.
TEST(MMapFile2, LinesNearTheViewLimitAreRefusedAtOpen) {
  TempDir dir;
  const std::string name = dir.File("near.raw");
  const uint32_t cols = MaxViewBytes - 4096;
  MakeSparseFile(name, int64_t{cols} * 2);
  WindowProbe map;
  EXPECT_FALSE(map.OpenRaster(name, cols, 2, ctUnsigned8, 1, omRead, false));
  EXPECT_EQ(map.FErrorText, "Buffer size is less than one line");

  // Nor is a new file of such lines created (creating would reserve its 512 MiB).
  const std::string created = dir.File("new.raw");
  EXPECT_FALSE(map.OpenRaster(created, cols, 2, ctUnsigned8, 1, omCreate, false));
  EXPECT_EQ(map.FErrorText, "Buffer size is less than one line");
  EXPECT_FALSE(std::filesystem::exists(created));

  // One line of that size is a file of one view: it is read whole.
  const std::string single = dir.File("single.raw");
  MakeSparseFile(single, cols);
  EXPECT_TRUE(map.OpenRaster(single, cols, 1, ctUnsigned8, 1, omRead, false)) << map.FErrorText;
  float v = 1;
  EXPECT_TRUE(map.GetCell(cols - 1, 0, 0, v));
  EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace blendra
