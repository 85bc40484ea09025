// The degraded images the assessment fuses, read back by GDAL: each cell the mean of its block,
// placed at the block's centre, in the source's cell type and coordinate system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/Assessment.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

const bool Registered = (RegisterFormats(), true);

using test::Quote;
using test::TempDir;

struct XyzCell {
  double X, Y, Value;
};

// Band Band (from 1) of an image as GDAL reads it: the centre and value of every cell.
std::vector<XyzCell> GdalCells(const std::string& Name, int Band, const TempDir& Dir) {
  const std::string Xyz = Dir.File("cells.xyz");
  std::string Out;
  EXPECT_EQ(test::RunCommand("gdal_translate -q -of XYZ -b " + std::to_string(Band) + " " +
                                 Quote(Name) + " " + Quote(Xyz) + " 2>&1",
                             Out),
            0)
      << Out;
  std::vector<XyzCell> Cells;
  std::istringstream Lines(test::ReadText(Xyz));
  Lines.imbue(std::locale::classic());
  XyzCell Cell{};
  while (Lines >> Cell.X >> Cell.Y >> Cell.Value)
    Cells.push_back(Cell);
  return Cells;
}

bool HaveGdal() {
  return test::HaveProgram("gdal_translate") && test::HaveProgram("gdalinfo");
}

// A grey bitmap of cells of 0.7 at an offset origin, 2 x 2 blocks from column 1, line 2: GDAL
// finds each block's mean (halves to even) at its centre, and a block with a null cell null.
TEST(AssessmentTest, BlockMeansOfAGreyImageAsGdalReadsThem) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal_translate or gdalinfo is not installed";
  TempDir Dir;
  const int Cols = 11, Rows = 9;
  const auto Value = [](int x, int y) {
    return (x * 13 + y * 7) % 251 + (x == 4 && y == 5 ? -1 : 1);
  };
  std::vector<std::vector<int>> Values(Rows, std::vector<int>(Cols));
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Cols; ++x)
      Values[y][x] = x == 6 && y == 6 ? 0 : Value(x, y); // one null cell
  const std::string Source = Dir.File("grey.bmp"), Out = Dir.File("low.ers");
  test::WriteGreyBmp(Source, Values, 0.7, 1000.35, 2000.85);
  ASSERT_EQ(WriteBlockMeanImage(Source, Out, 1, 2, 4, 3, 2, 0.0), "");

  const std::vector<XyzCell> Cells = GdalCells(Out, 1, Dir);
  ASSERT_EQ(Cells.size(), 12u);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(std::to_string(c) + ", " + std::to_string(r));
      const XyzCell& Cell = Cells[static_cast<size_t>(r * 4 + c)];
      // The block's cells: columns 1 + 2c and 2 + 2c, lines 2 + 2r and 3 + 2r; its centre half a
      // cell right of and below the first one's.
      EXPECT_NEAR(Cell.X, 1000.35 + (1 + 2 * c + 0.5) * 0.7, 1e-9);
      EXPECT_NEAR(Cell.Y, 2000.85 - (2 + 2 * r + 0.5) * 0.7, 1e-9);
      int Sum = 0;
      bool Null = false;
      for (int y = 2 + 2 * r; y < 4 + 2 * r; ++y) {
        for (int x = 1 + 2 * c; x < 3 + 2 * c; ++x) {
          Sum += Values[y][x];
          Null = Null || Values[y][x] == 0;
        }
      }
      // Sum / 4 rounded with halves to even.
      const int Whole = Sum / 4, Rest = Sum % 4;
      const int Mean = Rest > 2 || (Rest == 2 && Whole % 2 == 1) ? Whole + 1 : Whole;
      EXPECT_EQ(Cell.Value, Null ? 0 : Mean) << Sum;
    }
  }
}

// Three bands of 16-bit signed cells in UTM zone 33 north: 3 x 3 blocks keep the cell type and
// the coordinate system, and every band is its own mean.
TEST(AssessmentTest, BlockMeansKeepTheCellTypeAndTheCoordinateSystem) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal_translate or gdalinfo is not installed";
  TempDir Dir;
  const std::string Source = Dir.File("colour.ers"), Out = Dir.File("low.ers");
  const uint32_t Cols = 10, Rows = 7;
  const auto Value = [](uint32_t x, uint32_t y, uint32_t b) {
    return static_cast<float>(static_cast<int>(x * 37 + y * 11 + b * 100) - 300);
  };
  {
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Source, Cols, Rows, ctSigned16, 3, omCreate)) << Image.GetErrorText();
    Image.SetGeoInfo("", "", 2.5, 2.5, 0.0, 0.0, 455001.25, 5200003.75, "EPSG:32633");
    std::vector<float> Line(Cols);
    for (uint32_t y = 0; y < Rows; ++y) {
      for (uint32_t b = 0; b < 3; ++b) {
        for (uint32_t x = 0; x < Cols; ++x)
          Line[x] = Value(x, y, b);
        ASSERT_TRUE(Image.WriteRow(y, b, Line.data()));
      }
    }
  }
  ASSERT_EQ(WriteBlockMeanImage(Source, Out, 0, 1, 3, 2, 3, 0.0), "");
  std::string Info;
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Out), Info), 0);
  EXPECT_NE(Info.find("Type=Int16"), std::string::npos) << Info;
  EXPECT_EQ(test::GdalCoordinateSystem(Out), "EPSG:32633");
  for (int b = 1; b <= 3; ++b) {
    SCOPED_TRACE(b);
    const std::vector<XyzCell> Cells = GdalCells(Out, b, Dir);
    ASSERT_EQ(Cells.size(), 6u);
    for (uint32_t r = 0; r < 2; ++r) {
      for (uint32_t c = 0; c < 3; ++c) {
        const XyzCell& Cell = Cells[r * 3 + c];
        // Centre of the block: the centre of its middle cell.
        EXPECT_NEAR(Cell.X, 455001.25 + (3 * c + 1) * 2.5, 1e-9);
        EXPECT_NEAR(Cell.Y, 5200003.75 - (1 + 3 * r + 1) * 2.5, 1e-9);
        // A linear ramp: the mean is the middle cell's value.
        EXPECT_EQ(Cell.Value, Value(3 * c + 1, 1 + 3 * r + 1, static_cast<uint32_t>(b - 1)));
      }
    }
  }
}

// Blocks that would reach past the image are refused with its name, nothing read outside it.
TEST(AssessmentTest, BlocksOutsideTheImageAreRefused) {
  TempDir Dir;
  const std::string Source = Dir.File("grey.bmp");
  test::WriteGreyBmp(Source, {{1, 2, 3}, {4, 5, 6}}, 1.0, 0.0, 0.0);
  EXPECT_EQ(WriteBlockMeanImage(Source, Dir.File("a.ers"), 1, 0, 1, 1, 3, 0.0),
            "The blocks lie outside the image: " + Source);
  EXPECT_EQ(WriteBlockMeanImage(Source, Dir.File("b.ers"), 0, 0, 2, 2, 2, 0.0),
            "The blocks lie outside the image: " + Source);
  EXPECT_EQ(WriteBlockMeanImage(Source, Dir.File("c.ers"), 0, 0, 3, 2, 1, 0.0), "");
}

} // namespace
} // namespace blendra
