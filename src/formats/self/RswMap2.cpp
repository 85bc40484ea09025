#include "formats/self/RswMap2.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

// Header fields: offsets into the header.
constexpr uint32_t hfVersion = 4;
constexpr uint32_t hfFileSize = 8;
constexpr uint32_t hfBitsPerCell = 52;
constexpr uint32_t hfHeight = 56;
constexpr uint32_t hfWidth = 60;
constexpr uint32_t hfTilesAcross = 64;
constexpr uint32_t hfTilesDown = 68;
constexpr uint32_t hfTileWidth = 72;
constexpr uint32_t hfTileHeight = 76;
constexpr uint32_t hfLastTileHeight = 80;
constexpr uint32_t hfLastTileWidth = 84;
constexpr uint32_t hfPaletteOffset = 96;
constexpr uint32_t hfPaletteSize = 100;
constexpr uint32_t hfTileTableOffset = 104;
constexpr uint32_t hfTileTableSize = 108;
constexpr uint32_t hfScale = 136;
constexpr uint32_t hfResolution = 144;
constexpr uint32_t hfCellSize = 152;
constexpr uint32_t hfLowerY = 160;
constexpr uint32_t hfLeftX = 168;
constexpr uint32_t hfFileSizeCopy = 220;
constexpr uint32_t hfGeoFlag = 244;

constexpr uint32_t EntrySize = 8; // a tile-table entry: offset, size
constexpr uint32_t CreatedBands = 3;
constexpr double CreatedScale = 1000.0;

// The error codes of a file that cannot be opened or created.
constexpr int32_t ecUpdate = 2;     // an existing file that cannot be mapped for update
constexpr int32_t ecBands = 3;      // a new file of other than three bands
constexpr int32_t ecCellType = 4;   // a new file of other cells than bytes
constexpr int32_t ecDamaged = 5;    // a header or tile table that does not fit the file
constexpr int32_t ecCannotMake = 6; // a new file of a size the format cannot hold

// A georeferencing number of the header; one that is no finite number counts as not given.
double FiniteOrZero(double Value) {
  return std::isfinite(Value) ? Value : 0.0;
}

uint32_t CeilDiv(uint32_t A, uint32_t B) {
  return static_cast<uint32_t>((uint64_t{A} + B - 1) / B);
}

// Whether [A, A + ASize) and [B, B + BSize) share a byte.
bool Overlap(uint64_t A, uint64_t ASize, uint64_t B, uint64_t BSize) {
  return A < B + BSize && B < A + ASize;
}

} // namespace

TRswMap2::TRswMap2() {
  SetGCPList(new TGCPList());
}

TRswMap2::~TRswMap2() {
  FTileTable.clear();
  ReplaceGCPList(nullptr);
}

void TRswMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(ChangeFileExt(ImageName, ".gcp"));
}

void TRswMap2::ClearGeometry() {
  FWidth = FHeight = 0;
  FTileWidth = FTileHeight = 0;
  FTilesAcross = FTilesDown = 0;
  FLastTileWidth = 0;
  FBytesPerCell = 0;
  FNrOfCellsPerLine = 0;
  FNrOfLines = 0;
  FNrOfCells = 0;
  FLineSize = 0;
  FTileTable.clear();
  FTileTable.shrink_to_fit();
}

void TRswMap2::BeginOpen(const std::string& FileName, TOpenMode Mode) {
  Close();
  FFileName = FileName;
  FMode = Mode;
  SetByteOrder(false);
  ClearGeometry();
  ReplaceGCPList(new TGCPList());
  ResetPlace(); // the place of an earlier file does not stay with this one
}

void TRswMap2::EndFailedOpen() {
  Close();
  ClearGeometry();
}

bool TRswMap2::Describe(const std::string& FileName) {
  const bool Ok = TDataSetRoot2::Describe(FileName);
  Close();
  return Ok;
}

bool TRswMap2::Damaged(const std::string& Reason) {
  FErrorCode = ecDamaged;
  FErrorText = WithFileName("Damaged RSW file: " + Reason, FFileName);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TRswMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  if (Mode != omRead && Mode != omReadWrite) return RefuseMode(Mode, "RSW");
  LoadControlPoints(ChangeFileExt(FFileName, ".gcp"));

  if (!MapFile(FFileName, FMode, 0)) {
    const bool Update = FMode == omReadWrite;
    FErrorText = WithFileName(std::string(Update ? "Open update error " : "Open read error ") +
                                  WindowErrorText(),
                              FFileName);
    FErrorCode = Update ? ecUpdate : ecOwnError;
    return false;
  }
  if (!CheckHeader() || !CheckTiles()) return false;

  FCellType = ctUnsigned8;
  FNrOfCellsPerLine = FWidth;
  FNrOfLines = FHeight;
  // The bands offered, so that the window's neighbourhood reads clamp a band as GetCell does:
  // a palette file gives three bands from one stored byte.
  FNrOfBands = 3;
  FNrOfCells = int64_t{FWidth} * FHeight;
  const uint64_t LineSize = uint64_t{FWidth} * 3;
  FLineSize = LineSize <= 0xFFFFFFFFu ? static_cast<uint32_t>(LineSize) : 0;
  FFirstLine = 0;
  FEndLine = -1;

  // The header holds the outer edges of the grid; cell (0, 0) is the centre of the top-left
  // cell, half a cell inside the left and the upper edge.
  const double CellSize = FiniteOrZero(LoadDoubleLE(FHeader + hfCellSize));
  SetCellSizeX(CellSize);
  SetCellSizeY(CellSize);
  SetEastings(FiniteOrZero(LoadDoubleLE(FHeader + hfLeftX)) + CellSize / 2);
  SetNorthings(FiniteOrZero(LoadDoubleLE(FHeader + hfLowerY)) + FHeight * CellSize - CellSize / 2);
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

// The header, the palette and the tile geometry, each checked against the file before it is
// used.
bool TRswMap2::CheckHeader() {
  if (FFileSize < HeaderSize)
    return Damaged("the file (" + std::to_string(FFileSize) + " bytes) is shorter than its " +
                   std::to_string(HeaderSize) + "-byte header");
  const uint8_t* Header = MapRange(0, HeaderSize);
  if (!Header) return Damaged("the header cannot be read: " + WindowErrorText());
  std::memcpy(FHeader, Header, HeaderSize);
  const auto Upper = [](uint8_t C) { return C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C; };
  if (Upper(FHeader[0]) != 'R' || Upper(FHeader[1]) != 'S' || Upper(FHeader[2]) != 'W')
    return Damaged("it does not start with \"RSW\"");

  const uint32_t Bits = Load32LE(FHeader + hfBitsPerCell);
  if (Bits != 8 && Bits != 24) {
    FErrorCode = ecDamaged;
    FErrorText =
        "RSW files of " + std::to_string(Bits) +
        " bits per cell are not supported (only 8-bit palette and 24-bit colour): " + FFileName;
    return false;
  }
  const uint32_t Width = Load32LE(FHeader + hfWidth);
  const uint32_t Height = Load32LE(FHeader + hfHeight);
  if (Width == 0 || Height == 0)
    return Damaged("the image has " + std::to_string(Width) + " columns and " +
                   std::to_string(Height) + " lines");
  const uint32_t TileWidth = Load32LE(FHeader + hfTileWidth);
  const uint32_t TileHeight = Load32LE(FHeader + hfTileHeight);
  if (TileWidth == 0 || TileHeight == 0 || TileWidth > MaxTileSide || TileHeight > MaxTileSide)
    return Damaged("tiles of " + std::to_string(TileWidth) + " x " + std::to_string(TileHeight) +
                   " cells (a tile has 1 to 64 cells a side)");
  const uint32_t TilesAcross = Load32LE(FHeader + hfTilesAcross);
  if (TilesAcross != CeilDiv(Width, TileWidth))
    return Damaged(std::to_string(TilesAcross) + " tiles across do not cover " +
                   std::to_string(Width) + " columns in tiles " + std::to_string(TileWidth) +
                   " cells wide");
  // The tiles of the last column are at least as wide as the columns left for them, and no
  // wider than the others.
  const uint32_t LastTileWidth = Load32LE(FHeader + hfLastTileWidth);
  const uint32_t Left = Width - (TilesAcross - 1) * TileWidth;
  if (LastTileWidth < Left || LastTileWidth > TileWidth)
    return Damaged("the last tile column is " + std::to_string(LastTileWidth) +
                   " cells wide for the " + std::to_string(Left) + " columns left");
  const uint32_t TilesDown = CeilDiv(Height, TileHeight);

  const uint32_t PaletteAt = Load32LE(FHeader + hfPaletteOffset);
  if (uint64_t{PaletteAt} + PaletteSize > uint64_t(FFileSize))
    return Damaged("the palette at offset " + std::to_string(PaletteAt) +
                   " runs past the end of the file (" + std::to_string(FFileSize) + " bytes)");
  const uint32_t TableAt = Load32LE(FHeader + hfTileTableOffset);
  const uint32_t TableSize = Load32LE(FHeader + hfTileTableSize);
  // TilesAcross and TilesDown are below 2^32 each: their product is bounded step by step.
  const uint32_t Entries = TableSize / EntrySize;
  if (TilesAcross > Entries || TilesDown > Entries / TilesAcross)
    return Damaged("a tile table of " + std::to_string(TableSize) + " bytes has no room for " +
                   std::to_string(TilesAcross) + " x " + std::to_string(TilesDown) + " tiles");
  if (uint64_t{TableAt} + TableSize > uint64_t(FFileSize))
    return Damaged("the tile table of " + std::to_string(TableSize) + " bytes at offset " +
                   std::to_string(TableAt) + " runs past the end of the file (" +
                   std::to_string(FFileSize) + " bytes)");
  if (Overlap(TableAt, TableSize, 0, HeaderSize) ||
      Overlap(PaletteAt, PaletteSize, 0, HeaderSize) ||
      Overlap(TableAt, TableSize, PaletteAt, PaletteSize))
    return Damaged("the header, the palette and the tile table overlap");

  const uint8_t* Palette = MapRange(PaletteAt, PaletteSize);
  if (!Palette) return Damaged("the palette cannot be read: " + WindowErrorText());
  std::memcpy(FPalette, Palette, PaletteSize);

  // Only the entries of the tiles are kept; read in pieces that a view always holds.
  const uint64_t Used = uint64_t{TilesAcross} * TilesDown * EntrySize;
  FTileTable.resize(static_cast<size_t>(Used));
  constexpr uint32_t Piece = 1u << 20;
  for (uint64_t Done = 0; Done < Used; Done += Piece) {
    const uint32_t N = static_cast<uint32_t>(Used - Done < Piece ? Used - Done : Piece);
    const uint8_t* P = MapRange(int64_t{TableAt} + static_cast<int64_t>(Done), N);
    if (!P) return Damaged("the tile table cannot be read: " + WindowErrorText());
    std::memcpy(FTileTable.data() + Done, P, N);
  }

  FWidth = Width;
  FHeight = Height;
  FTileWidth = TileWidth;
  FTileHeight = TileHeight;
  FTilesAcross = TilesAcross;
  FTilesDown = TilesDown;
  FLastTileWidth = LastTileWidth;
  FBytesPerCell = Bits / 8;
  return true;
}

// Every tile holds its cells inside the file and away from the header, the palette and the
// table, so that no cell access reads or writes anything else.
bool TRswMap2::CheckTiles() {
  const uint32_t PaletteAt = Load32LE(FHeader + hfPaletteOffset);
  const uint32_t TableAt = Load32LE(FHeader + hfTileTableOffset);
  const uint64_t TableSize = Load32LE(FHeader + hfTileTableSize);
  for (uint32_t TileRow = 0; TileRow < FTilesDown; ++TileRow) {
    const uint32_t FirstRow = TileRow * FTileHeight;
    const uint32_t Rows = FHeight - FirstRow < FTileHeight ? FHeight - FirstRow : FTileHeight;
    for (uint32_t TileCol = 0; TileCol < FTilesAcross; ++TileCol) {
      const size_t Index = size_t{TileRow} * FTilesAcross + TileCol;
      const uint8_t* Entry = FTileTable.data() + Index * EntrySize;
      const uint64_t Offset = Load32LE(Entry), Size = Load32LE(Entry + 4);
      const uint64_t Needed = uint64_t{Rows} * StoredTileWidth(TileCol) * FBytesPerCell;
      const std::string Tile = "tile " + std::to_string(Index);
      if (Size < Needed)
        return Damaged(Tile + " has " + std::to_string(Size) + " bytes for " +
                       std::to_string(Needed) + " bytes of cells");
      if (Offset + Size > uint64_t(FFileSize))
        return Damaged(Tile + " of " + std::to_string(Size) + " bytes at offset " +
                       std::to_string(Offset) + " runs past the end of the file (" +
                       std::to_string(FFileSize) + " bytes)");
      if (Overlap(Offset, Needed, 0, HeaderSize) ||
          Overlap(Offset, Needed, PaletteAt, PaletteSize) ||
          Overlap(Offset, Needed, TableAt, TableSize))
        return Damaged(Tile + " at offset " + std::to_string(Offset) +
                       " overlaps the header, the palette or the tile table");
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Cells

uint8_t* TRswMap2::TileCells(uint32_t Col, uint32_t Row, uint32_t Count) {
  const uint32_t TileCol = Col / FTileWidth, TileRow = Row / FTileHeight;
  const size_t Index = size_t{TileRow} * FTilesAcross + TileCol;
  const uint8_t* Entry = FTileTable.data() + Index * EntrySize;
  const uint64_t Cell = uint64_t{Row % FTileHeight} * StoredTileWidth(TileCol) + Col % FTileWidth;
  // The tile's cells were checked against the file when it was opened.
  return MapRange(static_cast<int64_t>(Load32LE(Entry) + Cell * FBytesPerCell),
                  Count * FBytesPerCell);
}

bool TRswMap2::SeekLine(uint32_t, uint32_t) {
  return false;
}

bool TRswMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  Value = 0.0f;
  if (Band >= 3) Band = 2;
  if (Col >= FWidth || Row >= FHeight) return false;
  const uint8_t* P = TileCells(Col, Row, 1);
  if (!P) return false;
  // Colour cells hold their bands in reverse order; a palette cell holds the index of its colour.
  Value = FBytesPerCell == 3 ? P[2 - Band] : FPalette[4 * size_t{*P} + Band];
  return true;
}

bool TRswMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  // A palette index cannot be set from the value of one band.
  if (!IsWritable() || FBytesPerCell != 3) return false;
  if (Band >= 3) Band = 2;
  if (Col >= FWidth || Row >= FHeight) return false;
  uint8_t* P = TileCells(Col, Row, 1);
  if (!P) return false;
  P[2 - Band] = RoundToLowByte(Value); // as every byte cell is stored: 256 stores 0, -1 255
  return true;
}

bool TRswMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  if (Band >= 3) Band = 2;
  if (Row >= FHeight) return false;
  for (uint32_t Col = 0; Col < FWidth; Col += FTileWidth) {
    const uint32_t Count = FWidth - Col < FTileWidth ? FWidth - Col : FTileWidth;
    const uint8_t* P = TileCells(Col, Row, Count);
    if (!P) return false;
    float* Out = Values + Col;
    if (FBytesPerCell == 3) {
      for (uint32_t I = 0; I < Count; ++I)
        Out[I] = P[3 * I + 2 - Band];
    } else {
      for (uint32_t I = 0; I < Count; ++I)
        Out[I] = FPalette[4 * size_t{P[I]} + Band];
    }
  }
  return true;
}

bool TRswMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  if (!IsWritable() || FBytesPerCell != 3) return false;
  if (Band >= 3) Band = 2;
  if (Row >= FHeight) return false;
  for (uint32_t Col = 0; Col < FWidth; Col += FTileWidth) {
    const uint32_t Count = FWidth - Col < FTileWidth ? FWidth - Col : FTileWidth;
    uint8_t* P = TileCells(Col, Row, Count);
    if (!P) return false;
    RoundToLowBytes(Values + Col, Count, P + (2 - Band), 3);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Creating

bool TRswMap2::CreateNew(const std::string&, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                         uint32_t Bands) {
  FNrOfBands = Bands;
  FCellType = CellType;
  if (Bands != CreatedBands) {
    FErrorCode = ecBands;
    FErrorText = "Error bands<>3";
    return false;
  }
  if (CellType != ctUnsigned8) {
    FErrorCode = ecCellType;
    FErrorText = "Error not byte cell";
    return false;
  }
  // Offsets, sizes and the file size are 32-bit fields: the whole file stays below 4 GiB.
  const uint64_t TilesAcross =
      Cols == 0 ? 0 : CeilDiv(Cols, Cols < MaxTileSide ? Cols : MaxTileSide);
  const uint64_t TilesDown = Rows == 0 ? 0 : CeilDiv(Rows, Rows < MaxTileSide ? Rows : MaxTileSide);
  const uint64_t TableSize = TilesAcross * TilesDown * EntrySize;
  const uint64_t FileSize = TileTableOffset + TableSize + uint64_t{Cols} * Rows * CreatedBands;
  if (Cols == 0 || Rows == 0 || FileSize > 0xFFFFFFFFu) {
    FErrorCode = ecCannotMake;
    FErrorText = "Wrong RSW size(" + std::to_string(Cols) + " x " + std::to_string(Rows) +
                 " cells; an RSW file holds at least one cell and at most 4 GiB): " + FFileName;
    return false;
  }

  std::memset(FHeader, 0, HeaderSize);
  FHeader[0] = 'R';
  FHeader[1] = 'S';
  FHeader[2] = 'W';
  Store32LE(FHeader + hfVersion, 0x200);
  Store32LE(FHeader + hfWidth, Cols);
  Store32LE(FHeader + hfHeight, Rows);
  Store32LE(FHeader + hfBitsPerCell, 8 * CreatedBands);
  FWidth = FNrOfCellsPerLine = Cols;
  FHeight = FNrOfLines = Rows;
  FNrOfBands = CreatedBands;
  FNrOfCells = int64_t{Cols} * Rows;
  FBytesPerCell = CreatedBands;
  FCellType = ctUnsigned8;
  FFirstLine = 0;
  FEndLine = -1;

  Store32LE(FHeader + hfPaletteOffset, PaletteOffset);
  Store32LE(FHeader + hfPaletteSize, PaletteSize);
  Store32LE(FHeader + hfTileTableOffset, TileTableOffset);
  StoreDoubleLE(FHeader + hfScale, CreatedScale);
  std::memset(FPalette, 0, PaletteSize);

  FTileWidth = Cols < MaxTileSide ? Cols : MaxTileSide;
  FTileHeight = Rows < MaxTileSide ? Rows : MaxTileSide;
  FTilesAcross = static_cast<uint32_t>(TilesAcross);
  FTilesDown = static_cast<uint32_t>(TilesDown);
  FLastTileWidth = Cols - (FTilesAcross - 1) * FTileWidth;
  const uint32_t LastTileHeight = Rows - (FTilesDown - 1) * FTileHeight;
  Store32LE(FHeader + hfTileWidth, FTileWidth);
  Store32LE(FHeader + hfTileHeight, FTileHeight);
  Store32LE(FHeader + hfTilesAcross, FTilesAcross);
  Store32LE(FHeader + hfTilesDown, FTilesDown);
  Store32LE(FHeader + hfLastTileWidth, FLastTileWidth);
  Store32LE(FHeader + hfLastTileHeight, LastTileHeight);
  Store32LE(FHeader + hfTileTableSize, static_cast<uint32_t>(TableSize));
  FTileTable.assign(static_cast<size_t>(TableSize), 0);
  BuildTileTable();

  const uint64_t LineSize = uint64_t{Cols} * CreatedBands;
  FLineSize = LineSize <= 0xFFFFFFFFu ? static_cast<uint32_t>(LineSize) : 0;
  Store32LE(FHeader + hfFileSize, static_cast<uint32_t>(FileSize));
  Store32LE(FHeader + hfFileSizeCopy, static_cast<uint32_t>(FileSize));

  if (!MapFile(FFileName, omCreate, static_cast<int64_t>(FileSize))) {
    FErrorText = "Open write error " + WindowErrorText() + " (" + FFileName + ")";
    return false;
  }
  if (!WriteHeader()) {
    FErrorText = "Open write error " + WindowErrorText() + " (" + FFileName + ")";
    return false;
  }
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

void TRswMap2::BuildTileTable() {
  const uint32_t LastTileHeight = FHeight - (FTilesDown - 1) * FTileHeight;
  uint32_t Position = TileTableOffset + static_cast<uint32_t>(FTileTable.size());
  uint8_t* Entry = FTileTable.data();
  for (uint32_t TileRow = 0; TileRow < FTilesDown; ++TileRow) {
    const uint32_t Th = TileRow + 1 == FTilesDown ? LastTileHeight : FTileHeight;
    for (uint32_t TileCol = 0; TileCol < FTilesAcross; ++TileCol, Entry += EntrySize) {
      const uint32_t Size = CreatedBands * StoredTileWidth(TileCol) * Th;
      Store32LE(Entry, Position);
      Store32LE(Entry + 4, Size);
      Position += Size;
    }
  }
}

bool TRswMap2::WriteHeader() {
  if (!IsWritable()) return false;
  uint8_t* P = MapRange(0, HeaderSize);
  if (!P) return false;
  std::memcpy(P, FHeader, HeaderSize);
  // Where this file keeps its palette and table: the places they were read from or created at.
  P = MapRange(Load32LE(FHeader + hfPaletteOffset), PaletteSize);
  if (!P) return false;
  std::memcpy(P, FPalette, PaletteSize);
  const int64_t TableAt = Load32LE(FHeader + hfTileTableOffset);
  constexpr uint32_t Piece = 1u << 20;
  for (size_t Done = 0; Done < FTileTable.size(); Done += Piece) {
    const uint32_t N =
        static_cast<uint32_t>(FTileTable.size() - Done < Piece ? FTileTable.size() - Done : Piece);
    P = MapRange(TableAt + static_cast<int64_t>(Done), N);
    if (!P) return false;
    std::memcpy(P, FTileTable.data() + Done, N);
  }
  return true;
}

void TRswMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  // The names have no place in the file.
  (void)Spheroid;
  (void)Datum;
  (void)Projection;
  // A file opened for reading is left as it is, and so is its description.
  if (!IsWritable() || !FFileHandle.IsOpen() || FWidth == 0) {
    FErrorCode = ecOwnError;
    FErrorText =
        "The georeferencing of an RSW file opened for reading cannot be changed: " + FFileName;
    return;
  }
  // The outer edges of the grid, half a cell out from the outer cell centres. The file has one
  // cell size, the X size, which places the lower edge too, so that the top-left cell reads back
  // where it was given.
  const double OriginX = Eastings - RegCellX * CellSizeX;
  const double OriginY = Northings + RegCellY * CellSizeY;
  const double LeftX = OriginX - CellSizeX / 2;
  const double LowerY = OriginY + CellSizeX / 2 - FHeight * CellSizeX;
  Store32LE(FHeader + hfGeoFlag, 1);
  StoreDoubleLE(FHeader + hfScale, CreatedScale);
  StoreDoubleLE(FHeader + hfResolution, CreatedScale / CellSizeX);
  StoreDoubleLE(FHeader + hfCellSize, CellSizeX);
  StoreDoubleLE(FHeader + hfLowerY, LowerY);
  StoreDoubleLE(FHeader + hfLeftX, LeftX);
  if (!WriteHeader()) {
    FErrorText = "Cannot write the RSW header of " + FFileName + ": " + WindowErrorText();
    FErrorCode = ecOwnError;
    return;
  }
  // The dataset now places its cells as the file does, and as it will when opened again: one
  // cell size, cell (0, 0) half a cell inside the left and the upper edge.
  SetRegistrationCellX(0);
  SetRegistrationCellY(0);
  SetCellSizeX(CellSizeX);
  SetCellSizeY(CellSizeX);
  SetEastings(LeftX + CellSizeX / 2);
  SetNorthings(LowerY + FHeight * CellSizeX - CellSizeX / 2);
}

} // namespace blendra
