#include "dataset/WorldFile.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "dataset/MapUnit.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// World files are small; anything longer than this is not one.
constexpr size_t MaxWorldFileBytes = 1 << 20;

class TWorldFileReader {
public:
  explicit TWorldFileReader(std::string Text) : FText(std::move(Text)) {}

  // The next number, or Fallback (and Ok false) when the text holds none there.
  double Number(double Fallback) {
    double Value = 0.0;
    if (ReadNumber(Value)) return Value;
    FOk = false;
    return Fallback;
  }

  void SkipLine() {
    while (FPos < FText.size() && FText[FPos] != '\n')
      ++FPos;
    if (FPos < FText.size()) ++FPos;
  }

  bool Ok() const { return FOk; }

private:
  static bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

  bool ReadNumber(double& Value) {
    while (FPos < FText.size() && IsBlank(FText[FPos]))
      ++FPos;
    const size_t Start = FPos;
    while (FPos < FText.size() && !IsBlank(FText[FPos]))
      ++FPos;
    const char* First = FText.data() + Start;
    const char* Last = FText.data() + FPos;
    // A leading "+" is allowed, as in any written number; the parser itself only takes "-".
    if (First != Last && *First == '+') {
      ++First;
      if (First != Last && (*First == '+' || *First == '-')) return false;
    }
    double V = 0.0;
    const auto Result = std::from_chars(First, Last, V, std::chars_format::general);
    if (Result.ec != std::errc() || Result.ptr != Last || !std::isfinite(V)) return false;
    Value = V;
    return true;
  }

  std::string FText;
  size_t FPos = 0;
  bool FOk = true;
};

// Fixed notation with 14 decimals, right-aligned in 18 characters (longer numbers widen it).
std::string FormatWorldNumber(double Value) {
  char Buffer[512];
  const auto Result =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed, 14);
  return PadLeft(Result.ec == std::errc() ? std::string(Buffer, Result.ptr) : "0", 18);
}

} // namespace

std::string WorldFileName(const std::string& ImageName, const std::string& Extension) {
  return ChangeFileExt(ImageName, Extension);
}

std::string SharedWorldFileName(const std::string& ImageName) {
  const std::string Name = WorldFileName(ImageName, SharedWorldFileExtension);
  return Name == ImageName ? std::string() : Name;
}

bool ReadWorldFile(const std::string& ImageName, const std::string& Extension, TWorldFile& World) {
  std::string Text, ErrorText;
  // A file that cannot be read gives an empty text: every number below then fails.
  const bool Read =
      ReadSmallFile(WorldFileName(ImageName, Extension), MaxWorldFileBytes, Text, ErrorText);
  TWorldFileReader Reader(std::move(Text));
  World.CellSizeX = Reader.Number(1.0);
  Reader.SkipLine();
  Reader.SkipLine(); // the two rotation terms are not used
  Reader.SkipLine();
  World.CellSizeY = Reader.Number(1.0);
  Reader.SkipLine();
  World.OriginX = Reader.Number(0.0);
  Reader.SkipLine();
  World.OriginY = Reader.Number(0.0);
  return Read && Reader.Ok();
}

std::string WorldFileText(const TWorldFile& World) {
  std::string Text;
  for (double V : {World.CellSizeX, 0.0, 0.0, -World.CellSizeY, World.OriginX, World.OriginY})
    Text += FormatWorldNumber(V) + "\r\n";
  return Text;
}

bool ReadWorldFileLines(const std::string& FileName, TWorldFileLines& World) {
  try {
    // Past the end the reader gives a line that is no number: missing lines keep the defaults.
    TReadLine Reader(FileName);
    World.CellSizeX = ParseFloatDef(Reader.ReadLn(), 1.0);
    World.SkewY = ParseFloatDef(Reader.ReadLn(), 0.0);
    World.SkewX = ParseFloatDef(Reader.ReadLn(), 0.0);
    World.CellSizeY = std::fabs(ParseFloatDef(Reader.ReadLn(), 1.0));
    World.OriginX = ParseFloatDef(Reader.ReadLn(), 0.0);
    World.OriginY = ParseFloatDef(Reader.ReadLn(), 0.0);
  } catch (const EReadLineError&) {
    return false;
  }
  return true;
}

} // namespace blendra
