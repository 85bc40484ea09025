#include "engine/HsvmFusion.h"

#include <algorithm>
#include <cmath>

namespace blendra {

void THsvmFusion::LineFigures(const TFusionCells& Cells, std::vector<double>& Figures) const {
  Figures.clear();
  if (Cells.BandCount < 3) return;
  // Summed per line in doubles, then in line order: the same sums whatever the thread count.
  double N = 0, V = 0, VV = 0, P = 0, PP = 0;
  for (size_t x = 0; x < Cells.Count; ++x) {
    const float Hi = Cells.Hi[x];
    const float R = Cells.Bands[0][x], G = Cells.Bands[1][x], B = Cells.Bands[2][x];
    if (IsNullValue(Hi, FNull) || IsNullValue(R, FNull) || IsNullValue(G, FNull) ||
        IsNullValue(B, FNull) || !std::isfinite(Hi) || !std::isfinite(R) || !std::isfinite(G) ||
        !std::isfinite(B))
      continue;
    const double Value = std::max(R, std::max(G, B));
    N += 1;
    V += Value;
    VV += Value * Value;
    P += Hi;
    PP += static_cast<double>(Hi) * Hi;
  }
  Figures = {N, V, VV, P, PP};
}

void THsvmFusion::AddLineFigures(const std::vector<double>& Figures) {
  if (Figures.size() != 5) return;
  FN += Figures[0];
  FV += Figures[1];
  FVV += Figures[2];
  FP += Figures[3];
  FPP += Figures[4];
}

void THsvmFusion::EndOverlapPass() {
  FGain = 1.0;
  FOffset = 0.0;
  if (FN < 2) return;
  const long double MeanV = FV / FN, MeanP = FP / FN;
  const long double VarV = std::max(0.0L, FVV / FN - MeanV * MeanV);
  const long double VarP = std::max(0.0L, FPP / FN - MeanP * MeanP);
  // A flat hi-res image has no deviation to match: it is moved to the value's mean.
  const long double Gain = VarP > 0 ? std::sqrt(VarV / VarP) : 1.0L;
  FGain = static_cast<double>(Gain);
  FOffset = static_cast<double>(MeanV - Gain * MeanP);
}

void THsvmFusion::FuseCells(const TFusionCells& Cells) {
  if (FGrey.size() < Cells.Count) FGrey.resize(Cells.Count);
  // Matched and Kept, with the null test in a form without branches, and the members in locals
  // (stores to the cells cannot change them).
  const bool NanNull = std::isnan(FNull);
  const float NullValue = FNull;
  const double Gain = FGain, Offset = FOffset;
  const TCellRange Range = FRange;
  const auto Null = [NanNull, NullValue](float Value) {
    return NanNull ? std::isnan(Value) : Value == NullValue;
  };
  float* Grey = FGrey.data();
  const float* His = Cells.Hi;
  for (size_t x = 0; x < Cells.Count; ++x) {
    const float Hi = His[x];
    const float Matched = ToSingle(Gain * Hi + Offset);
    Grey[x] = Null(Hi) ? Hi : Matched;
  }
  FHsv.FuseCells({Grey, Cells.Bands, Cells.BandCount, Cells.Count});
  for (uint32_t Band = 0; Band < 3; ++Band) {
    float* Out = Cells.Bands[Band];
    for (size_t x = 0; x < Cells.Count; ++x) {
      const float Clamped = Range.Clamp(Out[x]);
      Out[x] = Null(Out[x]) ? Out[x] : Clamped;
    }
  }
}

void THsvmFusion::FuseCell(float Hi, float* Bands, uint32_t BandCount) {
  FHsv.FuseCell(Matched(Hi), Bands, BandCount);
  for (uint32_t Band = 0; Band < 3; ++Band)
    Bands[Band] = Kept(Bands[Band]);
}

} // namespace blendra
