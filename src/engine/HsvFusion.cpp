#include "engine/HsvFusion.h"

#include <cstring>

#include "engine/ByteHsvKernel.h"

namespace blendra {

namespace {

uint32_t Bits(float Value) {
  uint32_t Result;
  std::memcpy(&Result, &Value, sizeof Result);
  return Result;
}

} // namespace

void THsvFusion::Transform(float Grey, float& R, float& G, float& B) {
  const uint32_t Red = Bits(R), Green = Bits(G), Blue = Bits(B);
  const uint32_t Hash = Red * 0x9E3779B1u ^ Green * 0x85EBCA77u ^ Blue * 0xC2B2AE3Du;
  if (FPlans.empty()) FPlans.resize(kPlanEntries);
  TPlanEntry& Entry = FPlans[(Hash >> 24) % kPlanEntries];
  if (!Entry.Used || Entry.R != Red || Entry.G != Green || Entry.B != Blue) {
    double V, H, S;
    RgbToHsv(V, H, S, R, G, B);
    Entry = {Red, Green, Blue, true, MakeHsvPlan(H, S)};
  }
  ApplyHsvPlan(Entry.Plan, Grey, R, G, B); // a negative saturation leaves the sampled colour
}

void THsvFusion::FuseCells(const TFusionCells& Cells) {
  const float* Grey = Cells.Hi;
  float* R = Cells.Bands[0];
  float* G = Cells.Bands[1];
  float* B = Cells.Bands[2];
  const size_t Count = Cells.Count;
  // Byte outputs: the single-precision pass where it is sure of the bytes, the extended
  // transform for the rest; other outputs keep the extended floats.
  if (FByteOutput) {
    if (FUnsure.size() < Count) FUnsure.resize(Count);
    const size_t Left = TransformByteLine(Grey, R, G, B, Count, FUnsure.data());
    for (size_t k = 0; k < Left; ++k) {
      const size_t x = FUnsure[k];
      Transform(Grey[x], R[x], G[x], B[x]);
    }
  } else {
    for (size_t x = 0; x < Count; ++x)
      Transform(Grey[x], R[x], G[x], B[x]);
  }
}

void THsvFusion::FuseCell(float Hi, float* Bands, uint32_t) {
  double V, H, S;
  RgbToHsv(V, H, S, Bands[0], Bands[1], Bands[2]);
  HsvToRgb(Bands[0], Bands[1], Bands[2], Hi, H, S); // a negative saturation leaves the colour
}

} // namespace blendra
