// What the fusion methods beyond HSV share: the null test and the range of the output's cells.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dataset/GeoVocabulary.h"
#include "engine/FloatNarrow.h"
#include "engine/FusionStep.h"

namespace blendra {

// Whether Value is the null value Null (a NaN null value: any NaN).
inline bool IsNullValue(float Value, float Null) {
  return Value == Null || (std::isnan(Null) && std::isnan(Value));
}

// The line paths of the methods beyond HSV work band by band over chunks of this many cells,
// with their per-cell figures in arrays on the stack: the same operations in the same order on
// each cell as the one-cell function, so the same bits, in loops the compiler can vectorise.
constexpr size_t kFusionChunk = 256;

// For the N cells of Cells from Start: Sums[x] = First + Weight(0) x band 0 + ... over the first
// Bands bands, added in band order as the one-cell functions add them.
template <typename TWeight>
inline void WeightedSums(const TFusionCells& Cells, size_t Start, size_t N, double First,
                         uint32_t Bands, TWeight Weight, double* Sums) {
  for (size_t x = 0; x < N; ++x)
    Sums[x] = First;
  for (uint32_t Band = 0; Band < Bands; ++Band) {
    const double W = Weight(Band);
    const float* In = Cells.Bands[Band] + Start;
    for (size_t x = 0; x < N; ++x)
      Sums[x] += W * In[x];
  }
}

// For the N cells of Cells from Start: whether the hi-res value or any band is the null value
// (IsNullValue, in loops without branches): 1 where it is, 0 elsewhere.
inline void MarkNullCells(const TFusionCells& Cells, size_t Start, size_t N, float Null,
                          uint8_t* Nulls) {
  const bool NanNull = std::isnan(Null);
  const auto Mark = [&](const float* In, bool First) {
    if (NanNull) {
      for (size_t x = 0; x < N; ++x)
        Nulls[x] = static_cast<uint8_t>((!First && Nulls[x]) | std::isnan(In[x]));
    } else {
      for (size_t x = 0; x < N; ++x)
        Nulls[x] = static_cast<uint8_t>((!First && Nulls[x]) | (In[x] == Null));
    }
  };
  Mark(Cells.Hi + Start, true);
  for (uint32_t Band = 0; Band < Cells.BandCount; ++Band)
    Mark(Cells.Bands[Band] + Start, false);
}

// The values a cell of the output's type can hold: a result beyond them is set to the nearest
// one (Brovey's ratio, an added detail may pass them). Float cells hold every finite float.
struct TCellRange {
  double Low = -3.4028234663852886e38, High = 3.4028234663852886e38;

  static TCellRange Of(uint8_t CellType) {
    switch (CellType) {
    case ctUnsigned8:
      return {0.0, 255.0};
    case ctSigned8:
      return {-128.0, 127.0};
    case ctSigned16:
      return {-32768.0, 32767.0};
    case ctUnsigned16:
      return {0.0, 65535.0};
    case ctSigned32:
      return {-2147483648.0, 2147483647.0};
    default:
      return {};
    }
  }

  // Value within the range, as a float (a NaN stays a NaN: std::max and std::min return their
  // first argument when a comparison is false). Both ends are floats, so the clamped value
  // converts without overflow.
  float Clamp(double Value) const {
    return static_cast<float>(std::min(std::max(Value, Low), High));
  }
};

} // namespace blendra
