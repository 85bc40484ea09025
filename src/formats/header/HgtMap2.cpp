/*
 * Describes an SRTM height tile without any header file. The cell type, byte order and single band
 * are fixed, the side length comes from the data file's size on disk, and the corner position
 * comes from the tile's name. THgtMap2::SetFileName fills both the header name (the tile name
 * without its extension) and THgtHeader::FDataFileName, and it must run before
 * THgtHeader::ReadHeader, which sizes the tile from that data file. A created tile gets the same
 * record from ReadHeader right after its data file is made.
 */
#include "formats/header/HgtMap2.h"

#include <memory>
#include <sys/stat.h>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"

namespace blendra {

namespace {

constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;

// The number in Count characters of Text from First (0-based) when all of them are digits, else 0.
int Digits(const std::string& Text, size_t First, size_t Count) {
  // This also guards the index: a name shorter than First + Count gives 0 instead of reading past
  // its end, so a name like "N4" yields latitude 0 before the one degree is added.
  if (First + Count > Text.size()) return 0;
  int Value = 0;
  for (size_t I = First; I < First + Count; ++I) {
    if (Text[I] < '0' || Text[I] > '9') return 0;
    Value = Value * 10 + (Text[I] - '0');
  }
  return Value;
}

bool IsOneArcSecondTile(const std::string& DataFileName) {
  struct stat Info {};
  // Only a regular file of exactly 2 * 3601 * 3601 = 25934402 bytes counts; a missing file, an
  // empty name or any other size makes the tile the three-arc-second kind.
  return !DataFileName.empty() && stat(DataFileName.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) &&
         static_cast<uint64_t>(Info.st_size) == uint64_t{2} * THgtHeader::Side1 * THgtHeader::Side1;
}

} // namespace

void THgtHeader::TilePosition(const std::string& Base, int& NorthLatitude, int& WestLongitude) {
  NorthLatitude = Digits(Base, 1, 2);
  if (!Base.empty() && Base[0] == 'S') NorthLatitude = -NorthLatitude;
  // Names give the south edge, and one degree more gives the north edge, where cell (0, 0) lies:
  // "S12" gives -12 + 1 = -11.
  NorthLatitude += 1;
  WestLongitude = Digits(Base, 4, 3);
  if (Base.size() > 3 && Base[3] == 'W') WestLongitude = -WestLongitude;
}

bool THgtHeader::ReadHeader(const std::string& FileName) {
  FReadError.clear();
  FSpheroid = "WE";
  FDatum = "WGS84";
  FProjection = "Geografic";
  FMSBFirst = true;
  FCellType = ctSigned16;
  FNrOfBands = 1;
  const bool OneArcSecond = IsOneArcSecondTile(FDataFileName);
  FNrOfLines = FNrOfCellsPerLine = OneArcSecond ? Side1 : Side3;
  FCellSizeX = FCellSizeY = OneArcSecond ? CellSize1 : CellSize3;
  // With registration cell (0, 0), the position set below belongs to the top-left sample itself.
  FRegCellX = FRegCellY = 0.0;
  const std::string Name = ExtractFileName(FileName);
  // This strips the extension again; a header name that already has none, as SetFileName sets it,
  // passes through unchanged.
  const std::string Base = Name.substr(0, Name.size() - ExtractFileExt(Name).size());
  int Latitude = 0, Longitude = 0;
  TilePosition(Base, Latitude, Longitude);
  // Whole degrees become radians: longitude 6 gives about 0.104720.
  FEastings = Longitude * DegreesToRadians;
  FNorthings = Latitude * DegreesToRadians;
  return true;
}

bool THgtMap2::IsTileFile(const std::string& FileName, int64_t FileSize) {
  const auto TileBytes = [](uint32_t Side) { return int64_t{2} * Side * Side; };
  // The size is tested first, which rules out most files before the name is examined.
  if (FileSize != TileBytes(THgtHeader::Side3) && FileSize != TileBytes(THgtHeader::Side1))
    return false;
  const std::string Name = ExtractFileName(FileName);
  const std::string Base = Name.substr(0, Name.size() - ExtractFileExt(Name).size());
  const auto Letter = [&Base](size_t At, char A, char B) {
    const char C = Base[At];
    return C == A || C == B || C == A - 'A' + 'a' || C == B - 'A' + 'a';
  };
  const auto Digits = [&Base](size_t From, size_t Count) {
    for (size_t I = From; I < From + Count; ++I)
      if (Base[I] < '0' || Base[I] > '9') return false;
    return true;
  };
  // The length test comes first in the && chain, so Letter and Digits index Base only when it has
  // the seven characters they reach.
  return Base.size() == 7 && Letter(0, 'N', 'S') && Digits(1, 2) && Letter(3, 'E', 'W') &&
         Digits(4, 3);
}

// With nothing to write, this always reports success, so completing a created tile cannot fail at
// this step.
bool THgtHeader::WriteHeader(const std::string&) {
  return true;
}

THgtMap2::THgtMap2() : THeadMap2(std::make_unique<THgtHeader>()) {}

void THgtMap2::SetFileName(const std::string& FileName) {
  const std::string Extension = ExtractFileExt(FileName);
  FFileName = UpperCase(Extension) == ".HGT" ? FileName : ChangeFileExt(FileName, ".hgt");
  // Every header name this sets has no extension, which is the form ReadHeader's tile-name parsing
  // takes.
  FHeader->FHeaderFileName = FileName.substr(0, FileName.size() - Extension.size());
  static_cast<THgtHeader&>(*FHeader).FDataFileName = FFileName;
}

bool THgtMap2::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands) {
  const bool TileSide = Cols == Rows && (Cols == THgtHeader::Side3 || Cols == THgtHeader::Side1);
  // The shape is checked before THeadMap2::CreateNew, so a refused tile never reaches the base
  // creation.
  if (Bands != 1 || CellType != ctSigned16 || !TileSide) {
    FErrorCode = ecOwnError;
    FErrorText = "An HGT tile is one band of 1201 x 1201 or 3601 x 3601 signed 16-bit cells, not " +
                 std::to_string(Bands) + " band(s) of " + std::to_string(Cols) + " x " +
                 std::to_string(Rows) + " " + CellTypeName(CellType) + " cells (" + FileName + ")";
    return false;
  }
  if (!THeadMap2::CreateNew(FileName, Cols, Rows, CellType, Bands)) return false;
  // The new tile has the position its name gives and the order every tile has.
  THgtHeader& H = static_cast<THgtHeader&>(*FHeader);
  // ReadHeader sets the position from the name and resets cell type, order and sizes; its result
  // is ignored because it always returns true.
  H.ReadHeader(H.FHeaderFileName);
  SetByteOrder(true);
  return true;
}

} // namespace blendra
