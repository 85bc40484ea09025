#include <gtest/gtest.h>

#include <cmath>

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "support/RawDataSet.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;
using test::WriteBytes;

// A table of the test's own: the facade knows formats only through the table it is given.
std::unique_ptr<TDataSetRoot2> MakeRaw() {
  return std::make_unique<test::TRawDataSet>();
}

void HgtSideFiles(const std::string& Name, std::vector<std::string>& Files) {
  Files.push_back(Name + ".hdr");
}

// The test table's own kinds.
enum : int32_t { fkBYT = 1, fkDCR = 2, fkHGT = 3 };

constexpr TFormatRow TestRows[] = {
    {fkBYT, "BYT", "BYT", {{"BYTR", false}}, false, &MakeRaw, nullptr},
    {fkDCR, "DCR", "DCR", {{"ZZ"}}, true, nullptr, nullptr},
    {fkHGT, "HGT", "HGT", {}, true, &MakeRaw, &HgtSideFiles},
};

class GivenTable : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = FormatTable();
    SetFormatTable({TestRows, 3});
  }
  void TearDown() override { SetFormatTable(Saved); }
  TFormatTable Saved;
  TempDir dir;
};

TEST_F(GivenTable, DetectionAndClassesComeFromTheTable) {
  EXPECT_EQ(DetectByExtension("a.byt"), fkBYT);
  EXPECT_EQ(DetectByExtension("a.bmp"), fkUnknown); // a format the table does not hold
  WriteBytes(dir.File("a.x"), {'B', 'Y', 'T', 'R', 0, 0, 0, 0});
  WriteBytes(dir.File("b.x"), {'b', 'y', 't', 'r', 0, 0, 0, 0}); // bytes, not letters
  WriteBytes(dir.File("c.x"), {'z', 'z', 0, 0, 0, 0, 0, 0});     // letters in any case
  WriteBytes(dir.File("d.hgt"), {1, 2, 3, 4, 5, 6, 7, 8});       // known by its extension
  WriteBytes(dir.File("e.byt"), {1, 2, 3, 4, 5, 6, 7, 8});       // needs its signature
  EXPECT_EQ(DetectByContent(dir.File("a.x")), fkBYT);
  EXPECT_EQ(DetectByContent(dir.File("b.x")), fkUnknown);
  EXPECT_EQ(DetectByContent(dir.File("c.x")), fkDCR);
  EXPECT_EQ(DetectByContent(dir.File("d.hgt")), fkHGT);
  EXPECT_EQ(DetectByContent(dir.File("e.byt")), fkUnknown);

  TDataSet2 raw;
  ASSERT_TRUE(raw.Open(dir.File("d.hgt"), 4, 2, ctUnsigned8, 1, omRead)) << raw.GetErrorText();
  EXPECT_EQ(raw.GetRows(), 2u);
  float v = 0;
  EXPECT_TRUE(raw.GetCell(3, 1, 0, v));
  EXPECT_EQ(v, 8.0f);
  EXPECT_EQ(raw.GetKind(), fkHGT);
  EXPECT_EQ(DataSetFiles("d.hgt", fkHGT), (std::vector<std::string>{"d.hgt", "d.hgt.hdr"}));
  EXPECT_EQ(DataSetFiles("d.byt", fkBYT), std::vector<std::string>{"d.byt"});
  TDataSet2 noClass;
  EXPECT_FALSE(noClass.Open(dir.File("c.x"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(noClass.GetErrorText(),
            "Unknown format: DCR files are not supported (" + dir.File("c.x") + ")");
}

// A kind from 1 up without a row of its own is served by the row the table names for them, with
// its class and side files; without one it has no class. The answers that name no format never.
TEST_F(GivenTable, KindsWithoutARowAreServedByTheFallbackRow) {
  constexpr int32_t NoRow = 9;
  std::string reason;
  EXPECT_EQ(CreateDataSetForKind(NoRow, "x.zz", reason), nullptr);
  EXPECT_EQ(reason, "Unknown format: this files are not supported (x.zz)");
  EXPECT_EQ(DataSetFiles("x.zz", NoRow), std::vector<std::string>{"x.zz"});

  SetFormatTable({TestRows, 3, fkHGT});
  reason.clear();
  EXPECT_NE(CreateDataSetForKind(NoRow, "x.zz", reason), nullptr);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(DataSetFiles("x.zz", NoRow), (std::vector<std::string>{"x.zz", "x.zz.hdr"}));
  EXPECT_EQ(DataSetFiles("x.byt", fkBYT), std::vector<std::string>{"x.byt"}); // its own row
  for (const int32_t none : {fkUnknown, fkNoFile}) {
    EXPECT_EQ(CreateDataSetForKind(none, "x.zz", reason), nullptr);
    EXPECT_EQ(DataSetFiles("x.zz", none), std::vector<std::string>{"x.zz"});
  }
}

TEST(Facade, NeutralAnswersWithoutADataset) {
  TDataSet2 facade;
  EXPECT_EQ(facade.GetCols(), 0u);
  EXPECT_EQ(facade.GetRows(), 0u);
  EXPECT_EQ(facade.GetCellType(), 1);
  EXPECT_EQ(facade.GetCellSize(), 1.0);
  EXPECT_EQ(facade.GetOriginX(), 0.0);
  EXPECT_EQ(facade.GetOriginY(), 0.0);
  std::string s = "kept";
  facade.GetSpheroid(s);
  facade.GetDatum(s);
  facade.GetProjection(s);
  EXPECT_EQ(s, "kept");
  float v = 7.0f;
  EXPECT_FALSE(facade.GetCell(0, 0, 0, v));
  EXPECT_FALSE(facade.SetCell(0, 0, 0, 1.0f));
  EXPECT_FALSE(facade.GetCellAtXY(0, v, 0.0, 0.0, 0, 0.0f));
  EXPECT_EQ(v, 7.0f);
  facade.SetGeoInfo("a", "b", 1, 1, 0, 0, 0, 0, "c"); // nothing to do, nothing fails
  facade.SetErrorText("own text");
  EXPECT_EQ(facade.GetErrorText(), "own text");
}

// A facade over a 5 x 4 one-band float raster with origin (100, 200) and cells of 10 x 10;
// cell (c, r) holds 10 * r + c.
class FacadeSampling : public ::testing::Test {
protected:
  void SetUp() override {
    auto ds = std::make_unique<test::TRawDataSet>();
    ASSERT_TRUE(ds->Open(dir.File("grid.raw"), 5, 4, 6, 1, omCreate));
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < 5; ++c)
        ASSERT_TRUE(ds->SetCell(c, r, 0, float(10 * r + c)));
    ds->SetGeoInfo("RAW", "RAW", 10.0, 10.0, 0.0, 0.0, 100.0, 200.0, "RAW");
    facade.FDataSet = std::move(ds);
  }
  double X(double col) const { return 100.0 + 10.0 * col; }
  double Y(double row) const { return 200.0 - 10.0 * row; }

  TempDir dir;
  TDataSet2 facade;
};

TEST_F(FacadeSampling, Nearest) {
  struct Case {
    double col, row;
    bool ok;
    float value;
  } cases[] = {
      {2.5, 0, true, 2}, // halves go to the even neighbour
      {3.5, 0, true, 4},    {2.4, 1.6, true, 22},
      {0, 0, true, 0},      {-0.2, 0, false, -1}, // west of the origin, even within half a cell
      {0, -0.2, false, -1},                       // north of the origin
      {-1, 0, false, -1},                         // one cell west of the origin
      {4.4, 3.4, true, 34}, {4.6, 0, false, -1},  // nearest column 5 does not exist
      {0, 3.6, false, -1},  {1e12, 0, false, -1},
  };
  for (const Case& c : cases) {
    float v = -1.0f;
    EXPECT_EQ(facade.GetCellAtXY(0, v, X(c.col), Y(c.row), 0, -9.0f), c.ok)
        << c.col << "," << c.row;
    EXPECT_EQ(v, c.value) << c.col << "," << c.row;
  }
  float v = -1.0f;
  EXPECT_FALSE(facade.GetCellAtXY(0, v, std::nan(""), Y(1), 0, -9.0f));
  EXPECT_EQ(v, -1.0f);
}

TEST_F(FacadeSampling, Bilinear) {
  struct Case {
    double col, row;
    bool ok;
    float value;
  } cases[] = {
      {2.5, 1.5, true, 17.5f},     {0.25, 0, true, 0.25f},
      {2.00005, 3.0, true, 32.0f}, // within 0.0001 of a cell: read directly
      {4.0, 3.0, true, 34.0f},     // the last cell itself
      {4.5, 1.0, false, -9.0f},    // inside the last column
      {1.0, 3.5, false, -9.0f},    // inside the last line
      {-1.0, 0.0, false, -1.0f},   // west of the origin: value untouched
  };
  for (const Case& c : cases) {
    float v = -1.0f;
    EXPECT_EQ(facade.GetCellAtXY(0, v, X(c.col), Y(c.row), 1, -9.0f), c.ok)
        << c.col << "," << c.row;
    EXPECT_FLOAT_EQ(v, c.value) << c.col << "," << c.row;
  }
  // A neighbour holding the null value makes the sample missing.
  ASSERT_TRUE(facade.SetCell(3, 2, 0, -9.0f));
  float v = 0.0f;
  EXPECT_FALSE(facade.GetCellAtXY(0, v, X(2.5), Y(1.5), 1, -9.0f));
  EXPECT_EQ(v, -9.0f);
}

TEST_F(FacadeSampling, ForwardsGeometryAndGeoreferencing) {
  EXPECT_EQ(facade.GetCols(), 5u);
  EXPECT_EQ(facade.GetRows(), 4u);
  EXPECT_EQ(facade.GetCellType(), 6);
  EXPECT_EQ(facade.GetCellSize(), 10.0);
  EXPECT_EQ(facade.GetOriginX(), 100.0);
  EXPECT_EQ(facade.GetOriginY(), 200.0);
  facade.DataSet()->SetCellSizeX(0.0);
  EXPECT_EQ(facade.GetCellSize(), 1.0);

  // Georeferencing from registration point and cell sizes, as the base class computes it.
  facade.SetGeoInfo("S", "D", 2.0, 3.0, 10.0, 20.0, 1000.0, 5000.0, "P");
  EXPECT_EQ(facade.GetOriginX(), 980.0);
  EXPECT_EQ(facade.GetOriginY(), 5060.0);
  std::string s;
  facade.GetDatum(s);
  EXPECT_EQ(s, "D");

  facade.SetErrorText("from the dataset");
  EXPECT_EQ(facade.DataSet()->FErrorText, "from the dataset");
  EXPECT_EQ(facade.FErrorText, "");
}

} // namespace
} // namespace blendra
