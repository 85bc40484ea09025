// Fast additive IHS: out_k = ms_k + (hi - I), I the mean of the bands. Any number of bands in, as
// many out.
#pragma once

#include <memory>
#include <vector>

#include "engine/FusionCommon.h"
#include "engine/FusionStep.h"

namespace blendra {

class TIhsFusion final : public TFusionStep {
public:
  // Null: the null value, which a cell keeps in every band when its hi-res value or one of its
  // colour bands is null.
  TIhsFusion(float Null, TCellRange Range) : FNull(Null), FRange(Range) {}

  uint32_t OutputBands(uint32_t BandCount) const override { return BandCount; }
  void FuseCells(const TFusionCells& Cells) override;
  void FuseCell(float Hi, float* Bands, uint32_t BandCount) override;
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<TIhsFusion>(*this);
  }

private:
  float FNull;
  TCellRange FRange;
};

} // namespace blendra
