// HSV with matched grey levels: the hi-res values are first given the mean and the standard
// deviation of the sampled colour's HSV value (its largest band) over the overlap, by a gain and
// an offset, and then take the value's place as in the HSV fusion. This removes most of HSV's
// brightness shift where the hi-res band is not the colour's largest. Three bands in and out.
#pragma once

#include <memory>
#include <vector>

#include "engine/FusionCommon.h"
#include "engine/FusionStep.h"
#include "engine/HsvFusion.h"

namespace blendra {

class THsvmFusion final : public TFusionStep {
public:
  // Null: a null hi-res value stays null (it is not matched) and a cell with a null colour band
  // takes no part in the statistics; the HSV fusion does the rest.
  THsvmFusion(bool ByteOutput, float Null, TCellRange Range)
      : FHsv(ByteOutput), FNull(Null), FRange(Range) {}

  uint32_t OutputBands(uint32_t) const override { return 3; }
  bool NeedsOverlapPass() const override { return true; }
  // A line's figures: the count, value, value squared, hi-res value and its square, summed.
  void LineFigures(const TFusionCells& Cells, std::vector<double>& Figures) const override;
  void AddLineFigures(const std::vector<double>& Figures) override;
  void EndOverlapPass() override;
  void FuseCells(const TFusionCells& Cells) override;
  void FuseCell(float Hi, float* Bands, uint32_t BandCount) override;
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<THsvmFusion>(*this);
  }

  // The matching found by the overlap pass: hi' = Gain x hi + Offset.
  double GetGain() const { return FGain; }
  double GetOffset() const { return FOffset; }

private:
  float Matched(float Hi) const {
    return IsNullValue(Hi, FNull) ? Hi : ToSingle(FGain * Hi + FOffset);
  }
  // A band of the HSV result within the output's range; the null value stays.
  float Kept(float Value) const { return IsNullValue(Value, FNull) ? Value : FRange.Clamp(Value); }

  THsvFusion FHsv;
  float FNull;
  TCellRange FRange;
  double FGain = 1.0, FOffset = 0.0;
  // Sums over the overlap's cells with data: count, value, value squared, hi-res, its square.
  long double FN = 0, FV = 0, FVV = 0, FP = 0, FPP = 0;
  std::vector<float> FGrey;
};

} // namespace blendra
