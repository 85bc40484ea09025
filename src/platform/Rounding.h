// Rounding of a computed value into a stored integer cell: half to even, then the low bits of the
// two's complement value, without clamping. A value that has no 64-bit integer (NaN, infinity,
// beyond +-2^63) stores 0 rather than invoking undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

namespace blendra {

// Rounds half to even to a 64-bit integer; NaN, infinities and values beyond +-2^63 give 0.
inline int64_t RoundToInt64(double Value) {
  const double Rounded = std::nearbyint(Value);
  // -2^63 is representable; 2^63 and beyond (and NaN, which fails both tests) are not.
  if (Rounded >= -9223372036854775808.0 && Rounded < 9223372036854775808.0)
    return static_cast<int64_t>(Rounded);
  return 0;
}

// The low 32 bits of the rounded value, for storing into cells of 8, 16 or 32 bits.
inline uint32_t RoundToLowBits(double Value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(RoundToInt64(Value)));
}

} // namespace blendra
