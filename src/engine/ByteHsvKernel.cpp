#include "engine/ByteHsvKernel.h"

#include <cstring>

#include "engine/RgbHsv.h"

// The vector helpers below are inlined into the loops and never called across the boundary of
// this file, so the calling convention of wide vectors, which GCC warns about when AVX is off,
// never comes into play.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace blendra {

namespace {

// GCC's and clang's vector extensions: the operators act on each lane as on a scalar, with the
// same IEEE rounding, so a lane computes exactly what the one-cell code computes. Comparisons
// give -1 (true) or 0 per lane. Eight lanes of floats (F) and their masks (I): one AVX2 register,
// two SSE2 registers.
constexpr size_t N = 8;
typedef float F __attribute__((vector_size(32)));
typedef int I __attribute__((vector_size(32)));

// The magnitude: the sign bit cleared, as std::fabs does.
[[gnu::always_inline]] inline F Abs(F X) {
  return (F)((I)X & 0x7FFFFFFF);
}

// NearHalfWay of each lane (NearestWhole by adding and taking away 1.5 x 2^23).
[[gnu::always_inline]] inline I NearHalfWays(F X) {
  const F Shift = F{} + 12582912.0f;
  const F Nearest = (X + Shift) - Shift;
  return Abs(Abs(X - Nearest) - 0.5f) < kHalfWayMargin;
}

// N cells (SubstituteByteValue on each lane); returns the lanes that are sure, whose channels are
// in r, g and b.
[[gnu::always_inline]] inline I Block(F v, F& r, F& g, F& b) {
  // std::max and std::min of lanes without NaN (NaN lanes are out of range below).
  const F MaxGB = g < b ? b : g, MinGB = b < g ? b : g;
  const F Max = r < MaxGB ? MaxGB : r;
  const F Min = MinGB < r ? MinGB : r;
  // Byte colours and values and their bilinear mixtures only: the sum is NaN when a channel is.
  const F Sum = r + g + b;
  const I InRange = (Sum == Sum) & (Min >= 0.0f) & (Max <= 256.0f) & (v >= -kByteValueLimit) &
                    (v <= kByteValueLimit); // NaN v fails
  const I Grey0 = Max == Min;
  const I Dark = ~Grey0 & (Max < kDarkest);
  // Only a colour that is no grey has a largest red and a blue that is not.
  const I AtWrap = (r == Max) & (b != Max) & (g < b) & ((b - g) * 5e8f < Max - Min);
  // Black and lanes out of range divide by 1 to stay quiet.
  const F Scale = v / (Max > 0.0f ? Max : F{} + 1.0f);
  const F XR = Grey0 ? v : r * Scale;
  const F XG = Grey0 ? v : g * Scale;
  const F XB = Grey0 ? v : b * Scale;
  const I Sure =
      InRange & ~Dark & ~AtWrap & ~NearHalfWays(XR) & ~NearHalfWays(XG) & ~NearHalfWays(XB);
  r = Sure ? XR : r;
  g = Sure ? XG : g;
  b = Sure ? XB : b;
  return Sure;
}

// N cells at At, Lanes of them real (the others padding); records the unsure ones.
[[gnu::always_inline]] inline void LineBlock(const float* Grey, float* R, float* G, float* B,
                                             size_t At, size_t Lanes, uint32_t* Unsure,
                                             size_t& Found) {
  // Whole blocks are copied at a fixed size, so the copies are plain vector loads and stores;
  // the last cells of a line go through a block padded with zeros.
  F Gr, Rv, Gv, Bv;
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
  const I Sure = Block(Gr, Rv, Gv, Bv);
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
  // Two blocks a step, so that their divisions overlap.
  for (; Count - At >= 2 * N; At += 2 * N) {
    LineBlock(Grey, R, G, B, At, N, Unsure, Found);
    LineBlock(Grey, R, G, B, At + N, N, Unsure, Found);
  }
  for (; Count - At >= N; At += N)
    LineBlock(Grey, R, G, B, At, N, Unsure, Found);
  if (At < Count) LineBlock(Grey, R, G, B, At, Count - At, Unsure, Found);
  return Found;
}

size_t LinePortable(const float* Grey, float* R, float* G, float* B, size_t Count,
                    uint32_t* Unsure) {
  return Line(Grey, R, G, B, Count, Unsure);
}

#if defined(__x86_64__)
// The same loop for processors with AVX2, chosen at run time. No fused multiply-add is enabled,
// so every product and sum is rounded on its own.
__attribute__((target("avx2"))) size_t LineAvx2(const float* Grey, float* R, float* G, float* B,
                                                size_t Count, uint32_t* Unsure) {
  return Line(Grey, R, G, B, Count, Unsure);
}

#endif

} // namespace

TByteLineKernels ByteLineKernels() {
  TByteLineKernels Kernels;
  Kernels.Portable = &LinePortable;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) Kernels.Avx2 = &LineAvx2;
#endif
  return Kernels;
}

size_t TransformByteLine(const float* Grey, float* R, float* G, float* B, size_t Count,
                         uint32_t* Unsure) {
  static const TByteLineKernel Widest = [] {
    const TByteLineKernels Kernels = ByteLineKernels();
    return Kernels.Avx2 ? Kernels.Avx2 : Kernels.Portable;
  }();
  return Widest(Grey, R, G, B, Count, Unsure);
}

} // namespace blendra
