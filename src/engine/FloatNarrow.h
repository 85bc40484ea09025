// Storing an extended-precision result into a 64-bit or 32-bit float. A value beyond the range
// of the narrower type becomes an infinity of its sign, as IEEE rounding to nearest gives it;
// spelled out because the language leaves an out-of-range floating conversion undefined.
#pragma once

#include <limits>

namespace blendra {

// The smallest magnitudes that round to infinity: the largest finite value plus half its unit
// in the last place (the tie goes to the even neighbour, which is infinity).
constexpr long double kSingleOverflow = 0x1.ffffffp127L;
constexpr long double kDoubleOverflow = 0x1.fffffffffffff8p1023L;

inline float ToSingle(long double X) {
  if (X >= kSingleOverflow) return std::numeric_limits<float>::infinity();
  if (X <= -kSingleOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(X); // NaN converts to NaN
}

inline double ToDouble(long double X) {
  if (X >= kDoubleOverflow) return std::numeric_limits<double>::infinity();
  if (X <= -kDoubleOverflow) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(X);
}

// The same bits as through long double: both thresholds are doubles exactly, and below them one
// rounding of X to float gives what one rounding of the same value from long double gives.
inline float ToSingle(double X) {
  constexpr double Overflow = static_cast<double>(kSingleOverflow);
  static_assert(static_cast<long double>(Overflow) == kSingleOverflow);
  if (X >= Overflow) return std::numeric_limits<float>::infinity();
  if (X <= -Overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(X); // NaN converts to NaN
}

} // namespace blendra
