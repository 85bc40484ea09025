// RSW dataset: a tiled raster with a fixed binary header, a 256-entry palette and a tile table;
// the image is cut into tiles of at most 64 x 64 cells, each stored as one block, cells row after
// row inside it with their band bytes in reverse order. 24-bit colour files and 8-bit palette
// files are read and updated in place through the file window; new files are 24-bit colour
// files. Georeferencing is one cell size and the left and lower outer edges of the grid in the
// header (as GDAL reads the layout, as RMF); control points come from a ".gcp" file beside the
// image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"

namespace blendra {

class TRswMap2 : public TDataSetRoot2 {
public:
  TRswMap2();
  ~TRswMap2() override;

  // Three bands are offered whatever the file stores: a palette file gives the colour of the
  // index in each cell.
  uint32_t GetBands() override { return 3; }
  uint32_t GetRows() override { return FHeight; }
  uint32_t GetCols() override { return FWidth; }
  uint8_t GetCellType() override { return 1; }
  bool GetMSBFirst() override { return IsMSBFirst(); }

  // The file has no line layout: a line is spread over a row of tiles.
  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  // One view access per tile the line crosses: the same values as GetCell and SetCell cell by
  // cell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;

  // Fills FTileTable for a new file: the tiles back to back after the table, in rows from the
  // top, left to right.
  void BuildTileTable();
  // Copies FHeader, FPalette and FTileTable into the file.
  bool WriteHeader();

  // The files beside an RSW image: its control points.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  static constexpr uint32_t HeaderSize = 248;
  static constexpr uint32_t HeaderArea = 320; // the header's room in the file
  static constexpr uint32_t PaletteOffset = 320;
  static constexpr uint32_t PaletteSize = 1024;
  static constexpr uint32_t TileTableOffset = 1344;
  static constexpr uint32_t MaxTileSide = 64;

  std::vector<uint8_t> FTileTable; // the tile table as in the file (the entries in use)
  uint8_t FPalette[PaletteSize] = {};
  uint8_t FHeader[HeaderSize] = {};

  // The geometry of an opened or created file, from its header; all 0 without one, so that every
  // cell access fails.
  uint32_t FWidth = 0, FHeight = 0;
  uint32_t FTileWidth = 0, FTileHeight = 0;
  uint32_t FTilesAcross = 0, FTilesDown = 0;
  uint32_t FLastTileWidth = 0;
  uint32_t FBytesPerCell = 0; // stored bytes a cell: 3 for colour, 1 for a palette index

protected:
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  void ListSideFiles(const std::string& FileName, std::vector<std::string>& Files) const override {
    SideFiles(FileName, Files);
  }
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  void EndFailedOpen() override;
  // Reads the description of an existing file and closes it again.
  bool Describe(const std::string& FileName) override;

private:
  void ClearGeometry();
  bool CheckHeader();
  bool CheckTiles();
  bool Damaged(const std::string& Reason);

  // The stored bytes of Count cells from (Col, Row), all in one tile: addressable at the result
  // until the next view access, or null.
  uint8_t* TileCells(uint32_t Col, uint32_t Row, uint32_t Count);
  // The width of the tiles of tile column TileCol as stored.
  uint32_t StoredTileWidth(uint32_t TileCol) const {
    return TileCol + 1 == FTilesAcross ? FLastTileWidth : FTileWidth;
  }
};

} // namespace blendra
