#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Rounding.h"

namespace blendra {
namespace {

TEST(ByteOrder, BothOrdersAgainstTheBytes) {
  const uint8_t bytes[4] = {0x01, 0x82, 0x03, 0xF4};
  EXPECT_EQ(Load16(bytes, true), 0x8201u);
  EXPECT_EQ(Load16(bytes, false), 0x0182u);
  EXPECT_EQ(Load32(bytes, true), 0xF4038201u);
  EXPECT_EQ(Load32(bytes, false), 0x018203F4u);
  EXPECT_EQ(Load32LE(bytes), 0xF4038201u);

  uint8_t out[4] = {};
  Store32(out, false, 0x018203F4u);
  EXPECT_EQ(Load32(out, false), 0x018203F4u);
  EXPECT_EQ(out[0], 0x01);
  Store16LE(out, 0x12345u); // only the low 16 bits
  EXPECT_EQ(out[0], 0x45);
  EXPECT_EQ(out[1], 0x23);
  EXPECT_EQ(out[2], 0x03); // untouched
}

TEST(ByteOrder, SignedReinterpretation) {
  EXPECT_EQ(AsSigned8(0xFFu), -1);
  EXPECT_EQ(AsSigned8(0x7Fu), 127);
  EXPECT_EQ(AsSigned16(0x8000u), -32768);
  EXPECT_EQ(AsSigned16(0x17FFFu), 32767); // bits above 16 are ignored
  EXPECT_EQ(AsSigned32(0x80000000u), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(AsSigned32(0xFFFFFFFEu), -2);
}

TEST(Rounding, HalfToEvenAndZeroOutsideTheRange) {
  EXPECT_EQ(RoundToInt64(2.5), 2);
  EXPECT_EQ(RoundToInt64(3.5), 4);
  EXPECT_EQ(RoundToInt64(-2.5), -2);
  EXPECT_EQ(RoundToInt64(-2.6), -3);
  EXPECT_EQ(RoundToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(RoundToInt64(9223372036854775808.0), 0);
  EXPECT_EQ(RoundToInt64(-1e19), 0);
  EXPECT_EQ(RoundToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundToInt64(std::numeric_limits<double>::infinity()), 0);
  // Into a cell: the low bits of the two's complement value.
  EXPECT_EQ(RoundToLowBits(-1.0) & 0xFFu, 255u);
  EXPECT_EQ(RoundToLowBits(256.5) & 0xFFu, 0u);
  EXPECT_EQ(RoundToLowBits(65537.0) & 0xFFFFu, 1u);
}

} // namespace
} // namespace blendra
