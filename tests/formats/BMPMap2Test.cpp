/*
 * Tests a BMP reader and writer that keeps cells in 8-bit grey (one band) or 24-bit colour (three
 * bands, band 0 red) files and keeps georeference in side files. Files to read are built byte by
 * byte with MakeBmp from a BmpLayout; files written through Open with omCreate are read back as
 * raw bytes and checked at fixed header offsets. Failures are reported through FErrorCode and
 * FErrorText, and a map that failed to open refuses every cell access. Writing tests read the
 * bytes only after the writing object has left its inner scope. The last group compares files with
 * the GDAL command line tools, when they are installed.
 */
#include "formats/self/BMPMap2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "dataset/TextUtils.h"
#include "platform/FileIo.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::BmpLayout;
using test::GetU16;
using test::GetU32;
using test::GreyRamp;
using test::MakeBmp;
using test::PutU32;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// Reads every band of every cell, top row first.
std::vector<std::vector<float>> ReadAll(TBMPMap2& Map, uint32_t Band) {
  // The grid is rows by columns, so it indexes as [row][column] with the top row at index 0,
  // matching GetCell's row numbering. A failing GetCell is only an EXPECT, so the remaining cells
  // are still read and compared.
  std::vector<std::vector<float>> rows(Map.GetRows(), std::vector<float>(Map.GetCols()));
  for (uint32_t r = 0; r < Map.GetRows(); ++r)
    for (uint32_t c = 0; c < Map.GetCols(); ++c)
      EXPECT_TRUE(Map.GetCell(c, r, Band, rows[r][c]));
  return rows;
}

using Grid = std::vector<std::vector<float>>;

// ---------------------------------------------------------------- writing

TEST(BMPMap2Write, OneBandFileHasGreyTableAndBottomRowFirst) {
  // The map lives in an inner scope so that the file is finished before its bytes are read below.
  TempDir dir;
  const std::string name = dir.File("grey.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, 3, 2, ctUnsigned8, 1, omCreate)) << map.FErrorText;
    EXPECT_EQ(map.GetCols(), 3u);
    EXPECT_EQ(map.GetRows(), 2u);
    EXPECT_EQ(map.GetBands(), 1u);
    // Row 0 is the top row.
    const float values[2][3] = {{10, 20, 30}, {40, 50, 60}};
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 3; ++c)
        EXPECT_TRUE(map.SetCell(c, r, 0, values[r][c]));
    float v = -1;
    EXPECT_TRUE(map.GetCell(1, 1, 0, v));
    EXPECT_EQ(v, 50.0f);
  }
  const auto b = ReadBytes(name);
  // 14 bytes of file header, 40 of bitmap header, a 256-entry table of 4 bytes (1024) and two rows
  // of 3 cells, each padded to 4 bytes: 14 + 40 + 1024 + 8 = 1086, with the pixels at 14 + 40 +
  // 1024 = 1078.
  ASSERT_EQ(b.size(), 1086u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(GetU32(b, 2), 1086u);  // file size
  EXPECT_EQ(GetU32(b, 6), 0u);     // both reserved fields
  EXPECT_EQ(GetU32(b, 10), 1078u); // data offset
  EXPECT_EQ(GetU32(b, 14), 40u);   // header size
  EXPECT_EQ(GetU32(b, 18), 3u);    // width
  EXPECT_EQ(GetU32(b, 22), 2u);    // height, positive: bottom row first
  EXPECT_EQ(GetU16(b, 26), 1u);    // planes
  EXPECT_EQ(GetU16(b, 28), 8u);    // bits per pixel
  // The six 4-byte fields from offset 30 to 53 are compression, image size, both resolutions,
  // colours used and colours important; the writer leaves all of them 0.
  for (size_t at = 30; at < 54; at += 4)
    EXPECT_EQ(GetU32(b, at), 0u) << "header offset " << at;
  // Entry i of the grey table is blue, green and red all equal to i, then a zero byte, so index
  // and grey value are the same.
  for (uint32_t i = 0; i < 256; ++i) {
    const size_t at = 54 + 4 * i;
    EXPECT_EQ(b[at], i);
    EXPECT_EQ(b[at + 1], i);
    EXPECT_EQ(b[at + 2], i);
    EXPECT_EQ(b[at + 3], 0);
  }
  const std::vector<uint8_t> pixels(b.begin() + 1078, b.end());
  // Bottom-up storage puts row 1 (40, 50, 60) first, each row followed by one zero pad byte.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{40, 50, 60, 0, 10, 20, 30, 0}));
}

TEST(BMPMap2Write, ThreeBandFileStoresBlueGreenRed) {
  TempDir dir;
  const std::string name = dir.File("colour.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, 3, 2, ctUnsigned8, 3, omCreate)) << map.FErrorText;
    EXPECT_EQ(map.GetBands(), 3u);
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t band = 0; band < 3; ++band)
          EXPECT_TRUE(map.SetCell(c, r, band, float(100 * r + 10 * c + band + 1)));
  }
  const auto b = ReadBytes(name);
  // No colour table for 24 bits: 54 header bytes and two rows of 9 bytes padded to 12, 54 + 24 =
  // 78, with the pixels at offset 54.
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(GetU32(b, 2), 78u);
  EXPECT_EQ(GetU32(b, 10), 54u);
  EXPECT_EQ(GetU32(b, 14), 40u);
  EXPECT_EQ(GetU32(b, 18), 3u);
  EXPECT_EQ(GetU32(b, 22), 2u);
  EXPECT_EQ(GetU16(b, 26), 1u);
  EXPECT_EQ(GetU16(b, 28), 24u);
  for (size_t at = 30; at < 54; at += 4)
    EXPECT_EQ(GetU32(b, at), 0u) << "header offset " << at;
  const std::vector<uint8_t> pixels(b.begin() + 54, b.end());
  // Bottom row (row 1) first; each pixel blue, green, red; 9 bytes padded to 12.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{103, 102, 101, 113, 112, 111, 123, 122, 121, 0, 0, 0,
                                          3,   2,   1,   13,  12,  11,  23,  22,  21,  0, 0, 0}));
}

TEST(BMPMap2Write, SetCellRoundsHalfToEvenAndKeepsTheLowByte) {
  const struct {
    float Value;
    uint8_t Stored;
  } cases[] = {{300.0f, 44},
               {255.5f, 0},
               {254.5f, 254},
               {2.5f, 2},
               {3.5f, 4},
               {-1.0f, 255},
               {-0.5f, 0},
               {256.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 0},
               {-std::numeric_limits<float>::infinity(), 0},
               {1e30f, 0}};
  TempDir dir;
  const std::string name = dir.File("round.bmp");
  // All twelve cases go into one row of a one-band file. Twelve bytes are already a multiple of 4,
  // so cell i lies at 1078 + i.
  const uint32_t n = sizeof cases / sizeof cases[0];
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, n, 1, ctUnsigned8, 1, omCreate));
    for (uint32_t i = 0; i < n; ++i)
      EXPECT_TRUE(map.SetCell(i, 0, 0, cases[i].Value));
  }
  const auto b = ReadBytes(name);
  for (uint32_t i = 0; i < n; ++i)
    EXPECT_EQ(b.at(1078 + i), cases[i].Stored) << "value " << cases[i].Value;
}

// Whole lines give the same file as the same cells set one by one: bands written at different
// times share their row, a row reached through a cell first keeps that cell, and rows never
// written keep the zeros of the new file. Lines read back as cells do.
TEST(BMPMap2Write, LinesAsCells) {
  TempDir dir;
  struct Step {
    uint32_t Row, Band; // a whole line, or with Col < 5 one cell
    uint32_t Col;       // also varies the values
  };
  // A column of 9 or 11 marks a whole line. The two writes of row 0, band 2 differ only in that
  // column, so the later one must replace the earlier. The two identical writes of row 4 test a
  // repeated line. Row 2 is never written.
  const Step Steps[] = {{0, 0, 9}, {0, 2, 9}, {0, 1, 9}, {3, 1, 2}, {3, 0, 9},
                        {1, 2, 9}, {0, 1, 1}, {4, 2, 9}, {4, 2, 9}, {0, 2, 11}};
  // Example: step {0, 0, 9} at column 3 gives (0 + 0 + 21 + 9) % 256 + 0.25 = 30.25, stored as 30.
  // The quarter checks that lines round as cells do.
  const auto Value = [](const Step& S, uint32_t Col) {
    return static_cast<float>((S.Row * 50 + S.Band * 20 + Col * 7 + S.Col) % 256) + 0.25f;
  };
  for (uint32_t Bands : {1u, 3u}) {
    const std::string byLine = dir.File("lines" + std::to_string(Bands) + ".bmp");
    const std::string byCell = dir.File("cells" + std::to_string(Bands) + ".bmp");
    {
      TBMPMap2 lines, cells;
      ASSERT_TRUE(lines.Open(byLine, 5, 5, ctUnsigned8, Bands, omCreate)) << lines.FErrorText;
      ASSERT_TRUE(cells.Open(byCell, 5, 5, ctUnsigned8, Bands, omCreate)) << cells.FErrorText;
      for (const Step& S : Steps) {
        // In a one-band file every step falls on band 0, so the band clamp is done here rather
        // than left to the map.
        const uint32_t Band = std::min(S.Band, Bands - 1);
        // Single cells go to both maps. Step {3, 1, 2} sets a cell before row 3 is first written
        // as a line of band 0, and that line must not wipe it.
        if (S.Col < 5) {
          ASSERT_TRUE(lines.SetCell(S.Col, S.Row, Band, Value(S, S.Col)));
          ASSERT_TRUE(cells.SetCell(S.Col, S.Row, Band, Value(S, S.Col)));
          continue;
        }
        float Line[5];
        for (uint32_t c = 0; c < 5; ++c) {
          Line[c] = Value(S, c);
          ASSERT_TRUE(cells.SetCell(c, S.Row, Band, Line[c]));
        }
        ASSERT_TRUE(lines.WriteRow(S.Row, Band, Line));
      }
      // The lines are read back from the map still open for writing, before the files are compared
      // as bytes.
      for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t b = 0; b < Bands; ++b) {
          float Line[5];
          ASSERT_TRUE(lines.ReadRow(r, b, Line));
          for (uint32_t c = 0; c < 5; ++c) {
            float Cell = -1;
            ASSERT_TRUE(cells.GetCell(c, r, b, Cell));
            EXPECT_EQ(Line[c], Cell) << "row " << r << " band " << b << " column " << c;
          }
        }
    }
    // Both files are complete here: the same bytes mean header, padding and unwritten rows all
    // agree.
    EXPECT_EQ(ReadBytes(byLine), ReadBytes(byCell)) << Bands << " bands";
  }
}

// Lines of all three bands at once gather, rows in order, into one write of up to 1 MiB: the file
// is the one the same cells set one by one give, for a bitmap with padded rows and for one so
// wide that only five rows fit the buffer, with lines of one band and single cells in between
// (which write what was gathered first), rows out of order, runs of packed rows written at once
// (stored upwards in this bottom-up file) and the last rows written when the file is completed.
TEST(BMPMap2Write, LinesOfAllBandsAsCells) {
  TempDir dir;
  // For 65535 columns a row takes 3 × 65535 = 196605 bytes, padded to 196608, so 1 MiB (1048576
  // bytes) holds five whole rows. Five columns give 15 bytes padded to 16.
  for (const uint32_t Cols : {5u, 65535u}) {
    SCOPED_TRACE(Cols);
    constexpr uint32_t Rows = 9;
    // Rows in the order written; a band of 3 is all three at once (4: Count rows packed first,
    // as another thread would pack and write them), a column below Cols one cell.
    struct Step {
      // Band codes: 0 to 2 write one band's line with WriteRow, 3 writes all three at once, and 4
      // packs Count rows with PackRowBands before a single WritePackedRows call.
      uint32_t Row, Band, Col, Count = 1;
    };
    const Step Steps[] = {{0, 3, Cols}, {1, 4, Cols}, {2, 3, Cols}, {3, 4, Cols, 2}, {5, 1, Cols},
                          {5, 3, Cols}, {6, 3, Cols}, {6, 0, 1},    {7, 3, Cols},    {8, 4, Cols},
                          {2, 3, Cols}, {3, 2, Cols}, {0, 4, Cols}};
    // The step's index takes part in each value, so a row written twice (row 2 at the third and
    // eleventh step) gets different bytes the second time.
    const auto Value = [](uint32_t Row, uint32_t Band, uint32_t Col, size_t At) {
      return static_cast<float>((Row * 50 + Band * 20 + Col * 7 + At * 3) % 256) + 0.25f;
    };
    const std::string byLine = dir.File("lines.bmp"), byCell = dir.File("cells.bmp");
    {
      TBMPMap2 lines, cells;
      ASSERT_TRUE(lines.Open(byLine, Cols, Rows, ctUnsigned8, 3, omCreate)) << lines.FErrorText;
      ASSERT_TRUE(cells.Open(byCell, Cols, Rows, ctUnsigned8, 3, omCreate)) << cells.FErrorText;
      std::vector<std::vector<float>> Line(3, std::vector<float>(Cols));
      for (size_t At = 0; At < std::size(Steps); ++At) {
        const Step& S = Steps[At];
        if (S.Col < Cols) {
          ASSERT_TRUE(lines.SetCell(S.Col, S.Row, S.Band, Value(S.Row, S.Band, S.Col, At)));
          ASSERT_TRUE(cells.SetCell(S.Col, S.Row, S.Band, Value(S.Row, S.Band, S.Col, At)));
          continue;
        }
        // The stride is the byte length of one packed row, used to place each row inside the
        // packed buffer.
        const size_t Stride = lines.PackedRowBytes();
        ASSERT_GT(Stride, 0u);
        // The 0xEE fill makes any stride byte that PackRowBands leaves unset show up in the byte
        // comparison at the end, if it reaches the file.
        std::vector<uint8_t> Packed(S.Count * Stride, 0xEE);
        for (uint32_t Row = S.Row; Row < S.Row + S.Count; ++Row) {
          for (uint32_t b = 0; b < 3; ++b) {
            // A one-band step refreshes only that band's line. The other bands keep earlier values
            // but are not written.
            if (S.Band < 3 && b != S.Band) continue;
            for (uint32_t c = 0; c < Cols; ++c) {
              Line[b][c] = Value(Row, b, c, At);
              ASSERT_TRUE(cells.SetCell(c, Row, b, Line[b][c]));
            }
          }
          const float* Bands[3] = {Line[0].data(), Line[1].data(), Line[2].data()};
          if (S.Band < 3) {
            ASSERT_TRUE(lines.WriteRow(Row, S.Band, Line[S.Band].data()));
          } else if (S.Band == 3) {
            ASSERT_TRUE(lines.WriteRowBands(Row, Bands));
          } else {
            // With Count 2, rows 3 and 4 go to offsets 0 and Stride of the same buffer, in row
            // order.
            lines.PackRowBands(Bands, Packed.data() + (Row - S.Row) * Stride);
          }
        }
        if (S.Band == 4) {
          // WritePackedRows answers with an error text; an empty text is success.
          ASSERT_EQ(lines.WritePackedRows(S.Row, S.Count, Packed.data()), "");
        }
      }
      // Rows still gathered in the buffer reach the file only here, so the completion must come
      // before the comparison.
      ASSERT_TRUE(lines.CompleteFile()) << lines.FErrorText;
    }
    // The files are about 54 + 9 × 196608 bytes for the wide case; EXPECT_TRUE keeps a mismatch
    // from printing both in full.
    EXPECT_TRUE(ReadBytes(byLine) == ReadBytes(byCell));
  }
}

TEST(BMPMap2Write, BandAndRangeChecksOnWrite) {
  TempDir dir;
  const std::string name = dir.File("bands.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, 2, 2, ctUnsigned8, 3, omCreate));
    // Band 7 of three is clamped to band 2, blue, which is stored first in its pixel.
    EXPECT_TRUE(map.SetCell(0, 0, 7, 9)); // a band beyond the last writes the last (blue)
    EXPECT_FALSE(map.SetCell(2, 0, 0, 1));
    EXPECT_FALSE(map.SetCell(0, 2, 0, 1));
  }
  const auto b = ReadBytes(name);
  // Rows of 2 × 3 = 6 bytes are padded to 8. Both columns 2 and rows 2 lie just past the 2 × 2
  // bitmap and are refused.
  ASSERT_EQ(b.size(), 54u + 8u * 2u);
  // Row 0 is stored second: its first pixel's blue byte is the first byte of that row.
  EXPECT_EQ(b[54 + 8], 9);
  // Only the one written byte is nonzero: 15 of the 16 pixel bytes stay 0.
  EXPECT_EQ(std::count(b.begin() + 54, b.end(), 0), 15);
}

TEST(BMPMap2Write, CreationFailures) {
  TempDir dir;
  const struct {
    uint32_t Cols, Rows;
    uint8_t CellType;
    uint32_t Bands;
    int32_t Code;
    const char* Text;
  } cases[] = {
      {3, 2, 3, 1, 4, "Not supported cell type(must be byte type): SIGNED16BITINTEGER"},
      {3, 2, 6, 3, 4, "Not supported cell type(must be byte type): SIGNED32BITSINGLE"},
      {3, 2, 1, 2, 5, "Wrong number of bands(must be 1 or 3)"},
      {3, 2, 1, 4, 5, "Wrong number of bands(must be 1 or 3)"},
      {65536, 2, 1, 1, 5, "Bitmap too wide(at most 65535 pixels): 65536"},
      {0, 2, 1, 1, 5, "Wrong bitmap size(0 x 2 pixels)"},
      {3, 0, 1, 3, 5, "Wrong bitmap size(3 x 0 pixels)"},
      {65535, 30000, 1, 3, 5,
       "Bitmap too large(a BMP file holds at most 4 GiB): 65535 x 30000 pixels"},
  };
  // The type check gives code 4 and the band, width, size and total-size checks give code 5. The
  // last case needs 196608 × 30000 = 5898240000 bytes, more than the 4294967296 a BMP can address.
  for (const auto& c : cases) {
    const std::string name = dir.File("fail.bmp");
    TBMPMap2 map;
    EXPECT_FALSE(map.Open(name, c.Cols, c.Rows, c.CellType, c.Bands, omCreate));
    EXPECT_EQ(map.FErrorCode, c.Code) << c.Text;
    EXPECT_EQ(map.FErrorText, c.Text);
    // A refused creation leaves no file behind and a map whose cell reads and writes both fail.
    EXPECT_FALSE(FileExists(name)) << c.Text;
    float v;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    EXPECT_FALSE(map.SetCell(0, 0, 0, 1));
  }
  TBMPMap2 map;
  // The folder does not exist, so the open fails with the system's error 2.
  EXPECT_FALSE(map.Open(dir.File("no/such/folder.bmp"), 3, 2, ctUnsigned8, 1, omCreate));
  EXPECT_EQ(map.FErrorCode, 5);
  // The world file is claimed first: its name is the one told.
  EXPECT_EQ(map.FErrorText,
            "Open write error 2 " + SystemErrorText(2) + ": " + dir.File("no/such/folder.bmpw"));
}

TEST(BMPMap2Write, WidestBitmapIsAccepted) {
  TempDir dir;
  const std::string name = dir.File("wide.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, 65535, 1, ctUnsigned8, 1, omCreate)) << map.FErrorText;
    EXPECT_TRUE(map.SetCell(65534, 0, 0, 77));
  }
  const auto b = ReadBytes(name);
  // One row of 65535 one-byte cells, padded to 65536, after the 1078 bytes of headers and grey
  // table.
  ASSERT_EQ(b.size(), 1078u + 65536u);
  EXPECT_EQ(GetU32(b, 18), 65535u);
  EXPECT_EQ(b[1078 + 65534], 77);
  // Reopening with zero columns and rows: in read mode the dimensions come from the file, not the
  // arguments.
  TBMPMap2 map;
  ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
  EXPECT_EQ(map.GetCols(), 65535u);
  float v = 0;
  EXPECT_TRUE(map.GetCell(65534, 0, 0, v));
  EXPECT_EQ(v, 77.0f);
}

// A file larger than one view: rows far apart lie in different views, and rows that straddle a
// view's end must still be whole at the pointer. Creating reserves the file's 295 MB on disk
// while the test runs.
TEST(BMPMap2Write, RowsBeyondTheFirstViewAreWholeAndAddressable) {
  TempDir dir;
  const std::string name = dir.File("big.bmp");
  // 65535 × 3 = 196605 bytes padded to 196608 per row, × 1500 rows = 294912000 bytes after the
  // 54-byte header.
  const uint32_t cols = 65535, rows = 1500; // 196608-byte rows, about 295 MB
  const uint64_t stride = 196608;
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, cols, rows, ctUnsigned8, 3, omCreate)) << map.FErrorText;
    for (uint32_t r = 0; r < rows; r += 7) {
      // The moduli 251 and 241 keep values within a byte and differ between rows, so a row read
      // from the wrong place shows.
      EXPECT_TRUE(map.SetCell(0, r, 0, float(r % 251)));
      EXPECT_TRUE(map.SetCell(cols - 1, r, 2, float(r % 241)));
    }
    // Backwards as well: the view must move to earlier rows too.
    EXPECT_TRUE(map.SetCell(5, rows - 1, 1, 42));
    EXPECT_TRUE(map.SetCell(5, 0, 1, 43));
  }
  std::ifstream in(name, std::ios::binary);
  auto byteAt = [&](uint64_t Offset) {
    in.seekg(static_cast<std::streamoff>(Offset));
    char c = 0;
    in.read(&c, 1);
    return static_cast<uint8_t>(c);
  };
  for (uint32_t r = 0; r < rows; r += 7) {
    // Bottom-up storage: row r starts rows - 1 - r strides after the header. Red is the third byte
    // of the first pixel and blue the first byte of the last.
    const uint64_t rowStart = 54 + (rows - 1 - r) * stride;
    ASSERT_EQ(byteAt(rowStart + 2), r % 251) << "row " << r;
    ASSERT_EQ(byteAt(rowStart + 3 * (cols - 1)), r % 241) << "row " << r;
  }
  TBMPMap2 map;
  ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
  // Counts from 1499 down to 0, keeping multiples of 7 (from 1498), so the reads also move the
  // view backwards.
  for (uint32_t r = rows; r-- > 0;) {
    if (r % 7) continue;
    float red = -1, blue = -1;
    ASSERT_TRUE(map.GetCell(0, r, 0, red));
    ASSERT_TRUE(map.GetCell(cols - 1, r, 2, blue));
    ASSERT_EQ(red, float(r % 251));
    ASSERT_EQ(blue, float(r % 241));
  }
  float v = 0;
  EXPECT_TRUE(map.GetCell(5, rows - 1, 1, v));
  EXPECT_EQ(v, 42.0f);
  EXPECT_TRUE(map.GetCell(5, 0, 1, v));
  EXPECT_EQ(v, 43.0f);
}

// ---------------------------------------------------------------- reading

TEST(BMPMap2Read, EightBitWithGreyRampIsOneBand) {
  TempDir dir;
  BmpLayout s;
  s.Width = 3;
  s.Height = 2;
  s.Table = GreyRamp();
  s.Rows = {{1, 2, 3}, {4, 5, 250}};
  WriteBytes(dir.File("g.bmp"), MakeBmp(s));
  TBMPMap2 map;
  // OpenRead takes everything from the file: 8 bits with the grey table mean one band of cell type
  // 1.
  ASSERT_TRUE(map.OpenRead(dir.File("g.bmp"))) << map.FErrorText;
  EXPECT_EQ(map.GetBands(), 1u);
  EXPECT_EQ(map.GetCols(), 3u);
  EXPECT_EQ(map.GetRows(), 2u);
  EXPECT_EQ(map.GetCellType(), 1);
  EXPECT_FALSE(map.GetMSBFirst());
  EXPECT_EQ(ReadAll(map, 0), (Grid{{1, 2, 3}, {4, 5, 250}}));
  // Any band past the last reads the last band, here band 0.
  EXPECT_EQ(ReadAll(map, 5), (Grid{{1, 2, 3}, {4, 5, 250}})); // band clamped to band 0
  float v = 9;
  // An out-of-range read fails and sets the value to 0, not leaving the 9 in place.
  EXPECT_FALSE(map.GetCell(3, 0, 0, v));
  EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(map.GetCell(0, 2, 0, v));
  EXPECT_FALSE(map.SetCell(0, 0, 0, 7)); // read-only
  // The refused SetCell must leave the file byte for byte as built.
  EXPECT_EQ(ReadBytes(dir.File("g.bmp")), MakeBmp(s));
}

TEST(BMPMap2Read, EightBitWithOtherTableIsThreePaletteBands) {
  struct Case {
    const char* Name;
    std::vector<std::array<uint8_t, 3>> Table;
    uint32_t ColoursUsed;
  };
  // A single non-grey entry is enough to make the palette three bands.
  auto oneChanged = GreyRamp();
  oneChanged[200] = {200, 201, 200};
  std::vector<std::array<uint8_t, 3>> small = {{0, 0, 0}, {255, 0, 0}, {0, 128, 0}, {1, 2, 3}};
  const Case cases[] = {{"one entry changed", oneChanged, 0}, {"four entries", small, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    BmpLayout s;
    s.Width = 2;
    s.Height = 2;
    s.Table = c.Table;
    s.ColoursUsed = c.ColoursUsed;
    s.Rows = {{1, 2}, {3, 0}};
    // The 256-entry case uses index 200 so that the changed entry is read.
    if (c.Table.size() == 256) s.Rows = {{200, 2}, {3, 0}};
    WriteBytes(dir.File("p.bmp"), MakeBmp(s));
    TBMPMap2 map;
    ASSERT_TRUE(map.OpenRead(dir.File("p.bmp"))) << map.FErrorText;
    EXPECT_EQ(map.GetBands(), 3u);
    for (uint32_t band = 0; band < 3; ++band) {
      Grid expected(2, std::vector<float>(2));
      for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t col = 0; col < 2; ++col)
          expected[r][col] = c.Table[s.Rows[r][col]][band];
      EXPECT_EQ(ReadAll(map, band), expected) << "band " << band;
    }
    EXPECT_EQ(ReadAll(map, 9), ReadAll(map, 2));
    // The resampling reads of the window see the three palette bands as well.
    for (uint32_t band = 0; band < 3; ++band) {
      float quad[4] = {};
      // The quad holds the cells (row 0, column 0), (row 1, column 0), (row 1, column 1) and (row
      // 0, column 1), in that order.
      ASSERT_TRUE(map.GetCellQuad(0, 0, band, quad));
      const auto& t = c.Table;
      EXPECT_EQ(quad[0], t[s.Rows[0][0]][band]);
      EXPECT_EQ(quad[1], t[s.Rows[1][0]][band]);
      EXPECT_EQ(quad[2], t[s.Rows[1][1]][band]);
      EXPECT_EQ(quad[3], t[s.Rows[0][1]][band]);
      float v = 0;
      // At (0.5, 0.5) bilinear weights are equal, so the result is the mean of the quad; no
      // palette value equals -1, so no cell counts as null.
      const float nul = -1; // never a palette value
      ASSERT_TRUE(map.GetCellBilinear(band, v, 0.5, 0.5, nul));
      EXPECT_FLOAT_EQ(v, (quad[0] + quad[1] + quad[2] + quad[3]) / 4) << "band " << band;
    }
  }
}

TEST(BMPMap2Read, TwentyFourBitRedIsBandZero) {
  TempDir dir;
  BmpLayout s;
  s.BitCount = 24;
  s.Width = 2;
  s.Height = 3;
  // Stored blue, green, red.
  s.Rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
  WriteBytes(dir.File("c.bmp"), MakeBmp(s));
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(dir.File("c.bmp"))) << map.FErrorText;
  EXPECT_EQ(map.GetBands(), 3u);
  EXPECT_EQ(map.GetCols(), 2u);
  EXPECT_EQ(map.GetRows(), 3u);
  // Stored bytes are blue, green, red, so band 0 takes the third byte of each pixel: the first
  // pixel of row 0 (1, 2, 3) reads 3.
  EXPECT_EQ(ReadAll(map, 0), (Grid{{3, 6}, {9, 12}, {15, 18}}));
  EXPECT_EQ(ReadAll(map, 1), (Grid{{2, 5}, {8, 11}, {14, 17}}));
  EXPECT_EQ(ReadAll(map, 2), (Grid{{1, 4}, {7, 10}, {13, 16}}));
  EXPECT_EQ(ReadAll(map, 5), ReadAll(map, 2));
  int32_t rgb = 0;
  EXPECT_TRUE(map.GetRGB(1, 2, rgb));
  // Row 2, column 1 stores 16, 17, 18; GetRGB packs them with the first stored byte lowest: 16 +
  // 17 × 256 + 18 × 65536.
  EXPECT_EQ(rgb, 16 | (17 << 8) | (18 << 16));
  // Column 2 lies in the row padding, not in the image.
  EXPECT_FALSE(map.GetRGB(2, 2, rgb));
  EXPECT_FALSE(map.SetRGB(0, 0, 0));
}

TEST(BMPMap2Read, NegativeHeightIsReadTopDown) {
  TempDir dir;
  BmpLayout s;
  s.Width = 3;
  s.Height = -3;
  s.Table = GreyRamp();
  s.Rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const auto bytes = MakeBmp(s);
  // Three rows of 3 bytes padded to 4 make the last 12 bytes, and with a negative height their
  // first byte is the top row's first cell.
  EXPECT_EQ(bytes[bytes.size() - 12], 1); // the top row is stored first
  WriteBytes(dir.File("t.bmp"), bytes);
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(dir.File("t.bmp"))) << map.FErrorText;
  EXPECT_EQ(map.GetRows(), 3u);
  EXPECT_EQ(ReadAll(map, 0), (Grid{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

// Whole lines of a file opened for reading come from a window of consecutive rows read at once:
// every line, read onwards, backwards and here and there, is what its cells read one by one say,
// for bottom-up and top-down files of three bytes and of palette indices, with padded rows wide
// enough that a window holds only a few of them.
TEST(BMPMap2Read, LinesAsCellsAcrossReadWindows) {
  TempDir dir;
  // Rows of 30001 cells: 90003 bytes padded to 90004 at 24 bits and 30001 padded to 30004 at 8
  // bits.
  constexpr int32_t Width = 30001, Rows = 13;
  for (const int32_t Height : {Rows, -Rows}) {
    for (const uint16_t Bits : {uint16_t{24}, uint16_t{8}}) {
      SCOPED_TRACE(testing::Message() << Bits << " bits, height " << Height);
      BmpLayout s;
      s.BitCount = Bits;
      s.Width = Width;
      s.Height = Height;
      // A table that is not grey, so 8-bit files also read as three palette bands.
      if (Bits == 8)
        for (int i = 0; i < 256; ++i)
          s.Table.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
      // Bytes vary by position and row, so a line read from a neighbouring row or shifted by one
      // byte would not match.
      for (int32_t r = 0; r < Rows; ++r) {
        std::vector<uint8_t> Row(size_t(Width) * (Bits / 8));
        for (size_t i = 0; i < Row.size(); ++i)
          Row[i] = static_cast<uint8_t>(i * 31 + size_t(r) * 17);
        s.Rows.push_back(Row);
      }
      WriteBytes(dir.File("w.bmp"), MakeBmp(s));
      TBMPMap2 map;
      ASSERT_TRUE(map.OpenRead(dir.File("w.bmp"))) << map.FErrorText;
      std::vector<float> Line(Width);
      // Onwards, backwards, and onwards with rows skipped (windows of as many rows as were used).
      for (const uint32_t Row :
           {0u, 1u, 2u, 3u, 12u, 11u, 5u, 4u, 9u, 0u, 12u, 6u, 7u, 8u, 10u, 1u}) {
        for (uint32_t Band = 0; Band < 3; ++Band) {
          // Each line is checked against GetCell of the same row and band, cell by cell.
          ASSERT_TRUE(map.ReadRow(Row, Band, Line.data())) << Row;
          for (uint32_t Col = 0; Col < uint32_t(Width); ++Col) {
            float Cell = -1;
            ASSERT_TRUE(map.GetCell(Col, Row, Band, Cell));
            ASSERT_EQ(Line[Col], Cell) << "row " << Row << " band " << Band << " column " << Col;
          }
        }
      }
    }
  }
}

TEST(BMPMap2Read, TwelveByteHeader) {
  TempDir dir;
  BmpLayout grey;
  // A 12-byte bitmap header; the grey table still makes the file one band.
  grey.HeaderSize = 12;
  grey.Width = 2;
  grey.Height = 2;
  grey.Table = GreyRamp();
  grey.Rows = {{10, 11}, {12, 13}};
  WriteBytes(dir.File("g.bmp"), MakeBmp(grey));
  TBMPMap2 g;
  ASSERT_TRUE(g.OpenRead(dir.File("g.bmp"))) << g.FErrorText;
  EXPECT_EQ(g.GetBands(), 1u);
  EXPECT_EQ(ReadAll(g, 0), (Grid{{10, 11}, {12, 13}}));

  BmpLayout colour = grey;
  // Changing one entry makes three bands; only cell (0, 1) uses index 11, so it reads 90 in band 0
  // and 70 in band 2, and the others read their grey index.
  colour.Table[11] = {90, 80, 70};
  WriteBytes(dir.File("p.bmp"), MakeBmp(colour));
  TBMPMap2 p;
  ASSERT_TRUE(p.OpenRead(dir.File("p.bmp"))) << p.FErrorText;
  EXPECT_EQ(p.GetBands(), 3u);
  EXPECT_EQ(ReadAll(p, 0), (Grid{{10, 90}, {12, 13}}));
  EXPECT_EQ(ReadAll(p, 2), (Grid{{10, 70}, {12, 13}}));

  BmpLayout rgb;
  rgb.HeaderSize = 12;
  rgb.BitCount = 24;
  rgb.Width = 1;
  rgb.Height = 1;
  // Stored blue 30, green 20, red 10: band 0 reads 10 and band 2 reads 30.
  rgb.Rows = {{30, 20, 10}};
  WriteBytes(dir.File("c.bmp"), MakeBmp(rgb));
  TBMPMap2 c;
  ASSERT_TRUE(c.OpenRead(dir.File("c.bmp"))) << c.FErrorText;
  EXPECT_EQ(ReadAll(c, 0), (Grid{{10}}));
  EXPECT_EQ(ReadAll(c, 2), (Grid{{30}}));
}

TEST(BMPMap2Read, RejectedHeadersGiveTheirTexts) {
  struct Case {
    const char* Name;
    uint32_t HeaderSize;
    uint16_t BitCount;
    uint32_t Compression;
    std::string Text;
  };
  // Compression 1 and 2 are run-length types and 3 is bit fields; each text is what the reader
  // reports for that header.
  const Case cases[] = {
      {"RLE8", 40, 8, 1, "Unknown bitmap type: RLE8"},
      {"RLE4", 40, 4, 2, "Unknown bitmap type: RLE4"},
      {"bit fields", 40, 24, 3, "Unknown bitmap type: Unknown compression"},
      {"4-bit", 40, 4, 0, "Unknown bitmap type: not RGB or 8-bit pixel"},
      {"32-bit", 40, 32, 0, "Unknown bitmap type: not RGB or 8-bit pixel"},
      {"4-bit, 12-byte header", 12, 4, 0, "Unknown bitmap type: Not RGB or 8-bit pixel"},
      // No type name: the text goes on with the file's name at once.
      {"108-byte header", 108, 24, 0, "Unknown bitmap type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    BmpLayout s;
    s.HeaderSize = c.HeaderSize;
    s.BitCount = c.BitCount;
    s.Compression = c.Compression;
    s.Width = 4;
    s.Height = 2;
    s.Rows = {std::vector<uint8_t>(12, 1), std::vector<uint8_t>(12, 2)};
    WriteBytes(dir.File("x.bmp"), MakeBmp(s));
    TBMPMap2 map;
    EXPECT_FALSE(map.OpenRead(dir.File("x.bmp")));
    // Every refusal is code 3, followed by ": " and the file's name.
    EXPECT_EQ(map.FErrorCode, 3);
    EXPECT_EQ(map.FErrorText, c.Text + ": " + dir.File("x.bmp"));
    float v = 1;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    // A refused file leaves the map with no columns.
    EXPECT_EQ(map.GetCols(), 0u);
  }
}

TEST(BMPMap2Read, MissingAndForeignFiles) {
  TempDir dir;
  TBMPMap2 map;
  // OpenRead reports a missing file by name, while Open in read mode reports the system's error 2.
  EXPECT_FALSE(map.OpenRead(dir.File("none.bmp")));
  EXPECT_EQ(map.FErrorText, "File not Exists: " + dir.File("none.bmp"));
  EXPECT_FALSE(map.Open(dir.File("none.bmp"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(map.FErrorCode, 1);
  EXPECT_EQ(map.FErrorText,
            "Open read error 2 " + SystemErrorText(2) + ": " + dir.File("none.bmp"));

  WriteText(dir.File("text.bmp"), "II*\0 not a bitmap at all");
  EXPECT_FALSE(map.OpenRead(dir.File("text.bmp")));
  // A file that does not start as a bitmap is refused with code 2.
  EXPECT_EQ(map.FErrorCode, 2);
  EXPECT_EQ(map.FErrorText, "Not a BMP file: " + dir.File("text.bmp"));

  WriteText(dir.File("b.bmp"), "B");
  EXPECT_FALSE(map.OpenRead(dir.File("b.bmp")));
  EXPECT_EQ(map.FErrorText, "Not a BMP file: " + dir.File("b.bmp"));

  WriteText(dir.File("empty.bmp"), "");
  EXPECT_FALSE(map.OpenRead(dir.File("empty.bmp")));
  // The empty file is refused at the open stage with the system's error 22.
  EXPECT_EQ(map.FErrorCode, 1);
  EXPECT_EQ(map.FErrorText,
            "Open read error 22 " + SystemErrorText(22) + ": " + dir.File("empty.bmp"));
}

// Header fields come from the file and may be anything: each damaged file is refused with a
// reason, never read outside the file.
TEST(BMPMap2Read, DamagedHeadersAreRefused) {
  BmpLayout base;
  base.Width = 3;
  base.Height = 2;
  base.Table = GreyRamp();
  base.Rows = {{1, 2, 3}, {4, 5, 6}};
  // The grey 3 × 2 bitmap: 1078 bytes of headers and table, then two rows of 4 bytes.
  const auto good = MakeBmp(base);
  ASSERT_EQ(good.size(), 1086u);

  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    std::string Text;
  };
  // Each case changes one thing in a copy of the good file. A height of 0x80000000 is the most
  // negative 32-bit value, and the text still gives its size as 2147483648 rows.
  const Case cases[] = {
      {"only the signature", [](auto& b) { b.resize(2); },
       "Damaged BMP file: the file is shorter than its headers"},
      {"file header only", [](auto& b) { b.resize(14); },
       "Damaged BMP file: the file is shorter than its headers"},
      {"bitmap header cut", [](auto& b) { b.resize(30); },
       "Damaged BMP file: the file is shorter than its headers"},
      {"pixels cut", [](auto& b) { b.resize(1081); },
       "Damaged BMP file: 2 rows of 3 bytes do not fit in the 3 bytes after the data offset"},
      {"no pixels", [](auto& b) { b.resize(1078); },
       "Damaged BMP file: pixel data offset 1078 lies at or beyond the end of the file (1078 "
       "bytes)"},
      {"huge data offset", [](auto& b) { PutU32(b, 10, 0xFFFFFFF0u); },
       "Damaged BMP file: pixel data offset 4294967280 lies at or beyond the end of the file "
       "(1086 bytes)"},
      {"data offset inside the header", [](auto& b) { PutU32(b, 10, 40); },
       "Damaged BMP file: pixel data offset 40 lies inside the headers"},
      {"zero height", [](auto& b) { PutU32(b, 22, 0); }, "Damaged BMP file: height 0"},
      {"zero width", [](auto& b) { PutU32(b, 18, 0); }, "Damaged BMP file: width 0"},
      {"negative width", [](auto& b) { PutU32(b, 18, 0xFFFFFFFDu); }, "Damaged BMP file: width -3"},
      {"width beyond 16 bits", [](auto& b) { PutU32(b, 18, 65536 + 3); },
       "Unknown bitmap type: wider than 65535 pixels"},
      {"more rows than bytes", [](auto& b) { PutU32(b, 22, 1000); },
       "Damaged BMP file: 1000 rows of 3 bytes do not fit in the 8 bytes after the data offset"},
      {"most negative height", [](auto& b) { PutU32(b, 22, 0x80000000u); },
       "Damaged BMP file: 2147483648 rows of 3 bytes do not fit in the 8 bytes after the data "
       "offset"},
  };
  // Each damaged file fails with code 3, and reading a cell afterwards fails and gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    auto bytes = good;
    c.Damage(bytes);
    WriteBytes(dir.File("d.bmp"), bytes);
    TBMPMap2 map;
    EXPECT_FALSE(map.OpenRead(dir.File("d.bmp")));
    EXPECT_EQ(map.FErrorCode, 3);
    EXPECT_EQ(map.FErrorText, c.Text + ": " + dir.File("d.bmp"));
    float v = 1;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    EXPECT_EQ(v, 0.0f);
  }
}

TEST(BMPMap2Read, PaletteEntriesOutsideTheTableReadZero) {
  TempDir dir;
  // The header promises 256 colours but the pixel data start after ten of them.
  BmpLayout s;
  s.Width = 3;
  s.Height = 1;
  s.Table = {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {1, 1, 1}, {2, 2, 2},
             {3, 3, 3},    {4, 4, 4},    {5, 5, 5},    {6, 6, 6}, {7, 7, 7}};
  // Only ten entries lie before the pixel data, so indexes 10 and above find no entry and read 0.
  s.ColoursUsed = 256;
  s.Rows = {{1, 9, 200}};
  WriteBytes(dir.File("short.bmp"), MakeBmp(s));
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(dir.File("short.bmp"))) << map.FErrorText;
  EXPECT_EQ(map.GetBands(), 3u);
  // Index 1 gives (20, 21, 22), index 9 gives (7, 7, 7) and index 200 gives 0 in every band.
  EXPECT_EQ(ReadAll(map, 0), (Grid{{20, 7, 0}}));
  EXPECT_EQ(ReadAll(map, 2), (Grid{{22, 7, 0}}));

  // A table of three colours and pixels that index beyond it.
  s.Table.resize(3);
  s.ColoursUsed = 3;
  // With three entries, index 2 reads 31 in band 1, while 3 and 255 lie beyond the table and read
  // 0.
  s.Rows = {{2, 3, 255}};
  WriteBytes(dir.File("index.bmp"), MakeBmp(s));
  TBMPMap2 index;
  ASSERT_TRUE(index.OpenRead(dir.File("index.bmp"))) << index.FErrorText;
  EXPECT_EQ(ReadAll(index, 1), (Grid{{31, 0, 0}}));

  // A colour count far beyond what a byte can index.
  s.ColoursUsed = 0xFFFFFFFFu;
  // A colour count of 0xFFFFFFFF reads as the three entries actually stored.
  WriteBytes(dir.File("count.bmp"), MakeBmp(s));
  TBMPMap2 count;
  ASSERT_TRUE(count.OpenRead(dir.File("count.bmp"))) << count.FErrorText;
  EXPECT_EQ(ReadAll(count, 1), (Grid{{31, 0, 0}}));
}

TEST(BMPMap2Read, SingleRowAndStrideFromFileSize) {
  TempDir dir;
  BmpLayout s;
  s.BitCount = 24;
  s.Width = 1;
  s.Height = 1;
  s.Rows = {{7, 8, 9}};
  WriteBytes(dir.File("one.bmp"), MakeBmp(s));
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(dir.File("one.bmp"))) << map.FErrorText;
  EXPECT_EQ(ReadAll(map, 0), (Grid{{9}}));
  // FNrOfCellsPerLine holds the stride in bytes: 3 bytes padded to 4. FNrOfBands holds the bytes
  // per stored pixel.
  EXPECT_EQ(map.FNrOfCellsPerLine, 4u); // the stride
  EXPECT_EQ(map.FNrOfBands, 3u);        // bytes per stored pixel
}

// ---------------------------------------------------------------- world file

TEST(BMPMap2WorldFile, WrittenWithNegativeFourthLine) {
  TempDir dir;
  const std::string name = dir.File("geo.bmp");
  TBMPMap2 map;
  ASSERT_TRUE(map.Open(name, 4, 4, ctUnsigned8, 3, omCreate));
  // Registration cell (10, 20) at (1000, 5000) with cells of 2 by 3 puts the first cell at 1000 -
  // 10 × 2 = 980 east and 5000 + 20 × 3 = 5060 north.
  map.SetGeoInfo("S", "D", 2, 3, 10, 20, 1000, 5000, "P");
  EXPECT_EQ(map.GetCellSizeX(), 2.0);
  EXPECT_EQ(map.GetCellSizeY(), 3.0);
  EXPECT_EQ(map.GetRegistrationCellX(), 10.0);
  EXPECT_EQ(map.GetRegistrationCellY(), 20.0);
  EXPECT_EQ(map.GetEastings(), 1000.0);
  EXPECT_EQ(map.GetNorthings(), 5000.0);
  std::string s;
  map.GetSpheroid(s);
  EXPECT_EQ(s, "S");
  map.GetDatum(s);
  EXPECT_EQ(s, "D");
  map.GetProjection(s);
  EXPECT_EQ(s, "P");
  // Each line has 14 decimals in at least 18 characters and ends in CR LF; the fourth line is the
  // negated cell height.
  EXPECT_EQ(ReadText(dir.File("geo.bmpw")), "  2.00000000000000\r\n"
                                            "  0.00000000000000\r\n"
                                            "  0.00000000000000\r\n"
                                            " -3.00000000000000\r\n"
                                            "980.00000000000000\r\n"
                                            "5060.00000000000000\r\n");

  // A second SetGeoInfo rewrites the world file; registration cell (0, 0) leaves the origin as
  // given.
  map.SetGeoInfo("S", "D", 0.25, 0.25, 0, 0, -123456.5, 4200000, "P");
  EXPECT_EQ(ReadText(dir.File("geo.bmpw")), "  0.25000000000000\r\n"
                                            "  0.00000000000000\r\n"
                                            "  0.00000000000000\r\n"
                                            " -0.25000000000000\r\n"
                                            "-123456.50000000000000\r\n"
                                            "4200000.00000000000000\r\n");
}

TEST(BMPMap2WorldFile, ReadWhenTheImageIsOpened) {
  struct Case {
    const char* Name;
    std::string Text;
    double CellX, CellY, East, North;
    const char* Names;
  };
  // Each line is read on its own. A bad or missing line leaves its value at the default (1 for
  // cell sizes, 0 for the origin) and makes the names RAW, while good files give UNKNOWN; a
  // positive fourth line still gives a cell height of 0.5.
  const Case cases[] = {
      {"as written",
       "  2.00000000000000\r\n  0.0\r\n  0.0\r\n -3.00000000000000\r\n980.5\r\n5060\r\n", 2, 3,
       980.5, 5060, "UNKNOWN"},
      {"LF line ends, positive fourth line", "0.5\n0\n0\n0.5\n-10\n+20\n", 0.5, 0.5, -10, 20,
       "UNKNOWN"},
      {"text after the numbers", "4 cell\n0 a\n0 b\n-4 y\n100 x\n200 y\n", 4, 4, 100, 200,
       "UNKNOWN"},
      {"exponents", "1e1\n0\n0\n-1E1\n5.0e5\n4.2E+6\n", 10, 10, 500000, 4200000, "UNKNOWN"},
      {"sixth line not a number", "2\n0\n0\n-2\n100\nnorth\n", 2, 2, 100, 0, "RAW"},
      {"comma as separator", "2,5\n0\n0\n-2\n100\n200\n", 1, 2, 100, 200, "RAW"},
      {"not finite", "nan\n0\n0\n-2\n100\ninf\n", 1, 2, 100, 0, "RAW"},
      {"too short", "2\n0\n0\n-2\n", 2, 2, 0, 0, "RAW"},
      {"empty", "", 1, 1, 0, 0, "RAW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    BmpLayout s;
    s.BitCount = 24;
    s.Width = 1;
    s.Height = 1;
    s.Rows = {{1, 2, 3}};
    WriteBytes(dir.File("w.bmp"), MakeBmp(s));
    WriteText(dir.File("w.bmpw"), c.Text);
    TBMPMap2 map;
    ASSERT_TRUE(map.OpenRead(dir.File("w.bmp"))) << map.FErrorText;
    // The origin is read back as both the eastings and northings and the origin.
    EXPECT_EQ(map.GetCellSizeX(), c.CellX);
    EXPECT_EQ(map.GetCellSizeY(), c.CellY);
    EXPECT_EQ(map.GetEastings(), c.East);
    EXPECT_EQ(map.GetNorthings(), c.North);
    EXPECT_EQ(map.GetOriginX(), c.East);
    EXPECT_EQ(map.GetOriginY(), c.North);
    std::string name;
    map.GetProjection(name);
    EXPECT_EQ(name, c.Names);
    map.GetDatum(name);
    EXPECT_EQ(name, c.Names);
    map.GetSpheroid(name);
    EXPECT_EQ(name, c.Names);
  }
}

TEST(BMPMap2WorldFile, DefaultsWithoutSideFiles) {
  TempDir dir;
  BmpLayout s;
  s.BitCount = 24;
  s.Width = 1;
  s.Height = 1;
  s.Rows = {{1, 2, 3}};
  WriteBytes(dir.File("w.bmp"), MakeBmp(s));
  TBMPMap2 map;
  // A GCP list exists before any file is opened.
  ASSERT_NE(map.GetGCPList(), nullptr);
  ASSERT_TRUE(map.OpenRead(dir.File("w.bmp")));
  EXPECT_EQ(map.GetCellSizeX(), 1.0);
  EXPECT_EQ(map.GetCellSizeY(), 1.0);
  EXPECT_EQ(map.GetOriginX(), 0.0);
  EXPECT_EQ(map.GetOriginY(), 0.0);
  std::string name;
  map.GetProjection(name);
  EXPECT_EQ(name, "RAW");
  ASSERT_NE(map.GetGCPList(), nullptr);
  EXPECT_EQ(map.GetGCPList()->Count(), 0);
  // Crop is refused on this read-only map.
  EXPECT_FALSE(map.Crop(0, 0, 1, 1));
}

// A ".wld" (GDAL's name for a bitmap's world file) is read when there is no ".bmpw"; a ".wld"
// that is no regular file is refused as the other side files are.
TEST(BMPMap2WorldFile, SharedWorldFileWhenTheBitmapsOwnIsAbsent) {
  BmpLayout s;
  s.BitCount = 24;
  s.Width = 1;
  s.Height = 1;
  s.Rows = {{1, 2, 3}};
  struct Case {
    const char* Name;
    bool Bmpw, Wld;
    double CellX, CellY, East, North;
  };
  // Only the .wld holds cells of 0.3 by 0.6; when both side files exist, the .bmpw values (2,
  // 10.5, 20.5) win.
  const Case cases[] = {
      {"only .wld", false, true, 0.3, 0.6, 500000.15, 4199999.7},
      {".bmpw first", true, true, 2, 2, 10.5, 20.5},
      {"neither", false, false, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteBytes(dir.File("w.bmp"), MakeBmp(s));
    if (c.Bmpw) WriteText(dir.File("w.bmpw"), "2\n0\n0\n-2\n10.5\n20.5\n");
    if (c.Wld) WriteText(dir.File("w.wld"), "0.3\r\n0\r\n0\r\n-0.6\r\n500000.15\r\n4199999.7\r\n");
    TBMPMap2 map;
    ASSERT_TRUE(map.OpenRead(dir.File("w.bmp"))) << map.FErrorText;
    EXPECT_EQ(map.GetCellSizeX(), c.CellX);
    EXPECT_EQ(map.GetCellSizeY(), c.CellY);
    EXPECT_EQ(map.GetOriginX(), c.East);
    EXPECT_EQ(map.GetOriginY(), c.North);
  }
  // A bitmap named ".wld" is no world file of itself.
  TempDir dir;
  // A bitmap named w.wld would be its own world file; it is read with the default cell size
  // instead.
  WriteBytes(dir.File("w.wld"), MakeBmp(s));
  TBMPMap2 named;
  ASSERT_TRUE(named.OpenRead(dir.File("w.wld"))) << named.FErrorText;
  EXPECT_EQ(named.GetCellSizeX(), 1.0);
  WriteBytes(dir.File("f.bmp"), MakeBmp(s));
  // A FIFO named as the .wld must make the open fail with a text naming it.
  ASSERT_EQ(mkfifo(dir.File("f.wld").c_str(), 0600), 0);
  TBMPMap2 fifo;
  EXPECT_FALSE(fifo.OpenRead(dir.File("f.bmp")));
  EXPECT_EQ(fifo.FErrorText, "Not a regular file: " + dir.File("f.wld"));
}

TEST(BMPMap2WorldFile, ControlPointsFromTheGcpFile) {
  TempDir dir;
  BmpLayout s;
  s.BitCount = 24;
  s.Width = 1;
  s.Height = 1;
  s.Rows = {{1, 2, 3}};
  WriteBytes(dir.File("w.bmp"), MakeBmp(s));
  // The ";D=" line gives the datum. Each further line is a point, "No" included: its third to
  // sixth fields are cell x, cell y, world x and world y.
  WriteText(dir.File("w.gcp"), ";D=WGS84\nA Yes 1.5 2.5 100 200 3\nB No 3 4 5 6 7\n");
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(dir.File("w.bmp")));
  TGCPList* list = map.GetGCPList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->FDatum, "WGS84");
  EXPECT_EQ(list->GetPoint(0)->GetCellX(), 1.5);
  EXPECT_EQ(list->GetPoint(1)->GetWorldY(), 6.0);
}

// ---------------------------------------------------------------- bundled samples

// The sample pair must open as a pan-sharpening pair: same ground, cell sizes 1 and 4, and the
// colour image's luminance matching the grey image block by block (neither image flipped).
TEST(BMPMap2Samples, BundledPairCoversTheSameGround) {
  // BLENDRA_SOURCE_DIR comes from the build; the samples are read from the source tree.
  const std::string folder = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
  TBMPMap2 pan, colour;
  ASSERT_TRUE(pan.OpenRead(folder + "aero1_pan.bmp")) << pan.FErrorText;
  ASSERT_TRUE(colour.OpenRead(folder + "aero1_colour.bmp")) << colour.FErrorText;
  EXPECT_EQ(pan.GetCols(), 640u);
  EXPECT_EQ(pan.GetRows(), 480u);
  EXPECT_EQ(pan.GetBands(), 1u);
  EXPECT_EQ(colour.GetCols(), 160u);
  EXPECT_EQ(colour.GetRows(), 120u);
  EXPECT_EQ(colour.GetBands(), 3u);
  EXPECT_EQ(pan.GetCellSizeX(), 1.0);
  EXPECT_EQ(colour.GetCellSizeX(), 4.0);
  EXPECT_EQ(colour.GetCellSizeY(), 4.0);
  // World files give cell centres: the first 4 x 4 block's lies 1.5 grey cells in.
  EXPECT_EQ(pan.GetOriginX(), 500000.0);
  EXPECT_EQ(pan.GetOriginY(), 4200000.0);
  // The centres of four grey cells 0 to 3 average 1.5, so the colour block's centre lies 1.5 east
  // and 1.5 south of the grey origin.
  EXPECT_EQ(colour.GetOriginX(), 500001.5);
  EXPECT_EQ(colour.GetOriginY(), 4199998.5);
  double worst = 0;
  for (uint32_t r = 0; r < 120; ++r)
    for (uint32_t c = 0; c < 160; ++c) {
      float rgb[3];
      for (uint32_t b = 0; b < 3; ++b)
        ASSERT_TRUE(colour.GetCell(c, r, b, rgb[b]));
      double sum = 0;
      for (uint32_t dr = 0; dr < 4; ++dr)
        for (uint32_t dc = 0; dc < 4; ++dc) {
          float v;
          ASSERT_TRUE(pan.GetCell(4 * c + dc, 4 * r + dr, 0, v));
          sum += v;
        }
      // Weights 0.299, 0.587 and 0.114 for bands 0, 1 and 2 (red, green, blue), compared with the
      // mean of the 16 grey cells under each colour cell.
      const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
      worst = std::max(worst, std::fabs(sum / 16 - luma));
    }
  EXPECT_LT(worst, 1.5);
}

// ---------------------------------------------------------------- other software

// GDAL reads the world file beside a bitmap as "<name>.bpw", "<name>.bmpw" or "<name>.wld"; the
// test leaves only ".bmpw" there. World files give the centre of the first cell, which GDAL turns
// into the corner: half a cell up and to the left of the numbers written.
class BMPMap2Gdal : public ::testing::Test {
protected:
  void SetUp() override {
    // Without both tools every test of this fixture is skipped, not failed.
    if (!test::HaveProgram("gdalinfo") || !test::HaveProgram("gdal_translate"))
      GTEST_SKIP() << "GDAL command line tools are not installed";
  }

  // The values of one band as GDAL reads them, top row first.
  static Grid GdalBand(const std::string& Name, int Band, const std::string& Folder) {
    // GDAL numbers bands from 1. AAIGrid writes the band as text, a header of keys and values and
    // then the cells row by row from the top.
    const std::string asc = Folder + "/band" + std::to_string(Band) + ".asc";
    std::string out;
    EXPECT_EQ(test::RunCommand("gdal_translate -q -of AAIGrid -b " + std::to_string(Band) + " '" +
                                   Name + "' '" + asc + "' 2>&1",
                               out),
              0)
        << out;
    std::istringstream in(ReadText(asc));
    std::string key;
    int cols = 0, rows = 0;
    double value;
    // The first five key and value pairs are taken as the header; only ncols and nrows are kept,
    // to size the grid read next.
    for (int i = 0; i < 5; ++i) {
      in >> key >> value;
      if (key == "ncols") cols = static_cast<int>(value);
      if (key == "nrows") rows = static_cast<int>(value);
    }
    Grid grid(rows, std::vector<float>(cols));
    for (auto& row : grid)
      for (auto& v : row)
        in >> v;
    return grid;
  }

  static void GdalGeo(const std::string& Name, double Geo[4]) {
    std::string out;
    ASSERT_EQ(test::RunCommand("gdalinfo '" + Name + "' 2>&1", out), 0) << out;
    // The offsets 10 and 14 are the lengths of "Origin = (" and "Pixel Size = ("; each pair is
    // split at its comma and closing bracket into Geo[0..3].
    const size_t origin = out.find("Origin = (");
    const size_t size = out.find("Pixel Size = (");
    ASSERT_NE(origin, std::string::npos) << out;
    ASSERT_NE(size, std::string::npos) << out;
    // gdalinfo prints with "." whatever the locale of this process.
    ASSERT_TRUE(
        TryParseFloat(out.substr(origin + 10, out.find(',', origin) - origin - 10), Geo[0]));
    ASSERT_TRUE(TryParseFloat(
        out.substr(out.find(',', origin) + 1, out.find(')', origin) - out.find(',', origin) - 1),
        Geo[1]));
    ASSERT_TRUE(TryParseFloat(out.substr(size + 14, out.find(',', size) - size - 14), Geo[2]));
    ASSERT_TRUE(TryParseFloat(
        out.substr(out.find(',', size) + 1, out.find(')', size) - out.find(',', size) - 1),
        Geo[3]));
  }
};

TEST_F(BMPMap2Gdal, ReadsOurFilesWithTheirWorldFiles) {
  for (uint32_t bands : {1u, 3u}) {
    SCOPED_TRACE(bands);
    TempDir dir;
    const std::string name = dir.File("ours.bmp");
    const uint32_t cols = 5, rows = 3;
    std::vector<Grid> expected(bands, Grid(rows, std::vector<float>(cols)));
    {
      TBMPMap2 map;
      ASSERT_TRUE(map.Open(name, cols, rows, ctUnsigned8, bands, omCreate)) << map.FErrorText;
      for (uint32_t b = 0; b < bands; ++b)
        for (uint32_t r = 0; r < rows; ++r)
          for (uint32_t c = 0; c < cols; ++c) {
            expected[b][r][c] = float((40 * b + 13 * r + 3 * c + 1) % 256);
            ASSERT_TRUE(map.SetCell(c, r, b, expected[b][r][c]));
          }
      // Cells of 2.5 with registration cell (0, 0) write the first cell's centre at (500000,
      // 4200000).
      map.SetGeoInfo("RAW", "RAW", 2.5, 2.5, 0, 0, 500000, 4200000, "RAW");
    }
    ASSERT_TRUE(FileExists(dir.File("ours.bmpw")));
    ASSERT_FALSE(FileExists(dir.File("ours.bpw")));
    ASSERT_FALSE(FileExists(dir.File("ours.wld")));
    for (uint32_t b = 0; b < bands; ++b)
      EXPECT_EQ(GdalBand(name, static_cast<int>(b + 1), dir.Path()), expected[b]) << "band " << b;
    double geo[4];
    GdalGeo(name, geo);
    // GDAL gives the corner, half a cell of 1.25 west and north of the centre written.
    EXPECT_DOUBLE_EQ(geo[0] + 1.25, 500000.0);
    EXPECT_DOUBLE_EQ(geo[1] - 1.25, 4200000.0);
    EXPECT_DOUBLE_EQ(geo[2], 2.5);
    EXPECT_DOUBLE_EQ(geo[3], -2.5);
  }
}

// With a ".wld" alone beside a bitmap, GDAL and this reader place it alike.
TEST_F(BMPMap2Gdal, SharedWorldFilePlacesTheBitmapAsForGdal) {
  TempDir dir;
  const std::string name = dir.File("w.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(name, 4, 3, ctUnsigned8, 1, omCreate)) << map.FErrorText;
  }
  // GDAL places the corner at 500000.15 - 0.15 = 500000 and 4199999.85 + 0.15 = 4200000; this
  // reader's origin is that corner plus half a cell.
  WriteText(dir.File("w.wld"), "0.3\n0\n0\n-0.3\n500000.15\n4199999.85\n");
  TBMPMap2 map;
  ASSERT_TRUE(map.OpenRead(name)) << map.FErrorText;
  double geo[4];
  GdalGeo(name, geo);
  // Geo[3] is negative, so half of it moves the corner down to the first cell's centre.
  EXPECT_NEAR(map.GetOriginX(), geo[0] + geo[2] / 2, 1e-9);
  EXPECT_NEAR(map.GetOriginY(), geo[1] + geo[3] / 2, 1e-9);
  EXPECT_NEAR(map.GetCellSizeX(), geo[2], 1e-12);
  EXPECT_NEAR(map.GetCellSizeY(), -geo[3], 1e-12);
  EXPECT_NEAR(geo[0], 500000.0, 1e-9);
  EXPECT_NEAR(geo[1], 4200000.0, 1e-9);
}

TEST_F(BMPMap2Gdal, WeReadGdalsBitmaps) {
  TempDir dir;
  // A colour bitmap of ours, copied by GDAL into a bitmap of its own writing, and one band of it
  // as a grey bitmap.
  const std::string ours = dir.File("ours.bmp");
  {
    TBMPMap2 map;
    ASSERT_TRUE(map.Open(ours, 7, 3, ctUnsigned8, 3, omCreate));
    for (uint32_t b = 0; b < 3; ++b)
      for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 7; ++c)
          map.SetCell(c, r, b, float(b * 80 + r * 20 + c));
  }
  std::string out;
  // GDAL rewrites our colour bitmap as g3.bmp. In the next command -b 2 takes GDAL's second band,
  // our band 1, as a one-band bitmap.
  ASSERT_EQ(test::RunCommand(
                "gdal_translate -q -of BMP '" + ours + "' '" + dir.File("g3.bmp") + "' 2>&1", out),
            0)
      << out;
  ASSERT_EQ(test::RunCommand("gdal_translate -q -of BMP -b 2 '" + ours + "' '" +
                                 dir.File("g1.bmp") + "' 2>&1",
                             out),
            0)
      << out;
  TBMPMap2 ourMap, colour, grey;
  ASSERT_TRUE(ourMap.OpenRead(ours));
  ASSERT_TRUE(colour.OpenRead(dir.File("g3.bmp"))) << colour.FErrorText;
  ASSERT_TRUE(grey.OpenRead(dir.File("g1.bmp"))) << grey.FErrorText;
  EXPECT_EQ(colour.GetBands(), 3u);
  EXPECT_EQ(grey.GetBands(), 1u);
  // Values b × 80 + r × 20 + c stay at or below 206, so they fit a byte and survive both copies
  // unchanged.
  for (uint32_t b = 0; b < 3; ++b)
    EXPECT_EQ(ReadAll(colour, b), ReadAll(ourMap, b));
  // The one-band copy must read as band 1 of our file.
  EXPECT_EQ(ReadAll(grey, 0), ReadAll(ourMap, 1));
}

} // namespace
} // namespace blendra
