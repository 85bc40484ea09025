// Loads and stores of 16- and 32-bit values, and of IEEE floats and doubles, in either byte order,
// byte by byte, so that they need no alignment and do not depend on the machine's own byte order.
// Every reader and writer of binary fields uses these.
#pragma once

#include <cstdint>
#include <cstring>

namespace blendra {

inline uint32_t Load16(const uint8_t* P, bool LSBFirst) {
  return LSBFirst ? (uint32_t{P[0]} | uint32_t{P[1]} << 8) : (uint32_t{P[1]} | uint32_t{P[0]} << 8);
}

inline uint32_t Load32(const uint8_t* P, bool LSBFirst) {
  if (LSBFirst)
    return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
  return uint32_t{P[3]} | uint32_t{P[2]} << 8 | uint32_t{P[1]} << 16 | uint32_t{P[0]} << 24;
}

// The low 16 bits of V.
inline void Store16(uint8_t* P, bool LSBFirst, uint32_t V) {
  const uint8_t Lo = static_cast<uint8_t>(V), Hi = static_cast<uint8_t>(V >> 8);
  P[0] = LSBFirst ? Lo : Hi;
  P[1] = LSBFirst ? Hi : Lo;
}

inline void Store32(uint8_t* P, bool LSBFirst, uint32_t V) {
  for (int I = 0; I < 4; ++I)
    P[LSBFirst ? I : 3 - I] = static_cast<uint8_t>(V >> (8 * I));
}

// A float or double is its bits stored as an integer of the same width.
inline float LoadFloat(const uint8_t* P, bool LSBFirst) {
  const uint32_t Bits = Load32(P, LSBFirst);
  float Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

inline void StoreFloat(uint8_t* P, bool LSBFirst, float Value) {
  uint32_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  Store32(P, LSBFirst, Bits);
}

inline double LoadDouble(const uint8_t* P, bool LSBFirst) {
  const uint64_t Low = Load32(P + (LSBFirst ? 0 : 4), LSBFirst);
  const uint64_t High = Load32(P + (LSBFirst ? 4 : 0), LSBFirst);
  const uint64_t Bits = High << 32 | Low;
  double Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

inline void StoreDouble(uint8_t* P, bool LSBFirst, double Value) {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  Store32(P + (LSBFirst ? 0 : 4), LSBFirst, static_cast<uint32_t>(Bits));
  Store32(P + (LSBFirst ? 4 : 0), LSBFirst, static_cast<uint32_t>(Bits >> 32));
}

// Little-endian shorthands for the formats whose fields are always stored that way.
inline uint32_t Load16LE(const uint8_t* P) {
  return Load16(P, true);
}
inline uint32_t Load32LE(const uint8_t* P) {
  return Load32(P, true);
}
inline void Store16LE(uint8_t* P, uint32_t V) {
  Store16(P, true, V);
}
inline void Store32LE(uint8_t* P, uint32_t V) {
  Store32(P, true, V);
}
inline float LoadFloatLE(const uint8_t* P) {
  return LoadFloat(P, true);
}
inline void StoreFloatLE(uint8_t* P, float Value) {
  StoreFloat(P, true, Value);
}
inline double LoadDoubleLE(const uint8_t* P) {
  return LoadDouble(P, true);
}
inline void StoreDoubleLE(uint8_t* P, double Value) {
  StoreDouble(P, true, Value);
}

// Two's complement reinterpretation of the low bits, without implementation-defined conversions.
inline int32_t AsSigned8(uint32_t V) {
  V &= 0xFFu;
  return V >= 0x80u ? static_cast<int32_t>(V) - 0x100 : static_cast<int32_t>(V);
}
inline int32_t AsSigned16(uint32_t V) {
  V &= 0xFFFFu;
  return V >= 0x8000u ? static_cast<int32_t>(V) - 0x10000 : static_cast<int32_t>(V);
}
inline int32_t AsSigned32(uint32_t V) {
  return V >= 0x80000000u ? -static_cast<int32_t>(~V) - 1 : static_cast<int32_t>(V);
}

} // namespace blendra
