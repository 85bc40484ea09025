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
// of it. Shared by the extended and the double-precision plans.
template <class TPlan, class TFactor>
inline void SetSectorFactors(TPlan& Plan, int Sector, TFactor p, TFactor q, TFactor t) {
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

// The transform in double precision for colours and values of byte images, where it can be
// shown to give the same bytes as the extended-precision transform above: every hue, saturation
// and factor here lies within 1e-13 of the extended one, so a channel that lies farther than
// 2e-5 from a half-way point between two whole numbers rounds, as a float and then to a whole
// number, as the extended result does (the factors are at most 1, so a channel is no larger
// than the value, and a float below 512 in magnitude is within 1.53e-5 of the value it stands
// for: values are taken up to kByteValueLimit, beyond the bytes for grey levels matched to the
// colour, which may pass them). Where a decision could fall the other way (a hue at the 360 degree
// wrap, a sector boundary) or a channel lies near a half-way point, the plan or the channel says so
// and the caller takes the extended path. For byte cells only: the floats themselves may differ in
// their last bits.
// The whole number nearest X (halves to even) for |X| < 2^51, by double arithmetic alone:
// adding and taking away 1.5 x 2^52 leaves no fraction.
inline double NearestWhole(double X) {
#if FLT_EVAL_METHOD == 0 // double sums are rounded as doubles, not carried wider
  return (X + 6755399441055744.0) - 6755399441055744.0;
#else
  return std::nearbyint(X);
#endif
}

struct TByteHsvPlan {
  bool Sure = false; // false: take the extended path for this colour
  double FactorR = 1.0, FactorG = 1.0, FactorB = 1.0;
};

// Always inlined: it runs for nearly every cell of a bilinear run, and its divisions overlap with
// the work around it only when it is part of the loop.
[[gnu::always_inline]] inline TByteHsvPlan MakeByteHsvPlan(float R, float G, float B) {
  TByteHsvPlan Plan;
  // Byte colours and their bilinear mixtures; anything else (negative, beyond 256, NaN) takes
  // the extended path.
  if (!(R >= 0.0f && R <= 256.0f && G >= 0.0f && G <= 256.0f && B >= 0.0f && B <= 256.0f))
    return Plan;
  const double r = R, g = G, b = B;
  const double Max = std::max(r, std::max(g, b));
  const double Delta = Max - std::min(r, std::min(g, b)); // exact for such floats
  if (Delta == 0.0) { // a grey (black included): every channel is the value
    Plan.Sure = true;
    return Plan;
  }
  const double S = Delta / Max;
  // The hue in sectors of 60 degrees, 0 <= h < 6: the same as degrees / 60 without the
  // multiplication and division by 60, which only add rounding.
  double h = 0.0;
  if (r == Max) h = (g - b) / Delta;
  if (g == Max) h = (b - r) / Delta + 2.0;
  if (b == Max) h = (r - g) / Delta + 4.0;
  if (h < 0.0) {
    if (h > -1e-9) return Plan; // at the wrap: the extended sum may reach 360 degrees
    h += 6.0;
  }
  if (!(h >= 0.0 && h < 6.0)) return Plan;
  const double Whole = NearestWhole(h);
  if (std::fabs(h - Whole) < 1e-9) return Plan; // at a sector boundary
  const int i = static_cast<int>(Whole > h ? Whole - 1.0 : Whole);
  const double f = h - i;
  const double p = 1.0 - S, q = 1.0 - S * f, t = 1.0 - S * (1.0 - f);
  SetSectorFactors(Plan, i, p, q, t);
  Plan.Sure = true;
  return Plan;
}

// The largest magnitude of a value the double path takes.
constexpr double kByteValueLimit = 512.0;

// One channel of a sure plan for the value V (within kByteValueLimit): false when it lies too
// near a half-way point to be sure of its byte.
inline bool ApplyByteFactor(double Factor, double V, float& Out) {
  const double X = Factor * V;
  if (std::fabs(std::fabs(X - NearestWhole(X)) - 0.5) < 2e-5) return false;
  Out = static_cast<float>(X);
  return true;
}

} // namespace blendra
