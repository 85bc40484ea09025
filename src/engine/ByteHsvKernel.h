// The double-precision colour transform of byte outputs (MakeByteHsvPlan and ApplyByteFactor)
// for a whole line at once, four cells at a time, on the vector unit: the same operations in the
// same order on each cell, so every result is the same bits as the one-cell functions give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blendra {

// For each cell i < Count, the colour R[i], G[i], B[i] with its new value Grey[i]: where the
// double-precision plan is sure of the bytes, the transformed channels replace the colour;
// every other cell is left as it is and its index goes to Unsure (room for Count entries).
// Returns the number of unsure cells, in increasing order.
// Runs on the widest vector unit the processor offers.
size_t TransformByteLine(const float* Grey, float* R, float* G, float* B, size_t Count,
                         uint32_t* Unsure);
// The same with the instructions every x86-64 processor has (what processors without AVX2 run).
size_t TransformByteLinePortable(const float* Grey, float* R, float* G, float* B, size_t Count,
                                 uint32_t* Unsure);

} // namespace blendra
