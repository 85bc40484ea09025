#include "engine/ByteHsvKernel.h"

#include <cstring>

#include "engine/RgbHsv.h"

// The vector helpers below are inlined into the two loops and never called across the boundary
// of this file, so the calling convention of 32-byte vectors, which GCC warns about when AVX is
// off, never comes into play.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace blendra {

namespace {

// GCC's and clang's vector extensions: the operators act on each lane as on a scalar, with the
// same IEEE rounding, so a lane computes exactly what the one-cell code computes. Comparisons
// give -1 (true) or 0 per lane.
typedef double V4 __attribute__((vector_size(32)));
typedef long long M4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4 Splat(double X) {
  return V4{} + X;
}

[[gnu::always_inline]] inline V4 Select(M4 Mask, V4 A, V4 B) {
  return Mask ? A : B;
}

// The magnitude: the sign bit cleared, as std::fabs does.
[[gnu::always_inline]] inline V4 Abs(V4 X) {
  return (V4)((M4)X & 0x7FFFFFFFFFFFFFFFLL);
}

// NearestWhole of each lane: adding and taking away 1.5 x 2^52 leaves no fraction.
[[gnu::always_inline]] inline V4 Nearest(V4 X) {
  const V4 Shift = Splat(6755399441055744.0);
  return (X + Shift) - Shift;
}

// One channel: its factor times the value, and whether it lies far enough from a half-way point.
[[gnu::always_inline]] inline M4 Channel(V4 Factor, V4 V, F4& Out) {
  const V4 X = Factor * V;
  Out = __builtin_convertvector(X, F4);
  return ~(Abs(Abs(X - Nearest(X)) - 0.5) < 2e-5);
}

// Four cells; returns the lanes that are sure, whose channels are in R, G and B.
[[gnu::always_inline]] inline I4 Block(F4 Grey, F4& R, F4& G, F4& B) {
  const V4 r = __builtin_convertvector(R, V4);
  const V4 g = __builtin_convertvector(G, V4);
  const V4 b = __builtin_convertvector(B, V4);
  const V4 v = __builtin_convertvector(Grey, V4);
  // std::max and std::min of lanes without NaN (NaN lanes are out of range below).
  const V4 MaxGB = Select(g < b, b, g), MinGB = Select(b < g, b, g);
  const V4 Max = Select(r < MaxGB, MaxGB, r);
  const V4 Min = Select(MinGB < r, MinGB, r);
  // Byte colours and values and their bilinear mixtures only: the sum is NaN when a channel is.
  const V4 Sum = r + g + b;
  const M4 InRange = (Sum == Sum) & (Min >= 0.0) & (Max <= 256.0) & (v >= -kByteValueLimit) &
                     (v <= kByteValueLimit); // NaN v fails
  const V4 Delta = Max - Min;
  const M4 Grey0 = Delta == 0.0;
  const V4 One = Splat(1.0);
  // Greys take every channel from the value; their lanes divide by 1 to stay quiet.
  const V4 Divisor = Select(Grey0, One, Delta);
  const V4 S = Divisor / Select(Grey0, One, Max);
  // The hue in sectors: later tests overwrite earlier ones, as in the one-cell code.
  const M4 GreenMax = g == Max, BlueMax = b == Max;
  const V4 Numerator = Select(BlueMax, r - g, Select(GreenMax, b - r, g - b));
  const V4 Quotient = Numerator / Divisor;
  V4 h = Select(BlueMax, Quotient + 4.0, Select(GreenMax, Quotient + 2.0, Quotient));
  const M4 Negative = h < 0.0;
  const M4 AtWrap = Negative & (h > -1e-9);
  h = Select(Negative, h + 6.0, h);
  const M4 InSectors = (h >= 0.0) & (h < 6.0);
  const V4 Whole = Nearest(h);
  const M4 AtBoundary = Abs(h - Whole) < 1e-9;
  const V4 i = Select(Whole > h, Whole - 1.0, Whole);
  const V4 f = h - i;
  const V4 p = One - S, q = One - S * f, t = One - S * (One - f);
  const M4 S0 = i == 0.0, S1 = i == 1.0, S2 = i == 2.0, S3 = i == 3.0, S4 = i == 4.0, S5 = i == 5.0;
  const V4 FactorR = Select(Grey0, One, Select(S1, q, Select(S2 | S3, p, Select(S4, t, One))));
  const V4 FactorG = Select(Grey0, One, Select(S0, t, Select(S3, q, Select(S4 | S5, p, One))));
  const V4 FactorB = Select(Grey0, One, Select(S0 | S1, p, Select(S2, t, Select(S5, q, One))));
  const M4 PlanSure = InRange & (Grey0 | (~AtWrap & InSectors & ~AtBoundary));

  F4 OutR, OutG, OutB;
  const M4 Sure =
      PlanSure & Channel(FactorR, v, OutR) & Channel(FactorG, v, OutG) & Channel(FactorB, v, OutB);
  const I4 Lanes = __builtin_convertvector(Sure, I4);
  R = Lanes ? OutR : R;
  G = Lanes ? OutG : G;
  B = Lanes ? OutB : B;
  return Lanes;
}

// Four cells at At, Lanes of them real (the others padding); records the unsure ones.
[[gnu::always_inline]] inline void LineBlock(const float* Grey, float* R, float* G, float* B,
                                             size_t At, size_t Lanes, uint32_t* Unsure,
                                             size_t& Found) {
  constexpr size_t N = 4;
  // Whole blocks are copied at a fixed size, so the copies are plain vector loads and stores;
  // the last cells of a line go through a block padded with zeros.
  F4 Gr, Rv, Gv, Bv;
  if (Lanes == N) {
    std::memcpy(&Gr, Grey + At, sizeof Gr);
    std::memcpy(&Rv, R + At, sizeof Rv);
    std::memcpy(&Gv, G + At, sizeof Gv);
    std::memcpy(&Bv, B + At, sizeof Bv);
  } else {
    float In[4][N] = {};
    std::memcpy(In[0], Grey + At, Lanes * sizeof(float));
    std::memcpy(In[1], R + At, Lanes * sizeof(float));
    std::memcpy(In[2], G + At, Lanes * sizeof(float));
    std::memcpy(In[3], B + At, Lanes * sizeof(float));
    std::memcpy(&Gr, In[0], sizeof Gr);
    std::memcpy(&Rv, In[1], sizeof Rv);
    std::memcpy(&Gv, In[2], sizeof Gv);
    std::memcpy(&Bv, In[3], sizeof Bv);
  }
  const I4 Sure = Block(Gr, Rv, Gv, Bv);
  std::memcpy(R + At, &Rv, Lanes * sizeof(float));
  std::memcpy(G + At, &Gv, Lanes * sizeof(float));
  std::memcpy(B + At, &Bv, Lanes * sizeof(float));
  // Nearly every block is sure in every lane: one test of the whole mask.
  uint64_t Words[sizeof Sure / 8];
  std::memcpy(Words, &Sure, sizeof Words);
  uint64_t All = ~uint64_t{0};
  for (uint64_t Word : Words)
    All &= Word;
  if (All == ~uint64_t{0}) return;
  int SureLanes[N];
  std::memcpy(SureLanes, &Sure, sizeof SureLanes);
  for (size_t k = 0; k < Lanes; ++k)
    if (!SureLanes[k]) Unsure[Found++] = static_cast<uint32_t>(At + k);
}

[[gnu::always_inline]] inline size_t Line(const float* Grey, float* R, float* G, float* B,
                                          size_t Count, uint32_t* Unsure) {
  size_t Found = 0, At = 0;
  // Two blocks a step, so that their long chains of dependent divisions overlap.
  for (; Count - At >= 8; At += 8) {
    LineBlock(Grey, R, G, B, At, 4, Unsure, Found);
    LineBlock(Grey, R, G, B, At + 4, 4, Unsure, Found);
  }
  for (; Count - At >= 4; At += 4)
    LineBlock(Grey, R, G, B, At, 4, Unsure, Found);
  if (At < Count) LineBlock(Grey, R, G, B, At, Count - At, Unsure, Found);
  return Found;
}

#if defined(__x86_64__)
// The same loop for processors with AVX2, chosen at run time: four doubles per instruction. No
// fused multiply-add is enabled, so every product and sum is rounded on its own.
__attribute__((target("avx2"))) size_t LineAvx2(const float* Grey, float* R, float* G, float* B,
                                                size_t Count, uint32_t* Unsure) {
  return Line(Grey, R, G, B, Count, Unsure);
}
#endif

} // namespace

size_t TransformByteLinePortable(const float* Grey, float* R, float* G, float* B, size_t Count,
                                 uint32_t* Unsure) {
  return Line(Grey, R, G, B, Count, Unsure);
}

size_t TransformByteLine(const float* Grey, float* R, float* G, float* B, size_t Count,
                         uint32_t* Unsure) {
#if defined(__x86_64__)
  static const bool HasAvx2 = __builtin_cpu_supports("avx2");
  if (HasAvx2) return LineAvx2(Grey, R, G, B, Count, Unsure);
#endif
  return TransformByteLinePortable(Grey, R, G, B, Count, Unsure);
}

} // namespace blendra
