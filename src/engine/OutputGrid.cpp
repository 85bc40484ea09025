#include "engine/OutputGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/FloatNarrow.h"
#include "engine/JobStatus.h"

namespace blendra {

namespace {

// Cells along one axis of the output grid: one more than whole cells of CellSize fit Extent.
// The quotient is worked out at extended precision and stored as a double before its integer
// part is taken, as every intermediate quotient of the job is: 20.0 / 0.1 is a hair below 200 in
// extended precision but 200 as a double, and the grid has its 201st cell as with whole cell
// sizes. False when the count is not a positive 32-bit number (negative or unusable cell sizes).
bool GridCount(double Extent, double CellSize, int32_t& Count) {
  const double Quotient =
      ToDouble(static_cast<long double>(Extent) / static_cast<long double>(CellSize));
  const long double Cells = std::trunc(static_cast<long double>(Quotient)) + 1.0L;
  if (!(Cells >= 1.0L && Cells <= static_cast<long double>(std::numeric_limits<int32_t>::max())))
    return false;
  Count = static_cast<int32_t>(Cells);
  return true;
}

} // namespace

TOutputGridResult ComputeOutputGrid(const TImageGeometry& HiRes, const TImageGeometry& Color) {
  TOutputGridResult Result;
  if (HiRes.CellSize > Color.CellSize) {
    Result.Failure = kJobHiResCoarser;
    return Result;
  }

  TOutputGrid Grid;
  Grid.CellSize = std::min(HiRes.CellSize, Color.CellSize);
  Grid.OriginX = std::max(HiRes.OriginX, Color.OriginX);
  Grid.OriginY = std::min(HiRes.OriginY, Color.OriginY);
  // Cells are taken to be square, so the line extents use the X size too.
  const double ExtentX = std::min(static_cast<double>(HiRes.Cols) * HiRes.CellSize,
                                  static_cast<double>(Color.Cols) * Color.CellSize);
  const double ExtentY = std::fabs(std::min(static_cast<double>(HiRes.Rows) * HiRes.CellSize,
                                            static_cast<double>(Color.Rows) * Color.CellSize));
  if (!GridCount(ExtentX, Grid.CellSize, Grid.Cols) ||
      !GridCount(ExtentY, Grid.CellSize, Grid.Rows)) {
    Result.Failure = kJobBadGrid;
    return Result;
  }
  Result.Grid = Grid;
  return Result;
}

} // namespace blendra
