// The options of one pan-sharpening run, copied into each job and handed on whole.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "dataset/DataSet2.h"

namespace blendra {

// The bands of the colour image taken as red, green and blue, counted from 0.
using TColorBands = std::array<uint32_t, 3>;
constexpr TColorBands kDefaultColorBands = {0, 1, 2};

struct TRunOptions {
  uint8_t Resample = 0;   // 1 = bilinear sampling of the colour image, anything else nearest
  double NullValue = 0.0; // written where an input has no data; marks missing data in bilinear
  TColorBands ColorBands = kDefaultColorBands;
  uint32_t Threads = 0; // worker threads; 0: one per processor the process may run on
};

// Options are the same when a run would do the same with them: every field equal, the null value
// to the bit (0 and -0 are written differently, and a NaN is the same NaN).
inline bool operator==(const TRunOptions& A, const TRunOptions& B) {
  return A.Resample == B.Resample && std::memcmp(&A.NullValue, &B.NullValue, sizeof(double)) == 0 &&
         A.ColorBands == B.ColorBands && A.Threads == B.Threads;
}
inline bool operator!=(const TRunOptions& A, const TRunOptions& B) {
  return !(A == B);
}

constexpr uint8_t rmNearest = smNearest;
constexpr uint8_t rmBilinear = smBilinear;

} // namespace blendra
