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

// The origin along one axis moved onto the hi-res cell centres. Offset is how far the output's
// origin lies inside the hi-res image's, in map units (X: east of it, Y: south of it). A colour
// image made of blocks of an even number of hi-res cells has its centres between two hi-res
// centres: an output origin there would put every other pair of output cells on one hi-res
// cell. Such an origin moves inward to the next hi-res centre; one within a ten-thousandth of a
// cell of a centre stays where it is. Returns the number of whole hi-res cells to move from the
// hi-res origin, or false when the origin stays.
bool CellsToHiResCentre(long double Offset, long double CellSize, long double& Cells) {
  const long double Q = Offset / CellSize;
  if (!(std::fabs(Q - std::nearbyint(Q)) > 0.0001L)) return false;
  Cells = std::ceil(Q);
  return true;
}

// The ground one axis of an image covers, from the outer edge of its first cell to that of its
// last; Step is +1 where map coordinates grow with the cell index (X), -1 where they fall (Y).
struct TSpan {
  long double Low, High;
};
TSpan SpanOf(double Origin, int Step, uint32_t Count, double CellSize) {
  const long double Edge = Origin - Step * static_cast<long double>(CellSize) / 2;
  const long double Far = Edge + Step * static_cast<long double>(Count) * CellSize;
  return {std::min(Edge, Far), std::max(Edge, Far)};
}

bool Meet(TSpan A, TSpan B) {
  return std::max(A.Low, B.Low) < std::min(A.High, B.High);
}

// Whether the footprints of the two images share any ground (cells square, of their X size).
bool Overlap(const TImageGeometry& A, const TImageGeometry& B) {
  return Meet(SpanOf(A.OriginX, 1, A.Cols, A.CellSize), SpanOf(B.OriginX, 1, B.Cols, B.CellSize)) &&
         Meet(SpanOf(A.OriginY, -1, A.Rows, A.CellSize), SpanOf(B.OriginY, -1, B.Rows, B.CellSize));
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
  if (!Overlap(HiRes, Color)) {
    Result.Failure = kJobNoOverlap;
    return Result;
  }
  // The output's cells lie on the hi-res cells, so that each hi-res cell reaches one output cell.
  const long double Size = Grid.CellSize;
  long double Cells = 0.0L;
  if (CellsToHiResCentre(static_cast<long double>(Grid.OriginX) - HiRes.OriginX, Size, Cells))
    Grid.OriginX = ToDouble(HiRes.OriginX + Cells * Size);
  if (CellsToHiResCentre(HiRes.OriginY - static_cast<long double>(Grid.OriginY), Size, Cells))
    Grid.OriginY = ToDouble(HiRes.OriginY - Cells * Size);
  Result.Grid = Grid;
  return Result;
}

} // namespace blendra
