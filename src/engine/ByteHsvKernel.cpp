#include "engine/ByteHsvKernel.h"

#include <cstring>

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
template <int N> struct TLanes;
template <> struct TLanes<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef long long M __attribute__((vector_size(32)));
  typedef float F __attribute__((vector_size(16)));
  typedef int I __attribute__((vector_size(16)));
};
template <class V> [[gnu::always_inline]] inline V Splat(double X) {
  V Result{};
  return Result + X;
}

template <class M, class V> [[gnu::always_inline]] inline V Select(M Mask, V A, V B) {
  return Mask ? A : B;
}

template <class V> [[gnu::always_inline]] inline V Abs(V X) {
  return Select(X < 0.0, -X, X);
}

// NearestWhole of each lane: adding and taking away 1.5 x 2^52 leaves no fraction.
template <class V> [[gnu::always_inline]] inline V Nearest(V X) {
  const V Shift = Splat<V>(6755399441055744.0);
  return (X + Shift) - Shift;
}

// One channel: its factor times the value, and whether it lies far enough from a half-way point.
template <int N>
[[gnu::always_inline]] inline typename TLanes<N>::M
Channel(typename TLanes<N>::V Factor, typename TLanes<N>::V V, typename TLanes<N>::F& Out) {
  const auto X = Factor * V;
  Out = __builtin_convertvector(X, typename TLanes<N>::F);
  return ~(Abs(Abs(X - Nearest(X)) - 0.5) < 2e-5);
}

// N cells; returns the lanes that are sure, whose channels are in R, G and B.
template <int N>
[[gnu::always_inline]] inline typename TLanes<N>::I
Block(typename TLanes<N>::F Grey, typename TLanes<N>::F& R, typename TLanes<N>::F& G,
      typename TLanes<N>::F& B) {
  using V = typename TLanes<N>::V;
  using M = typename TLanes<N>::M;
  using F = typename TLanes<N>::F;
  using I = typename TLanes<N>::I;
  const V r = __builtin_convertvector(R, V);
  const V g = __builtin_convertvector(G, V);
  const V b = __builtin_convertvector(B, V);
  const V v = __builtin_convertvector(Grey, V);
  // Byte colours and values and their bilinear mixtures only; NaN fails every test.
  const M InRange = (r >= 0.0) & (r <= 256.0) & (g >= 0.0) & (g <= 256.0) & (b >= 0.0) &
                    (b <= 256.0) & (v >= 0.0) & (v <= 256.0);
  // std::max and std::min of lanes that are not NaN.
  const V MaxGB = Select(g < b, b, g), MinGB = Select(b < g, b, g);
  const V Max = Select(r < MaxGB, MaxGB, r);
  const V Min = Select(MinGB < r, MinGB, r);
  const V Delta = Max - Min;
  const M Grey0 = Delta == 0.0;
  const V One = Splat<V>(1.0);
  // Greys take every channel from the value; their lanes divide by 1 to stay quiet.
  const V Divisor = Select(Grey0, One, Delta);
  const V S = Divisor / Select(Grey0, One, Max);
  // The hue in sectors: later tests overwrite earlier ones, as in the one-cell code.
  const M GreenMax = g == Max, BlueMax = b == Max;
  const V Numerator = Select(BlueMax, r - g, Select(GreenMax, b - r, g - b));
  const V Quotient = Numerator / Divisor;
  V h = Select(BlueMax, Quotient + 4.0, Select(GreenMax, Quotient + 2.0, Quotient));
  const M Negative = h < 0.0;
  const M AtWrap = Negative & (h > -1e-9);
  h = Select(Negative, h + 6.0, h);
  const M InSectors = (h >= 0.0) & (h < 6.0);
  const V Whole = Nearest(h);
  const M AtBoundary = Abs(h - Whole) < 1e-9;
  const V i = Select(Whole > h, Whole - 1.0, Whole);
  const V f = h - i;
  const V p = One - S, q = One - S * f, t = One - S * (One - f);
  const M S0 = i == 0.0, S1 = i == 1.0, S2 = i == 2.0, S3 = i == 3.0, S4 = i == 4.0, S5 = i == 5.0;
  const V FactorR = Select(Grey0, One, Select(S1, q, Select(S2 | S3, p, Select(S4, t, One))));
  const V FactorG = Select(Grey0, One, Select(S0, t, Select(S3, q, Select(S4 | S5, p, One))));
  const V FactorB = Select(Grey0, One, Select(S0 | S1, p, Select(S2, t, Select(S5, q, One))));
  const M PlanSure = InRange & (Grey0 | (~AtWrap & InSectors & ~AtBoundary));

  F OutR, OutG, OutB;
  const M Sure = PlanSure & Channel<N>(FactorR, v, OutR) & Channel<N>(FactorG, v, OutG) &
                 Channel<N>(FactorB, v, OutB);
  const I Lanes = __builtin_convertvector(Sure, I);
  R = Lanes ? OutR : R;
  G = Lanes ? OutG : G;
  B = Lanes ? OutB : B;
  return Lanes;
}

// N cells at At, Lanes of them real (the others padding); records the unsure ones.
template <int N>
[[gnu::always_inline]] inline void LineBlock(const float* Grey, float* R, float* G, float* B,
                                             size_t At, size_t Lanes, uint32_t* Unsure,
                                             size_t& Found) {
  using F = typename TLanes<N>::F;
  using I = typename TLanes<N>::I;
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
  const I Sure = Block<N>(Gr, Rv, Gv, Bv);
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

template <int N>
[[gnu::always_inline]] inline size_t Line(const float* Grey, float* R, float* G, float* B,
                                          size_t Count, uint32_t* Unsure) {
  size_t Found = 0, At = 0;
  for (; Count - At >= N; At += N)
    LineBlock<N>(Grey, R, G, B, At, N, Unsure, Found);
  if (At < Count) LineBlock<N>(Grey, R, G, B, At, Count - At, Unsure, Found);
  return Found;
}

#if defined(__x86_64__)
// The same loop for processors with AVX2, chosen at run time: four doubles per instruction. No
// fused multiply-add is enabled, so every product and sum is rounded on its own.
__attribute__((target("avx2"))) size_t LineAvx2(const float* Grey, float* R, float* G, float* B,
                                                size_t Count, uint32_t* Unsure) {
  return Line<4>(Grey, R, G, B, Count, Unsure);
}
#endif

} // namespace

size_t TransformByteLinePortable(const float* Grey, float* R, float* G, float* B, size_t Count,
                                 uint32_t* Unsure) {
  return Line<4>(Grey, R, G, B, Count, Unsure);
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
