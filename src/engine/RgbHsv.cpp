/*
 * Gives the out-of-line HsvToRgb by making the hue and saturation plan and applying it at once.
 */
#include "engine/RgbHsv.h"

#include <algorithm>
#include <cmath>

#include "engine/FloatNarrow.h"

namespace blendra {

void HsvToRgb(float& R, float& G, float& B, double V, double H, double S) {
  ApplyHsvPlan(MakeHsvPlan(H, S), V, R, G, B);
}

} // namespace blendra
