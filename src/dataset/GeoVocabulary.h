// The raster vocabulary: cell type codes with their header names and sizes, coordinate types,
// and the day and month abbreviations of header time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace blendra {

enum : uint8_t {
  ctOneBit = 0,
  ctUnsigned8 = 1,
  ctSigned8 = 2,
  ctSigned16 = 3,
  ctUnsigned16 = 4,
  ctSigned32 = 5,
  ctFloat32 = 6,
  ctRGB24 = 7,
  ctFloat64 = 8,
  ctPoint2D = 9,
  ctUnknown = 10,
};
constexpr int CellTypeCount = 11;

enum : uint8_t { coordEN = 0, coordRaw = 1, coordLatLong = 2, coordUnknown = 3 };

extern const char* const CellTypeNames[CellTypeCount];
extern const uint8_t CellTypeSizes[CellTypeCount];
extern const char* const CoordinateTypeNames[3];
extern const char* const DayNames[8];    // 1 = "Mon" .. 7 = "Sun"; index 0 unused
extern const char* const MonthNames[13]; // 1 = "Jan" .. 12 = "Dec"; index 0 unused

// Bytes per cell of a code; codes beyond the table count as unrecognised (1 byte).
inline uint8_t CellTypeSize(uint8_t CellType) {
  return CellType < CellTypeCount ? CellTypeSizes[CellType] : CellTypeSizes[ctUnknown];
}
// Name of a code; codes beyond the table have the empty name of an unrecognised type.
inline const char* CellTypeName(uint8_t CellType) {
  return CellType < CellTypeCount ? CellTypeNames[CellType] : CellTypeNames[ctUnknown];
}

uint8_t CellTypeFromName(const std::string& Name);
uint8_t CoordinateTypeFromName(const std::string& Name);
std::string QuoteText(const std::string& S);

} // namespace blendra
