#include "engine/OutputGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace blendra {
namespace {

// The expected grids below were worked out from the stored values of the cell sizes with exact
// rational arithmetic: each extent is the double nearest its product, each quotient extent /
// cell size is rounded to 64 significant bits and then stored as a double, and the count is its
// integer part plus one. Where an extent is a whole number of cells, the quotient lies a few units
// of the 16th digit off that whole number, and stored as a double it is that whole number.

struct GridCase {
  const char* Name;
  TImageGeometry HiRes;
  TImageGeometry Color;
  TOutputGrid Want;
};

// Geometry fields: columns, lines, cell size, origin X, origin Y.
const GridCase kGrids[] = {
    // Extents min(4 x 1, 3 x 2) = 4 and min(4 x 1, 2 x 2) = 4: 4 whole cells, plus one.
    {"whole cells, colour image one cell east",
     {4, 4, 1.0, 1000.0, 2000.0},
     {3, 2, 2.0, 1001.0, 2000.0},
     {1.0, 1001.0, 2000.0, 5, 5}},
    // The hi-res image is the smaller one: extents 3 and 2. The origin takes the larger X (10)
    // and the smaller Y (50), whatever that does to the overlap.
    {"hi-res image smaller than the colour image",
     {3, 2, 1.0, 10.0, 50.0},
     {10, 10, 2.0, 8.0, 52.0},
     {1.0, 10.0, 50.0, 4, 3}},
    // Extents min(100, 5 x 2.5) = 12.5 and min(100, 3 x 2.5) = 7.5: 12 and 7 whole cells.
    {"colour extent not a whole number of cells",
     {100, 100, 1.0, 0.0, 0.0},
     {5, 3, 2.5, -3.0, 4.0},
     {1.0, 0.0, 0.0, 13, 8}},
    // 0.1 is stored 5.6e-18 above a tenth, so 10 x 0.1 rounds to 1 and 1 / 0.1 is 10 - 5.6e-16,
    // which is 10 as a double: 10 whole cells. 0.3 is stored 1.1e-17 below three tenths, so
    // 5 x 0.3 rounds to 1.5, the smaller Y extent, and 1.5 / 0.1 is 15 - 8.3e-16, 15 as a
    // double: 15 whole cells.
    {"cells of 0.1 and 0.3, offset origins",
     {10, 20, 0.1, 500.05, 300.3},
     {5, 5, 0.3, 500.0, 300.35},
     {0.1, 500.05, 300.3, 11, 16}},
    // 100 x 0.1 rounds to 10; the colour extents 0.75 and 1.75 hold 7.5 and 17.5 cells of 0.1
    // (to within 1e-15): 7 and 17 whole cells. The colour origin lies 0.5 hi-res cells east of
    // a hi-res centre and 2.5 south of one: the grid starts at the next centres inward, -20.4
    // and 9.95.
    {"cells of 0.1 and 0.25, negative origin",
     {100, 100, 0.1, -20.5, 10.25},
     {3, 7, 0.25, -20.45, 10.0},
     {0.1, -20.4, 9.95, 8, 18}},
    // A colour image of 4 x 4 blocks and its hi-res image, sharing the corner (1000, 2000): the
    // first colour centre lies 1.5 hi-res cells in from the first hi-res centre along each axis,
    // so the grid starts two hi-res cells in, at (1001.25, 1998.75). Extents 8 hold 16 cells.
    {"blocks of 4 x 4, cells of 0.5 and 2",
     {16, 16, 0.5, 1000.25, 1999.75},
     {4, 4, 2.0, 1001.0, 1999.0},
     {0.5, 1001.25, 1998.75, 17, 17}},
    // The same with decimal cells of 0.3 and 1.2 from the corner (500000, 4200000): hi-res
    // centres at .15 + 0.3 k, the first colour centre 0.45 in, the grid 0.6 in from the first
    // hi-res centre.
    {"blocks of 4 x 4, cells of 0.3 and 1.2",
     {40, 40, 0.3, 500000.15, 4199999.85},
     {10, 10, 1.2, 500000.6, 4199999.4},
     {0.3, 500000.75, 4199999.25, 41, 41}},
    // Blocks of 3 x 3 have a hi-res cell at their centre: the colour origin is one already.
    {"blocks of 3 x 3, cells of 0.4 and 1.2",
     {30, 30, 0.4, 0.2, 119.8},
     {10, 10, 1.2, 0.6, 119.4},
     {0.4, 0.6, 119.4, 31, 31}},
    // Within a ten-thousandth of a cell of a hi-res centre is on it.
    {"colour origin 0.00009 cells off a hi-res centre",
     {8, 8, 1.0, 0.0, 8.0},
     {2, 2, 4.0, 1.00009, 7.0},
     {1.0, 1.00009, 7.0, 9, 9}},
    // 200 cells of 0.1 span 20 (the product rounds to it); 20 / 0.1 is 200 - 1.1e-14 in extended
    // precision and 200 as a double: 200 whole cells and the extra one, as with whole cell sizes.
    {"200 cells of 0.1",
     {200, 200, 0.1, 0.0, 20.0},
     {100, 100, 0.2, 0.0, 20.0},
     {0.1, 0.0, 20.0, 201, 201}},
    // 30 x 0.7 and 10 x 2.1 both round to 21; 21 / 0.7 is 30 as a double. Y: 10 x 0.7 = 7.
    {"cells of 0.7 and 2.1",
     {30, 10, 0.7, 1.5, 2.5},
     {10, 5, 2.1, 1.0, 3.0},
     {0.7, 1.5, 2.5, 31, 11}},
    // Equal cells are not coarser. 2 x 0.3 doubles the stored 0.3 exactly, so 0.6 / 0.3 is 2;
    // Y: the hi-res line of 0.3 is one cell.
    {"equal cells of 0.3", {4, 1, 0.3, 7.0, 8.0}, {2, 2, 0.3, 7.3, 8.3}, {0.3, 7.3, 8.0, 3, 2}},
    // 1/3600 is stored 2.4e-22 below a 3600th, so 3600 x 1/3600 rounds to 1 and 1 / (1/3600) is
    // 3600 + 3.1e-15: 3600 whole cells; likewise 1800 x 1/3600 = 0.5 holds 1800 whole cells.
    // The colour image of 1/1200 cells covers the same 1 x 0.5 degrees.
    {"arc-second cells",
     {3600, 1800, 1.0 / 3600, 150.0, -30.0},
     {1200, 600, 1.0 / 1200, 149.5, -29.75},
     {1.0 / 3600, 150.0, -30.0, 3601, 1801}},
    {"largest grid",
     {2147483646, 1, 1.0, 0.0, 0.0},
     {2147483646, 1, 1.0, 0.0, 0.0},
     {1.0, 0.0, 0.0, 2147483647, 2}},
};

TEST(OutputGridTest, GridFromTheTwoImages) {
  for (const GridCase& C : kGrids) {
    SCOPED_TRACE(C.Name);
    const TOutputGridResult Result = ComputeOutputGrid(C.HiRes, C.Color);
    ASSERT_TRUE(Result.Ok()) << Result.Failure;
    EXPECT_EQ(Result.Grid.CellSize, C.Want.CellSize);
    EXPECT_EQ(Result.Grid.OriginX, C.Want.OriginX);
    EXPECT_EQ(Result.Grid.OriginY, C.Want.OriginY);
    EXPECT_EQ(Result.Grid.Cols, C.Want.Cols);
    EXPECT_EQ(Result.Grid.Rows, C.Want.Rows);
  }
}

struct FailureCase {
  const char* Name;
  TImageGeometry HiRes;
  TImageGeometry Color;
  std::string Failure;
};

const char* const kCoarser = "Hi-Res image step greater than Color step!";
const char* const kOutOfRange = "Output grid size out of range";
const char* const kApart = "The hi-res and colour images do not overlap";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const FailureCase kFailures[] = {
    {"hi-res cell 0.3, colour cell 0.1", {4, 4, 0.3, 0, 0}, {12, 12, 0.1, 0, 0}, kCoarser},
    {"hi-res cell just above the colour cell",
     {4, 4, 1.0000000000000002, 0, 0},
     {4, 4, 1.0, 0, 0},
     kCoarser},
    // The colour cell is negative too, which alone would put the grid out of range.
    {"coarser takes priority", {4, 4, 2.0, 0, 0}, {4, 4, -1.0, 0, 0}, kCoarser},
    // X: min(-2, 6) / -1 = 2 is fine; Y: |min(-2, 4)| / -1 = -2 gives -1 cells.
    {"negative hi-res cell", {2, 2, -1.0, 0, 0}, {3, 2, 2.0, 0, 0}, kOutOfRange},
    {"zero cells (0 / 0)", {4, 4, 0.0, 0, 0}, {4, 4, 0.0, 0, 0}, kOutOfRange},
    {"unusable cell size", {4, 4, kNaN, 0, 0}, {4, 4, 1.0, 0, 0}, kOutOfRange},
    // 2147483647 whole cells plus one is beyond the largest 32-bit count.
    {"too many columns", {2147483647, 1, 1.0, 0, 0}, {2147483647, 1, 1.0, 0, 0}, kOutOfRange},
    {"too many lines of 1/3600",
     {4, 4294967295u, 1.0 / 3600, 0, 0},
     {4, 4294967295u, 1.0 / 3600, 0, 0},
     kOutOfRange},
    // Footprints reach to the outer cell edges: images that only touch do not overlap.
    {"colour image east of the hi-res image", {4, 4, 1.0, 0, 4}, {2, 2, 2.0, 4.5, 4}, kApart},
    {"colour image south of the hi-res image", {4, 4, 1.0, 0, 4}, {2, 2, 2.0, 0, -0.5}, kApart},
    {"colour image north-west, corner to corner",
     {4, 4, 1.0, 0, 4},
     {2, 2, 2.0, -3.5, 7.5},
     kApart},
    {"empty images", {0, 0, 1.0, 5.0, 6.0}, {0, 0, 1.0, 5.0, 6.0}, kApart},
};

TEST(OutputGridTest, RefusedGrids) {
  for (const FailureCase& C : kFailures) {
    SCOPED_TRACE(C.Name);
    const TOutputGridResult Result = ComputeOutputGrid(C.HiRes, C.Color);
    EXPECT_FALSE(Result.Ok());
    EXPECT_EQ(Result.Failure, C.Failure);
    EXPECT_EQ(Result.Grid.Cols, 0);
    EXPECT_EQ(Result.Grid.Rows, 0);
  }
}

} // namespace
} // namespace blendra
