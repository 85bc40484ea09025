// Weighted Brovey: out_k = ms_k x hi / sum_j w_j ms_j, as GDAL's pan-sharpening computes it (a
// weighted sum of 0 gives 0 in every band). Any number of bands in, as many out.
#pragma once

#include <memory>
#include <vector>

#include "engine/FusionCommon.h"
#include "engine/FusionStep.h"

namespace blendra {

class TBroveyFusion final : public TFusionStep {
public:
  // Weights: one per band (empty: 1 / the number of bands each); Null: the null value, which a
  // cell keeps in every band when its hi-res value or one of its colour bands is null.
  TBroveyFusion(std::vector<double> Weights, float Null, TCellRange Range)
      : FWeights(std::move(Weights)), FNull(Null), FRange(Range) {}

  uint32_t OutputBands(uint32_t BandCount) const override { return BandCount; }
  void FuseCells(const TFusionCells& Cells) override;
  void FuseCell(float Hi, float* Bands, uint32_t BandCount) override;
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<TBroveyFusion>(*this);
  }

private:
  double Weight(uint32_t Band, uint32_t BandCount) const {
    return FWeights.empty() ? 1.0 / BandCount : Band < FWeights.size() ? FWeights[Band] : 0.0;
  }

  std::vector<double> FWeights;
  float FNull;
  TCellRange FRange;
};

} // namespace blendra
