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

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

} // namespace

TLineSampler::TLineSampler(TDataSet2& Hi, TDataSet2& Color, const TOutputGrid& Grid,
                           const TImageGeometry& HiGeometry, uint8_t Method, float Null,
                           bool ByteOutput)
    : FHi(Hi), FColor(Color), FGrid(Grid), FHiGeometry(HiGeometry), FMethod(Method), FNull(Null),
      FByteOutput(ByteOutput) {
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
  FColumns.resize(static_cast<size_t>(Grid.Cols));
  for (int32_t x = 0; x < Grid.Cols; ++x) {
    TColumn& C = FColumns[static_cast<size_t>(x)];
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
    } else {
      const double Nearest = std::nearbyint(Col);
      C.Found = Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorCols;
      if (C.Found) C.Col = static_cast<uint32_t>(Nearest);
    }
  }
  FHiRow.resize(HiGeometry.Cols);
  for (int B = 0; B < 3; ++B) {
    FUpper[B].resize(FColorCols);
    FLower[B].resize(FColorCols);
  }
}

bool TLineSampler::ReadColourRow(uint32_t Row, std::vector<float> (&Bands)[3]) {
  for (uint32_t B = 0; B < 3; ++B)
    if (!FColor.ReadRow(Row, B, Bands[B].data())) return false;
  return true;
}

// The colour transform of the job, with the plans of the last colour reused while it repeats:
// for byte outputs the double-precision plan where it is sure of the bytes, the extended one of
// the per-cell path otherwise.
void TLineSampler::Transform(float Grey, float& R, float& G, float& B) {
  if (!FHaveLast || !SameBits(R, FLastR) || !SameBits(G, FLastG) || !SameBits(B, FLastB)) {
    FLastR = R;
    FLastG = G;
    FLastB = B;
    FHaveLast = true;
    FHavePlan = false;
    FBytePlan = FByteOutput ? MakeByteHsvPlan(R, G, B) : TByteHsvPlan{};
  }
  if (FBytePlan.Sure && Grey >= 0.0f && Grey <= 256.0f) {
    float Out[3];
    if (ApplyByteFactor(FBytePlan.FactorR, Grey, Out[0]) &&
        ApplyByteFactor(FBytePlan.FactorG, Grey, Out[1]) &&
        ApplyByteFactor(FBytePlan.FactorB, Grey, Out[2])) {
      R = Out[0];
      G = Out[1];
      B = Out[2];
      return;
    }
  }
  if (!FHavePlan) {
    double V, H, S;
    RgbToHsv(V, H, S, R, G, B);
    FPlan = MakeHsvPlan(H, S);
    FHavePlan = true;
  }
  ApplyHsvPlan(FPlan, Grey, R, G, B); // a negative saturation leaves the sampled colour
}

bool TLineSampler::Compute(int32_t y, float* R, float* G, float* B) {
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
        if (!ReadColourRow(RowIndex, FUpper)) return false;
        Upper = true;
      }
      if (uint64_t{RowIndex} + 1 < FQuadRows) {
        if (!ReadColourRow(RowIndex + 1, FLower)) return false;
        Lower = true;
      }
    }
  } else if (RowValid) {
    const double Nearest = std::nearbyint(Row);
    if (Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorRows) {
      RowIndex = static_cast<uint32_t>(Nearest);
      if (!ReadColourRow(RowIndex, FUpper)) return false;
      Upper = true;
    }
  }

  const float Null = FNull;
  for (int32_t x = 0; x < FGrid.Cols; ++x) {
    const TColumn& C = FColumns[static_cast<size_t>(x)];
    const float Grey = HiRowInside && C.HiInside ? FHiRow[C.HiCol] : Null;

    float Rgb[3] = {Null, Null, Null};
    if (RowValid && C.Valid) {
      if (FMethod == rmBilinear) {
        const bool InRange = RowInRange && C.InRange;
        if (InRange && RowExact && C.Exact) {
          // On a cell position: that cell, with no null test.
          if (Upper && C.Col < FColorCols)
            for (int Band = 0; Band < 3; ++Band)
              Rgb[Band] = FUpper[Band][C.Col];
        } else if (InRange && Lower && uint64_t{C.Col} + 1 < FQuadCols) {
          // Each band on its own: a null neighbour makes that band null. A null red makes all
          // three null, as the red band decides whether the colour is there at all.
          for (int Band = 0; Band < 3; ++Band) {
            const float V0 = FUpper[Band][C.Col], V3 = FUpper[Band][C.Col + 1];
            const float V1 = FLower[Band][C.Col], V2 = FLower[Band][C.Col + 1];
            if (V0 == Null || V1 == Null || V2 == Null || V3 == Null) {
              if (Band == 0) break;
              continue;
            }
            Rgb[Band] = BilinearValue(V0, V1, V2, V3, C.Fraction, RowFraction);
          }
        }
      } else if (Upper && C.Found) {
        for (int Band = 0; Band < 3; ++Band)
          Rgb[Band] = FUpper[Band][C.Col];
      }
    }
    Transform(Grey, Rgb[0], Rgb[1], Rgb[2]);
    R[x] = Rgb[0];
    G[x] = Rgb[1];
    B[x] = Rgb[2];
  }
  return true;
}

} // namespace blendra
