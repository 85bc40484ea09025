#include "engine/BroveyFusion.h"

#include <algorithm>

namespace blendra {

void TBroveyFusion::FuseCells(const TFusionCells& Cells) {
  const uint32_t Count = Cells.BandCount;
  double Factor[kFusionChunk];
  uint8_t Null[kFusionChunk]; // 1: the cell is null
  for (size_t Start = 0; Start < Cells.Count; Start += kFusionChunk) {
    const size_t N = std::min(kFusionChunk, Cells.Count - Start);
    const float* Hi = Cells.Hi + Start;
    MarkNullCells(Cells, Start, N, FNull, Null);
    // The weighted sum first.
    WeightedSums(
        Cells, Start, N, 0.0, Count, [&](uint32_t Band) { return Weight(Band, Count); }, Factor);
    // Every cell divides (by 1 where the sum is 0, whose factor is 0), so that the loop has no
    // branch.
    for (size_t x = 0; x < N; ++x) {
      const double Sum = Factor[x];
      const double Quotient = Hi[x] / (Sum != 0.0 ? Sum : 1.0);
      Factor[x] = Sum != 0.0 ? Quotient : 0.0;
    }
    // The members in locals: stores to the bands cannot change them.
    const TCellRange Range = FRange;
    const float NullValue = FNull;
    for (uint32_t Band = 0; Band < Count; ++Band) {
      float* Out = Cells.Bands[Band] + Start;
      for (size_t x = 0; x < N; ++x) {
        const float Clamped = Range.Clamp(Out[x] * Factor[x]);
        Out[x] = Null[x] ? NullValue : Clamped;
      }
    }
  }
}

void TBroveyFusion::FuseCell(float Hi, float* Bands, uint32_t BandCount) {
  bool Null = IsNullValue(Hi, FNull);
  double Pseudo = 0.0;
  for (uint32_t Band = 0; Band < BandCount; ++Band) {
    Null = Null || IsNullValue(Bands[Band], FNull);
    Pseudo += Weight(Band, BandCount) * Bands[Band];
  }
  if (Null) {
    for (uint32_t Band = 0; Band < BandCount; ++Band)
      Bands[Band] = FNull;
    return;
  }
  const double Factor = Pseudo != 0.0 ? Hi / Pseudo : 0.0;
  for (uint32_t Band = 0; Band < BandCount; ++Band)
    Bands[Band] = FRange.Clamp(Bands[Band] * Factor);
}

} // namespace blendra
