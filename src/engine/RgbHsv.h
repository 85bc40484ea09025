// The colour transform of the pan-sharpening job: RGB to HSV and back, with hue and saturation
// on a 0..255 scale and the value channel in the unit of the input cells.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/FloatNarrow.h"

namespace blendra {

// Leaves R, G and B untouched when S is negative or H lies outside [0, 255).
void HsvToRgb(float& R, float& G, float& B, double V, double H, double S);

// HsvToRgb in two steps, for many values of one hue and saturation: the plan holds what does not
// depend on the value, each channel being its factor times the value (a factor of 1 for the
// value itself). HsvToRgb is MakeHsvPlan followed by ApplyHsvPlan; the results are the same bits.
struct THsvPlan {
  bool Writes = false; // false: a negative (or NaN) saturation or a hue outside the scale
  long double FactorR = 1.0L, FactorG = 1.0L, FactorB = 1.0L;
};

// The factors of the six hue sectors: each channel is the value itself (factor 1), or p, q or t
// of it.
inline void SetSectorFactors(THsvPlan& Plan, int Sector, long double p, long double q,
                             long double t) {
  switch (Sector) {
  case 0:
    Plan.FactorG = t;
    Plan.FactorB = p;
    break;
  case 1:
    Plan.FactorR = q;
    Plan.FactorB = p;
    break;
  case 2:
    Plan.FactorR = p;
    Plan.FactorB = t;
    break;
  case 3:
    Plan.FactorR = p;
    Plan.FactorG = q;
    break;
  case 4:
    Plan.FactorR = t;
    Plan.FactorG = p;
    break;
  default: // sector 5
    Plan.FactorG = p;
    Plan.FactorB = q;
    break;
  }
}

// Defined here so that the job's line loop inlines them: they run for every output cell.
namespace rgbhsv {

// Hue travels on a 0..255 scale so that for 8-bit images all three channels share one range.
inline constexpr long double kDegreesToScale = 255.0L / 360.0L;
inline constexpr long double kScaleToDegrees = 360.0L / 255.0L;
inline constexpr long double kScaleToFraction = 1.0L / 255.0L;

} // namespace rgbhsv

// Each step is worked out at extended precision and stored into the 64-bit H or S it assigns,
// so every intermediate hue and saturation is a double, as the values the steps hand on are.
inline void RgbToHsv(double& V, double& H, double& S, double R, double G, double B) {
  const long double r = R;
  const long double g = G;
  const long double b = B;
  const long double max = std::max(r, std::max(g, b));
  const long double min = std::min(r, std::min(g, b));
  const long double delta = max - min;

  V = ToDouble(max);

  S = (max == 0.0L) ? 0.0 : ToDouble(delta / max);
  // Stays 0 when no channel equals the maximum, which only a NaN channel brings about.
  H = 0.0;
  if (S != 0.0) {
    // Later tests overwrite earlier ones: on a tie for the maximum, blue beats green beats red.
    if (r == max) H = ToDouble((g - b) / delta);
    if (g == max) H = ToDouble((b - r) / delta + 2.0L);
    if (b == max) H = ToDouble((r - g) / delta + 4.0L);
    H = ToDouble(H * 60.0L);
    if (H < 0.0) H = ToDouble(H + 360.0L);
    if (H >= 360.0) H = ToDouble(H - 360.0L);
  }
  H = ToDouble(H * rgbhsv::kDegreesToScale);
  S = ToDouble(S * 255.0L);
}

inline THsvPlan MakeHsvPlan(double H, double S) {
  THsvPlan Plan;
  const long double hDegrees = H * rgbhsv::kScaleToDegrees;
  const long double s = S * rgbhsv::kScaleToFraction;

  // A grey: every channel is the value.
  if (s == 0.0L) {
    Plan.Writes = true;
    return Plan;
  }
  if (!(s > 0.0L)) return Plan; // a negative (or NaN) saturation: no change

  const long double h = hDegrees / 60.0L;
  // Only a hue outside [0, 255) (or NaN) leaves the six sectors [0, 6); then nothing is written.
  if (!(h >= 0.0L && h < 6.0L)) return Plan;
  // The sector is the integer part of h, counted by comparisons with whole numbers, which are
  // exact: the same as floor, without the rounding mode changes floor costs on long doubles.
  const int i = (h >= 1.0L) + (h >= 2.0L) + (h >= 3.0L) + (h >= 4.0L) + (h >= 5.0L);
  const long double f = h - i;
  // p, q and t of the value: (1 - s) v, (1 - s f) v and (1 - s (1 - f)) v.
  const long double p = 1.0L - s;
  const long double q = 1.0L - s * f;
  const long double t = 1.0L - s * (1.0L - f);
  Plan.Writes = true;
  SetSectorFactors(Plan, i, p, q, t);
  return Plan;
}

inline void ApplyHsvPlan(const THsvPlan& Plan, double V, float& R, float& G, float& B) {
  if (!Plan.Writes) return;
  const long double v = V;
  R = ToSingle(Plan.FactorR * v);
  G = ToSingle(Plan.FactorG * v);
  B = ToSingle(Plan.FactorB * v);
}

// The whole number nearest X (halves to even) for |X| < 2^22, by float arithmetic alone: adding
// and taking away 1.5 x 2^23 leaves no fraction.
inline float NearestWhole(float X) {
#if FLT_EVAL_METHOD == 0 // float sums are rounded as floats, not carried wider
  return (X + 12582912.0f) - 12582912.0f;
#else
  return std::nearbyint(X);
#endif
}

// The largest magnitude of a value the single-precision path takes.
constexpr float kByteValueLimit = 512.0f;

// How near a channel worked out in single precision may lie to a half-way point between two
// whole numbers before its byte is in doubt (see SubstituteByteValue).
constexpr float kHalfWayMargin = 1e-4f;

// The darkest colour, other than a grey, whose channels the single-precision path works out.
constexpr float kDarkest = 1e-30f;

// Whether X lies within kHalfWayMargin of a half-way point. Both differences are exact: X less
// its nearest whole number is a float of at most 0.5, and when that is 0.25 or more its distance
// from 0.5 is too.
inline bool NearHalfWay(float X) {
  return std::fabs(std::fabs(X - NearestWhole(X)) - 0.5f) < kHalfWayMargin;
}

// The transform for byte outputs in single precision, in the form with the fewest operations:
// HSV keeps hue and saturation, and every channel of a colour is its factor (p, q, t or 1, which
// depend on them alone) times the value, so with the value V of max(R, G, B) replaced by Grey
// each channel C becomes C x (Grey / V); a grey (R = G = B) becomes Grey in every channel.
//
// Why its bytes are the extended transform's, for colours of byte images (every channel in
// [0, 256]: bytes and their bilinear mixtures) and values within kByteValueLimit (beyond the
// bytes for grey levels matched to the colour): the quotient and the product are each rounded to
// a float, so a channel is within 2^-23 of its size, at most 512 x 2^-23 = 6.11e-5, of the exact
// C x Grey / V. The extended transform is within 1e-12 of that, and its float within 1.53e-5 of
// itself (half a float step below 512). So the two floats are less than 7.7e-5 apart, and where
// this channel lies farther than kHalfWayMargin from a half-way point no half-way point lies
// between them: both round to the same whole number, and so to the same byte.
//
// Where that cannot be shown the channels are left as they are and the result is false, for the
// caller to take the extended path: a colour or value out of range (NaN included), a colour
// darker than kDarkest that is not a grey (the quotient could pass the floats' range), a channel
// near a half-way point, and a hue at the 360 degree wrap (red the largest, blue only just above
// green), where the extended sums may reach 360 degrees and leave the colour as it was. (The
// test for the wrap, in floats, takes every colour whose blue lies less than 1.9e-9 of the
// colour's range above green; the sums of the extended transform reach 360 degrees only below
// 1e-15.)
// For byte cells only: the floats themselves may differ from the extended ones in their last bits.
[[gnu::always_inline]] inline bool SubstituteByteValue(float Grey, float& R, float& G, float& B) {
  if (!(R >= 0.0f && R <= 256.0f && G >= 0.0f && G <= 256.0f && B >= 0.0f && B <= 256.0f &&
        Grey >= -kByteValueLimit && Grey <= kByteValueLimit))
    return false;
  const float Max = std::max(R, std::max(G, B));
  const float Min = std::min(R, std::min(G, B));
  float X[3] = {Grey, Grey, Grey}; // a grey (black included): every channel is the value
  if (Max != Min) {
    if (Max < kDarkest) return false;
    if (R == Max && B != Max && G < B && (B - G) * 5e8f < Max - Min) return false; // at the wrap
    const float Scale = Grey / Max;
    X[0] = R * Scale;
    X[1] = G * Scale;
    X[2] = B * Scale;
  }
  if (NearHalfWay(X[0]) || NearHalfWay(X[1]) || NearHalfWay(X[2])) return false;
  R = X[0];
  G = X[1];
  B = X[2];
  return true;
}

} // namespace blendra
