#include "engine/RgbHsv.h"

#include <algorithm>
#include <cmath>

#include "engine/FloatNarrow.h"

namespace blendra {

namespace {

// Hue travels on a 0..255 scale so that for 8-bit images all three channels share one range.
constexpr long double kDegreesToScale = 255.0L / 360.0L;
constexpr long double kScaleToDegrees = 360.0L / 255.0L;
constexpr long double kScaleToFraction = 1.0L / 255.0L;

} // namespace

// Each step is worked out at extended precision and stored into the 64-bit H or S it assigns,
// so every intermediate hue and saturation is a double, as the values the steps hand on are.
void RgbToHsv(double& V, double& H, double& S, double R, double G, double B) {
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
  H = ToDouble(H * kDegreesToScale);
  S = ToDouble(S * 255.0L);
}

void HsvToRgb(float& R, float& G, float& B, double V, double H, double S) {
  const long double v = V;
  const long double hDegrees = H * kScaleToDegrees;
  const long double s = S * kScaleToFraction;

  if (s == 0.0L) {
    R = ToSingle(v);
    G = R;
    B = R;
  }
  if (!(s > 0.0L)) return; // grey written above, or a negative (or NaN) saturation: no change

  const long double h = hDegrees / 60.0L;
  const long double sector = std::floor(h);
  // Only a hue outside [0, 255) (or NaN) leaves the six sectors; then nothing is written.
  if (!(sector >= 0.0L && sector <= 5.0L)) return;
  const int i = static_cast<int>(sector);
  const long double f = h - sector;
  const long double p = (1.0L - s) * v;
  const long double q = (1.0L - s * f) * v;
  const long double t = (1.0L - s * (1.0L - f)) * v;

  long double r = 0.0L, g = 0.0L, b = 0.0L;
  switch (i) {
  case 0:
    r = v;
    g = t;
    b = p;
    break;
  case 1:
    r = q;
    g = v;
    b = p;
    break;
  case 2:
    r = p;
    g = v;
    b = t;
    break;
  case 3:
    r = p;
    g = q;
    b = v;
    break;
  case 4:
    r = t;
    g = p;
    b = v;
    break;
  default:
    r = v;
    g = p;
    b = q;
    break; // sector 5
  }
  R = ToSingle(r);
  G = ToSingle(g);
  B = ToSingle(b);
}

} // namespace blendra
