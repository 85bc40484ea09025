// Text and number utilities shared by the whole system: the tolerant number reader, the integer
// reader, blank trimming, path shortening for display, file-name helpers, locale-independent
// number formatting and a few numeric helpers. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace blendra {

// Reads a decimal number with "." or "," as decimal separator (the first "." wins when both
// occur), an optional sign and exponent, blanks around it allowed. Anything else gives Default.
double ParseFloatDef(const std::string& Text, double Default);
// The same rules, reporting whether the text was a number.
bool TryParseFloat(const std::string& Text, double& Value);
// Decimal with optional sign, or hexadecimal after "$", "x" or "0x". Default when malformed or
// outside the signed 32-bit range.
int32_t ParseIntDef(const std::string& Text, int32_t Default);
// Removes spaces and tabs from both ends; keeps at most 255 characters.
std::string TrimBlanks(const std::string& Text);
// Shortens a path for display to MaxLen characters with ".../" between folder and name.
std::string ShortenPath(const std::string& Path, int32_t MaxLen);

// Locale-independent formatting, always with "." as decimal separator.
// Fixed notation with Digits decimals after rounding to Precision significant digits; more than
// Precision integer digits fall back to scientific notation.
std::string FormatFixed(double Value, int Precision, int Digits);
// Fixed notation with Decimals decimals, no precision limit (like printf "%.*f", but a result
// that rounds to zero has no minus sign).
std::string FormatDecimals(double Value, int Decimals);
// Shortest decimal text that reads back to the same double: plain notation for decimal
// exponents -5 to 14, otherwise scientific ("1.5E20", "2E-7").
std::string FormatGeneral(double Value);
// Right-aligns Text in a field of Width characters (longer texts are kept whole).
std::string PadLeft(const std::string& Text, size_t Width);
// Replaces the decimal point of a number text by Separator.
std::string WithDecimalSeparator(std::string Text, char Separator);

// File names ("/" separates folders; the extension starts at the last "." of the last component).
std::string ExtractFileName(const std::string& Path);
std::string ExtractFilePath(const std::string& Path); // folder including its trailing "/"
std::string ExtractFileExt(const std::string& Path);  // with its dot, or empty
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);
bool FileExists(const std::string& Path); // an existing file that is not a folder
bool PathExists(const std::string& Path); // a file or a folder
std::string UpperCase(std::string Text);  // ASCII letters only
// Text as a message may quote it: each control character (a NUL, a line end, a tab) becomes '?',
// so that bytes of a file neither cut the message short nor break its line.
std::string Printable(std::string Text);
// A refusal of a file ends with the file's name: Text, ": " and FileName, or Text as it is when it
// already ends with that name.
std::string WithFileName(const std::string& Text, const std::string& FileName);

// Numeric helpers for fields stored most significant byte first and small choices.
uint32_t SwapBytes32(uint32_t Value);
double SwapDouble(double Value);
inline double MaxDouble(double A, double B) {
  return A > B ? A : B;
}
inline double MinDouble(double A, double B) {
  return A < B ? A : B;
}
inline bool IsBitSet(uint8_t Value, int Bit) {
  return (Value >> (static_cast<unsigned>(Bit) & 7u)) & 1u;
}
inline const std::string& IfThen(bool Condition, const std::string& A, const std::string& B) {
  return Condition ? A : B;
}
inline int32_t IfThen(bool Condition, int32_t A, int32_t B) {
  return Condition ? A : B;
}

} // namespace blendra
