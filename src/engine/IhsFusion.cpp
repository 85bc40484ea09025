/*
 * Adds to each colour band the difference between the hi-res value and the mean of the bands, then
 * clamps to the output range; FuseCells does this a chunk at a time over a line, and FuseCell does
 * it for one cell.
 */
#include "engine/IhsFusion.h"

#include <algorithm>

namespace blendra {

void TIhsFusion::FuseCells(const TFusionCells& Cells) {
  const uint32_t Count = Cells.BandCount;
  // With no bands there is no mean, and Detail would divide by zero.
  if (Count == 0) return;
  double Detail[kFusionChunk];
  uint8_t Null[kFusionChunk]; // 1: the cell is null
  for (size_t Start = 0; Start < Cells.Count; Start += kFusionChunk) {
    // Every chunk is kFusionChunk cells except a shorter last one, so the stack arrays are never
    // overrun.
    const size_t N = std::min(kFusionChunk, Cells.Count - Start);
    const float* Hi = Cells.Hi + Start;
    MarkNullCells(Cells, Start, N, FNull, Null);
    // The sum of the bands first (a weight of 1 changes no bit).
    WeightedSums(
        Cells, Start, N, 0.0, Count, [](uint32_t) { return 1.0; }, Detail);
    for (size_t x = 0; x < N; ++x)
      Detail[x] = Hi[x] - Detail[x] / Count;
    // The members in locals: stores to the bands cannot change them.
    const TCellRange Range = FRange;
    const float NullValue = FNull;
    for (uint32_t Band = 0; Band < Count; ++Band) {
      float* Out = Cells.Bands[Band] + Start;
      for (size_t x = 0; x < N; ++x) {
        const float Clamped = Range.Clamp(Out[x] + Detail[x]);
        Out[x] = Null[x] ? NullValue : Clamped;
      }
    }
  }
}

void TIhsFusion::FuseCell(float Hi, float* Bands, uint32_t BandCount) {
  // A BandCount of 0 counts as null, so the mean below never divides by zero.
  bool Null = IsNullValue(Hi, FNull) || BandCount == 0;
  double Sum = 0.0;
  for (uint32_t Band = 0; Band < BandCount; ++Band) {
    Null = Null || IsNullValue(Bands[Band], FNull);
    Sum += Bands[Band];
  }
  if (Null) {
    for (uint32_t Band = 0; Band < BandCount; ++Band)
      Bands[Band] = FNull;
    return;
  }
  // For example, bands 100, 120 and 140 with hi 130 give a mean of 120 and a detail of 10, so the
  // outputs are 110, 130 and 150 before clamping.
  const double Detail = Hi - Sum / BandCount;
  for (uint32_t Band = 0; Band < BandCount; ++Band)
    Bands[Band] = FRange.Clamp(Bands[Band] + Detail);
}

} // namespace blendra
