// The options of one pan-sharpening run, copied into each job.
#pragma once

#include <cstdint>

namespace blendra {

struct TRunOptions {
  uint8_t Resample = 0;   // 1 = bilinear sampling of the colour image, anything else nearest
  double NullValue = 0.0; // written where an input has no data; marks missing data in bilinear
};

constexpr uint8_t rmNearest = 0;
constexpr uint8_t rmBilinear = 1;

} // namespace blendra
