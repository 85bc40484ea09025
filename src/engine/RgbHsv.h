// The colour transform of the pan-sharpening job: RGB to HSV and back, with hue and saturation
// on a 0..255 scale and the value channel in the unit of the input cells.
#pragma once

namespace blendra {

void RgbToHsv(double& V, double& H, double& S, double R, double G, double B);
// Leaves R, G and B untouched when S is negative or H lies outside [0, 255).
void HsvToRgb(float& R, float& G, float& B, double V, double H, double S);

} // namespace blendra
