/*
 * Checks the georeferencing kept by the dataset base class, using the raw test dataset. It covers
 * the neutral values of a fresh dataset, cell sizes of zero read back as one, and the mapping
 * between cells and world coordinates in both directions. It also covers derived values taken
 * through the overridable getters, and the dataset's hold on its control point list.
 */
#include <gtest/gtest.h>

#include "support/RawDataSet.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TRawDataSet;

TEST(DataSetRoot2, FreshDatasetHasNeutralGeoreferencing) {
  TRawDataSet ds;
  EXPECT_EQ(ds.GetCellSizeX(), 1.0);
  EXPECT_EQ(ds.GetCellSizeY(), 1.0);
  EXPECT_EQ(ds.GetOriginX(), 0.0);
  EXPECT_EQ(ds.GetOriginY(), 0.0);
  EXPECT_EQ(ds.GetCoordinateType(), 1);
  std::string s;
  ds.GetSpheroid(s);
  EXPECT_EQ(s, "RAW");
  ds.GetDatum(s);
  EXPECT_EQ(s, "RAW");
  ds.GetProjection(s);
  EXPECT_EQ(s, "RAW");
  EXPECT_EQ(ds.GetGCPList(), nullptr);

  ds.SetCoordinateType(2); // the base class keeps no coordinate type
  EXPECT_EQ(ds.GetCoordinateType(), 1);
}

TEST(DataSetRoot2, ZeroCellSizeReadsAsOne) {
  TRawDataSet ds;
  ds.SetCellSizeX(0.0);
  ds.SetCellSizeY(0.0);
  EXPECT_EQ(ds.FCellSizeX, 0.0); // stored unchanged
  EXPECT_EQ(ds.GetCellSizeX(), 1.0);
  EXPECT_EQ(ds.GetCellSizeY(), 1.0);
  ds.SetCellSizeX(-2.5);
  EXPECT_EQ(ds.GetCellSizeX(), -2.5);
  double col = 0, row = 0;
  ds.WorldToCell(3.0, -4.0, col, row); // no division by zero
  EXPECT_EQ(col, 3.0 / -2.5);
  EXPECT_EQ(row, 4.0);
}

// Registration cell (10, 20) sits at (1000, 5000) with cells 2 wide and 3 high. So the origin is
// 1000 - 10 * 2 = 980 and 5000 + 20 * 3 = 5060: rows count southward.
TEST(DataSetRoot2, GeoreferencingModel) {
  TRawDataSet ds;
  ds.SetGeoInfo("S", "D", 2.0, 3.0, 10.0, 20.0, 1000.0, 5000.0, "P");
  EXPECT_EQ(ds.GetOriginX(), 980.0);
  EXPECT_EQ(ds.GetOriginY(), 5060.0);

  struct Case {
    double col, row, x, y;
  };
  // Each case goes through both conversions, so they must undo each other exactly. Row -2 lies
  // north of the origin, at 5060 + 2 * 3 = 5066.
  for (const Case& c : {Case{10, 20, 1000, 5000}, Case{0, 1, 980, 5057}, Case{0, 0, 980, 5060},
                        Case{-1, -2, 978, 5066}}) {
    double x = 0, y = 0;
    ds.CellToWorld(c.col, c.row, x, y);
    EXPECT_EQ(x, c.x) << c.col << "," << c.row;
    EXPECT_EQ(y, c.y) << c.col << "," << c.row;
    double col = 0, row = 0;
    ds.WorldToCell(c.x, c.y, col, row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.row);
  }
}

// A format that keeps its values elsewhere changes everything derived from them.
TEST(DataSetRoot2, DerivedValuesGoThroughTheVirtualGetters) {
  struct TShifted : TRawDataSet {
    double GetEastings() override { return 100.0; }
    double GetCellSizeY() override { return 0.5; }
  } ds;
  ds.SetRegistrationCellX(2.0);
  ds.SetRegistrationCellY(4.0);
  // Origin X is 100 - 2 * 1 with the default cell width; origin Y is 0 + 4 * 0.5 from the
  // overridden cell height. CellToWorld then gives 98 + 1 and 2 - 2 * 0.5.
  EXPECT_EQ(ds.GetOriginX(), 98.0);
  EXPECT_EQ(ds.GetOriginY(), 2.0);
  double x = 0, y = 0;
  ds.CellToWorld(1.0, 2.0, x, y);
  EXPECT_EQ(x, 99.0);
  EXPECT_EQ(y, 1.0);
}

TEST(DataSetRoot2, OwnsItsControlPointList) {
  TRawDataSet ds;
  auto* first = new TGCPList;
  ds.SetGCPList(first);
  EXPECT_EQ(ds.GetGCPList(), first);
  ds.ReplaceGCPList(new TGCPList); // frees the first list (the sanitizer build sees a leak)
  EXPECT_NE(ds.GetGCPList(), nullptr);
}

} // namespace
} // namespace blendra
