/*
 * Reads and writes VEG elevation grids. TVegHeader turns the five header lines into the grid size,
 * the top-left northing and the tile grid, and turns them back. TVegFile reads an existing ".veg"
 * file through the file window and its tile index; a created dataset instead holds one optional
 * 250 x 250 tile buffer per index entry. EntryOf and TileRowBytes locate a cell, both counting
 * tile rows from the south. A created dataset is written only by CompleteFile, which BeginOpen and
 * the destructor call when it is still pending.
 */
#include "formats/header/VegHead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

constexpr uint32_t Side = TVegHeader::TileSide;
// The index begins after one 32-bit word at the start of the file.
constexpr uint32_t IndexStart = 4;
// Each entry is a 32-bit tile offset followed by a second 32-bit word.
constexpr uint32_t EntryBytes = 8;
// Tile indices whose grid still counts its lines in 32 bits.
constexpr int64_t MaxLastBlock = int64_t{0xFFFFFFFF} / Side - 1;
// Tile offsets are 32-bit words: the index and every tile lie in the first 4 GiB.
constexpr uint64_t MaxFileBytes = uint64_t{0xFFFFFFFF};
constexpr size_t MaxHeaderBytes = 4096;  // five short lines; anything beyond is not read
constexpr uint32_t IndexChunk = 1 << 20; // index bytes read at one window access

// The header's numbers: six decimals, more when six do not give the value back.
std::string VegNumber(double Value) {
  return Fixed(Value, 6, 17);
}

// Line 4 or 5: a tile index, read into Last; false when it is no integer, negative or too large.
bool ReadLastBlock(const std::string& Line, int32_t& Last, std::string& Error, const char* What) {
  // ParseIntDef is asked twice with different defaults, so only integer text gives the same value
  // both times. An empty line, as in a file of fewer than five lines, gives 0 and 1 and is
  // refused.
  const std::string Text = TrimBlanks(Line);
  const int32_t Value = ParseIntDef(Text, 0);
  if (Value != ParseIntDef(Text, 1)) {
    Error =
        std::string("the index of the last ") + What + " '" + Printable(Text) + "' is no integer";
    return false;
  }
  // MaxLastBlock is 4294967295 / 250 - 1 = 17179868, so (Last + 1) * 250 is at most 4294967250 and
  // fits the 32-bit line and cell counts.
  if (Value < 0 || Value > MaxLastBlock) {
    Error = std::string("the index of the last ") + What + " " + Text + " gives no grid";
    return false;
  }
  Last = Value;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVegHeader

TVegHeader::TVegHeader() {
  // A fresh header already describes one little-endian float band registered at the top-left cell.
  SetFormatValues();
}

void TVegHeader::SetFormatValues() {
  // The file stores none of these values, so they are set again after every read and reset.
  FNrOfBands = 1;
  FCellType = ctFloat32;
  FMSBFirst = false;
  FRegCellX = FRegCellY = 0.0;
}

void TVegHeader::CopyFields(const THeader& Other) {
  THeader::CopyFields(Other);
  // Only a VEG source carries a tile grid; when copying from any other header, the tile fields
  // keep their values.
  if (const auto* Veg = dynamic_cast<const TVegHeader*>(&Other)) {
    FLastBlockRow = Veg->FLastBlockRow;
    FLastBlockCol = Veg->FLastBlockCol;
    FSouthNorthing = Veg->FSouthNorthing;
  }
}

uint64_t TVegHeader::TileCount() const {
  // For example, last tile row 1 and last tile column 2 give 2 x 3 = 6 entries.
  if (FLastBlockRow < 0 || FLastBlockCol < 0) return 0;
  return (uint64_t(FLastBlockRow) + 1) * (uint64_t(FLastBlockCol) + 1);
}

bool TVegHeader::ReadHeader(const std::string& FileName) {
  FReadError.clear();
  std::string Text;
  bool Ok = ReadSmallFile(FileName, MaxHeaderBytes, Text, FReadError);
  std::string Lines[5];
  size_t Start = 0;
  // The text is split into at most five lines at LF, dropping a CR before it; lines past the end
  // of the text stay empty.
  for (std::string& Line : Lines) {
    if (Start >= Text.size()) break;
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    Line = Text.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Start = End + 1;
  }
  // The order is: southern northing, western easting, cell size. Unreadable numbers become 0.
  FSouthNorthing = ParseFloatDef(Lines[0], 0.0);
  FEastings = ParseFloatDef(Lines[1], 0.0);
  FCellSizeX = FCellSizeY = ParseFloatDef(Lines[2], 0.0);
  std::string Error;
  // Line counts are whole tiles, so last tile row 1 gives 500 lines even if the image held fewer.
  if (ReadLastBlock(Lines[3], FLastBlockRow, Error, "tile row"))
    FNrOfLines = (uint32_t(FLastBlockRow) + 1) * Side;
  else {
    // A refused index is set to 0, so the tile grid stays in range for TileCount and EntryOf.
    FLastBlockRow = 0;
    // Only the first failure is reported: a failed file read keeps its reason over the tile-index
    // errors, and the row error keeps its reason over the column error.
    if (Ok) FReadError = Error;
    Ok = false;
  }
  if (ReadLastBlock(Lines[4], FLastBlockCol, Error, "tile column"))
    FNrOfCellsPerLine = (uint32_t(FLastBlockCol) + 1) * Side;
  else {
    FLastBlockCol = 0;
    if (Ok) FReadError = Error;
    Ok = false;
  }
  // This also resets the registration cell to 0, so the next line gives the northing of the
  // top-left cell.
  SetFormatValues();
  // The northing is counted up from the southern line over the whole tile grid. For example, south
  // 1000, last tile row 1 and cell size 2 give 1000 + 499 x 2 = 1998.
  FNorthings = FSouthNorthing + (double(FNrOfLines) - 1.0) * FCellSizeY;
  return Ok;
}

bool TVegHeader::WriteHeader(const std::string& FileName) {
  FWriteError.clear();
  if (FileName.empty()) {
    FWriteError = "no header file name";
    return false;
  }
  // The header knows the top-left cell only by the southern line and the number of tile rows.
  const double OriginX = FEastings - FRegCellX * FCellSizeX;
  // The registration point is moved back to the top-left cell. Registration cell (2, 3) at easting
  // 100 and northing 500 with cell size 10 gives origin 80, 530.
  const double OriginY = FNorthings + FRegCellY * FCellSizeY;
  // The southern line is the last row of the last tile row, which may lie below the image. With
  // last tile row 1 and cell size 2 it lies 499 x 2 = 998 below the origin, which is what
  // ReadHeader reverses.
  FSouthNorthing = OriginY - ((double(FLastBlockRow) + 1.0) * Side - 1.0) * FCellSizeY;
  // Tile indices are written as integers, the only form ReadLastBlock accepts back.
  const std::string Text = VegNumber(FSouthNorthing) + "\r\n" + VegNumber(OriginX) + "\r\n" +
                           VegNumber(FCellSizeX) + "\r\n" + std::to_string(FLastBlockRow) + "\r\n" +
                           std::to_string(FLastBlockCol) + "\r\n";
  return WriteHeaderText(FileName, Text);
}

// ---------------------------------------------------------------------------------------------
// TVegFile

TVegFile::TVegFile() : THeadMap2(std::make_unique<TVegHeader>()) {}

TVegFile::~TVegFile() {
  // A created dataset that has not been completed is written here, so its tiles are not lost with
  // the buffers.
  if (FCreatedVeg && !FCompletedVeg) CompleteFile();
}

TVegHeader& TVegFile::Veg() const {
  // The constructor gives FHeader a TVegHeader, and this cast relies on it.
  return static_cast<TVegHeader&>(*FHeader);
}

void TVegFile::SetFileName(const std::string& FileName) {
  // Both names come from the one given, so "a", "a.dat" and "a.veg" open the same pair.
  FFileName = ChangeFileExt(FileName, ".veg");
  FHeader->FHeaderFileName = ChangeFileExt(FileName, ".dat");
}

void TVegFile::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  for (const char* Extension : {".dat", ".veg"}) {
    const std::string Name = ChangeFileExt(ImageName, Extension);
    // A name equal to the image itself is skipped, so "x.veg" yields only "x.dat".
    if (Name != ImageName) Files.push_back(Name);
  }
}

bool TVegFile::Refuse(const std::string& Text) {
  // The dataset is left empty (no index, no tiles, zero size in both dataset and header), so no
  // later call reads through a half-loaded grid. It returns false for the caller to pass on.
  Close();
  FBlockIndex.clear();
  FTileBuffers.clear();
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  FNrOfCells = 0;
  Veg().FNrOfLines = Veg().FNrOfCellsPerLine = 0;
  FErrorCode = ecOwnError;
  FErrorText = Text;
  return false;
}

void TVegFile::BeginOpen(const std::string& FileName, TOpenMode Mode) {
  // A pending created dataset is written before its state is dropped for the new name.
  if (FCreatedVeg && !FCompletedVeg) CompleteFile();
  FCreatedVeg = FCompletedVeg = false;
  Close();
  FBlockIndex.clear();
  FTileBuffers.clear();
  FTilesHeld = 0;
  SetFileName(FileName);
  FMode = Mode;
  TVegHeader& H = Veg();
  // The header is put back to the format values and a one-tile grid before the next header is read
  // or set.
  H.ResetFields();
  H.SetFormatValues();
  H.FLastBlockRow = H.FLastBlockCol = 0;
  // VEG data is little-endian.
  SetByteOrder(false);
}

bool TVegFile::OpenExisting(const std::string& FileName, TOpenMode Mode) {
  if (Mode == omReadWrite)
    return Refuse("VEG files are read or created, not updated in place (" + FileName + ")");
  TVegHeader& H = Veg();
  if (!ReadOrCopyHeader())
    return Refuse(WithFileName("Error loading header: " + H.FReadError, H.FHeaderFileName));
  FCellType = H.FCellType;
  FNrOfCellsPerLine = H.FNrOfCellsPerLine;
  FNrOfLines = H.FNrOfLines;
  FNrOfBands = 1;
  // The product is taken in 64 bits, since both counts may approach 2^32.
  FNrOfCells = int64_t{FNrOfCellsPerLine} * FNrOfLines;
  if (!MapFile(FFileName, omRead, 0)) {
    // Codes above ecOwnError are taken as system error numbers; other codes keep the text set with
    // them.
    const std::string Reason = FErrorCode > ecOwnError ? SystemErrorText(FErrorCode) : FErrorText;
    return Refuse(WithFileName("VEG file cannot be opened: " + Reason, FFileName));
  }
  FMode = omRead;
  // The index is loaded only after mapping, because its size is checked against FFileSize.
  return LoadBlockIndex();
}

bool TVegFile::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t,
                         uint32_t Bands) {
  TVegHeader& H = Veg();
  if (Bands != 1)
    return Refuse("A VEG file holds one band, not " + std::to_string(Bands) + " (" + FileName +
                  ")");
  // Sizes are rounded up to whole tiles: 501 rows give (501 + 249) / 250 = 3 tile rows.
  const uint64_t TileRows = (uint64_t{Rows} + Side - 1) / Side;
  const uint64_t TileCols = (uint64_t{Cols} + Side - 1) / Side;
  // The index plus at least one tile must stay within 32-bit offsets. Zero rows or columns give no
  // tile and are refused.
  if (TileRows == 0 || TileCols == 0 ||
      IndexStart + EntryBytes * TileRows * TileCols + TVegHeader::TileBytes > MaxFileBytes)
    return Refuse("A VEG file cannot hold " + std::to_string(Cols) + " x " + std::to_string(Rows) +
                  " cells (" + FileName + ")");
  // The requested cell type is not looked at: the cells are always ctFloat32.
  H.SetHeaderInfo(Rows, Cols, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, "", "", "", ctFloat32);
  H.FLastBlockRow = static_cast<int32_t>(TileRows - 1);
  H.FLastBlockCol = static_cast<int32_t>(TileCols - 1);
  FCellType = ctFloat32;
  FNrOfCellsPerLine = Cols;
  FNrOfLines = Rows;
  FNrOfBands = 1;
  FNrOfCells = int64_t{Cols} * Rows;
  // The header and the tile file are claimed now: what cannot be written fails before the run.
  if (!ClaimFile(H.FHeaderFileName) || !ClaimFile(FFileName)) return false;
  // Each entry gets two zero words. Offsets are computed when saving, and the second words are
  // written back as they are here.
  FBlockIndex.assign(2 * TileRows * TileCols, 0);
  // Each entry has one empty slot; SetCell allocates the tile on its first value other than -9999.
  FTileBuffers.resize(TileRows * TileCols);
  FCreatedVeg = true;
  return true;
}

bool TVegFile::LoadBlockIndex() {
  // The whole index must lie in the file before anything is read: 6 tiles need 4 + 6 x 8 = 52
  // bytes.
  const uint64_t Entries = Veg().TileCount();
  const uint64_t IndexBytes = EntryBytes * Entries;
  if (IndexStart + IndexBytes > static_cast<uint64_t>(FFileSize))
    return Refuse(WithFileName("VEG file holds " + std::to_string(FFileSize) +
                                   " bytes, too few for its index of " + std::to_string(Entries) +
                                   " tiles (" + std::to_string(IndexStart + IndexBytes) + " bytes)",
                               FFileName));
  FBlockIndex.resize(2 * Entries);
  for (uint64_t Done = 0; Done < IndexBytes;) {
    // The index is read in windows of at most 1 MiB. Both that size and the index size are
    // multiples of 8, so no word is split across two windows.
    const uint32_t Count =
        static_cast<uint32_t>(IndexBytes - Done < IndexChunk ? IndexBytes - Done : IndexChunk);
    const uint8_t* Bytes = MapRange(static_cast<int64_t>(IndexStart + Done), Count);
    if (!Bytes) return Refuse(WithFileName("VEG file's tile index cannot be read", FFileName));
    for (uint32_t I = 0; I < Count; I += 4)
      FBlockIndex[(Done + I) / 4] = Load32LE(Bytes + I);
    Done += Count;
  }
  return true;
}

uint64_t TVegFile::EntryOf(uint32_t Col, uint32_t Row) const {
  // Tile rows are stored from the south and image rows counted from the top. With last tile row 3,
  // rows 0 to 249 lie in tile row 3 and rows 750 to 999 in tile row 0.
  const uint64_t TileRow = uint64_t(uint32_t(Veg().FLastBlockRow)) - Row / Side;
  // Entries run west to east within a tile row: column 600 with last tile column 2 is entry 2 +
  // TileRow x 3.
  return Col / Side + TileRow * (uint64_t(uint32_t(Veg().FLastBlockCol)) + 1);
}

const uint8_t* TVegFile::TileRowBytes(uint64_t Entry, uint32_t Row) {
  // Rows within a tile also run from the south, so image row 0 is the last row of its tile, at
  // byte 249 x 1500 = 373500.
  const uint32_t InTile = (Side - 1 - Row % Side) * TVegHeader::TileRowBytes;
  if (FCreatedVeg) {
    // An absent tile of a created dataset has no buffer and gives null.
    const uint8_t* Tile = FTileBuffers[Entry].get();
    return Tile ? Tile + InTile : nullptr;
  }
  // The first word of an entry is the tile's byte offset, and 0 marks a tile that is not present.
  const uint64_t Offset = FBlockIndex[2 * Entry];
  // A tile that does not lie whole in the file is not there.
  if (Offset == 0 || Offset + TVegHeader::TileBytes > static_cast<uint64_t>(FFileSize))
    return nullptr;
  // Only the 1500 bytes of the one tile row are mapped.
  return MapRange(static_cast<int64_t>(Offset + InTile), TVegHeader::TileRowBytes);
}

bool TVegFile::SeekLine(uint32_t, uint32_t) {
  // Line seeking has no meaning for tiles; this always returns false, and reading goes through
  // GetCell and ReadRow.
  return false;
}

bool TVegFile::GetRGB(uint32_t, uint32_t, int32_t&) {
  // The band holds elevation floats, so colour access always returns false.
  return false;
}

bool TVegFile::SetRGB(uint32_t, uint32_t, int32_t) {
  return false;
}

bool TVegFile::GetCell(uint32_t Col, uint32_t Row, uint32_t, float& Value) {
  // The value is set to -9999 first, so every refusal gives the no-data value.
  Value = TVegHeader::NoData;
  if (Col >= GetCols() || Row >= GetRows() || FBlockIndex.empty()) return false;
  const uint8_t* Line = TileRowBytes(EntryOf(Col, Row), Row);
  if (!Line) return false;
  // Each record is a 16-bit integer followed by the float, so the value lies 2 bytes into record
  // Col mod 250.
  Value = LoadFloatLE(Line + TVegHeader::RecordSize * (Col % Side) + 2);
  // In a created dataset a stored -9999 counts as a value; in a read file it is no data.
  return FCreatedVeg || Value != TVegHeader::NoData;
}

bool TVegFile::ReadRow(uint32_t Row, uint32_t, float* Values) {
  const uint32_t Cols = GetCols();
  if (Row >= GetRows() || FBlockIndex.empty()) return false;
  bool Ok = true;
  // The row is filled one tile at a time: 600 columns give chunks of 250, 250 and 100 cells, each
  // from one tile row.
  for (uint32_t First = 0; First < Cols; First += Side) {
    const uint32_t Count = Cols - First < Side ? Cols - First : Side;
    const uint8_t* Line = TileRowBytes(EntryOf(First, Row), Row);
    // A missing tile fills its part with -9999 and marks the row incomplete, while the other tiles
    // are still read.
    if (!Line) {
      for (uint32_t I = 0; I < Count; ++I)
        Values[First + I] = TVegHeader::NoData;
      Ok = false;
      continue;
    }
    for (uint32_t I = 0; I < Count; ++I) {
      const float Value = LoadFloatLE(Line + TVegHeader::RecordSize * I + 2);
      Values[First + I] = Value;
      if (!FCreatedVeg && Value == TVegHeader::NoData) Ok = false;
    }
  }
  return Ok;
}

bool TVegFile::SetCell(uint32_t Col, uint32_t Row, uint32_t, float Value) {
  // Only a created dataset that is not yet completed accepts cells; once completed, its buffers
  // have already been written.
  if (!FCreatedVeg || FCompletedVeg || Col >= GetCols() || Row >= GetRows()) return false;
  const uint64_t Entry = EntryOf(Col, Row);
  std::unique_ptr<uint8_t[]>& Tile = FTileBuffers[Entry];
  if (!Tile) {
    // No tile is made for no data, since an absent tile already reads as -9999.
    if (Value == TVegHeader::NoData) return true;
    // Every tile written must be addressable by a 32-bit offset.
    const uint64_t End = IndexStart + EntryBytes * FTileBuffers.size() +
                         (FTilesHeld + 1) * uint64_t{TVegHeader::TileBytes};
    // The check counts the whole index and every tile held, as SaveVegFile lays them out, and the
    // file end with one more tile must stay within 32-bit offsets.
    if (End > MaxFileBytes) {
      FErrorCode = ecOwnError;
      FErrorText = "VEG file " + FFileName + " cannot hold more tiles";
      return false;
    }
    Tile.reset(new uint8_t[TVegHeader::TileBytes]);
    // A new tile is filled with no-data records: -9999 both as the 16-bit integer and as the
    // float.
    for (uint32_t At = 0; At < TVegHeader::TileBytes; At += TVegHeader::RecordSize) {
      Store16LE(Tile.get() + At, static_cast<uint16_t>(-9999));
      StoreFloatLE(Tile.get() + At + 2, TVegHeader::NoData);
    }
    ++FTilesHeld;
  }
  // The position is the same one that TileRowBytes and GetCell read: tile row from the south,
  // 6-byte record, float 2 bytes in.
  const uint32_t At = (Side - 1 - Row % Side) * TVegHeader::TileRowBytes +
                      TVegHeader::RecordSize * (Col % Side) + 2;
  StoreFloatLE(Tile.get() + At, Value);
  return true;
}

bool TVegFile::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  return TDataSetRoot2::WriteRow(Row, Band, Values);
}

bool TVegFile::CompleteFile() {
  // The save runs only once; later calls succeed without writing.
  if (!FCreatedVeg || FCompletedVeg) return true;
  // Marking the dataset complete before saving keeps BeginOpen and the destructor from repeating a
  // failed save, and makes SetCell refuse from now on.
  FCompletedVeg = true;
  return SaveVegFile();
}

bool TVegFile::SaveVegFile() {
  TVegHeader& H = Veg();
  // The tiles go into the file claimed when this one was created, which takes the old file's
  // place with its header only once both are whole.
  TFileReplacement* File = ClaimOf(FFileName);
  if (!File) {
    FErrorCode = ecOwnError;
    FErrorText = "Cannot write " + FFileName + ": it was not claimed when it was created";
    return false;
  }
  const uint64_t Entries = FTileBuffers.size();
  // The index is built in memory; its leading word and the offset of every absent tile stay 0.
  std::vector<uint8_t> Index(IndexStart + EntryBytes * Entries, 0);
  const uint64_t DataStart = Index.size();
  uint64_t Held = 0;
  // Present tiles get consecutive offsets in entry order. With 4 entries and tiles at 0 and 2,
  // data starts at 4 + 32 = 36, so entry 0 gets 36 and entry 2 gets 36 + 375000 = 375036.
  for (uint64_t Entry = 0; Entry < Entries; ++Entry) {
    uint8_t* P = Index.data() + IndexStart + EntryBytes * Entry;
    if (FTileBuffers[Entry])
      Store32LE(P, static_cast<uint32_t>(DataStart + TVegHeader::TileBytes * Held++));
    Store32LE(P + 4, FBlockIndex[2 * Entry + 1]);
  }
  // An error number other than 0 stops the tile loop at the first failed write.
  int Error = WriteAt(File->Fd(), Index.data(), Index.size(), 0);
  int64_t At = static_cast<int64_t>(DataStart);
  for (uint64_t Entry = 0; Entry < Entries && Error == 0; ++Entry)
    if (FTileBuffers[Entry]) {
      Error = WriteAt(File->Fd(), FTileBuffers[Entry].get(), TVegHeader::TileBytes, At);
      At += TVegHeader::TileBytes;
    }
  // The file is cut to the written length, dropping any bytes the claimed file held past the last
  // tile.
  if (Error == 0 && ftruncate(File->Fd(), static_cast<off_t>(At)) != 0) Error = errno;
  if (Error != 0) {
    // The claimed file is abandoned, so it does not take the old file's place.
    File->Abandon();
    FErrorCode = Error;
    FErrorText = "Cannot write " + FFileName + ": " + SystemErrorText(Error);
    return false;
  }
  // The written file must have exactly At bytes before the header is written.
  if (!File->HasSize(At)) {
    FErrorCode = ecOwnError;
    FErrorText = File->ErrorText;
    File->Abandon();
    return false;
  }
  // The header is written before the data file is committed, so the data file replaces the old one
  // only when its header has been written too.
  if (!H.WriteHeader(H.FHeaderFileName)) {
    File->Abandon();
    FErrorCode = ecOwnError;
    FErrorText = "Cannot write the header " + H.FHeaderFileName + ": " + H.FWriteError;
    return false;
  }
  if (!File->Commit()) {
    FErrorCode = File->ErrorCode;
    FErrorText = File->ErrorText;
    return false;
  }
  return true;
}

} // namespace blendra
