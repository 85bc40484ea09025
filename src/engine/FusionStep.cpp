#include "engine/FusionStep.h"

#include "engine/HsvFusion.h"

namespace blendra {

std::unique_ptr<TFusionStep> MakeFusionStep(const TRunOptions&, bool ByteOutput) {
  // HSV is the one fusion method so far.
  return std::make_unique<THsvFusion>(ByteOutput);
}

} // namespace blendra
