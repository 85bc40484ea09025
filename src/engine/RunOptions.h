// The options of one pan-sharpening run, copied into each job and handed on whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"

namespace blendra {

// The bands of the colour image taken as red, green and blue, counted from 0.
using TColorBands = std::array<uint32_t, 3>;
constexpr TColorBands kDefaultColorBands = {0, 1, 2};

// The fusion methods: how the sampled colour bands and the hi-res value become the output bands.
enum : uint8_t {
  fmHsv = 0,    // the colour's HSV value replaced by the hi-res value (the default)
  fmHsvm = 1,   // the same, the hi-res values first matched to the value's mean and deviation
  fmBrovey = 2, // weighted Brovey: each band times hi-res / weighted sum of the bands
  fmIhs = 3,    // fast additive IHS: each band plus (hi-res - mean of the bands)
  fmGsa = 4,    // adaptive Gram-Schmidt, with statistics of the whole overlap
};
constexpr uint8_t kFusionMethodCount = 5;

// The name of a method as the command line and the settings file write it ("hsv", "brovey"...).
const char* FusionMethodName(uint8_t Method);
// The method of a name (as FusionMethodName writes it, in any case); false for any other text.
bool ParseFusionMethod(const std::string& Name, uint8_t& Method);

struct TRunOptions {
  uint8_t Resample = 0;   // 1 = bilinear sampling of the colour image, anything else nearest
  double NullValue = 0.0; // written where an input has no data; marks missing data in bilinear
  TColorBands ColorBands = kDefaultColorBands;
  uint32_t Threads = 0; // worker threads; 0: one per processor the process may run on
  uint8_t Method = fmHsv;
  // Brovey's weights of the colour bands, one per band in the order of ColorBands; empty: the
  // same weight for each band, summing to 1.
  std::vector<double> Weights{};
  // The colour bands fused by the methods other than HSV's, any number of them (counted from 0);
  // empty: those of ColorBands when they are not the first three, else every band of the image.
  std::vector<uint32_t> FusedBands{};
};

// The number of colour bands a run samples: those of FusedBands, or the three of ColorBands.
inline size_t SampledBandCount(const TRunOptions& Options) {
  return Options.FusedBands.empty() ? Options.ColorBands.size() : Options.FusedBands.size();
}

// Whether a method fuses the three bands of ColorBands alone (HSV and matched HSV).
inline bool FusesThreeBands(uint8_t Method) {
  return Method == fmHsv || Method == fmHsvm;
}

// Options are the same when a run would do the same with them: every field equal, the null value
// to the bit (0 and -0 are written differently, and a NaN is the same NaN).
inline bool operator==(const TRunOptions& A, const TRunOptions& B) {
  return A.Resample == B.Resample && std::memcmp(&A.NullValue, &B.NullValue, sizeof(double)) == 0 &&
         A.ColorBands == B.ColorBands && A.Threads == B.Threads && A.Method == B.Method &&
         A.Weights == B.Weights && A.FusedBands == B.FusedBands;
}
inline bool operator!=(const TRunOptions& A, const TRunOptions& B) {
  return !(A == B);
}

constexpr uint8_t rmNearest = smNearest;
constexpr uint8_t rmBilinear = smBilinear;

} // namespace blendra
