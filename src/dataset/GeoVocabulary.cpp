/*
 * Holds the raster vocabulary tables, whose entries are indexed by the cell type and coordinate
 * type codes, and converts names to codes. It also maps coordinate system names to EPSG codes and
 * back. EpsgCodeOfProjection makes every name canonical before comparing it, then either takes the
 * code straight from an "EPSG:n" name or builds it from a zone base plus a zone number. For the
 * UTM and Gauss-Kruger names, the datum must agree. HeaderCoordinateSystem goes the other way,
 * turning a code into the projection and datum strings a keyword header carries.
 */
#include "dataset/GeoVocabulary.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "dataset/TextUtils.h"

namespace blendra {

// Indexed by cell type code. The last entry, which is empty, belongs to ctUnknown.
const char* const CellTypeNames[CellTypeCount] = {"ONEBIT",
                                                  "UNSIGNED8BITINTEGER",
                                                  "SIGNED8BITINTEGER",
                                                  "SIGNED16BITINTEGER",
                                                  "UNSIGNED16BITINTEGER",
                                                  "SIGNED32BITINTEGER",
                                                  "SIGNED32BITSINGLE",
                                                  "RGB24BIT",
                                                  "SIGNED64BITDOUBLE",
                                                  "POINT2DDOUBLE",
                                                  ""};

// One-bit cells are addressed by bit, not by byte, hence 0 bytes per cell.
const uint8_t CellTypeSizes[CellTypeCount] = {0, 1, 1, 2, 2, 4, 4, 3, 8, 16, 1};

// Indexed by coordEN, coordRaw and coordLatLong.
const char* const CoordinateTypeNames[3] = {"EN", "RAW", "LATLONG"};

const char* const DayNames[8] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

const char* const MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The comparison is exact and case-sensitive. For example, "SIGNED16BITINTEGER" gives ctSigned16,
// while "ONEBIT" or "signed16bitinteger" give ctUnknown.
uint8_t CellTypeFromName(const std::string& Name) {
  // Only the types a header may carry; the other names are never accepted on input.
  static const uint8_t Readable[] = {ctUnsigned8,  ctSigned8,  ctSigned16,
                                     ctUnsigned16, ctSigned32, ctFloat32};
  for (uint8_t Code : Readable)
    if (Name == CellTypeNames[Code]) return Code;
  return ctUnknown;
}

// Exact match against the three names, for example "LATLONG" gives coordLatLong. Anything else
// gives coordUnknown.
uint8_t CoordinateTypeFromName(const std::string& Name) {
  for (uint8_t Code = coordEN; Code <= coordLatLong; ++Code)
    if (Name == CoordinateTypeNames[Code]) return Code;
  return coordUnknown;
}

// A string that already contains a double quote anywhere is returned unchanged. For example, abc
// becomes "abc" and the empty string becomes "".
std::string QuoteText(const std::string& S) {
  if (S.find('"') != std::string::npos) return S;
  return "\"" + S + "\"";
}

// Needs at least two characters, so a lone '"' is returned as it is.
std::string UnquoteText(const std::string& S) {
  if (S.size() >= 2 && S.front() == '"' && S.back() == '"') return S.substr(1, S.size() - 2);
  return S;
}

namespace {

constexpr uint16_t MaxEpsgCode = 32766;
// A zone number is added to these bases. For example, UTM zone 33 north gives 32600 + 33 = 32633.
constexpr uint16_t UtmNorthBase = 32600, UtmSouthBase = 32700, GaussKrugerBase = 28400;

// A name as compared: trimmed, without its quotes, in capitals.
std::string Canonical(const std::string& Name) {
  // Trims twice, so blanks inside the quotes also go. For example, ' "nutm33 " ' becomes NUTM33.
  return UpperCase(TrimBlanks(UnquoteText(TrimBlanks(Name))));
}

// The whole number that Text consists of, or -1.
int32_t WholeNumber(const std::string& Text) {
  // The number must fill the whole text: "33" gives 33, while "3a", "", " 3" and values out of
  // range give -1. A leading minus is accepted, so callers check the range themselves.
  int32_t Value = -1;
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Value);
  return Text.empty() || Result.ec != std::errc() || Result.ptr != End ? -1 : Value;
}

// The zone number after Prefix at the start of Name, or -1.
int32_t ZoneAfter(const std::string& Name, const char* Prefix) {
  const std::string P(Prefix);
  // Allows at most two characters after the prefix. For example, "NUTM333" gives -1, and a bare
  // "NUTM" gives -1 because its number is empty.
  if (Name.compare(0, P.size(), P) != 0 || Name.size() > P.size() + 2) return -1;
  return WholeNumber(Name.substr(P.size()));
}

// The millions of the eastings: the zone prefix of coordinates that carry one, or -1.
int32_t ZoneOfEastings(double Eastings) {
  // Worked example: an easting of 33500000 gives floor(33.5) = 33. Negative eastings, values of
  // 100 million or more, and NaN all give -1.
  const double Zone = std::floor(Eastings / 1000000.0);
  return Zone >= 0 && Zone <= 99 ? static_cast<int32_t>(Zone) : -1;
}

bool IsOneOf(const std::string& Name, std::initializer_list<const char*> Names) {
  for (const char* N : Names)
    if (Name == N) return true;
  return false;
}

// Whether Datum leaves the datum of a system by name as the vocabulary has it: it names none,
// or that one (Names), or the system's own code.
bool DatumAgrees(const std::string& Datum, std::initializer_list<const char*> Names,
                 uint16_t Code) {
  // The datum is made canonical first, so "wgs_1984" matches "WGS_1984", and "EPSG:32633" agrees
  // with code 32633.
  const std::string D = Canonical(Datum);
  return IsOneOf(D, {"", "RAW", "UNKNOWN"}) || IsOneOf(D, Names) || D == EpsgProjectionName(Code);
}

// Any zone outside 1 to 60, including the -1 returned for an unreadable zone, gives no code.
uint16_t UtmCode(uint16_t Base, int32_t Zone, const std::string& Datum) {
  if (Zone < 1 || Zone > 60) return NoEpsgCode;
  const uint16_t Code = static_cast<uint16_t>(Base + Zone);
  return DatumAgrees(Datum, {"WGS84", "WGS 84", "WGS_1984", "EPSG:4326"}, Code) ? Code : NoEpsgCode;
}

// Zones 2 to 32 map to codes 28402 to 28432.
uint16_t GaussKrugerCode(int32_t Zone, const std::string& Datum) {
  if (Zone < 2 || Zone > 32) return NoEpsgCode;
  const uint16_t Code = static_cast<uint16_t>(GaussKrugerBase + Zone);
  return DatumAgrees(Datum, {"PULKOVO", "PULKOVO1942", "PULKOVO 1942", "S42", "EPSG:4284"}, Code)
             ? Code
             : NoEpsgCode;
}

} // namespace

uint16_t EpsgCodeOfProjection(const std::string& Projection, const std::string& Datum,
                              double Eastings) {
  const std::string Name = Canonical(Projection);
  // Datum and Eastings play no part for an "EPSG:n" name. Blanks after the colon are allowed, so
  // "EPSG: 4326" gives 4326, while "EPSG:0" and "EPSG:40000" give 0.
  if (Name.compare(0, 5, "EPSG:") == 0) {
    const int32_t Code = WholeNumber(TrimBlanks(Name.substr(5)));
    return Code >= 1 && Code <= MaxEpsgCode ? static_cast<uint16_t>(Code) : NoEpsgCode;
  }
  if (Name.compare(0, 4, "NUTM") == 0) return UtmCode(UtmNorthBase, ZoneAfter(Name, "NUTM"), Datum);
  if (Name.compare(0, 4, "SUTM") == 0) return UtmCode(UtmSouthBase, ZoneAfter(Name, "SUTM"), Datum);
  if (Name.compare(0, 5, "TMGKN") == 0) return GaussKrugerCode(ZoneAfter(Name, "TMGKN"), Datum);
  // The zone is read from the eastings only for these three hemisphere names. The zoned prefixes
  // above take it from the name itself.
  if (Name == "UTM_NORTH") return UtmCode(UtmNorthBase, ZoneOfEastings(Eastings), Datum);
  if (Name == "UTM_SOUTH") return UtmCode(UtmSouthBase, ZoneOfEastings(Eastings), Datum);
  if (Name == "GAUSS_NORTH" || Name == "GAUSS_SOUTH")
    return GaussKrugerCode(ZoneOfEastings(Eastings), Datum);
  return NoEpsgCode;
}

std::string EpsgProjectionName(uint16_t Code) {
  return "EPSG:" + std::to_string(Code);
}

bool IsGeographicEpsgCode(uint16_t Code) {
  return Code >= 4000 && Code <= 4999;
}

bool HeaderCoordinateSystem(uint16_t Code, THeaderCoordinateSystem& System) {
  // A failed call leaves System unchanged.
  if (Code == NoEpsgCode || Code > MaxEpsgCode) return false;
  const std::string Epsg = EpsgProjectionName(Code);
  System.Datum = Epsg;
  System.CoordinateType = IsGeographicEpsgCode(Code) ? coordLatLong : coordEN;
  // Pads the zone to two digits, so code 32605 gives the projection "NUTM05". Gauss-Kruger codes,
  // like every code other than UTM, keep the projection "EPSG:n"; for example, 4326 gives
  // "EPSG:4326" with coordLatLong.
  const auto Zone = [](int32_t Z) { return (Z < 10 ? "0" : "") + std::to_string(Z); };
  if (Code > UtmNorthBase && Code <= UtmNorthBase + 60)
    System.Projection = "NUTM" + Zone(Code - UtmNorthBase);
  else if (Code > UtmSouthBase && Code <= UtmSouthBase + 60)
    System.Projection = "SUTM" + Zone(Code - UtmSouthBase);
  else
    System.Projection = Epsg;
  return true;
}

} // namespace blendra
