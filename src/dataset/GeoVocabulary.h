// The raster vocabulary: cell type codes with their header names and sizes, coordinate types,
// the day and month abbreviations of header time stamps, and the coordinate systems this system
// knows by name: their EPSG codes, and the names keyword headers give them.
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
// S without one pair of double quotes around it (a header value as it is meant).
std::string UnquoteText(const std::string& S);

// Coordinate systems travel between datasets as the projection name: "EPSG:n" where the code is
// known, otherwise whatever name the input gave ("RAW", "UNKNOWN", a header's own name). Every
// format that writes a coordinate system finds its code here and never guesses one.

// EPSG codes a GeoTIFF key can hold: 1 to 32766 (32767 means user-defined); 0 is no code.
constexpr uint16_t NoEpsgCode = 0;

// The EPSG code a projection name stands for, 0 when it names none. Letter case and surrounding
// double quotes do not matter. Known names:
//   "EPSG:n"                         the code n (1 to 32766)
//   "NUTMzz", "SUTMzz"               WGS 84 / UTM zone zz north (326zz) or south (327zz), zz 1-60
//   "TMGKNzz"                        Pulkovo 1942 / Gauss-Kruger zone zz (284zz), zz 2-32
//   "UTM_North", "UTM_South"         the same UTM systems, the zone being the millions of the
//   "Gauss_North", "Gauss_South"     eastings (the zone prefix of such coordinates); likewise
//                                    the Gauss-Kruger zones
// The UTM names stand for WGS 84 and the Gauss-Kruger names for Pulkovo 1942 only when Datum
// does not name another datum (empty, "RAW", "UNKNOWN" or the datum itself); with another datum
// the system is not the one of the code, and no code is given.
uint16_t EpsgCodeOfProjection(const std::string& Projection, const std::string& Datum,
                              double Eastings);
// "EPSG:n".
std::string EpsgProjectionName(uint16_t Code);
// Whether a code is a geographic (latitude and longitude) system: GeoTIFF's range of geographic
// systems, 4000 to 4999. Every other code is taken as a projected system.
bool IsGeographicEpsgCode(uint16_t Code);

// A coordinate system named in a keyword header (ERS, OSD).
struct THeaderCoordinateSystem {
  std::string Projection;
  std::string Datum;
  uint8_t CoordinateType = coordEN;
};
// The header names of an EPSG code: UTM on WGS 84 by its own projection name ("NUTM33"), every
// other code as "EPSG:n". The datum is "EPSG:n": GDAL's ERS driver resolves ER Mapper's own names
// only through a dictionary that many installations lack, while an "EPSG:n" datum it resolves
// everywhere, whatever the projection's name. False for 0.
bool HeaderCoordinateSystem(uint16_t Code, THeaderCoordinateSystem& System);

} // namespace blendra
