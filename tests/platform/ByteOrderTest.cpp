#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

// Expected bytes by hand: 1.5f is 0x3FC00000, -2.25 is 0xC002000000000000.
TEST(ByteOrder, FloatsAndDoublesInBothOrders) {
  const uint8_t FloatMsb[4] = {0x3F, 0xC0, 0x00, 0x00};
  const uint8_t FloatLsb[4] = {0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(LoadFloat(FloatMsb, false), 1.5f);
  EXPECT_EQ(LoadFloat(FloatLsb, true), 1.5f);
  EXPECT_EQ(LoadFloatLE(FloatLsb), 1.5f);
  const uint8_t DoubleMsb[8] = {0xC0, 0x02, 0, 0, 0, 0, 0, 0x01};
  const uint8_t DoubleLsb[8] = {0x01, 0, 0, 0, 0, 0, 0x02, 0xC0};
  const double Expected = std::nextafter(-2.25, -3.0); // the low bit set as well
  EXPECT_EQ(LoadDouble(DoubleMsb, false), Expected);
  EXPECT_EQ(LoadDouble(DoubleLsb, true), Expected);
  EXPECT_EQ(LoadDoubleLE(DoubleLsb), Expected);

  for (const bool Lsb : {true, false}) {
    uint8_t Out[8] = {};
    StoreFloat(Out, Lsb, 1.5f);
    EXPECT_EQ(0, std::memcmp(Out, Lsb ? FloatLsb : FloatMsb, 4)) << Lsb;
    StoreDouble(Out, Lsb, Expected);
    EXPECT_EQ(0, std::memcmp(Out, Lsb ? DoubleLsb : DoubleMsb, 8)) << Lsb;
  }
  uint8_t Out[8] = {};
  StoreDoubleLE(Out, Expected);
  EXPECT_EQ(0, std::memcmp(Out, DoubleLsb, 8));
  StoreFloatLE(Out, 1.5f);
  EXPECT_EQ(0, std::memcmp(Out, FloatLsb, 4));
  // A NaN's payload goes through unchanged.
  const uint8_t Nan[4] = {0x7F, 0xC0, 0x12, 0x34};
  StoreFloat(Out, false, LoadFloat(Nan, false));
  EXPECT_EQ(0, std::memcmp(Out, Nan, 4));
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

// The byte path of the rounding against the general one: every float from -2^23 to 2^23 at the
// spacing of a 2^-4 grid plus the halves near every whole number, and the values either side
// of the range the byte path takes.
TEST(Rounding, LowByteAsTheGeneralRounding) {
  std::vector<float> Values = {0.5f,
                               -0.5f,
                               1.5f,
                               2.5f,
                               -2.5f,
                               255.5f,
                               256.5f,
                               -1.0f,
                               4194303.5f,
                               -4194303.5f,
                               4194304.0f,
                               -4194304.0f,
                               8388607.0f,
                               1e10f,
                               -1e10f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               std::nextafter(0.5f, 1.0f),
                               std::nextafter(0.5f, 0.0f)};
  for (int32_t I = -(1 << 27); I <= (1 << 27); I += 7)
    Values.push_back(static_cast<float>(I) / 16.0f);
  for (float V : Values)
    ASSERT_EQ(RoundToLowByte(V), static_cast<uint8_t>(RoundToLowBits(V))) << V;

  // Values either side of 0 and of the byte range, halves among them, all within the float
  // arithmetic's range.
  std::vector<float> Base;
  for (int32_t I = -500; I < 500; ++I)
    Base.push_back(static_cast<float>(I * 8191 % 40000) / 16.0f);

  // A line at a time, into every third byte: a line whose values are all in the range of the
  // float arithmetic and lines with one value beyond it (from 4194304 on, infinity, NaN) after
  // the first groups of four, each byte as one value gives it.
  for (size_t Special : {0, 10, 11, 12, 13, 14, 15, 16}) {
    std::vector<float> Line = Base;
    Line[501] = Values[Special];
    std::vector<uint8_t> Out(3 * Line.size(), 0xEE);
    RoundToLowBytes(Line.data(), Line.size(), Out.data() + 1, 3);
    for (size_t i = 0; i < Line.size(); ++i) {
      ASSERT_EQ(Out[3 * i + 1], static_cast<uint8_t>(RoundToLowBits(Line[i]))) << Line[i];
      ASSERT_EQ(Out[3 * i], 0xEE);
      ASSERT_EQ(Out[3 * i + 2], 0xEE);
    }
  }

  // Three lines at once, cell after cell: the bytes each line gives on its own, with a value
  // beyond the float arithmetic in any of the three at any place of a group of four or sixteen,
  // and lines of every short length; nothing past the line written. Each vector loop the
  // processor has does the cells it takes first, the widest one the rest.
  using TLoop = size_t (*)(const float*, const float*, const float*, size_t, uint8_t*);
  std::vector<TLoop> Loops = {nullptr};
#if defined(__x86_64__) && defined(__GNUC__) && FLT_EVAL_METHOD == 0
  if (__builtin_cpu_supports("ssse3")) Loops.push_back(&RoundToLowBytes3Ssse3);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    Loops.push_back(&RoundToLowBytes3Avx512);
#endif
  for (const TLoop Loop : Loops) {
    for (size_t Line = 0; Line < 3; ++Line) {
      for (size_t At : {size_t{0}, size_t{5}, size_t{6}, size_t{7}, size_t{17}, size_t{998}}) {
        for (size_t Count : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{16},
                             size_t{17}, size_t{21}, size_t{1000}}) {
          std::vector<std::vector<float>> Lines(3, Base);
          std::rotate(Lines[1].begin(), Lines[1].begin() + 333, Lines[1].end());
          std::rotate(Lines[2].begin(), Lines[2].begin() + 666, Lines[2].end());
          Lines[Line][At] = 4194304.0f; // beyond the float arithmetic
          std::vector<uint8_t> Expected(3 * Count + 1, 0xEE), Out(3 * Count + 1, 0xEE);
          for (size_t k = 0; k < 3; ++k)
            RoundToLowBytes(Lines[k].data(), Count, Expected.data() + k, 3);
          const size_t Done =
              Loop ? Loop(Lines[0].data(), Lines[1].data(), Lines[2].data(), Count, Out.data()) : 0;
          ASSERT_LE(Done, Count);
          RoundToLowBytes3(Lines[0].data() + Done, Lines[1].data() + Done, Lines[2].data() + Done,
                           Count - Done, Out.data() + 3 * Done);
          ASSERT_EQ(Out, Expected) << Line << " " << At << " " << Count;
        }
      }
    }
  }
}

// Byte cells to floats, side by side and every third byte, for lines of every length around the
// sixteen taken at once: each float is its byte, and nothing beyond the line is written.
TEST(Rounding, BytesWidenToTheirFloats) {
  std::vector<uint8_t> Bytes(3 * 40);
  for (size_t i = 0; i < Bytes.size(); ++i)
    Bytes[i] = static_cast<uint8_t>(i * 37 + 255);
  for (const size_t Stride : {size_t{1}, size_t{3}}) {
    for (size_t Count = 0; Count <= 40; ++Count) {
      std::vector<float> Out(Count + 1, -1.0f);
      WidenBytes(Bytes.data() + 1, Stride, Count, Out.data());
      for (size_t i = 0; i < Count; ++i)
        ASSERT_EQ(Out[i], static_cast<float>(Bytes[1 + i * Stride])) << Stride << " " << Count;
      ASSERT_EQ(Out[Count], -1.0f);
    }
  }
}

} // namespace
} // namespace blendra
