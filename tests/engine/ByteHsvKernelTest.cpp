#include "engine/ByteHsvKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/RgbHsv.h"

namespace blendra {
namespace {

struct TCell {
  float Grey, R, G, B;
};

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// Runs Kernel over Cells as one line and checks every cell against the one-cell path:
// where it is sure (plan and all three channels), the kernel's floats are its floats, bit for
// bit; everywhere else the cell is untouched and listed as unsure, in order.
void CheckLine(TByteLineKernel Kernel, const std::vector<TCell>& Cells) {
  const size_t Count = Cells.size();
  std::vector<float> Grey(Count), R(Count), G(Count), B(Count);
  for (size_t i = 0; i < Count; ++i)
    Grey[i] = Cells[i].Grey, R[i] = Cells[i].R, G[i] = Cells[i].G, B[i] = Cells[i].B;
  std::vector<uint32_t> Unsure(Count);
  const size_t Left = Kernel(Grey.data(), R.data(), G.data(), B.data(), Count, Unsure.data());

  size_t Expected = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TCell& C = Cells[i];
    float Out[3] = {C.R, C.G, C.B};
    if (!SubstituteByteValue(C.Grey, Out[0], Out[1], Out[2])) {
      ASSERT_LT(Expected, Left) << "cell " << i << " should be unsure";
      ASSERT_EQ(Unsure[Expected], i);
      ++Expected;
    }
    ASSERT_TRUE(SameBits(R[i], Out[0]) && SameBits(G[i], Out[1]) && SameBits(B[i], Out[2]))
        << "cell " << i << ": " << C.R << " " << C.G << " " << C.B << " value " << C.Grey
        << " gives " << R[i] << " " << G[i] << " " << B[i] << ", one cell at a time " << Out[0]
        << " " << Out[1] << " " << Out[2];
  }
  EXPECT_EQ(Left, Expected);
}

// Every vector unit this processor has.
std::vector<TByteLineKernel> Kernels() {
  const TByteLineKernels All = ByteLineKernels();
  std::vector<TByteLineKernel> Usable;
  for (const TByteLineKernel Kernel : {All.Portable, All.Avx2, All.Avx512, &TransformByteLine})
    if (Kernel) Usable.push_back(Kernel);
  return Usable;
}

// Every byte colour, each with a value that varies with it, in lines of an odd length so that
// lines end inside a block.
TEST(ByteHsvKernelTest, EveryByteColourAsTheOneCellPath) {
  for (const TByteLineKernel Kernel : Kernels()) {
    std::vector<TCell> Line;
    for (uint32_t Colour = 0; Colour < (1u << 24); ++Colour) {
      Line.push_back({static_cast<float>((Colour * 2654435761u) >> 24),
                      static_cast<float>(Colour >> 16), static_cast<float>((Colour >> 8) & 255u),
                      static_cast<float>(Colour & 255u)});
      if (Line.size() == 8191 || Colour + 1 == (1u << 24)) {
        CheckLine(Kernel, Line);
        if (testing::Test::HasFatalFailure()) return;
        Line.clear();
      }
    }
  }
}

// Bilinear mixtures (no whole numbers), values beyond the byte range, NaN and infinities, cells
// at the hue wrap and near half-way points, and lines of every short length.
TEST(ByteHsvKernelTest, MixturesAndUnusableCellsAsTheOneCellPath) {
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  const std::vector<TCell> Special = {
      {100, 10, 20, 30},        {256, 256, 0, 0},          {0, 0, 0, 0},
      {256.5f, 10, 20, 30},     {-1, 10, 20, 30},          {100, -0.5f, 20, 30},
      {100, 10, 256.25f, 30},   {100, 10, 20, Nan},        {Nan, 10, 20, 30},
      {100, Inf, 20, 30},       {100, 10, 20, -Inf},       {-0.0f, -0.0f, 0, 0},
      {200, 255, 0, 1e-7f},     {200, 255, 1e-6f, 0},      {127.5f, 1, 1, 1},
      {255, 255, 255, 254.99f}, {0.5f, 200, 100, 50},      {17, 17, 17, 17},
      {100, 50, 50, 100},       {100, 50, 100, 50},        {100, 100, 50, 50},
      {512, 10, 20, 30},        {-512, 10, 20, 30},        {512.5f, 10, 20, 30},
      {-512.5f, 10, 20, 30},    {300.25f, 255, 128, 0},    {-40.5f, 255, 128, 0},
      {512, 1e-40f, 0, 0},      {-512, 1e-31f, 0, 1e-45f}, {512, 1e-29f, 1e-30f, 0},
      {1, 255, 1, 1.0000001f},
  };
  uint32_t State = 777;
  const auto Next = [&State] {
    State = State * 1664525u + 1013904223u;
    return static_cast<float>(State >> 8) / 65536.0f; // 0 .. 256 in steps of 2^-16
  };
  std::vector<TCell> Mixed = Special;
  for (int I = 0; I < 1000000; ++I)
    Mixed.push_back({Next(), Next(), Next(), Next()});
  // Values matched to the colour: beyond the bytes, either side.
  for (int I = 0; I < 200000; ++I)
    Mixed.push_back({5 * Next() - 640, Next(), Next(), Next()});
  for (const TByteLineKernel Kernel : Kernels()) {
    CheckLine(Kernel, Mixed);
    for (size_t Length = 0; Length <= Special.size(); ++Length)
      CheckLine(Kernel, std::vector<TCell>(Special.begin(), Special.begin() + Length));
  }
}

} // namespace
} // namespace blendra
