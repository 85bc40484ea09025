// Adaptive Gram-Schmidt (Aiazzi, Baronti and Selva, 2007), computed in its usual closed form:
//   I = c + sum_k w_k ms_k, the least-squares fit of the hi-res values by the colour bands and a
//       constant over the overlap;
//   hi' = the hi-res value given I's mean and standard deviation over the overlap;
//   out_k = ms_k + g_k (hi' - I), g_k = cov(ms_k, I) / var(I).
// All of it comes from the first and second moments of the hi-res values and the colour bands as
// the sampling gives them on the output grid, gathered in one pass over every line of the grid.
// The fit is made on the output grid: the sampled colour is smooth at that scale, so the detail
// of the hi-res image that the colour cannot hold stays in the residual rather than in the
// weights. Any number of bands in, as many out.
#pragma once

#include <memory>
#include <vector>

#include "engine/FusionCommon.h"
#include "engine/FusionStep.h"

namespace blendra {

class TGsaFusion final : public TFusionStep {
public:
  // Null: a cell whose hi-res value or one of whose colour bands is null takes no part in the
  // statistics and keeps the null value in every band.
  TGsaFusion(float Null, TCellRange Range) : FNull(Null), FRange(Range) {}

  uint32_t OutputBands(uint32_t BandCount) const override { return BandCount; }
  bool NeedsOverlapPass() const override { return true; }
  // A line's figures: the number of bands, then its sums of x_i x_j (i <= j) in FCross's layout.
  void LineFigures(const TFusionCells& Cells, std::vector<double>& Figures) const override;
  void AddLineFigures(const std::vector<double>& Figures) override;
  void EndOverlapPass() override;
  void FuseCells(const TFusionCells& Cells) override;
  void FuseCell(float Hi, float* Bands, uint32_t BandCount) override;
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<TGsaFusion>(*this);
  }

  // What the overlap pass found: the constant and the weights of I, the gain and offset that
  // match the hi-res values to I, the injection gains g_k, and the number of cells it used.
  double GetConstant() const { return FConstant; }
  const std::vector<double>& GetWeights() const { return FWeights; }
  double GetGain() const { return FGain; }
  double GetOffset() const { return FOffset; }
  const std::vector<double>& GetInjection() const { return FInjection; }
  double GetCellCount() const { return static_cast<double>(FCellCount); }

private:
  // The moments for Count bands, all zero.
  void StartMoments(uint32_t Count);

  float FNull;
  TCellRange FRange;
  // Moments over the cells with data: FCross[i][j] sums x_i x_j for x = (1, ms_1..ms_n, hi).
  uint32_t FBandCount = 0;
  std::vector<long double> FCross; // (n + 2) x (n + 2)
  long double FCellCount = 0;
  // The result.
  double FConstant = 0.0, FGain = 1.0, FOffset = 0.0;
  std::vector<double> FWeights, FInjection;
};

} // namespace blendra
