// Rounding of a computed value into a stored integer cell: half to even, then the low bits of the
// two's complement value, without clamping. A value that has no 64-bit integer (NaN, infinity,
// beyond +-2^63) stores 0 rather than invoking undefined behaviour.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace blendra {

// Rounds half to even to a 64-bit integer; NaN, infinities and values beyond +-2^63 give 0.
inline int64_t RoundToInt64(double Value) {
  const double Rounded = std::nearbyint(Value);
  // -2^63 is representable; 2^63 and beyond (and NaN, which fails both tests) are not.
  if (Rounded >= -9223372036854775808.0 && Rounded < 9223372036854775808.0)
    return static_cast<int64_t>(Rounded);
  return 0;
}

// The low 32 bits of the rounded value, for storing into cells of 8, 16 or 32 bits.
inline uint32_t RoundToLowBits(double Value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(RoundToInt64(Value)));
}

// The low byte of the rounded value, for byte cells: the same as RoundToLowBits, and for the
// values byte cells hold without calling the rounding function. Adding and taking away 1.5 x 2^23
// rounds a float of magnitude below 2^22 to a whole number, halves to even, in the float
// arithmetic itself.
inline uint8_t RoundToLowByte(float Value) {
#if FLT_EVAL_METHOD == 0 // float sums are rounded as floats, not carried wider
  if (Value > -4194304.0f && Value < 4194304.0f) {
    const float Rounded = (Value + 12582912.0f) - 12582912.0f;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(Rounded)));
  }
#endif
  return static_cast<uint8_t>(RoundToLowBits(Value));
}

// Count byte cells, every Stride-th byte of In, as floats into Out: for a line of byte cells, the
// cells side by side (Stride 1) sixteen at a time.
inline void WidenBytes(const uint8_t* In, size_t Stride, size_t Count, float* Out) {
  size_t i = 0;
#if defined(__GNUC__)
  if (Stride == 1) {
    // Through 32-bit integers, which every x86-64 processor converts four at a time.
    typedef uint8_t TBytes __attribute__((vector_size(16)));
    typedef int32_t TInts __attribute__((vector_size(64)));
    typedef float TFloats __attribute__((vector_size(64)));
    for (; Count - i >= 16; i += 16) {
      TBytes Bytes;
      std::memcpy(&Bytes, In + i, sizeof Bytes);
      const TFloats Floats =
          __builtin_convertvector(__builtin_convertvector(Bytes, TInts), TFloats);
      std::memcpy(Out + i, &Floats, sizeof Floats);
    }
  }
#endif
  for (; i < Count; ++i)
    Out[i] = In[i * Stride];
}

// RoundToLowByte of Count values into every Stride-th byte of Out, for a line of byte cells: four
// values at a time in the float arithmetic while they lie in its range, one at a time otherwise.
inline void RoundToLowBytes(const float* Values, size_t Count, uint8_t* Out, size_t Stride) {
  size_t i = 0;
#if FLT_EVAL_METHOD == 0 && defined(__GNUC__)
  // GCC's and clang's vector extensions: each lane is rounded as a float, as RoundToLowByte does.
  typedef float TFloats __attribute__((vector_size(16)));
  typedef int32_t TInts __attribute__((vector_size(16)));
  for (; Count - i >= 4; i += 4) {
    TFloats V;
    std::memcpy(&V, Values + i, sizeof V);
    const TInts InRange = (V > -4194304.0f) & (V < 4194304.0f); // NaN fails both
    uint64_t Lanes[2];
    std::memcpy(Lanes, &InRange, sizeof Lanes);
    if ((Lanes[0] & Lanes[1]) != ~uint64_t{0}) break;
    const TInts Whole = __builtin_convertvector((V + 12582912.0f) - 12582912.0f, TInts);
    for (int k = 0; k < 4; ++k)
      Out[(i + k) * Stride] = static_cast<uint8_t>(static_cast<uint32_t>(Whole[k]));
  }
#endif
  for (; i < Count; ++i)
    Out[i * Stride] = RoundToLowByte(Values[i]);
}

#if defined(__x86_64__) && defined(__GNUC__) && FLT_EVAL_METHOD == 0
// RoundToLowBytes3's loop on processors with SSSE3: the rounding as below, and the twelve bytes of
// four cells gathered by a byte shuffle into one store of sixteen, whose last four the next cells'
// store overwrites (so it stops while four cells are left). Returns the number of cells done; it
// also stops before four cells with a value beyond the float arithmetic.
__attribute__((target("ssse3"))) inline size_t RoundToLowBytes3Ssse3(const float* First,
                                                                     const float* Second,
                                                                     const float* Third,
                                                                     size_t Count, uint8_t* Out) {
  const __m128 Shift = _mm_set1_ps(12582912.0f);
  const __m128 Low = _mm_set1_ps(-4194304.0f), High = _mm_set1_ps(4194304.0f);
  const __m128i Byte = _mm_set1_epi32(0xFF);
  const __m128i Gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  for (; Count - i >= 8; i += 4) {
    const __m128 A = _mm_loadu_ps(First + i), B = _mm_loadu_ps(Second + i),
                 C = _mm_loadu_ps(Third + i);
    const __m128 InRange =
        _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(A, Low), _mm_cmplt_ps(A, High)),
                              _mm_and_ps(_mm_cmpgt_ps(B, Low), _mm_cmplt_ps(B, High))),
                   _mm_and_ps(_mm_cmpgt_ps(C, Low), _mm_cmplt_ps(C, High))); // NaN fails
    if (_mm_movemask_ps(InRange) != 0xF) break;
    const __m128i a = _mm_and_si128(_mm_castps_si128(_mm_add_ps(A, Shift)), Byte);
    const __m128i b = _mm_and_si128(_mm_castps_si128(_mm_add_ps(B, Shift)), Byte);
    const __m128i c = _mm_and_si128(_mm_castps_si128(_mm_add_ps(C, Shift)), Byte);
    const __m128i Cells =
        _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(b, 8)), _mm_slli_epi32(c, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 3 * i), _mm_shuffle_epi8(Cells, Gather));
  }
  return i;
}

// The same on processors with AVX-512 (F, BW and VBMI): sixteen cells a step, their 48 bytes put
// in order by one byte permutation and stored under a mask, so that nothing past them is written.
// Returns the number of cells done; it stops before sixteen cells with a value beyond the float
// arithmetic.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline size_t
RoundToLowBytes3Avx512(const float* First, const float* Second, const float* Third, size_t Count,
                       uint8_t* Out) {
  const __m512 Shift = _mm512_set1_ps(12582912.0f);
  const __m512 Low = _mm512_set1_ps(-4194304.0f), High = _mm512_set1_ps(4194304.0f);
  const __m512i Byte = _mm512_set1_epi32(0xFF);
  // Byte j of the sixteen cells is byte j % 3 of word j / 3.
  static constexpr struct TOrder {
    uint8_t Bytes[64] = {};
    constexpr TOrder() {
      for (unsigned j = 0; j < 48; ++j)
        Bytes[j] = static_cast<uint8_t>(j / 3 * 4 + j % 3);
    }
  } Order;
  const __m512i Gather = _mm512_loadu_si512(Order.Bytes);
  size_t i = 0;
  for (; Count - i >= 16; i += 16) {
    const __m512 A = _mm512_loadu_ps(First + i), B = _mm512_loadu_ps(Second + i),
                 C = _mm512_loadu_ps(Third + i);
    // Ordered comparisons: NaN fails.
    const __mmask16 InRange =
        _mm512_cmp_ps_mask(A, Low, _CMP_GT_OQ) & _mm512_cmp_ps_mask(A, High, _CMP_LT_OQ) &
        _mm512_cmp_ps_mask(B, Low, _CMP_GT_OQ) & _mm512_cmp_ps_mask(B, High, _CMP_LT_OQ) &
        _mm512_cmp_ps_mask(C, Low, _CMP_GT_OQ) & _mm512_cmp_ps_mask(C, High, _CMP_LT_OQ);
    if (InRange != 0xFFFF) break;
    const __m512i a = _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(A, Shift)), Byte);
    const __m512i b = _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(B, Shift)), Byte);
    const __m512i c = _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(C, Shift)), Byte);
    // The zero-masked forms: the unmasked ones start from an undefined vector, which GCC 12
    // takes for an uninitialised read.
    const __m512i Cells = _mm512_or_si512(_mm512_or_si512(a, _mm512_maskz_slli_epi32(0xFFFF, b, 8)),
                                          _mm512_maskz_slli_epi32(0xFFFF, c, 16));
    _mm512_mask_storeu_epi8(Out + 3 * i, 0xFFFFFFFFFFFFull,
                            _mm512_maskz_permutexvar_epi8(~0ull, Gather, Cells));
  }
  return i;
}
#endif

// RoundToLowByte of the Count values of three lines into the bytes of Out cell after cell (First,
// Second and Third of a cell side by side, as in a pixel-interleaved line of three bands): the
// same bytes as RoundToLowBytes of each line with a stride of 3, four cells at a time in the
// float arithmetic while they lie in its range, one at a time otherwise.
inline void RoundToLowBytes3(const float* First, const float* Second, const float* Third,
                             size_t Count, uint8_t* Out) {
  size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__) && FLT_EVAL_METHOD == 0
  static const bool Avx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
  static const bool Ssse3 = __builtin_cpu_supports("ssse3");
  if (Avx512) i = RoundToLowBytes3Avx512(First, Second, Third, Count, Out);
  if (Ssse3) i += RoundToLowBytes3Ssse3(First + i, Second + i, Third + i, Count - i, Out + 3 * i);
#endif
#if FLT_EVAL_METHOD == 0 && defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef float TFloats __attribute__((vector_size(16)));
  typedef uint32_t TWords __attribute__((vector_size(16)));
  typedef int32_t TInts __attribute__((vector_size(16)));
  // A float of magnitude below 2^22 plus 1.5 x 2^23 is rounded to a whole number, halves to even,
  // and its low mantissa bits are that number plus 2^22: the low byte of its bits is the low byte
  // of the rounded value's two's complement.
  const auto LowByte = [](TFloats V) {
    TWords Bits;
    const TFloats Shifted = V + 12582912.0f;
    std::memcpy(&Bits, &Shifted, sizeof Bits);
    return Bits & 0xFFu;
  };
  for (; Count - i >= 4; i += 4) {
    TFloats A, B, C;
    std::memcpy(&A, First + i, sizeof A);
    std::memcpy(&B, Second + i, sizeof B);
    std::memcpy(&C, Third + i, sizeof C);
    const TInts InRange = (A > -4194304.0f) & (A < 4194304.0f) & (B > -4194304.0f) &
                          (B < 4194304.0f) & (C > -4194304.0f) & (C < 4194304.0f); // NaN fails
    uint64_t Lanes[2];
    std::memcpy(Lanes, &InRange, sizeof Lanes);
    if ((Lanes[0] & Lanes[1]) != ~uint64_t{0}) break;
    // Each cell's three bytes in the low three bytes of its word, stored low byte first: every
    // word but the last is stored whole, its fourth byte overwritten by the next cell's.
    const TWords Cells = LowByte(A) | LowByte(B) << 8 | LowByte(C) << 16;
    uint32_t Words[4];
    std::memcpy(Words, &Cells, sizeof Words);
    uint8_t* To = Out + 3 * i;
    std::memcpy(To, &Words[0], 4);
    std::memcpy(To + 3, &Words[1], 4);
    std::memcpy(To + 6, &Words[2], 4);
    std::memcpy(To + 9, &Words[3], 3);
  }
#endif
  for (; i < Count; ++i) {
    Out[3 * i] = RoundToLowByte(First[i]);
    Out[3 * i + 1] = RoundToLowByte(Second[i]);
    Out[3 * i + 2] = RoundToLowByte(Third[i]);
  }
}

} // namespace blendra
