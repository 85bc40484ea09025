#include "engine/FusionStep.h"

#include "dataset/TextUtils.h"
#include "engine/BroveyFusion.h"
#include "engine/FusionCommon.h"
#include "engine/GsaFusion.h"
#include "engine/HsvFusion.h"
#include "engine/HsvmFusion.h"
#include "engine/IhsFusion.h"

namespace blendra {

namespace {

const char* const kMethodNames[kFusionMethodCount] = {"hsv", "hsvm", "brovey", "ihs", "gsa"};

} // namespace

const char* FusionMethodName(uint8_t Method) {
  return Method < kFusionMethodCount ? kMethodNames[Method] : "";
}

bool ParseFusionMethod(const std::string& Name, uint8_t& Method) {
  const std::string Upper = UpperCase(Name);
  for (uint8_t I = 0; I < kFusionMethodCount; ++I) {
    if (Upper == UpperCase(kMethodNames[I])) {
      Method = I;
      return true;
    }
  }
  return false;
}

std::unique_ptr<TFusionStep> MakeFusionStep(const TRunOptions& Options, uint8_t CellType) {
  const bool ByteOutput = CellType == ctUnsigned8;
  const float Null = ToSingle(Options.NullValue);
  const TCellRange Range = TCellRange::Of(CellType);
  switch (Options.Method) {
  case fmHsvm:
    return std::make_unique<THsvmFusion>(ByteOutput, Null, Range);
  case fmBrovey:
    return std::make_unique<TBroveyFusion>(Options.Weights, Null, Range);
  case fmIhs:
    return std::make_unique<TIhsFusion>(Null, Range);
  case fmGsa:
    return std::make_unique<TGsaFusion>(Null, Range);
  default:
    return std::make_unique<THsvFusion>(ByteOutput);
  }
}

} // namespace blendra
