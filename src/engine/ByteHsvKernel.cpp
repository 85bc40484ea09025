#include "engine/ByteHsvKernel.h"

#include <cstring>

#include "engine/RgbHsv.h"

// The vector helpers below are inlined into the loops and never called across the boundary of
// this file, so the calling convention of wide vectors, which the compilers warn about when AVX
// is off, never comes into play.
#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace blendra {

namespace {

#include "engine/ByteHsvLanes.h" // NOLINT(bugprone-suspicious-include): inside this namespace

#if defined(__x86_64__)
// The same helpers compiled for AVX-512, for its sixteen-lane loop.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))),        \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
#endif
namespace wide {
#include "engine/ByteHsvLanes.h"
} // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

size_t LinePortable(const float* Grey, float* R, float* G, float* B, size_t Count,
                    uint32_t* Unsure) {
  return Line<8>(Grey, R, G, B, Count, Unsure);
}

#if defined(__x86_64__)
// The same loop for processors with AVX2, chosen at run time. No fused multiply-add is enabled,
// so every product and sum is rounded on its own.
__attribute__((target("avx2"))) size_t LineAvx2(const float* Grey, float* R, float* G, float* B,
                                                size_t Count, uint32_t* Unsure) {
  return Line<8>(Grey, R, G, B, Count, Unsure);
}

// Sixteen cells an instruction where the processor has AVX-512 (its foundation, and the
// instructions on words, double and quad words and shorter vectors that GCC's lowering of the
// lanes may use).
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) size_t
LineAvx512(const float* Grey, float* R, float* G, float* B, size_t Count, uint32_t* Unsure) {
  return wide::Line<16>(Grey, R, G, B, Count, Unsure);
}

#endif

} // namespace

TByteLineKernels ByteLineKernels() {
  TByteLineKernels Kernels;
  Kernels.Portable = &LinePortable;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) Kernels.Avx2 = &LineAvx2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    Kernels.Avx512 = &LineAvx512;
#endif
  return Kernels;
}

size_t TransformByteLine(const float* Grey, float* R, float* G, float* B, size_t Count,
                         uint32_t* Unsure) {
  static const TByteLineKernel Widest = [] {
    const TByteLineKernels Kernels = ByteLineKernels();
    return Kernels.Avx512 ? Kernels.Avx512 : Kernels.Avx2 ? Kernels.Avx2 : Kernels.Portable;
  }();
  return Widest(Grey, R, G, B, Count, Unsure);
}

} // namespace blendra
