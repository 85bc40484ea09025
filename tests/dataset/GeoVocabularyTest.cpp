/*
 * Checks the shared vocabulary of raster headers: cell type codes with their names and byte sizes,
 * name lookups for cell and coordinate types, quoting of header text, projection and datum names
 * turned into EPSG codes and back, and the day and month tables. Each test walks a table of cases
 * under SCOPED_TRACE, so a failing expectation names its case. The EPSG tests close a loop: the
 * names HeaderCoordinateSystem gives for a code must lead EpsgCodeOfProjection back to that same
 * code.
 */
#include "dataset/GeoVocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace blendra {
namespace {

// Codes 0 to 10 are checked against the raw tables and against the lookup functions; code 10 has
// an empty name and size 1, which is also what the lookups give for 200, and every name fits in 25
// characters.
TEST(GeoVocabulary, CellTypeTablesMatchTheHeaderNames) {
  struct {
    uint8_t Code;
    const char* Name;
    uint8_t Size;
  } Rows[] = {
      {0, "ONEBIT", 0},
      {1, "UNSIGNED8BITINTEGER", 1},
      {2, "SIGNED8BITINTEGER", 1},
      {3, "SIGNED16BITINTEGER", 2},
      {4, "UNSIGNED16BITINTEGER", 2},
      {5, "SIGNED32BITINTEGER", 4},
      {6, "SIGNED32BITSINGLE", 4},
      {7, "RGB24BIT", 3},
      {8, "SIGNED64BITDOUBLE", 8},
      {9, "POINT2DDOUBLE", 16},
      {10, "", 1},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(static_cast<int>(Row.Code));
    EXPECT_STREQ(CellTypeNames[Row.Code], Row.Name);
    EXPECT_LE(std::strlen(CellTypeNames[Row.Code]), 25u);
    EXPECT_EQ(CellTypeSizes[Row.Code], Row.Size);
    EXPECT_EQ(CellTypeSize(Row.Code), Row.Size);
    EXPECT_STREQ(CellTypeName(Row.Code), Row.Name);
  }
  // Codes beyond the table behave as an unrecognised type.
  EXPECT_EQ(CellTypeSize(200), 1);
  EXPECT_STREQ(CellTypeName(200), "");
}

// Only codes 1 to 6 come back from a cell name, and anything else gives 10. Only "EN", "RAW" and
// "LATLONG" give coordinate codes 0, 1 and 2; anything else, "UTM" included, gives 3.
TEST(GeoVocabulary, NamesToCodes) {
  struct {
    const char* Name;
    uint8_t Cell;
    uint8_t Coordinate;
  } Cases[] = {
      {"UNSIGNED8BITINTEGER", 1, 3},
      {"SIGNED8BITINTEGER", 2, 3},
      {"SIGNED16BITINTEGER", 3, 3},
      {"UNSIGNED16BITINTEGER", 4, 3},
      {"SIGNED32BITINTEGER", 5, 3},
      {"SIGNED32BITSINGLE", 6, 3},
      // In the name table, yet never accepted from a header.
      {"ONEBIT", 10, 3},
      {"RGB24BIT", 10, 3},
      {"SIGNED64BITDOUBLE", 10, 3},
      {"POINT2DDOUBLE", 10, 3},
      // Exact comparison: no case folding, no trimming.
      {"unsigned8bitinteger", 10, 3},
      {" UNSIGNED8BITINTEGER", 10, 3},
      {"SIGNED32BITSINGLE ", 10, 3},
      {"", 10, 3},
      {"EN", 10, 0},
      {"RAW", 10, 1},
      {"LATLONG", 10, 2},
      {"UTM", 10, 3},
      {"latlong", 10, 3},
      {"\"RAW\"", 10, 3},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string("name \"") + Case.Name + "\"");
    EXPECT_EQ(CellTypeFromName(Case.Name), Case.Cell);
    EXPECT_EQ(CoordinateTypeFromName(Case.Name), Case.Coordinate);
  }
  // The coordinate name table and CoordinateTypeFromName agree on all three codes.
  for (uint8_t Code = 0; Code < 3; ++Code)
    EXPECT_EQ(CoordinateTypeFromName(CoordinateTypeNames[Code]), Code);
}

// Text that holds a double quote anywhere is returned unchanged, so "NAD\"27" and a lone quote
// stay as they are. Other text gains one pair, and empty text becomes two quotes.
TEST(GeoVocabulary, QuoteTextQuotesOnlyUnquotedText) {
  struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"WGS84", "\"WGS84\""},     {"RAW", "\"RAW\""},     {"", "\"\""},
      {"\"WGS84\"", "\"WGS84\""}, {"NAD\"27", "NAD\"27"}, {"\"", "\""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(QuoteText(Case.In), Case.Out) << Case.In;
}

// One pair is removed only when the text begins and ends with a quote and is at least two
// characters long. A lone quote, or "\"NUTM33" with no closing quote, is kept, and "\"\"X\"\""
// loses only its outer pair.
TEST(GeoVocabulary, UnquoteTextRemovesOnePairAroundTheText) {
  struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"\"WGS84\"", "WGS84"}, {"WGS84", "WGS84"},       {"\"\"", ""},           {"\"", "\""},
      {"\"A\"B\"", "A\"B"},   {"\"NUTM33", "\"NUTM33"}, {"\"\"X\"\"", "\"X\""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(UnquoteText(Case.In), Case.Out) << Case.In;
  // What a header writer quotes reads back as it was.
  for (const char* Name : {"NUTM33", "WGS84", ""})
    EXPECT_EQ(UnquoteText(QuoteText(Name)), Name);
}

// Codes of the EPSG registry as its own tables list them: WGS 84 / UTM zone n north 32600 + n,
// south 32700 + n; Pulkovo 1942 / Gauss-Kruger zone n 28400 + n (zones 2 to 32).
TEST(GeoVocabulary, ProjectionNamesToEpsgCodes) {
  // Eastings matter only for the UTM_ and Gauss_ names, where the zone is the millions of the
  // easting: 33999999.9 gives zone 33 and so 32733 on the south side. 500000, a negative value or
  // HUGE_VAL give no zone. Names match without regard to case, quotes or surrounding spaces, and a
  // datum of the wrong system gives 0.
  struct {
    const char* Projection;
    const char* Datum;
    double Eastings;
    uint16_t Code;
  } Cases[] = {
      {"EPSG:32633", "", 0, 32633},
      {"epsg:4326", "WGS84", 0, 4326},
      {" \"EPSG:3857\" ", "NAD27", 0, 3857}, // a code is the system whatever the datum says
      {"NUTM33", "WGS84", 0, 32633},
      {"\"NUTM33\"", "\"WGS84\"", 0, 32633},
      {"nutm01", "wgs 84", 0, 32601},
      {"NUTM60", "", 0, 32660},
      {"SUTM7", "RAW", 0, 32707},
      {"SUTM33", "EPSG:32733", 0, 32733},
      {"NUTM33", "EPSG:4326", 0, 32633},
      {"NUTM33", "Unknown", 0, 32633},
      {"TMGKN04", "PULKOVO", 0, 28404},
      {"TMGKN32", "", 0, 28432},
      {"UTM_North", "WGS84", 4500000.0, 32604},
      {"UTM_South", "WGS84", 33999999.9, 32733},
      {"Gauss_North", "", 3499999.9, 28403},
      {"Gauss_South", "", 12500000.0, 28412},
      // Names of no known system, or of another datum's: no code.
      {"NUTM33", "NAD27", 0, 0},
      {"TMGKN04", "WGS84", 0, 0},
      {"NUTM0", "WGS84", 0, 0},
      {"NUTM61", "WGS84", 0, 0},
      {"NUTMxx", "WGS84", 0, 0},
      {"NUTM330", "WGS84", 0, 0},
      {"XNUTM33", "WGS84", 0, 0},
      {"TMGKN01", "", 0, 0},
      {"TMGKN33", "", 0, 0},
      {"UTM_North", "", 500000.0, 0},
      {"UTM_North", "", -4500000.0, 0},
      {"Gauss_North", "", HUGE_VAL, 0},
      {"EPSG:0", "", 0, 0},
      {"EPSG:32767", "", 0, 0},
      {"EPSG:65536", "", 0, 0},
      {"EPSG:-5", "", 0, 0},
      {"EPSG:12x", "", 0, 0},
      {"EPSG:", "", 0, 0},
      {"RAW", "RAW", 0, 0},
      {"UNKNOWN", "UNKNOWN", 0, 0},
      {"GEODETIC", "WGS84", 0, 0},
      {"", "", 0, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Projection) + " / " + Case.Datum);
    EXPECT_EQ(EpsgCodeOfProjection(Case.Projection, Case.Datum, Case.Eastings), Case.Code);
  }
  // A code is written back as "EPSG:" followed by its number. Only the latitude/longitude codes
  // count as geographic; Web Mercator and UTM do not.
  EXPECT_EQ(EpsgProjectionName(32633), "EPSG:32633");
  EXPECT_TRUE(IsGeographicEpsgCode(4326));
  EXPECT_TRUE(IsGeographicEpsgCode(4258));
  EXPECT_FALSE(IsGeographicEpsgCode(3857));
  EXPECT_FALSE(IsGeographicEpsgCode(32633));
}

// Codes 32601 to 32660 and 32701 to 32760 get zone names with two digits (NUTM01, SUTM05). Every
// other accepted code, the Gauss-Kruger ones included, gets "EPSG:<code>" as its projection. The
// datum is always "EPSG:<code>".
TEST(GeoVocabulary, HeaderNamesOfEpsgCodes) {
  struct {
    uint16_t Code;
    const char *Projection, *Datum;
    uint8_t Type;
  } Cases[] = {
      {32633, "NUTM33", "EPSG:32633", coordEN},       {32601, "NUTM01", "EPSG:32601", coordEN},
      {32660, "NUTM60", "EPSG:32660", coordEN},       {32705, "SUTM05", "EPSG:32705", coordEN},
      {32661, "EPSG:32661", "EPSG:32661", coordEN}, // polar stereographic, no UTM zone
      {32600, "EPSG:32600", "EPSG:32600", coordEN},   {3857, "EPSG:3857", "EPSG:3857", coordEN},
      {4326, "EPSG:4326", "EPSG:4326", coordLatLong}, {28404, "EPSG:28404", "EPSG:28404", coordEN},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Code);
    THeaderCoordinateSystem System;
    // A failed ASSERT ends the whole test, so later codes go unchecked until this one passes.
    ASSERT_TRUE(HeaderCoordinateSystem(Case.Code, System));
    EXPECT_EQ(System.Projection, Case.Projection);
    EXPECT_EQ(System.Datum, Case.Datum);
    EXPECT_EQ(System.CoordinateType, Case.Type);
    // The names stand for the code again.
    EXPECT_EQ(EpsgCodeOfProjection(System.Projection, System.Datum, 0), Case.Code);
  }
  // Codes that name no system give false.
  THeaderCoordinateSystem System;
  EXPECT_FALSE(HeaderCoordinateSystem(0, System));
  EXPECT_FALSE(HeaderCoordinateSystem(32767, System));
}

// Both tables are read from index 1, with Monday and January at 1; index 0 is not checked.
TEST(GeoVocabulary, DayAndMonthAbbreviations) {
  const char* Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int I = 1; I <= 7; ++I)
    EXPECT_STREQ(DayNames[I], Days[I - 1]);
  const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int I = 1; I <= 12; ++I)
    EXPECT_STREQ(MonthNames[I], Months[I - 1]);
}

} // namespace
} // namespace blendra
