/*
 * Works out the reference-free quality figures for an output window held in memory by rebuilding
 * the inputs under it. The hi-res cells under the window are read one per window cell, and the
 * window's planes are copied into a band stack. The colour cells whose Ratio x Ratio blocks fit
 * inside the window are read, each with the mean of its hi-res block beside it. One mask covers
 * the window's cells and another covers the colour cells. Every failure or cancellation returns
 * figures that are not Ok, with a reason (empty when cancelled).
 */
#include "engine/WindowFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/QualityFigures.h"

namespace blendra {

namespace {

// The colour bands a method fuses, as the job takes them (counted from 0).
std::vector<uint32_t> FusedColourBands(const TRunOptions& Options, uint32_t Count) {
  std::vector<uint32_t> Bands(Options.ColorBands.begin(), Options.ColorBands.end());
  // A method that fuses three bands fuses the colour bands; otherwise an explicit list of fused
  // bands takes precedence.
  if (FusesThreeBands(Options.Method)) return Bands;
  if (!Options.FusedBands.empty()) return Options.FusedBands;
  // Chosen colour bands other than the default are kept; with the default, every band of the image
  // is fused, 0 to Count-1, or band 0 alone when Count is 0.
  if (Options.ColorBands != kDefaultColorBands) return Bands;
  Bands.clear();
  for (uint32_t Band = 0; Band < std::max<uint32_t>(Count, 1); ++Band)
    Bands.push_back(Band);
  return Bands;
}

TWindowFigures None(std::string Why) {
  TWindowFigures Figures;
  Figures.Why = std::move(Why);
  return Figures;
}

bool Open(const std::string& Name, TDataSet2& Data) {
  // A file with no rows or no columns counts as one that failed to open.
  return Data.Open(Name, 0, 0, ctUnsigned8, 1, omRead) && Data.GetCols() > 0 && Data.GetRows() > 0;
}

} // namespace

TWindowFigures WorkOutWindowFigures(const std::string& HiResName, const std::string& ColorName,
                                    const TRunOptions& Options, const TMemoryOutput& Cells,
                                    const std::atomic<bool>& Cancel) {
  const TGridWindow& W = Cells.Clipped;
  // Hi-res cells are matched one to one with window cells, which holds only when the window holds
  // every cell.
  if (W.Step != 1) return None("Zoom in to 1:1 for the figures");
  const TOutputGrid& Grid = Cells.Grid;
  TDataSet2 Hi, Colour;
  if (!Open(HiResName, Hi)) return None(Hi.GetErrorText());
  if (!Open(ColorName, Colour)) return None(Colour.GetErrorText());
  const long double Cell = Grid.CellSize;
  const double Exact = Colour.GetCellSize() / Grid.CellSize;
  // Ratio is the colour cell size in grid cells: colour cells of 2.0 over grid cells of 0.5 give
  // Exact 4 and Ratio 4. A non-finite, too small or huge quotient gives 0, which is refused below.
  const int32_t Ratio = std::isfinite(Exact) && Exact > 1.0 && Exact < 1e6
                            ? static_cast<int32_t>(std::nearbyint(Exact))
                            : 0;
  // Colour cells of 1.5 grid cells round to 2 but miss by 0.5, so they are refused, as is any
  // ratio under 2.
  if (Ratio < 2 || std::fabs(Exact - Ratio) > 1e-6)
    return None("No figures: the colour cells are not a whole number of hi-res cells");

  // The window's hi-res cells: the grid's cells lie on them.
  const float Null = static_cast<float>(Options.NullValue);
  const size_t Cols = static_cast<size_t>(Cells.Cols), Rows = static_cast<size_t>(Cells.Rows);
  std::vector<float> HiRes(Cols * Rows, Null);
  TCellMask HiMask(Cols * Rows, 1);
  const long double HiSize = Hi.GetCellSize();
  // The hi-res column and row (rows counted downwards from its origin) under the window's first
  // cell, rounded to the nearest whole cell.
  const long double HiCol0 = std::nearbyint(
      (Grid.OriginX + W.FirstCol * Cell - static_cast<long double>(Hi.GetOriginX())) / HiSize);
  const long double HiRow0 = std::nearbyint(
      (static_cast<long double>(Hi.GetOriginY()) - (Grid.OriginY - W.FirstLine * Cell)) / HiSize);
  // Keeps the casts to cell indices below away from offsets too large, or NaN, to stand for a
  // cell.
  if (!(std::fabs(HiCol0) < 1e15L && std::fabs(HiRow0) < 1e15L)) return None("No figures here");
  std::vector<float> Line(Hi.GetCols());
  for (size_t y = 0; y < Rows; ++y) {
    if (Cancel.load()) return None(std::string());
    const long double Row = HiRow0 + static_cast<long double>(y);
    const bool RowInside = Row >= 0.0L && Row < static_cast<long double>(Hi.GetRows());
    if (RowInside && !Hi.ReadRow(static_cast<uint32_t>(Row), 0, Line.data()))
      return None(Hi.GetErrorText());
    for (size_t x = 0; x < Cols; ++x) {
      const long double Col = HiCol0 + static_cast<long double>(x);
      const size_t At = y * Cols + x;
      // Window cells that fall off the hi-res image keep the null value and are masked.
      if (!RowInside || Col < 0.0L || Col >= static_cast<long double>(Line.size())) {
        HiMask[At] = 0;
        continue;
      }
      HiRes[At] = Line[static_cast<size_t>(Col)];
      // A hi-res null keeps its value in HiRes but is kept out of the figures by the mask.
      if (HiRes[At] == Null) HiMask[At] = 0;
    }
  }

  // The result's first three fused bands; a cell null in every band takes no part.
  std::vector<uint32_t> Bands = FusedColourBands(Options, Colour.GetBands());
  // At most three bands are compared, since the window's planes hold no more.
  if (Bands.size() > 3) Bands.resize(3);
  TBandStack Result;
  Result.Cols = Cells.Cols;
  Result.Rows = Cells.Rows;
  Result.Bands.assign(Bands.size(), std::vector<float>(Cols * Rows));
  TCellMask Mask = HiMask;
  for (size_t y = 0; y < Rows; ++y)
    for (size_t x = 0; x < Cols; ++x) {
      bool AllNull = true;
      for (size_t K = 0; K < Bands.size(); ++K) {
        const float Value =
            Cells.Value(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int>(K));
        Result.Bands[K][y * Cols + x] = Value;
        // A cell drops out only when every band equals the null value; one band with data keeps
        // it.
        AllNull = AllNull && Value == Null;
      }
      if (AllNull) Mask[y * Cols + x] = 0;
    }

  // The colour cells whose Ratio x Ratio blocks of grid cells lie in the window whole: the
  // window's column of each one's left edge, the window's line of its top edge.
  const long double ColourSize = Colour.GetCellSize();
  std::vector<int64_t> BlockCols, BlockRows;
  std::vector<uint32_t> ColourCols, ColourRows;
  for (uint32_t i = 0; i < Colour.GetCols(); ++i) {
    // Both origins are cell centres, hence the half cells: with grid origin 100, Cell 1, colour
    // origin 101.5 and ColourSize 4, colour cell 0's left edge at 99.5 falls on grid column 0.
    const long double Left = Colour.GetOriginX() + (i - 0.5L) * ColourSize;
    const long double First =
        std::nearbyint((Left - Grid.OriginX) / Cell + 0.5L) - static_cast<long double>(W.FirstCol);
    // Only colour cells whose whole block of Ratio columns lies in the window are kept; First 6
    // with Ratio 4 needs at least 10 columns.
    if (First >= 0.0L && First + Ratio <= static_cast<long double>(Cols)) {
      BlockCols.push_back(static_cast<int64_t>(First));
      ColourCols.push_back(i);
    }
  }
  for (uint32_t j = 0; j < Colour.GetRows(); ++j) {
    const long double Top = Colour.GetOriginY() - (j - 0.5L) * ColourSize;
    const long double First =
        std::nearbyint((Grid.OriginY - Top) / Cell + 0.5L) - static_cast<long double>(W.FirstLine);
    if (First >= 0.0L && First + Ratio <= static_cast<long double>(Rows)) {
      BlockRows.push_back(static_cast<int64_t>(First));
      ColourRows.push_back(j);
    }
  }
  // The figures need at least two colour cells in each direction.
  if (BlockCols.size() < 2 || BlockRows.size() < 2)
    return None("Too few colour cells in view for the figures");
  TBandStack ColourCells;
  ColourCells.Cols = static_cast<int32_t>(BlockCols.size());
  ColourCells.Rows = static_cast<int32_t>(BlockRows.size());
  ColourCells.Bands.assign(Bands.size(), std::vector<float>(ColourCells.Cells()));
  std::vector<float> HiLow(ColourCells.Cells());
  TCellMask ColourMask(ColourCells.Cells(), 1);
  std::vector<float> ColourLine(Colour.GetCols());
  for (size_t y = 0; y < BlockRows.size(); ++y) {
    if (Cancel.load()) return None(std::string());
    const size_t First = y * BlockCols.size();
    for (size_t K = 0; K < Bands.size(); ++K) {
      // A fused band beyond the colour image's band count returns no figures.
      if (Bands[K] >= Colour.GetBands()) return None("No such colour band: " + ColorName);
      if (!Colour.ReadRow(ColourRows[y], Bands[K], ColourLine.data()))
        return None(Colour.GetErrorText());
      for (size_t x = 0; x < BlockCols.size(); ++x) {
        const float Value = ColourLine[ColourCols[x]];
        ColourCells.Bands[K][First + x] = Value;
        // A colour cell that is null in any band is masked for all bands.
        if (Value == Null) ColourMask[First + x] = 0;
      }
    }
    for (size_t x = 0; x < BlockCols.size(); ++x) {
      double Sum = 0.0;
      for (int64_t Dy = 0; Dy < Ratio; ++Dy)
        for (int64_t Dx = 0; Dx < Ratio; ++Dx) {
          const size_t At = static_cast<size_t>(BlockRows[y] + Dy) * Cols +
                            static_cast<size_t>(BlockCols[x] + Dx);
          // A colour cell is also masked when any hi-res cell of its block is masked.
          if (!HiMask[At]) ColourMask[First + x] = 0;
          Sum += HiRes[At];
        }
      // The hi-res image degraded to the colour cells: the plain mean of the block's Ratio*Ratio
      // cells, nulls included, which the mask then keeps out.
      HiLow[First + x] = static_cast<float>(Sum / (static_cast<double>(Ratio) * Ratio));
    }
  }

  TWindowFigures Figures;
  Figures.Ok = true;
  Figures.DLambda = DLambda(Result, Mask, ColourCells, ColourMask);
  Figures.DSpatial = DSpatial(Result, HiRes, Mask, ColourCells, HiLow, ColourMask);
  // QNR is derived from the two distortions just computed, not from the cells.
  Figures.Qnr = Qnr(Figures.DLambda, Figures.DSpatial);
  Figures.Detail = DetailCorrelation(Result, HiRes, Mask);
  return Figures;
}

} // namespace blendra
