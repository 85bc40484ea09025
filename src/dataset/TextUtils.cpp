/*
 * Text helpers for the dataset code. TryParseFloat and ParseIntDef read numbers strictly: a
 * decimal point or comma, signs, exponents, hex prefixes, and range checks. FormatFixed,
 * FormatDecimals and FormatGeneral write doubles that read back, never print "-0", and send
 * non-finite values to NonFiniteText. FormatFixed falls back to FormatGeneral when its scientific
 * text would not parse. The remaining helpers split and test paths, shorten and trim text by UTF-8
 * characters, and reverse byte order through the ByteOrder store and load pairs.
 */
#include "dataset/TextUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/ByteOrder.h"

namespace blendra {

namespace {

bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// UTF-8 continuation bytes belong to the character before them, so counting and cutting by
// characters never splits a multi-byte character of a file name.
bool IsContinuationByte(char C) {
  // The bytes 10xxxxxx continue a character, so a two-byte character counts once and a cut never
  // lands inside it.
  return (static_cast<unsigned char>(C) & 0xC0u) == 0x80u;
}

size_t CharCount(const std::string& Text) {
  size_t Count = 0;
  for (char C : Text)
    if (!IsContinuationByte(C)) ++Count;
  return Count;
}

// Byte length of the first Count characters of Text (the whole text when it is shorter).
size_t BytesOfFirstChars(const std::string& Text, size_t Count) {
  size_t Seen = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (!IsContinuationByte(Text[I])) {
      // Returns at the start of character Count + 1. For "abc" with Count 2, this is at I = 2, so
      // two bytes are kept.
      if (Seen == Count) return I;
      ++Seen;
    }
  }
  return Text.size();
}

std::string FirstChars(const std::string& Text, size_t Count) {
  return Text.substr(0, BytesOfFirstChars(Text, Count));
}

// Removes blanks from both ends without any length limit.
std::string StripBlanks(const std::string& Text) {
  size_t First = 0;
  while (First < Text.size() && IsBlank(Text[First]))
    ++First;
  size_t Last = Text.size();
  while (Last > First && IsBlank(Text[Last - 1]))
    --Last;
  return Text.substr(First, Last - First);
}

// All digits of a number text are zero (used to avoid printing "-0.000").
bool OnlyZeroDigits(const char* First, const char* Last) {
  for (const char* P = First; P != Last; ++P)
    if (IsDigit(*P) && *P != '0') return false;
  return true;
}

std::string NonFiniteText(double Value) {
  if (std::isnan(Value)) return "NAN";
  return Value < 0 ? "-INF" : "INF";
}

} // namespace

bool TryParseFloat(const std::string& Text, double& Value) {
  // The whole text takes part: cutting a long number down would silently change its value.
  const std::string S = StripBlanks(Text);
  // A dot anywhere makes '.' the separator; otherwise it is ','. "1,5" reads 1.5, while "1.234,5"
  // fails because the comma is left over.
  const char Separator = S.find('.') != std::string::npos ? '.' : ',';

  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  std::string IntDigits, FracDigits;
  while (I < S.size() && IsDigit(S[I]))
    IntDigits += S[I++];
  if (I < S.size() && S[I] == Separator) {
    ++I;
    while (I < S.size() && IsDigit(S[I]))
      FracDigits += S[I++];
  }
  // A sign or a separator alone ("-", ".") is no number; "5." and ",5" are.
  if (IntDigits.empty() && FracDigits.empty()) return false;
  std::string ExpDigits;
  bool ExpNegative = false;
  if (I < S.size() && (S[I] == 'e' || S[I] == 'E')) {
    ++I;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
      ExpNegative = S[I] == '-';
      ++I;
    }
    while (I < S.size() && IsDigit(S[I]))
      ExpDigits += S[I++];
    // An 'e' must have digits after it: "1e" and "1e+" fail.
    if (ExpDigits.empty()) return false;
  }
  // Trailing characters of any kind reject the text, and inner blanks do too.
  if (I != S.size()) return false;

  // Canonical text for the exact conversion: "-ddd.dddE-ddd".
  std::string Canonical;
  // The text is rebuilt because from_chars accepts neither a leading '+' nor a comma. For example,
  // "+,5e3" becomes "0.5e3".
  if (Negative) Canonical += '-';
  Canonical += IntDigits.empty() ? "0" : IntDigits;
  Canonical += '.';
  Canonical += FracDigits.empty() ? "0" : FracDigits;
  if (!ExpDigits.empty()) {
    Canonical += ExpNegative ? "e-" : "e";
    Canonical += ExpDigits;
  }
  double Result = 0.0;
  const char* Begin = Canonical.data();
  const char* End = Begin + Canonical.size();
  const auto Parsed = std::from_chars(Begin, End, Result, std::chars_format::general);
  // For example, "0.001e-400" gives the mantissa "0001", first significant digit 3 and exponent
  // -400, so the magnitude is -400 + 1 - 3 = -402, which reads as zero. "12e400" gives 400 + 2 - 0
  // = 402, which is rejected.
  if (Parsed.ec == std::errc::result_out_of_range) {
    // Either too large for a double (not a usable number) or so small that it is zero. The
    // decimal exponent of the first significant digit tells which.
    const std::string Mantissa = IntDigits + FracDigits;
    const size_t FirstSignificant = Mantissa.find_first_not_of('0');
    if (FirstSignificant == std::string::npos) {
      Value = Negative ? -0.0 : 0.0;
      return true;
    }
    // Exponents longer than 9 digits are saturated; the verdict does not change.
    long long Exponent = 0;
    for (char C : ExpDigits)
      Exponent = std::min<long long>(Exponent * 10 + (C - '0'), 1000000000LL);
    if (ExpNegative) Exponent = -Exponent;
    const long long Magnitude = Exponent + static_cast<long long>(IntDigits.size()) -
                                static_cast<long long>(FirstSignificant);
    if (Magnitude <= 0) {
      Value = Negative ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (Parsed.ec != std::errc() || Parsed.ptr != End) return false;
  Value = Result;
  return true;
}

double ParseFloatDef(const std::string& Text, double Default) {
  double Value = 0.0;
  return TryParseFloat(Text, Value) ? Value : Default;
}

// Leading blanks are skipped but trailing ones are not: "12 " returns Default. Hex is marked by
// '$', 'x', 'X' or "0x", so "$FF" gives 255.
int32_t ParseIntDef(const std::string& Text, int32_t Default) {
  size_t I = 0;
  while (I < Text.size() && IsBlank(Text[I]))
    ++I;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  int Base = 10;
  if (I < Text.size() && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
    Base = 16;
    ++I;
  } else if (I + 1 < Text.size() && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  // A sign or prefix with nothing after it ("-", "$") returns Default.
  if (I == Text.size()) return Default;
  // The magnitude may reach 2^31 for the most negative value.
  const int64_t Limit = Negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t Magnitude = 0;
  for (; I < Text.size(); ++I) {
    const char C = Text[I];
    int Digit;
    if (IsDigit(C))
      Digit = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f')
      Digit = C - 'a' + 10;
    else if (Base == 16 && C >= 'A' && C <= 'F')
      Digit = C - 'A' + 10;
    else
      return Default;
    Magnitude = Magnitude * Base + Digit;
    // Checking after every digit keeps Magnitude below Limit * 16 + 16, far from int64 overflow.
    // For example, "2147483648" returns Default while "-2147483648" is accepted.
    if (Magnitude > Limit) return Default;
  }
  // The negation of 2^31 is INT32_MIN, which fits the int32_t.
  return static_cast<int32_t>(Negative ? -Magnitude : Magnitude);
}

std::string TrimBlanks(const std::string& Text) {
  size_t First = 0;
  while (First < Text.size() && IsBlank(Text[First]))
    ++First;
  // The cut to 255 characters comes before the trailing trim, so blanks left at the cut's end are
  // removed as well.
  std::string Result = FirstChars(Text.substr(First), 255);
  size_t Last = Result.size();
  while (Last > 0 && IsBlank(Result[Last - 1]))
    --Last;
  Result.resize(Last);
  return Result;
}

// For example, "/data/maps/region/dem.tif" (25 characters) with MaxLen 20 gives 20 - 7 - 4 = 9
// folder characters: "/data/map.../dem.tif". When the name alone is too long, the result
// ".../name" is cut at MaxLen.
std::string ShortenPath(const std::string& Path, int32_t MaxLen) {
  if (MaxLen <= 0 || static_cast<size_t>(MaxLen) >= CharCount(Path)) return Path;
  const std::string Name = ExtractFileName(Path);
  const std::string Folder = ExtractFilePath(Path);
  const int64_t FolderChars = int64_t{MaxLen} - static_cast<int64_t>(CharCount(Name)) - 4;
  std::string Result;
  if (FolderChars > 0) Result = FirstChars(Folder, static_cast<size_t>(FolderChars));
  Result += ".../";
  Result += Name;
  return FirstChars(Result, static_cast<size_t>(MaxLen));
}

std::string FormatFixed(double Value, int Precision, int Digits) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  // At most 17 significant digits, which is enough for any double, and at most 18 decimals.
  Precision = std::clamp(Precision, 1, 17);
  Digits = std::clamp(Digits, 0, 18);
  const double Magnitude = std::fabs(Value);
  const bool Negative = Value < 0;

  // Precision significant digits, correctly rounded: "d.ddde+XX".
  char Sci[64];
  const auto SciEnd =
      std::to_chars(Sci, Sci + sizeof Sci, Magnitude, std::chars_format::scientific, Precision - 1);
  const std::string SciText(Sci, SciEnd.ptr);
  const size_t EPos = SciText.find('e');
  std::string SigDigits;
  for (size_t I = 0; I < EPos; ++I)
    if (IsDigit(SciText[I])) SigDigits += SciText[I];
  int Exponent = 0;
  // from_chars for integers rejects '+', so that sign is stepped over.
  std::from_chars(SciText.data() + EPos + (SciText[EPos + 1] == '+' ? 2 : 1),
                  SciText.data() + SciText.size(), Exponent);
  const bool Zero = Magnitude == 0.0;
  // A zero magnitude always takes the last branch and prints "0.00…" with Digits decimals.
  if (Zero) Exponent = 0;

  std::string Body;
  // For example, 1234567 at precision 4 gives "1.235e+06" with exponent 6, and 7 > 4, so the
  // result is "1.235E6".
  if (Exponent + 1 > Precision) {
    // Too many integer digits for the precision: scientific notation, trailing zeros dropped.
    std::string Mantissa = SigDigits.substr(0, 1);
    std::string Rest = SigDigits.substr(1);
    while (!Rest.empty() && Rest.back() == '0')
      Rest.pop_back();
    if (!Rest.empty()) Mantissa += "." + Rest;
    Body = Mantissa + "E" + std::to_string(Exponent);
    // Rounding the largest doubles up to Precision digits can give a number beyond the double
    // range ("2E308"), which nothing reads back: such values are written in full instead.
    double Back = 0.0;
    if (!TryParseFloat(Body, Back)) return FormatGeneral(Value);
  } else if (!Zero && Exponent + 1 + Digits >= Precision) {
    // The significant digits end at or before the last printed decimal: place them and pad.
    const int IntCount = Exponent + 1;
    if (IntCount > 0) {
      Body = SigDigits.substr(0, static_cast<size_t>(IntCount));
      SigDigits.erase(0, static_cast<size_t>(IntCount));
    } else {
      Body = "0";
      SigDigits.insert(0, static_cast<size_t>(-IntCount), '0');
    }
    SigDigits.resize(static_cast<size_t>(Digits), '0');
    if (Digits > 0) Body += "." + SigDigits;
  } else {
    // The decimals limit the digits more than the precision does: round once, at the decimals.
    char Fixed[64];
    const auto FixedEnd =
        std::to_chars(Fixed, Fixed + sizeof Fixed, Magnitude, std::chars_format::fixed, Digits);
    Body.assign(Fixed, FixedEnd.ptr);
  }
  // -0.001 with 2 decimals prints "0.00", not "-0.00".
  if (Negative && !OnlyZeroDigits(Body.data(), Body.data() + Body.size())) return "-" + Body;
  return Body;
}

std::string FormatDecimals(double Value, int Decimals) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  Decimals = std::clamp(Decimals, 0, 100);
  // Room for 309 integer digits of the largest double, the point, the decimals and spare.
  std::string Buffer(
      static_cast<size_t>(std::numeric_limits<double>::max_exponent10 + 8 + Decimals), '\0');
  const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), std::fabs(Value),
                                    std::chars_format::fixed, Decimals);
  Buffer.resize(static_cast<size_t>(Result.ptr - Buffer.data()));
  if (Value < 0 && !OnlyZeroDigits(Buffer.data(), Buffer.data() + Buffer.size()))
    return "-" + Buffer;
  return Buffer;
}

std::string FormatGeneral(double Value) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  if (Value == 0.0) return "0";
  // The shortest digits that read back to the same double, as "d.ddde+XX".
  char Sci[64];
  // With no precision given, to_chars gives the shortest digits that round-trip.
  const auto SciEnd =
      std::to_chars(Sci, Sci + sizeof Sci, std::fabs(Value), std::chars_format::scientific);
  const std::string SciText(Sci, SciEnd.ptr);
  const size_t EPos = SciText.find('e');
  std::string Digits;
  for (size_t I = 0; I < EPos; ++I)
    if (IsDigit(SciText[I])) Digits += SciText[I];
  int Exponent = 0;
  std::from_chars(SciText.data() + EPos + (SciText[EPos + 1] == '+' ? 2 : 1),
                  SciText.data() + SciText.size(), Exponent);

  std::string Body;
  // For example, 1234.5 (exponent 3) prints "1234.5", 0.0001 (exponent -4) prints "0.0001", and
  // 1e-6 and 1e20 print "1E-6" and "1E20".
  if (Exponent >= -5 && Exponent < 15) {
    // Plain notation for the magnitudes coordinates and heights have.
    if (Exponent >= 0) {
      const size_t IntCount = static_cast<size_t>(Exponent) + 1;
      if (Digits.size() < IntCount) Digits.resize(IntCount, '0');
      Body = Digits.substr(0, IntCount);
      if (Digits.size() > IntCount) Body += "." + Digits.substr(IntCount);
    } else {
      Body = "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + Digits;
    }
  } else {
    Body = Digits.substr(0, 1);
    if (Digits.size() > 1) Body += "." + Digits.substr(1);
    Body += "E" + std::to_string(Exponent);
  }
  return Value < 0 ? "-" + Body : Body;
}

// Width counts bytes, so multi-byte characters pad short.
std::string PadLeft(const std::string& Text, size_t Width) {
  if (Text.size() >= Width) return Text;
  return std::string(Width - Text.size(), ' ') + Text;
}

std::string WithDecimalSeparator(std::string Text, char Separator) {
  const size_t Pos = Text.find('.');
  // Only the first '.' is replaced.
  if (Pos != std::string::npos) Text[Pos] = Separator;
  return Text;
}

// Only '/' separates folders. ExtractFilePath keeps the trailing slash, the form TOpenInfo
// compares folders in.
std::string ExtractFileName(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string ExtractFilePath(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string ExtractFileExt(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  const size_t Dot = Path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension. The extension
  // returned includes its dot.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return std::string();
  return Path.substr(Dot);
}

// "map.tif" with ".hdr" gives "map.hdr"; a name without an extension gets Ext appended.
std::string ChangeFileExt(const std::string& Path, const std::string& Ext) {
  return Path.substr(0, Path.size() - ExtractFileExt(Path).size()) + Ext;
}

bool FileExists(const std::string& Path) {
  struct stat Info;
  // stat follows links, so a link to a file counts and a folder does not.
  return !Path.empty() && stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

bool PathExists(const std::string& Path) {
  struct stat Info;
  return !Path.empty() && stat(Path.c_str(), &Info) == 0;
}

std::string UpperCase(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Text;
}

std::string Printable(std::string Text) {
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f) C = '?';
  return Text;
}

std::string WithFileName(const std::string& Text, const std::string& FileName) {
  // The name is appended only when the text does not already end with it, so wrapping twice adds
  // it once.
  if (Text.size() >= FileName.size() &&
      Text.compare(Text.size() - FileName.size(), FileName.size(), FileName) == 0)
    return Text;
  return Text + ": " + FileName;
}

uint32_t SwapBytes32(uint32_t Value) {
  uint8_t Bytes[4];
  // Storing with one byte order and loading with the other reverses the bytes: 0x11223344 becomes
  // 0x44332211.
  Store32(Bytes, true, Value);
  return Load32(Bytes, false);
}

double SwapDouble(double Value) {
  uint8_t Bytes[8];
  StoreDouble(Bytes, true, Value);
  return LoadDouble(Bytes, false);
}

} // namespace blendra
