// The number and text parsers and the number formatting: the input is read as a number, an
// integer, a path, a name, and as a projection and datum name (split at the first line end, the
// eastings from the raw bits); numbers we format (from the parsed value and from raw bits of the
// input) must read back within the rounding that was asked for, and a coordinate system's code
// must be one a GeoTIFF key holds, named again by the header words of that same code.
//
// Input: three control bytes (precision, decimals, display length), eight bytes of a double,
// then the text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

size_t CharCount(const std::string& Text) {
  return static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char C) {
    return (static_cast<unsigned char>(C) & 0xC0u) != 0x80u;
  }));
}

// A number text we wrote reads back, within Tolerance of Value.
void CheckReadsBack(const std::string& Text, double Value, double Tolerance, const char* What) {
  double Read = 0.0;
  FUZZ_CHECK(TryParseFloat(Text, Read),
             std::string(What) + " wrote \"" + Text + "\", which does not read as a number");
  FUZZ_CHECK(std::fabs(Read - Value) <= Tolerance, std::string(What) + " wrote \"" + Text +
                                                       "\" for " + FormatGeneral(Value) +
                                                       ", which reads as " + FormatGeneral(Read));
  if (Text[0] == '-')
    FUZZ_CHECK(Text.find_first_of("123456789") != std::string::npos,
               std::string(What) + " wrote a minus sign before zero: \"" + Text + "\"");
}

// Formats Value every way and reads it back.
void CheckFormatting(double Value, int Precision, int Digits, int Decimals) {
  if (!std::isfinite(Value)) {
    FUZZ_CHECK(FormatGeneral(Value) == FormatDecimals(Value, Decimals) &&
                   FormatGeneral(Value) == FormatFixed(Value, Precision, Digits),
               "a value that is not finite written in different ways");
    return;
  }
  // What reading a decimal text back can add: half a unit in the last place of the value, and
  // the smallest subnormal.
  const double ReadError = std::ldexp(std::fabs(Value), -51) + 5e-324;

  const std::string General = FormatGeneral(Value);
  double Read = 0.0;
  FUZZ_CHECK(TryParseFloat(General, Read) && Read == Value,
             "FormatGeneral wrote \"" + General + "\", which does not read back exactly");

  CheckReadsBack(FormatDecimals(Value, Decimals), Value,
                 0.5 * std::pow(10.0, -Decimals) * (1 + 1e-9) + ReadError, "FormatDecimals");

  // Rounding to the significant digits, then to the decimals.
  const int P = std::clamp(Precision, 1, 17);
  const int D = std::clamp(Digits, 0, 18);
  const double Tolerance =
      (0.5 * std::fabs(Value) * std::pow(10.0, 1 - P) + 0.5 * std::pow(10.0, -D)) * (1 + 1e-9) +
      ReadError;
  CheckReadsBack(FormatFixed(Value, Precision, Digits), Value, Tolerance, "FormatFixed");
}

// Decimal integer texts: blanks, an optional sign and digits only.
bool IsDecimalText(const std::string& Text, int64_t& Value, bool& InRange) {
  size_t I = 0;
  while (I < Text.size() && IsBlank(Text[I]))
    ++I;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
  if (I == Text.size()) return false;
  Value = 0;
  InRange = true;
  for (; I < Text.size(); ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    if (InRange) Value = Value * 10 + (Text[I] - '0');
    if (Value > (int64_t{1} << 31)) InRange = false;
  }
  if (Negative) Value = -Value;
  InRange = InRange && Value >= INT32_MIN && Value <= INT32_MAX;
  return true;
}

void CheckIntegers(const std::string& Text) {
  const int32_t A = ParseIntDef(Text, 7);
  const int32_t B = ParseIntDef(Text, -9);
  int64_t Expected = 0;
  bool InRange = false;
  if (IsDecimalText(Text, Expected, InRange)) {
    if (InRange)
      FUZZ_CHECK(A == Expected && B == Expected,
                 "\"" + Text + "\" did not read as " + std::to_string(Expected));
    else
      FUZZ_CHECK(A == 7 && B == -9, "\"" + Text + "\" beyond 32 bits read as a number");
  }
  if (A == B) {
    FUZZ_CHECK(ParseIntDef(std::to_string(A), 0) == A && ParseIntDef(std::to_string(A), 1) == A,
               "the integer " + std::to_string(A) + " does not read back");
  }
}

void CheckTexts(const std::string& Text, int MaxLen) {
  const std::string Trimmed = TrimBlanks(Text);
  FUZZ_CHECK(Trimmed.empty() || (!IsBlank(Trimmed.front()) && !IsBlank(Trimmed.back())),
             "TrimBlanks left a blank at an end");
  FUZZ_CHECK(CharCount(Trimmed) <= 255, "TrimBlanks kept more than 255 characters");
  FUZZ_CHECK(Text.find(Trimmed) != std::string::npos, "TrimBlanks made up text");

  const std::string Short = ShortenPath(Text, MaxLen);
  if (MaxLen <= 0 || CharCount(Text) <= static_cast<size_t>(MaxLen))
    FUZZ_CHECK(Short == Text, "ShortenPath changed a path that fits");
  else
    FUZZ_CHECK(CharCount(Short) <= static_cast<size_t>(MaxLen),
               "ShortenPath gave " + std::to_string(CharCount(Short)) + " characters for " +
                   std::to_string(MaxLen));

  FUZZ_CHECK(ExtractFilePath(Text) + ExtractFileName(Text) == Text,
             "folder and name do not make up the path");
  FUZZ_CHECK(ChangeFileExt(Text, ExtractFileExt(Text)) == Text,
             "the path changed by putting back its own extension");
  FUZZ_CHECK(UpperCase(Text).size() == Text.size(), "UpperCase changed the length");
  const std::string Padded = PadLeft(Text, static_cast<size_t>(MaxLen < 0 ? 0 : MaxLen));
  FUZZ_CHECK(Padded.size() >= Text.size() &&
                 Padded.compare(Padded.size() - Text.size(), Text.size(), Text) == 0,
             "PadLeft lost text");
  FUZZ_CHECK(WithDecimalSeparator(Text, ',').size() == Text.size(),
             "WithDecimalSeparator changed the length");
}

void CheckCoordinateSystemNames(const std::string& Text, double Eastings) {
  const size_t End = Text.find('\n');
  const std::string Projection = Text.substr(0, End);
  const std::string Datum = End == std::string::npos ? std::string() : Text.substr(End + 1);
  const uint16_t Code = EpsgCodeOfProjection(Projection, Datum, Eastings);
  FUZZ_CHECK(Code <= 32766, "\"" + Projection + "\" gave the code " + std::to_string(Code) +
                                ", which no GeoTIFF key holds");
  THeaderCoordinateSystem System;
  FUZZ_CHECK(HeaderCoordinateSystem(Code, System) == (Code != NoEpsgCode),
             "header names given for no code, or none for code " + std::to_string(Code));
  if (Code != NoEpsgCode)
    FUZZ_CHECK(EpsgCodeOfProjection(System.Projection, System.Datum, Eastings) == Code,
               "the header names of code " + std::to_string(Code) + " stand for another code");
  FUZZ_CHECK(EpsgCodeOfProjection(EpsgProjectionName(Code), "", 0.0) == Code || Code == 0,
             "EPSG:" + std::to_string(Code) + " does not read back");
  if (Text.find('"') == std::string::npos)
    FUZZ_CHECK(UnquoteText(QuoteText(Text)) == Text, "a quoted name did not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInputSplitter Input(Data, Size);
  // Small signed values, so that the limits of each argument are crossed both ways.
  const int Precision = static_cast<int8_t>(Input.Byte()) % 24;
  const int Digits = static_cast<int8_t>(Input.Byte()) % 24;
  const int MaxLen = static_cast<int8_t>(Input.Byte());
  uint8_t Bits[sizeof(double)];
  for (uint8_t& B : Bits)
    B = Input.Byte();
  double Raw;
  std::memcpy(&Raw, Bits, sizeof Raw);
  const std::string Text(Input.Rest());

  double Value = 0.0;
  const bool IsNumber = TryParseFloat(Text, Value);
  if (IsNumber) {
    FUZZ_CHECK(std::isfinite(Value), "\"" + Text + "\" read as a number that is not finite");
    FUZZ_CHECK(ParseFloatDef(Text, 1.5) == Value && ParseFloatDef(Text, -2.5) == Value,
               "ParseFloatDef and TryParseFloat disagree on \"" + Text + "\"");
    CheckFormatting(Value, Precision, Digits, Digits < 0 ? -Digits : Digits);
  } else {
    FUZZ_CHECK(ParseFloatDef(Text, 1.5) == 1.5 && ParseFloatDef(Text, -2.5) == -2.5,
               "\"" + Text + "\" is not a number but did not give the default");
  }
  CheckFormatting(Raw, Precision, Digits, Digits < 0 ? -Digits * 4 : Digits);
  CheckIntegers(Text);
  CheckTexts(Text, MaxLen);
  CheckCoordinateSystemNames(Text, Raw);
  return 0;
}
