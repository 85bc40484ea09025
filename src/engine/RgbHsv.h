// The colour transform of the pan-sharpening job: RGB to HSV and back, with hue and saturation
// on a 0..255 scale and the value channel in the unit of the input cells.
#pragma once

#include "engine/FloatNarrow.h"

namespace blendra {

void RgbToHsv(double& V, double& H, double& S, double R, double G, double B);
// Leaves R, G and B untouched when S is negative or H lies outside [0, 255).
void HsvToRgb(float& R, float& G, float& B, double V, double H, double S);

// HsvToRgb in two steps, for many values of one hue and saturation: the plan holds what does not
// depend on the value, each channel being its factor times the value (a factor of 1 for the
// value itself). HsvToRgb is MakeHsvPlan followed by ApplyHsvPlan; the results are the same bits.
struct THsvPlan {
  bool Writes = false; // false: a negative (or NaN) saturation or a hue outside the scale
  long double FactorR = 1.0L, FactorG = 1.0L, FactorB = 1.0L;
};
THsvPlan MakeHsvPlan(double H, double S);
inline void ApplyHsvPlan(const THsvPlan& Plan, double V, float& R, float& G, float& B) {
  if (!Plan.Writes) return;
  const long double v = V;
  R = ToSingle(Plan.FactorR * v);
  G = ToSingle(Plan.FactorG * v);
  B = ToSingle(Plan.FactorB * v);
}

} // namespace blendra
