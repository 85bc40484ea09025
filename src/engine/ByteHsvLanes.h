// The byte value substitution on lanes of cells: the loop of a line and what it is made of, for
// any number of lanes. Included twice by ByteHsvKernel.cpp, inside one of its own namespaces each
// time: once for the processors every build runs on, once within a region compiled for AVX-512
// (GCC lowers wide vector operations in each function for that function's own instructions, so
// the sixteen-lane helpers must be compiled for the wide unit themselves, not only the loop that
// inlines them). Not a header of its own: it needs <cstring> and engine/RgbHsv.h before it.

// GCC's and clang's vector extensions: the operators act on each lane as on a scalar, with the
// same IEEE rounding, so a lane computes exactly what the one-cell code computes, whatever the
// number of lanes. Comparisons give -1 (true) or 0 per lane. Lanes of floats (F) and their masks
// (I): eight fill one AVX2 register (two SSE2 registers), sixteen one AVX-512 register.
template <size_t Lanes> struct TLanes {
  typedef float F __attribute__((vector_size(4 * Lanes)));
  typedef int I __attribute__((vector_size(4 * Lanes)));
};

// The magnitude: the sign bit cleared, as std::fabs does.
template <class F, class I> [[gnu::always_inline]] inline F Abs(F X) {
  return (F)((I)X & 0x7FFFFFFF);
}

// NearHalfWay of each lane (NearestWhole by adding and taking away 1.5 x 2^23).
template <class F, class I> [[gnu::always_inline]] inline I NearHalfWays(F X) {
  const F Shift = F{} + 12582912.0f;
  const F Nearest = (X + Shift) - Shift;
  return Abs<F, I>(Abs<F, I>(X - Nearest) - 0.5f) < kHalfWayMargin;
}

// A vector of cells (SubstituteByteValue on each lane); returns the lanes that are sure, whose
// channels are in r, g and b.
template <class F, class I> [[gnu::always_inline]] inline I Block(F v, F& r, F& g, F& b) {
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
  const I Sure = InRange & ~Dark & ~AtWrap & ~NearHalfWays<F, I>(XR) & ~NearHalfWays<F, I>(XG) &
                 ~NearHalfWays<F, I>(XB);
  r = Sure ? XR : r;
  g = Sure ? XG : g;
  b = Sure ? XB : b;
  return Sure;
}

// N cells at At, Lanes of them real (the others padding); records the unsure ones.
template <size_t N>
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
  const I Sure = Block<F, I>(Gr, Rv, Gv, Bv);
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

template <size_t N>
[[gnu::always_inline]] inline size_t Line(const float* Grey, float* R, float* G, float* B,
                                          size_t Count, uint32_t* Unsure) {
  size_t Found = 0, At = 0;
  // Two blocks a step, so that their divisions overlap.
  for (; Count - At >= 2 * N; At += 2 * N) {
    LineBlock<N>(Grey, R, G, B, At, N, Unsure, Found);
    LineBlock<N>(Grey, R, G, B, At + N, N, Unsure, Found);
  }
  for (; Count - At >= N; At += N)
    LineBlock<N>(Grey, R, G, B, At, N, Unsure, Found);
  if (At < Count) LineBlock<N>(Grey, R, G, B, At, Count - At, Unsure, Found);
  return Found;
}
