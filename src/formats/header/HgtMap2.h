// SRTM elevation tiles (".hgt"): a bare square grid of signed 16-bit cells, most significant
// byte first, with no header at all. The tile's position comes from its name (N45E006.hgt: the
// tile whose south-west corner lies at 45 degrees north, 6 degrees east), its size from the
// file: 3601 x 3601 cells of one arc-second for a file of that size, otherwise the 1201 x 1201
// cells of three arc-seconds. Coordinates are geographic, in radians; cell (0, 0) is the
// north-west corner sample of the tile.
#pragma once

#include <cstdint>
#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class THgtHeader : public THeader {
public:
  static constexpr uint32_t Side3 = 1201; // cells a side, three arc-seconds apart
  static constexpr uint32_t Side1 = 3601; // cells a side, one arc-second apart
  static constexpr double CellSize3 = 1.4544410433280261e-05; // three arc-seconds in radians
  static constexpr double CellSize1 = 3.14159265358979323846 / 648000.0; // one arc-second

  // The record of the tile named FileName (the name without its extension): position from the
  // name, size from the data file FDataFileName. Always true; the file itself is not read.
  bool ReadHeader(const std::string& FileName) override;
  // A tile has no header to write.
  bool WriteHeader(const std::string& FileName) override;

  // Latitude of the tile's north edge and longitude of its west edge, in whole degrees, from a
  // tile name without folder and extension: "N45E006" gives 46 and 6, "S12W077" -11 and -77.
  // Only upper-case S and W turn south and west; digit places without digits give 0.
  static void TilePosition(const std::string& Base, int& NorthLatitude, int& WestLongitude);

  std::string FDataFileName; // the tile's cells, whose size tells the kind of tile
};

class THgtMap2 : public THeadMap2 {
public:
  THgtMap2();
  // Data file: the name with the extension ".hgt" (a name already ending in ".hgt" in any
  // letter case is kept as it is); header: the name without its extension.
  void SetFileName(const std::string& FileName) override;
  // A new tile must read back as it was written: one band of signed 16-bit cells, 1201 or 3601
  // cells a side, written most significant byte first. Anything else is refused.

  // Whether a file is a tile by its name and size alone: named as tiles are (N45E006, s12w077:
  // a hemisphere letter, two digits, a hemisphere letter, three digits, then the extension) and
  // exactly as large as a tile of 1201 or 3601 cells a side. A tile's first bytes are heights,
  // which can look like another format's signature (-40 m starts with FF D8, as a JPEG does).
  static bool IsTileFile(const std::string& FileName, int64_t FileSize);

protected:
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
};

} // namespace blendra
