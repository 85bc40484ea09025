// VEG elevation grids: one band of 32-bit float values in square tiles of 250 x 250 cells, of
// which only the tiles that hold data are present; absent tiles and the no-data value -9999 read
// as no data. Two files share a base name: a five-line text header (".dat": the northing of the
// southernmost line, the easting of the westernmost column, the cell size, the indices of the
// last tile row and the last tile column) and the tiled data file (".veg": a 32-bit word, the
// tile index of 8-byte entries from the southern tile row up, then the present tiles). A tile is
// 250 rows from its southern row up, each of 250 records of a 16-bit integer and the float value.
//
// An existing file is read one tile at a time through the file window; a created dataset keeps
// its tiles in memory and writes both files when it is completed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TVegHeader : public THeader {
public:
  static constexpr uint32_t TileSide = 250;
  static constexpr uint32_t RecordSize = 6;
  static constexpr uint32_t TileRowBytes = TileSide * RecordSize; // 1500
  static constexpr uint32_t TileBytes = TileSide * TileRowBytes;  // 375000
  static constexpr float NoData = -9999.0f;

  TVegHeader();
  // Reads the five lines of FileName: false, with the reason in FReadError, when the file cannot
  // be read or a tile index is not a non-negative integer of a grid that 32-bit counts hold.
  bool ReadHeader(const std::string& FileName) override;
  // Writes the five lines (the southern northing derived from the top-left cell's position and
  // the number of tile rows): false, with the reason in FWriteError, when it cannot.
  bool WriteHeader(const std::string& FileName) override;
  void SetFormatValues();
  // With the tile grid.
  void CopyFields(const THeader& Other) override;
  // The number of tile index entries: tile rows x tile columns.
  uint64_t TileCount() const;

  int32_t FLastBlockRow = 0;
  int32_t FLastBlockCol = 0;
  double FSouthNorthing = 0.0;
};

class TVegFile : public THeadMap2 {
public:
  TVegFile();
  ~TVegFile() override;

  // Data file: the name with the extension ".veg"; header: with ".dat".
  void SetFileName(const std::string& FileName) override;
  bool SeekLine(uint32_t Row, uint32_t Band) override;
  // Cells outside the grid, in absent tiles and (of read files) holding -9999 give -9999 and
  // false.
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  // Only into created datasets; -9999 into an absent tile creates no tile.
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) override;
  bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) override;
  // One access per tile the line crosses: the values GetCell gives cell by cell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  // Into the tiles held in memory, cell by cell as SetCell stores them.
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;

  // Writes the header, the tile index and the present tiles of a created dataset.
  bool CompleteFile() override;

  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  // Tile index entries as read (file offset, second word); for created datasets the tiles held.
  std::vector<uint32_t> FBlockIndex;                    // two words an entry
  std::vector<std::unique_ptr<uint8_t[]>> FTileBuffers; // created datasets: one per entry or none

protected:
  // Read maps the ".veg" file and loads its tile index; create starts an empty grid in memory of
  // one band of floats (more bands are refused: the format holds one). Updating an existing file
  // in place is not offered.
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  bool StoresLinesByBand() const override { return false; } // in tiles

private:
  TVegHeader& Veg() const;
  bool Refuse(const std::string& Text);
  bool LoadBlockIndex();
  bool SaveVegFile();
  // Entry number of the tile of cell (Col, Row), which lies in the grid.
  uint64_t EntryOf(uint32_t Col, uint32_t Row) const;
  // The bytes of tile row Row mod 250 of the tile of entry Entry, or null when the tile is
  // absent (or, in a read file, does not lie whole in the file).
  const uint8_t* TileRowBytes(uint64_t Entry, uint32_t Row);

  bool FCreatedVeg = false;
  bool FCompletedVeg = false;
  uint64_t FTilesHeld = 0;
};

} // namespace blendra
