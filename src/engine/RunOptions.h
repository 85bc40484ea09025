// The options of one pan-sharpening run, copied into each job.
#pragma once

#include <cstdint>

#include "dataset/DataSet2.h"

namespace blendra {

struct TRunOptions {
  uint8_t Resample = 0;   // 1 = bilinear sampling of the colour image, anything else nearest
  double NullValue = 0.0; // written where an input has no data; marks missing data in bilinear
};

constexpr uint8_t rmNearest = smNearest;
constexpr uint8_t rmBilinear = smBilinear;

} // namespace blendra
