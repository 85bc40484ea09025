// The value substitution of byte outputs in single precision (SubstituteByteValue) for a whole
// line at once, several cells at a time on the vector unit: the same operations in the same order
// on each cell, so every result is the same bits as the one-cell function gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blendra {

// For each cell i < Count, the colour R[i], G[i], B[i] with its new value Grey[i]: where the
// single-precision path is sure of the bytes, the transformed channels replace the colour;
// every other cell is left as it is and its index goes to Unsure (room for Count entries).
// Returns the number of unsure cells, in increasing order.
// Runs on the widest vector unit the processor offers.
size_t TransformByteLine(const float* Grey, float* R, float* G, float* B, size_t Count,
                         uint32_t* Unsure);

// The loop for each vector unit, to check them one by one; null for those this processor lacks.
using TByteLineKernel = size_t (*)(const float* Grey, float* R, float* G, float* B, size_t Count,
                                   uint32_t* Unsure);
struct TByteLineKernels {
  TByteLineKernel Portable = nullptr; // the instructions every x86-64 processor has
  TByteLineKernel Avx2 = nullptr;     // eight floats an instruction
  TByteLineKernel Avx512 = nullptr;   // sixteen floats an instruction
};
TByteLineKernels ByteLineKernels();

} // namespace blendra
