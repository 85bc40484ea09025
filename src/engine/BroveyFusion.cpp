#include "engine/BroveyFusion.h"

namespace blendra {

void TBroveyFusion::FuseCells(const TFusionCells& Cells) {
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
