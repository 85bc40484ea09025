// The grid a pan-sharpening job writes, derived from the grids of its two input images alone,
// so that it can be worked out (and checked) without opening a file.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace blendra {

// Where an image lies: its cell counts, its (square) cell size and the map position of its
// upper-left cell.
struct TImageGeometry {
  uint32_t Cols = 0, Rows = 0;
  double CellSize = 0.0, OriginX = 0.0, OriginY = 0.0;
};

// The output's cell counts are signed 32-bit numbers, as the job counts its lines in them.
struct TOutputGrid {
  double CellSize = 0.0, OriginX = 0.0, OriginY = 0.0;
  int32_t Cols = 0, Rows = 0;
};

// The hi-res cell of a position in hi-res cells: its rounded index (halves to even) when that
// lies in [0, Count). The job's lookup of the grey level, on every path.
inline bool HiResCellIndex(long double Position, uint32_t Count, uint32_t& Index) {
  const long double Rounded = std::nearbyint(Position);
  if (!(Rounded >= 0.0L && Rounded < static_cast<long double>(Count))) return false;
  Index = static_cast<uint32_t>(Rounded);
  return true;
}

// The output grid, or in Failure the job's status text for why there is none (the grid is then
// left at its defaults).
struct TOutputGridResult {
  TOutputGrid Grid;
  std::string Failure;
  bool Ok() const { return Failure.empty(); }
};

// The output takes the finer cell, starts at the later left edge and the lower top edge and
// keeps the smaller extent, plus one cell along each axis. A hi-res cell coarser than the colour
// cell is refused before the size of the grid is judged; a grid whose cell counts are not
// positive 32-bit numbers (negative, zero or unusable cell sizes, or a grid too large) is
// refused as out of range.
TOutputGridResult ComputeOutputGrid(const TImageGeometry& HiRes, const TImageGeometry& Color);

} // namespace blendra
