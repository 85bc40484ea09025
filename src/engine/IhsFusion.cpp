#include "engine/IhsFusion.h"

namespace blendra {

void TIhsFusion::FuseCells(const TFusionCells& Cells) {
  const uint32_t Count = Cells.BandCount;
  FCell.resize(Count);
  for (size_t x = 0; x < Cells.Count; ++x) {
    for (uint32_t Band = 0; Band < Count; ++Band)
      FCell[Band] = Cells.Bands[Band][x];
    FuseCell(Cells.Hi[x], FCell.data(), Count);
    for (uint32_t Band = 0; Band < Count; ++Band)
      Cells.Bands[Band][x] = FCell[Band];
  }
}

void TIhsFusion::FuseCell(float Hi, float* Bands, uint32_t BandCount) {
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
  const double Detail = Hi - Sum / BandCount;
  for (uint32_t Band = 0; Band < BandCount; ++Band)
    Bands[Band] = FRange.Clamp(Bands[Band] + Detail);
}

} // namespace blendra
