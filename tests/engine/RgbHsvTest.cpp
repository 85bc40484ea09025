#include "engine/RgbHsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/Rounding.h"

namespace blendra {
namespace {

struct ColourCase {
  const char* Name;
  double R, G, B;
  double V, H, S;
};

// Hue and saturation on the 0..255 scale; the value channel in cell units.
const ColourCase kColours[] = {
    {"grey", 77, 77, 77, 77, 0, 0},
    {"black", 0, 0, 0, 0, 0, 0},
    {"red", 255, 0, 0, 255, 0, 255},
    {"yellow", 255, 255, 0, 255, 42.5, 255},
    {"green", 0, 255, 0, 255, 85, 255},
    {"cyan", 0, 255, 255, 255, 127.5, 255},
    {"blue", 0, 0, 255, 255, 170, 255},
    {"magenta", 255, 0, 255, 255, 212.5, 255},
    // Red maximum with blue above green: the angle -30.12 degrees wraps to 329.88.
    {"red-pink", 255, 0, 128, 255, (360.0 - 30.0 * 128.0 / 255.0 * 2.0) * 255.0 / 360.0, 255},
    {"orange", 200, 100, 50, 200, 20.0 * 255.0 / 360.0, 0.75 * 255.0},
};

TEST(RgbHsvTest, KnownColoursAndRoundTrips) {
  for (const ColourCase& C : kColours) {
    SCOPED_TRACE(C.Name);
    double V = -1, H = -1, S = -1;
    RgbToHsv(V, H, S, C.R, C.G, C.B);
    EXPECT_DOUBLE_EQ(V, C.V);
    EXPECT_NEAR(H, C.H, 1e-12);
    EXPECT_NEAR(S, C.S, 1e-12);

    float R = -1, G = -1, B = -1;
    HsvToRgb(R, G, B, V, H, S);
    EXPECT_NEAR(R, C.R, 1e-4);
    EXPECT_NEAR(G, C.G, 1e-4);
    EXPECT_NEAR(B, C.B, 1e-4);
  }
}

// Hue and saturation are stored as doubles at each step (each worked out at extended
// precision), not carried at extended precision and rounded once at the end. For these colours
// the two give different bits; the expected bits were worked out with exact rational arithmetic,
// rounding to 64 significant bits for every extended result and to 53 for every stored one.
TEST(RgbHsvTest, HueAndSaturationAreStoredAtEveryStep) {
  const struct {
    double R, G, B;
    double H, S;         // stepwise
    double HOnce, SOnce; // one rounding at the end
  } Cases[] = {
      {250, 249, 3, 0x1.529f9c8084a9fp+5, 0x1.f7e147ae147aep+7, 0x1.529f9c8084aa0p+5,
       0x1.f7e147ae147aep+7},
      {100, 37, 201, 0x1.74a7063e7063dp+7, 0x1.a01e9131abf0bp+7, 0x1.74a7063e7063ep+7,
       0x1.a01e9131abf0bp+7},
      {46, 217, 30, 0x1.45745d1745d18p+6, 0x1.b77e3afc75f8fp+7, 0x1.45745d1745d17p+6,
       0x1.b77e3afc75f8fp+7},
      // Red maximum with blue above green: the negative angle is wrapped, in stored steps too.
      {214, 35, 123, 0x1.d43658ab9ebfbp+7, 0x1.aa96ba9de8133p+7, 0x1.d43658ab9ebfap+7,
       0x1.aa96ba9de8132p+7},
      {157, 92, 52, 0x1.030c30c30c30cp+4, 0x1.5515328c3ab35p+7, 0x1.030c30c30c30cp+4,
       0x1.5515328c3ab36p+7},
      {238, 232, 185, 0x1.2d826a439f657p+5, 0x1.c64924924924ap+5, 0x1.2d826a439f657p+5,
       0x1.c649249249249p+5},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.R << " " << C.G << " " << C.B);
    double V = 0, H = 0, S = 0;
    RgbToHsv(V, H, S, C.R, C.G, C.B);
    EXPECT_EQ(V, std::max(C.R, std::max(C.G, C.B)));
    EXPECT_EQ(H, C.H);
    EXPECT_EQ(S, C.S);
    EXPECT_TRUE(H != C.HOnce || S != C.SOnce) << "a case that does not tell the two apart";
  }
}

TEST(RgbHsvTest, WrappedHueOnTheScale) {
  double V, H, S;
  RgbToHsv(V, H, S, 255, 0, 128);
  EXPECT_NEAR(H, 233.67, 0.005);
}

TEST(RgbHsvTest, GreyTakesAnyNewValue) {
  for (double NewV : {0.0, 12.0, 255.0, 1000.0, -3.0}) {
    float R = 9, G = 9, B = 9;
    HsvToRgb(R, G, B, NewV, 0.0, 0.0);
    EXPECT_EQ(R, static_cast<float>(NewV));
    EXPECT_EQ(G, static_cast<float>(NewV));
    EXPECT_EQ(B, static_cast<float>(NewV));
  }
}

TEST(RgbHsvTest, ReplacingTheValueScalesTheChannels) {
  double V, H, S;
  RgbToHsv(V, H, S, 200, 100, 50);
  float R = 0, G = 0, B = 0;
  HsvToRgb(R, G, B, 100, H, S);
  EXPECT_NEAR(R, 100.0f, 1e-4);
  EXPECT_NEAR(G, 50.0f, 1e-4);
  EXPECT_NEAR(B, 25.0f, 1e-4);
}

TEST(RgbHsvTest, ChannelsAboveTheByteRangeAreNotClamped) {
  double V, H, S;
  RgbToHsv(V, H, S, 255, 0, 0);
  float R = 0, G = 0, B = 0;
  HsvToRgb(R, G, B, 1000, H, S);
  EXPECT_FLOAT_EQ(R, 1000.0f);
  EXPECT_FLOAT_EQ(G, 0.0f);
  EXPECT_FLOAT_EQ(B, 0.0f);

  // Values stay fractional: nothing is rounded to whole cells.
  RgbToHsv(V, H, S, 200, 100, 50);
  HsvToRgb(R, G, B, 301, H, S);
  EXPECT_NEAR(R, 301.0f, 1e-3);
  EXPECT_NEAR(G, 150.5f, 1e-3);
  EXPECT_NEAR(B, 75.25f, 1e-3);
}

TEST(RgbHsvTest, NegativeSaturationWritesNothing) {
  double V, H, S;
  RgbToHsv(V, H, S, -10, -20, -40); // max < 0, delta > 0
  EXPECT_DOUBLE_EQ(V, -10);
  EXPECT_LT(S, 0);
  float R = 1.5f, G = 2.5f, B = 3.5f;
  HsvToRgb(R, G, B, 100, H, S);
  EXPECT_EQ(R, 1.5f);
  EXPECT_EQ(G, 2.5f);
  EXPECT_EQ(B, 3.5f);
}

TEST(RgbHsvTest, HueOutsideTheScaleWritesNothing) {
  for (double H : {255.0, 300.0, -1.0}) {
    float R = 1.5f, G = 2.5f, B = 3.5f;
    HsvToRgb(R, G, B, 100, H, 128);
    EXPECT_EQ(R, 1.5f) << H;
    EXPECT_EQ(G, 2.5f) << H;
    EXPECT_EQ(B, 3.5f) << H;
  }
}

TEST(RgbHsvTest, TiedMaximaGiveTheSameHue) {
  // Red and green tie: the green formula stands and gives yellow's hue, as red's would.
  double V, H, S;
  RgbToHsv(V, H, S, 200, 200, 100);
  EXPECT_DOUBLE_EQ(H, 42.5);
  // Green and blue tie: cyan.
  RgbToHsv(V, H, S, 10, 200, 200);
  EXPECT_DOUBLE_EQ(H, 127.5);
}

TEST(RgbHsvTest, UnusableInputsStayDefined) {
  // NaN and huge channels must neither crash nor convert out of range.
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Huge = std::numeric_limits<double>::max();
  double V, H, S;
  RgbToHsv(V, H, S, Nan, 1, 2);
  RgbToHsv(V, H, S, 1e-320, -Huge, 0);
  float R = 1, G = 2, B = 3;
  HsvToRgb(R, G, B, Huge, 10, 1e300);
  HsvToRgb(R, G, B, 1, Nan, 10);
  HsvToRgb(R, G, B, 1, 10, Nan);
  SUCCEED();
}

// The single-precision path for byte outputs against the extended one: every one of the 2^24
// byte colours, each with three values (the brightest, a middle one and one that varies with the
// colour), and four million bilinear mixtures (colours and values that are no whole numbers).
// Wherever the single-precision path is sure, its bytes must be the extended path's; where it is
// not, it leaves the colour as it was.
TEST(RgbHsvTest, SinglePrecisionPathForBytesGivesTheExtendedBytes) {
  uint64_t Sure = 0;
  const auto Check = [&](float R, float G, float B, float V) {
    float Out[3] = {R, G, B};
    if (!SubstituteByteValue(V, Out[0], Out[1], Out[2])) {
      ASSERT_TRUE(Out[0] == R && Out[1] == G && Out[2] == B);
      return;
    }
    ++Sure;
    double Vh, H, S;
    RgbToHsv(Vh, H, S, R, G, B);
    float Extended[3] = {R, G, B};
    HsvToRgb(Extended[0], Extended[1], Extended[2], V, H, S);
    for (int C = 0; C < 3; ++C)
      ASSERT_EQ(RoundToLowByte(Out[C]), RoundToLowByte(Extended[C]))
          << R << " " << G << " " << B << " value " << V << " channel " << C;
  };
  for (uint32_t Colour = 0; Colour < (1u << 24); ++Colour) {
    const float R = static_cast<float>(Colour >> 16), G = static_cast<float>((Colour >> 8) & 255u),
                B = static_cast<float>(Colour & 255u);
    for (const float V : {255.0f, 128.0f, static_cast<float>((Colour * 2654435761u) >> 24)})
      Check(R, G, B, V);
  }
  uint32_t State = 12345;
  const auto Next = [&State] {
    State = State * 1664525u + 1013904223u;
    return static_cast<float>(State >> 8) / 65536.0f; // 0 .. 256 in steps of 2^-16
  };
  for (int I = 0; I < 4000000; ++I) {
    const float R = Next(), G = Next(), B = Next(), V = Next();
    Check(R, G, B, V);
  }
  // Values matched to the colour (hsvm) may pass the bytes, either side, up to the limit.
  for (int I = 0; I < 2000000; ++I) {
    const float R = Next(), G = Next(), B = Next(), V = 4 * Next() - 512;
    Check(R, G, B, V);
  }
  for (const float V : {-512.0f, -511.99998f, 511.99998f, 512.0f})
    for (uint32_t Colour = 0; Colour < (1u << 24); Colour += 4099)
      Check(static_cast<float>(Colour >> 16), static_cast<float>((Colour >> 8) & 255u),
            static_cast<float>(Colour & 255u), V);
  // Just below the hue wrap (red the largest, blue a hair above green), where the extended
  // transform may reach 360 degrees, and just outside the margin kept from it.
  for (const float Hair : {1e-10f, 1e-7f, 1e-6f, 1e-5f})
    for (const float V : {1.0f, 100.0f, 255.0f})
      Check(255.0f, 0.0f, Hair, V);
  // Colours so dark that the value over their largest channel passes the floats' range, and
  // the wrap among them.
  for (const float Dark : {1e-45f, 1e-40f, 1e-31f, 1e-29f, 1e-20f})
    for (const float V : {1.0f, 255.0f, 512.0f, -512.0f}) {
      Check(Dark, 0.0f, 0.0f, V);
      Check(0.0f, Dark, Dark / 2, V);
      Check(Dark, 0.0f, 1e-45f, V);
    }
  // The single-precision path takes nearly every cell, or it would not pay.
  const uint64_t Tried = 3 * (uint64_t{1} << 24) + 4000000;
  EXPECT_GT(Sure, Tried * 98 / 100);
}

} // namespace
} // namespace blendra
