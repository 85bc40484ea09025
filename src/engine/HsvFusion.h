// The HSV fusion: each cell's sampled colour goes to hue, saturation and value, the value is
// replaced by the hi-res value and the colour goes back to RGB (engine/RgbHsv.h). Three bands in,
// three out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FusionStep.h"
#include "engine/RgbHsv.h"

namespace blendra {

class THsvFusion final : public TFusionStep {
public:
  // ByteOutput: byte cells, for which the single-precision kernel (engine/ByteHsvKernel.h) gives
  // the bytes wherever it is sure of them, the extended-precision transform the rest.
  explicit THsvFusion(bool ByteOutput) : FByteOutput(ByteOutput) {}

  uint32_t OutputBands(uint32_t) const override { return 3; }
  void FuseCells(const TFusionCells& Cells) override;
  void FuseCell(float Hi, float* Bands, uint32_t BandCount) override;
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<THsvFusion>(FByteOutput);
  }

private:
  // The extended-precision transform of one cell, with the plan of a colour met shortly before
  // reused (the same bits as FuseCell).
  void Transform(float Grey, float& R, float& G, float& B);

  bool FByteOutput;
  std::vector<uint32_t> FUnsure; // the stretch's cells left to the extended transform
  // The plans of recent colours, by a hash of the colour's bits: neighbouring cells, and the
  // cells of one colour cell on the lines of a block, often share a colour.
  struct TPlanEntry {
    uint32_t R = 0, G = 0, B = 0; // the colour's bits
    bool Used = false;
    THsvPlan Plan;
  };
  static constexpr size_t kPlanEntries = 256;
  std::vector<TPlanEntry> FPlans;
};

} // namespace blendra
