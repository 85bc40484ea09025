// The quick look of an image that the Preview shows: the map rectangle its cells cover, every
// Step-th cell from the middle of each block, the bands shown, the stretch of cells that are not
// bytes, and the text of an image that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/Overview.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;

class OverviewTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterFormats(); }
  TempDir Dir;
};

// The picture's cell (x, y) as red, green and blue.
std::vector<int> Cell(const TOverview& O, int x, int y) {
  const size_t At = (static_cast<size_t>(y) * static_cast<size_t>(O.Width) + x) * 3;
  return {O.Rgb[At], O.Rgb[At + 1], O.Rgb[At + 2]};
}

// A grey image of 10 x 7 cells of 0.3 whose first cell centre lies at (500000.15, 4200000.85):
// at most 4 cells a side, every third cell is read (columns 1, 4, 7 and the last, 9; rows 1, 4
// and the last, 6), each in all three channels.
TEST_F(OverviewTest, EveryStepthCellOfADecimalGrid) {
  std::vector<std::vector<int>> Grey(7, std::vector<int>(10));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x)
      Grey[y][x] = 10 * y + x;
  const std::string Name = Dir.File("grey.bmp");
  test::WriteGreyBmp(Name, Grey, 0.3, 500000.15, 4200000.85);

  const TOverview O = ReadOverview(Name, 4);
  ASSERT_TRUE(O.Ok) << O.Error;
  EXPECT_EQ(O.Cols, 10u);
  EXPECT_EQ(O.Rows, 7u);
  EXPECT_EQ(O.Bands, 1u);
  EXPECT_EQ(O.Step, 3u);
  ASSERT_EQ(O.Width, 4);
  ASSERT_EQ(O.Height, 3);
  ASSERT_EQ(O.Rgb.size(), 4u * 3u * 3u);
  const int Cols[] = {1, 4, 7, 9}, Rows[] = {1, 4, 6};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int V = 10 * Rows[y] + Cols[x];
      EXPECT_EQ(Cell(O, x, y), (std::vector<int>{V, V, V})) << x << ", " << y;
    }
  // The outer edges: half a cell out from the outer cell centres.
  EXPECT_NEAR(O.Left(), 500000.0, 1e-9);
  EXPECT_NEAR(O.Bottom(), 4200000.85 + 0.15 - 7 * 0.3, 1e-9);
  EXPECT_NEAR(O.MapWidth(), 3.0, 1e-12);
  EXPECT_NEAR(O.MapHeight(), 2.1, 1e-12);
}

// The colour overview of an image of four bands (blue, green, red, near-infrared) shows the bands
// the run takes as red, green and blue; without a choice, or with a band the image lacks, the
// first three.
TEST_F(OverviewTest, ShowsTheChosenColourBands) {
  const std::string Four = Dir.File("four.osd");
  {
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Four, 1, 1, ctUnsigned8, 4, omCreate)) << Image.GetErrorText();
    const float Bands[4] = {10, 20, 30, 40};
    for (uint32_t Band = 0; Band < 4; ++Band)
      ASSERT_TRUE(Image.SetCell(0, 0, Band, Bands[Band]));
  }
  const TOverview Chosen = ReadOverview(Four, 384, {2, 1, 0});
  ASSERT_TRUE(Chosen.Error.empty()) << Chosen.Error;
  EXPECT_EQ(Cell(Chosen, 0, 0), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(Cell(ReadOverview(Four), 0, 0), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Cell(ReadOverview(Four, 384, {3, 1, 4}), 0, 0), (std::vector<int>{10, 20, 30}));
}

// Cells that are not bytes are stretched from the smallest value read (0) to the largest (255).
TEST_F(OverviewTest, StretchesCellsThatAreNotBytes) {
  const std::string Name = Dir.File("heights.osd");
  {
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Name, 3, 1, ctUnsigned16, 1, omCreate)) << Image.GetErrorText();
    const float Values[3] = {1000, 2000, 3000};
    for (uint32_t x = 0; x < 3; ++x)
      ASSERT_TRUE(Image.SetCell(x, 0, 0, Values[x]));
  }
  const TOverview O = ReadOverview(Name);
  ASSERT_TRUE(O.Ok) << O.Error;
  EXPECT_EQ(Cell(O, 0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Cell(O, 1, 0), (std::vector<int>{128, 128, 128})); // 127.5, rounded up
  EXPECT_EQ(Cell(O, 2, 0), (std::vector<int>{255, 255, 255}));
}

// An image that cannot be read gives the facade's text and no picture.
TEST_F(OverviewTest, AMissingImageSaysSo) {
  const std::string Missing = Dir.File("missing.bmp");
  const TOverview O = ReadOverview(Missing);
  EXPECT_FALSE(O.Ok);
  EXPECT_EQ(O.Error, "No file: " + Missing);
  EXPECT_TRUE(O.Rgb.empty());
}

} // namespace
} // namespace blendra
