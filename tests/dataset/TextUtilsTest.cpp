#include "dataset/TextUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/TestFiles.h"

namespace blendra {
namespace {

constexpr double Def = -123.25; // a default no case can produce by accident

struct FloatCase {
  const char* Text;
  bool IsNumber;
  double Value;
};

// A single point or comma works as the separator, but a comma and a point together, two
// separators, inner blanks, hexadecimal, inf and nan all fail. Outer blanks and tabs are allowed.
// Underflow gives zero, while overflow is a failure.
const FloatCase FloatCases[] = {
    {"12.5", true, 12.5},
    {"12,5", true, 12.5},
    {" \t-9999 \t", true, -9999.0},
    {"1e3", true, 1000.0},
    {"1E+3", true, 1000.0},
    {"2.5e-2", true, 0.025},
    {".5", true, 0.5},
    {",5", true, 0.5},
    {"5.", true, 5.0},
    {"+3", true, 3.0},
    {"-0,25", true, -0.25},
    {"1,5e2", true, 150.0},
    {"0.1", true, 0.1},
    {"123456789.123456789", true, 123456789.123456789},
    {"1e-400", true, 0.0}, // below the smallest double: zero, not a failure
    {"1,234.5", false, 0}, // a comma besides the point
    {"1.234,5", false, 0},
    {"12 5", false, 0},
    {"12.5.3", false, 0},
    {"1,2,3", false, 0},
    {"abc", false, 0},
    {"12abc", false, 0},
    {"", false, 0},
    {"   ", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {".", false, 0},
    {"1e", false, 0},
    {"1e+", false, 0},
    {"e5", false, 0},
    {"--1", false, 0},
    {"0x10", false, 0},
    {"inf", false, 0},
    {"nan", false, 0},
    {"1e400", false, 0}, // beyond the largest double
};

void ExpectFloatCases() {
  for (const FloatCase& Case : FloatCases) {
    SCOPED_TRACE(std::string("text \"") + Case.Text + "\"");
    EXPECT_EQ(ParseFloatDef(Case.Text, Def), Case.IsNumber ? Case.Value : Def);
    // Only the returned flag is compared here; what Value holds after the call is not checked.
    double Value = 7.0;
    EXPECT_EQ(TryParseFloat(Case.Text, Value), Case.IsNumber);
  }
}

TEST(ParseFloatDef, AcceptsPointOrCommaAndRejectsAnythingElse) {
  ExpectFloatCases();
}

TEST(ParseFloatDef, ReadsLongTextsWhole) {
  // 1 followed by 299 zeros: a reader that cut the text to 255 characters would give 1e254.
  EXPECT_EQ(ParseFloatDef("1" + std::string(299, '0'), Def), 1e299);
  // Leading blanks do not count toward any length limit either.
  EXPECT_EQ(ParseFloatDef(std::string(300, ' ') + "2.5", Def), 2.5);
}

TEST(FormatGeneral, ShortestTextPlainForUsualMagnitudes) {
  struct {
    double Value;
    const char* Expected;
  } Cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e6, "1000000"},
      {6378137.5, "6378137.5"},
      {0.00001, "0.00001"},
      {1.5e-6, "1.5E-6"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {-1.25e300, "-1.25E300"},
  };
  // The output is plain from 0.00001 up to the 15-digit 123456789012345. Smaller and larger
  // magnitudes get E notation with no plus sign and no leading zeros in the exponent, and minus
  // zero loses its sign.
  for (const auto& Case : Cases)
    EXPECT_EQ(FormatGeneral(Case.Value), Case.Expected);
}

TEST(ParseFloatDef, ReadsBackWhatFormatGeneralWrites) {
  // The list includes the largest double and the smallest denormal, 5e-324. Equality must be
  // exact, so FormatGeneral has to write enough digits to give back the same double.
  for (double Value : {0.1, -1.0 / 3.0, 6378137.0, 1e-300, 1.7976931348623157e308, 5e-324, 1e6,
                       0.000123, 123456.789e10}) {
    SCOPED_TRACE(FormatGeneral(Value));
    EXPECT_EQ(ParseFloatDef(FormatGeneral(Value), Def), Value);
  }
}

TEST(ParseIntDef, DecimalAndHexadecimalWithinSigned32Bits) {
  const int32_t D = -77;
  struct {
    const char* Text;
    int32_t Expected;
  } Cases[] = {
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"+7", 7},
      {"  42", 42},
      {"\t42", 42},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"$1F", 31},
      {"$1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"2147483648", D},
      {"-2147483649", D},
      {"99999999999999999999", D},
      {"$80000000", D},
      {"$FFFFFFFFF", D},
      {"", D},
      {"   ", D},
      {"-", D},
      {"$", D},
      {"0x", D},
      {"42 ", D},
      {"4 2", D},
      {"1.5", D},
      {"1e3", D},
      {"abc", D},
      {"$1G", D},
      {"12abc", D},
  };
  // The prefixes $, x, X, 0x and 0X mark hexadecimal, and a minus may stand before them. Leading
  // blanks are allowed but a trailing one fails. $80000000 lies above the signed 32-bit maximum
  // and fails instead of wrapping to the minimum.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string("text \"") + Case.Text + "\"");
    EXPECT_EQ(ParseIntDef(Case.Text, D), Case.Expected);
  }
}

TEST(TrimBlanks, RemovesSpacesAndTabsFromBothEndsOnly) {
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks(" \t  \t"), "");
  EXPECT_EQ(TrimBlanks("\tword\t"), "word");
  EXPECT_EQ(TrimBlanks("  two words  "), "two words");
  // CR and LF are not blanks and stay.
  EXPECT_EQ(TrimBlanks("\rline\n"), "\rline\n"); // only blanks count
}

TEST(TrimBlanks, KeepsAtMost255CharactersFromTheFirstNonBlank) {
  const std::string Long(300, 'a');
  // The cut to 255 counts from the first non-blank. In the second text, 250 b's, ten blanks and c
  // make 261 characters. The first 255 are the b's plus five blanks, those blanks are then
  // trimmed, and the c is lost.
  EXPECT_EQ(TrimBlanks("   " + Long), std::string(255, 'a'));
  // Blanks that end up last after the cut are trimmed as well.
  EXPECT_EQ(TrimBlanks(std::string(250, 'b') + "          c"), std::string(250, 'b'));
}

TEST(ShortenPath, KeepsTheNameAndAsMuchFolderAsFits) {
  // 51 characters, shortened to 40: 27 of the folder, the marker and the name.
  const std::string Path = "C:/data/images/very/long/folder/structure/scene.tif";
  ASSERT_EQ(Path.size(), 51u);
  // 27 folder characters, the three-dot marker and the 10 characters of "/scene.tif" make 40.
  EXPECT_EQ(ShortenPath(Path, 40), "C:/data/images/very/long/fo.../scene.tif");
  EXPECT_EQ(ShortenPath(Path, 40).size(), 40u);

  EXPECT_EQ(ShortenPath(Path, 51), Path);
  EXPECT_EQ(ShortenPath(Path, 1000), Path);
  // A limit of zero or less, like one at or above the length, leaves the path unchanged.
  EXPECT_EQ(ShortenPath(Path, 0), Path);
  EXPECT_EQ(ShortenPath(Path, -5), Path);
  // Exactly room for the marker and the name: no folder characters.
  EXPECT_EQ(ShortenPath(Path, 13), ".../scene.tif");
}

TEST(ShortenPath, LongFileNameGivesMarkerAndStartOfName) {
  const std::string Path = "/home/user/a_very_long_file_name_indeed.tif";
  // The marker and slash take 4 characters, so 16 characters of the name fill the 20. A name with
  // no folder gets the same marker. A limit of 2 is shorter than the marker itself and keeps only
  // two dots.
  EXPECT_EQ(ShortenPath(Path, 20), ".../a_very_long_file");
  EXPECT_EQ(ShortenPath(Path, 20).size(), 20u);
  EXPECT_EQ(ShortenPath("no_folder_at_all_here.tif", 10), ".../no_fol");
  EXPECT_EQ(ShortenPath(Path, 2), "..");
}

TEST(ShortenPath, CountsCharactersNotBytesAndNeverSplitsOne) {
  // Umlauts are two bytes each; the path has 21 characters and 34 bytes.
  const std::string Path = "/üüüü/üüüü/üüüü/ä.tif";
  EXPECT_EQ(ShortenPath(Path, 21), Path);
  // The marker plus "/ä.tif" is 9 characters, leaving 5 for "/üüüü". In the second call, ".../"
  // plus two umlauts makes 6 characters although it is 8 bytes.
  EXPECT_EQ(ShortenPath(Path, 14), "/üüüü.../ä.tif");
  const std::string Cut = ShortenPath("/x/ääääääääää.tif", 6);
  EXPECT_EQ(Cut, ".../ää");
}

TEST(FormatFixed, RoundsToPrecisionAndPrintsDigitsDecimals) {
  struct {
    double Value;
    int Precision, Digits;
    const char* Expected;
  } Cases[] = {
      {0.0, 15, 5, "0.00000"},
      {-9999.0, 15, 5, "-9999.00000"},
      {1.5, 15, 5, "1.50000"},
      {0.123456, 15, 5, "0.12346"},
      {-0.000001, 15, 5, "0.00000"},
      {-0.0, 15, 5, "0.00000"},
      {123456789012345.67, 15, 5, "123456789012346.00000"},
      {1234567890123456.0, 15, 5, "1.23456789012346E15"},
      {-1.5e20, 15, 5, "-1.5E20"},
      {1.23456789, 3, 5, "1.23000"},
      {0.000123456, 3, 10, "0.0001230000"},
      {99.99999, 4, 2, "100.00"},
      {42.0, 15, 0, "42"},
      // Rounded to 15 or 1 digits the largest doubles lie beyond the double range: they are
      // written in full, so that they read back.
      {1.7976931348623157e308, 15, 5, "1.7976931348623157E308"},
      {-1.7e308, 1, 5, "-1.7E308"},
      {9.6e307, 1, 5, "1E308"},
  };
  // The value is rounded to Precision significant digits and then printed with Digits decimals.
  // For example, 99.99999 at 4 digits becomes 100.0 and prints as 100.00. A tiny negative value
  // rounds to an unsigned zero, and 16 integer digits switch to E notation.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Expected);
    EXPECT_EQ(FormatFixed(Case.Value, Case.Precision, Case.Digits), Case.Expected);
  }
}

TEST(FormatDecimals, FixedDecimalsWithoutPrecisionLimit) {
  EXPECT_EQ(FormatDecimals(12.3456, 3), "12.346");
  EXPECT_EQ(FormatDecimals(-2.0, 8), "-2.00000000");
  EXPECT_EQ(FormatDecimals(-0.0001, 3), "0.000");
  EXPECT_EQ(FormatDecimals(1e20, 2), "100000000000000000000.00");
  // 1.797...e308 with no decimals prints as all 309 integer digits and no point.
  EXPECT_EQ(FormatDecimals(1.7976931348623157e308, 0).size(), 309u);
}

TEST(TextHelpers, PadAndSeparator) {
  EXPECT_EQ(PadLeft("1.500", 10), "     1.500");
  // A text longer than the width is not cut.
  EXPECT_EQ(PadLeft("12345678901", 10), "12345678901");
  EXPECT_EQ(WithDecimalSeparator("-1.50000", ','), "-1,50000");
  EXPECT_EQ(WithDecimalSeparator("42", ','), "42");
  // Only ASCII letters are raised; ÿ stays as it is.
  EXPECT_EQ(UpperCase("Yes, ÿes"), "YES, ÿES");
}

// Formatting and parsing must not follow the process locale, which the window sets from the
// environment. A German locale uses "," as its decimal separator.
class GermanLocale : public ::testing::Test {
protected:
  void SetUp() override {
    // SetGerman succeeds only when the locale exists and actually writes 1.5 as "1,5".
    if (SetGerman()) return;
    // Build the locale privately when the system has none installed.
    if (test::HaveProgram("localedef")) {
      std::string Output;
      const std::string Command =
          "localedef -i de_DE -f UTF-8 '" + Dir.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
      test::RunCommand(Command, Output);
      setenv("LOCPATH", Dir.Path().c_str(), 1);
      if (SetGerman()) return;
    }
    GTEST_SKIP() << "no German locale available";
  }
  void TearDown() override {
    // Tests that follow must not run under the German locale or its search path.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  static bool SetGerman() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return false;
    char Buffer[32];
    // snprintf follows the numeric locale, so a comma proves it is in force.
    std::snprintf(Buffer, sizeof Buffer, "%.1f", 1.5);
    return std::strcmp(Buffer, "1,5") == 0;
  }
  test::TempDir Dir;
};

TEST_F(GermanLocale, ParsingAndFormattingIgnoreTheLocale) {
  // The same table as in the C locale must give the same results here, "12.5" and "12,5" alike.
  ExpectFloatCases();
  EXPECT_EQ(ParseIntDef("$1F", 0), 31);
  EXPECT_EQ(FormatFixed(-9999.5, 15, 5), "-9999.50000");
  EXPECT_EQ(FormatDecimals(0.25, 3), "0.250");
  EXPECT_EQ(FormatGeneral(0.5), "0.5");
}

TEST(FileNames, SlashSeparatesAndExtensionComesFromTheLastComponent) {
  EXPECT_EQ(ExtractFileName("/scenes/pan.tif"), "pan.tif");
  EXPECT_EQ(ExtractFileName("pan.tif"), "pan.tif");
  EXPECT_EQ(ExtractFilePath("/scenes/pan.tif"), "/scenes/");
  EXPECT_EQ(ExtractFilePath("pan.tif"), "");
  EXPECT_EQ(ExtractFileExt("/scenes/pan.tif"), ".tif");
  // The extension comes from the last dot in the last component, so the dot in "scenes.v2" does
  // not count and ChangeFileExt simply appends.
  EXPECT_EQ(ExtractFileExt("/scenes/archive.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileExt("/scenes.v2/pan"), "");
  EXPECT_EQ(ChangeFileExt("/opt/blendra/blendra", ".ini"), "/opt/blendra/blendra.ini");
  EXPECT_EQ(ChangeFileExt("/scenes/pan.tif", ".tfw"), "/scenes/pan.tfw");
  EXPECT_EQ(ChangeFileExt("/scenes.v2/pan", ".gcp"), "/scenes.v2/pan.gcp");
}

TEST(FileNames, ExistenceTests) {
  test::TempDir Dir;
  test::WriteText(Dir.File("a.txt"), "x");
  EXPECT_TRUE(FileExists(Dir.File("a.txt")));
  EXPECT_TRUE(PathExists(Dir.File("a.txt")));
  // A folder is a path but not a file, and an empty name is not a file.
  EXPECT_FALSE(FileExists(Dir.Path()));
  EXPECT_TRUE(PathExists(Dir.Path()));
  EXPECT_FALSE(PathExists(Dir.File("missing")));
  EXPECT_FALSE(FileExists(""));
}

// A refusal ends with the name of the file it refuses, once.
TEST(FileNames, RefusalsEndWithTheFileName) {
  const struct {
    const char* Text;
    const char* Name;
    const char* Result;
  } Cases[] = {
      {"Wrong TIFF version", "/data/x.tif", "Wrong TIFF version: /data/x.tif"},
      {"Not a regular file: /data/x.tif", "/data/x.tif", "Not a regular file: /data/x.tif"},
      // Named inside, or a longer name that ends the same way, is not the name at the end.
      {"/data/x.tif holds nothing", "/data/x.tif", "/data/x.tif holds nothing: /data/x.tif"},
      {"Header .../x.ers reading error", "/data/x.ers",
       "Header .../x.ers reading error: /data/x.ers"},
      {"", "/data/x.tif", ": /data/x.tif"},
      {"No file name", "", "No file name"},
  };
  // The text gets ": " and the name unless it already ends with exactly ": " and that name. A name
  // inside the text or a shortened one does not count, an empty text still gets the suffix, and an
  // empty name leaves the text unchanged.
  for (const auto& C : Cases)
    EXPECT_EQ(WithFileName(C.Text, C.Name), C.Result) << C.Text << " | " << C.Name;
}

TEST(NumericHelpers, ByteOrderAndChoices) {
  EXPECT_EQ(SwapBytes32(0x01020304u), 0x04030201u);
  const double Value = 1234.5678;
  const double Swapped = SwapDouble(Value);
  unsigned char A[8], B[8];
  std::memcpy(A, &Value, 8);
  std::memcpy(B, &Swapped, 8);
  for (int I = 0; I < 8; ++I)
    EXPECT_EQ(A[I], B[7 - I]);
  EXPECT_EQ(SwapDouble(Swapped), Value);
  EXPECT_EQ(MaxDouble(-1.0, 2.0), 2.0);
  EXPECT_EQ(MinDouble(-1.0, 2.0), -1.0);
  EXPECT_TRUE(IsBitSet(0x80, 7));
  // Bit 15 reads the same bit as bit 7.
  EXPECT_TRUE(IsBitSet(0x80, 15)); // bit numbers are taken modulo 8
  EXPECT_FALSE(IsBitSet(0x80, 6));
  EXPECT_EQ(IfThen(true, std::string("a"), std::string("b")), "a");
  EXPECT_EQ(IfThen(false, 1, 2), 2);
}

} // namespace
} // namespace blendra
