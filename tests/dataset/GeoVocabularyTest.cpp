#include "dataset/GeoVocabulary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace blendra {
namespace {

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
  for (uint8_t Code = 0; Code < 3; ++Code)
    EXPECT_EQ(CoordinateTypeFromName(CoordinateTypeNames[Code]), Code);
}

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
