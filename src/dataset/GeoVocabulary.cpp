#include "dataset/GeoVocabulary.h"

namespace blendra {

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

const char* const CoordinateTypeNames[3] = {"EN", "RAW", "LATLONG"};

const char* const DayNames[8] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

const char* const MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

uint8_t CellTypeFromName(const std::string& Name) {
  // Only the types a header may carry; the other names are never accepted on input.
  static const uint8_t Readable[] = {ctUnsigned8,  ctSigned8,  ctSigned16,
                                     ctUnsigned16, ctSigned32, ctFloat32};
  for (uint8_t Code : Readable)
    if (Name == CellTypeNames[Code]) return Code;
  return ctUnknown;
}

uint8_t CoordinateTypeFromName(const std::string& Name) {
  for (uint8_t Code = coordEN; Code <= coordLatLong; ++Code)
    if (Name == CoordinateTypeNames[Code]) return Code;
  return coordUnknown;
}

std::string QuoteText(const std::string& S) {
  if (S.find('"') != std::string::npos) return S;
  return "\"" + S + "\"";
}

} // namespace blendra
