#include "engine/LineSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/DataSetRoot2.h"
#include "engine/FloatNarrow.h"
#include "engine/RunOptions.h"

namespace blendra {

namespace {

constexpr double MaxIndex = 4294967295.0;    // the largest 32-bit cell index
constexpr double BeyondIndex = 4294967296.0; // the first position no 32-bit index reaches

} // namespace

TLineSampler::TLineSampler(TDataSet2& Hi, TDataSet2& Color, const TOutputGrid& Grid,
                           const TImageGeometry& HiGeometry, const TRunOptions& Options,
                           int32_t FirstCol, int32_t ColStep, int32_t ColCount)
    : FHi(Hi), FColor(Color), FGrid(Grid), FHiGeometry(HiGeometry), FMethod(Options.Resample),
      FNull(ToSingle(Options.NullValue)), FBands(Options.ColorBands) {
  const uint8_t Method = FMethod;
  TDataSetRoot2& ColorData = *Color.DataSet();
  // The colour image's geometry as its sampling at a world position reads it.
  const double ColorOriginX = ColorData.GetOriginX();
  const double ColorCellSizeX = ColorData.GetCellSizeX();
  FColorOriginY = ColorData.GetOriginY();
  FColorCellSizeY = ColorData.GetCellSizeY();
  FColorCols = ColorData.GetCols();
  FColorRows = ColorData.GetRows();
  FQuadCols = std::min(FColorCols, ColorData.FNrOfCellsPerLine);
  FQuadRows = std::min(FColorRows, ColorData.FNrOfLines);

  const long double CellSize = Grid.CellSize;
  if (ColCount < 0) ColCount = Grid.Cols;
  FColumns.resize(static_cast<size_t>(ColCount));
  for (int32_t i = 0; i < ColCount; ++i) {
    const int64_t x = FirstCol + int64_t{i} * ColStep;
    TColumn& C = FColumns[static_cast<size_t>(i)];
    const double X = ToDouble(x * CellSize + Grid.OriginX);
    C.HiInside = HiResCellIndex((static_cast<long double>(X) - HiGeometry.OriginX) / CellSize,
                                HiGeometry.Cols, C.HiCol);
    const double Col = (X - ColorOriginX) / ColorCellSizeX;
    C.Valid = Col >= 0.0;
    if (!C.Valid) continue;
    if (Method == rmBilinear) {
      const double Floor = std::floor(Col);
      C.InRange = Floor >= 0.0 && Floor <= MaxIndex;
      C.Exact = std::fabs(Floor - Col) < 0.0001;
      C.Fraction = Col - Floor;
      if (C.InRange) C.Col = static_cast<uint32_t>(Floor);
      C.Quad = C.InRange && uint64_t{C.Col} + 1 < FQuadCols;
    } else {
      const double Nearest = std::nearbyint(Col);
      C.Found = Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorCols;
      if (C.Found) C.Col = static_cast<uint32_t>(Nearest);
    }
  }
  FHiRow.resize(HiGeometry.Cols);
  FGrey.resize(FColumns.size());
  if (Method == rmBilinear && FQuadCols > 1) FQuads.resize(FQuadCols - 1);
  for (int B = 0; B < 3; ++B) {
    FUpper[B].resize(FColorCols);
    FLower[B].resize(FColorCols);
  }
}

bool TLineSampler::ReadColourRow(uint32_t Row, std::vector<float> (&Bands)[3], int64_t& Loaded) {
  if (Loaded == Row) return true;
  Loaded = -1; // until every band is read
  for (uint32_t B = 0; B < 3; ++B)
    if (!FColor.ReadRow(Row, FBands[B], Bands[B].data())) return false;
  Loaded = Row;
  return true;
}

// Each band on its own: a null neighbour makes that band null. A null red makes all three null,
// as the red band decides whether the colour is there at all.
void TLineSampler::PrepareQuads(uint32_t Row, double Fy) {
  if (FQuadsRow != Row) {
    const float Null = FNull;
    for (uint32_t k = 0; k + 1 < FQuadCols; ++k) {
      TQuad& Q = FQuads[k];
      Q.Bands = 0;
      for (int Band = 0; Band < 3; ++Band) {
        const double V0 = FUpper[Band][k], V3 = FUpper[Band][k + 1];
        const double V1 = FLower[Band][k], V2 = FLower[Band][k + 1];
        if (V0 == Null || V1 == Null || V2 == Null || V3 == Null) {
          if (Band == 0) break;
          continue;
        }
        Q.Bands |= 1u << Band;
        Q.A[Band] = V0;
        Q.Bx[Band] = V3 - V0;
        Q.Ey[Band] = V1 - V0;
        Q.D[Band] = V2 - V3 - V1 + V0;
      }
    }
    FQuadsRow = Row;
  } else if (std::memcmp(&FQuadsFy, &Fy, sizeof Fy) == 0) {
    return;
  }
  for (uint32_t k = 0; k + 1 < FQuadCols; ++k) {
    TQuad& Q = FQuads[k];
    for (int Band = 0; Band < 3; ++Band)
      Q.Cy[Band] = Q.Ey[Band] * Fy;
  }
  FQuadsFy = Fy;
}

bool TLineSampler::Compute(int32_t y, float* const* Bands, TFusionStep* Fusion) {
  float* const R = Bands[0];
  float* const G = Bands[1];
  float* const B = Bands[2];
  const long double CellSize = FGrid.CellSize;
  const double Y = ToDouble(FGrid.OriginY - y * CellSize);

  uint32_t HiRow = 0;
  const bool HiRowInside = HiResCellIndex(
      (FHiGeometry.OriginY - static_cast<long double>(Y)) / CellSize, FHiGeometry.Rows, HiRow);
  if (HiRowInside && !FHi.ReadRow(HiRow, 0, FHiRow.data())) return false;

  // The colour rows of this line, as the sampling at a world position finds them.
  const double Row = (FColorOriginY - Y) / FColorCellSizeY;
  const bool RowValid = Row >= 0.0;
  bool Upper = false, Lower = false; // rows read into FUpper, FLower
  bool RowInRange = false, RowExact = false;
  double RowFraction = 0.0;
  uint32_t RowIndex = 0;
  if (RowValid && FMethod == rmBilinear) {
    const double Floor = std::floor(Row);
    RowInRange = Floor >= 0.0 && Floor <= MaxIndex;
    RowExact = std::fabs(Floor - Row) < 0.0001;
    RowFraction = Row - Floor;
    if (RowInRange) {
      RowIndex = static_cast<uint32_t>(Floor);
      if (RowIndex < FColorRows) {
        if (!ReadColourRow(RowIndex, FUpper, FUpperRow)) return false;
        Upper = true;
      }
      if (uint64_t{RowIndex} + 1 < FQuadRows) {
        if (!ReadColourRow(RowIndex + 1, FLower, FLowerRow)) return false;
        Lower = true;
      }
    }
  } else if (RowValid) {
    const double Nearest = std::nearbyint(Row);
    if (Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorRows) {
      RowIndex = static_cast<uint32_t>(Nearest);
      if (!ReadColourRow(RowIndex, FUpper, FUpperRow)) return false;
      Upper = true;
    }
  }

  // Bilinear lines between two rows: the terms of every 2 x 2 neighbourhood once, not once for
  // each of the output cells that share it.
  const bool LineQuads = FMethod == rmBilinear && RowValid && RowInRange && Lower;
  if (LineQuads) PrepareQuads(RowIndex, RowFraction);

  const float Null = FNull;
  const TColumn* Columns = FColumns.data();
  const TQuad* Quads = FQuads.data();
  const float* HiCells = FHiRow.data();
  float* Grey = FGrey.data();
  const size_t Cols = FColumns.size();
  // A stretch of the line at a time, sampled and then fused while it is in the cache.
  constexpr size_t Stretch = 2048;
  for (size_t Start = 0; Start < Cols; Start += Stretch) {
    const size_t End = std::min(Cols, Start + Stretch);
    for (size_t x = Start; x < End; ++x) {
      const TColumn& C = Columns[x];
      Grey[x] = HiRowInside && C.HiInside ? HiCells[C.HiCol] : Null;
      float Rgb[3] = {Null, Null, Null};
      if (LineQuads && C.Quad && !(RowExact && C.Exact)) {
        const TQuad& Q = Quads[C.Col];
        if (Q.Bands == 7u) { // no null neighbour: the common case, without a test per band
          Rgb[0] = Q.Value(0, C.Fraction, RowFraction);
          Rgb[1] = Q.Value(1, C.Fraction, RowFraction);
          Rgb[2] = Q.Value(2, C.Fraction, RowFraction);
        } else {
          for (int Band = 0; Band < 3; ++Band)
            if (Q.Bands >> Band & 1u) Rgb[Band] = Q.Value(Band, C.Fraction, RowFraction);
        }
      } else if (RowValid && C.Valid) {
        if (FMethod == rmBilinear) {
          // On a cell position: that cell, with no null test. Otherwise no 2 x 2
          // neighbourhood lies inside the image: no colour.
          if (RowInRange && C.InRange && RowExact && C.Exact && Upper && C.Col < FColorCols)
            for (int Band = 0; Band < 3; ++Band)
              Rgb[Band] = FUpper[Band][C.Col];
        } else if (Upper && C.Found) {
          for (int Band = 0; Band < 3; ++Band)
            Rgb[Band] = FUpper[Band][C.Col];
        }
      }
      R[x] = Rgb[0];
      G[x] = Rgb[1];
      B[x] = Rgb[2];
    }

    if (Fusion) {
      float* const Stretched[BandCount] = {R + Start, G + Start, B + Start};
      Fusion->FuseCells({Grey + Start, Stretched, BandCount, End - Start});
    }
  }
  return true;
}

} // namespace blendra
