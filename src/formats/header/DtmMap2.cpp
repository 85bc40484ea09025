/*
 * Implements the DTM dataset: opening reads the 52-byte header through TDTMHeader, maps the same
 * file and checks that it is long enough for every cell the header describes, while creating maps
 * a file of its full size at once and marks it created. Cell and row access compute each cell's
 * byte offset from the header's grid width and cell offset, and move little-endian floats through
 * the mapped window. Writes are accepted only in a created file. CompleteFile encodes the header
 * into the first bytes once, whether it is called directly, by the next BeginOpen or by the
 * destructor.
 */
#include "formats/header/DtmMap2.h"

#include <cstring>
#include <memory>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/header/DTMhead.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

constexpr uint32_t CellBytes = TDTMHeader::CellSize;
constexpr uint32_t MaxCount = 0x7FFFFFFF; // counts are stored as signed 32-bit integers

} // namespace

// The base receives a TDTMHeader, which is what lets Dtm() cast FHeader back to that type.
TDtmMap2::TDtmMap2() : THeadMap2(std::make_unique<TDTMHeader>()) {}

TDtmMap2::~TDtmMap2() {
  // Nobody hears of a failure here; CompleteFile is the call that reports one.
  if (FCreatedDtm && !FCompletedDtm) CompleteFile();
}

TDTMHeader& TDtmMap2::Dtm() const {
  return static_cast<TDTMHeader&>(*FHeader);
}

void TDtmMap2::SetFileName(const std::string& FileName) {
  FFileName = FileName;
  FHeader->FHeaderFileName = FileName;
}

// Zeroes the grid sizes of both the dataset and the header, because GetCell, SetCell and the row
// methods check against the header's sizes; after any failure they see an empty grid and refuse
// every cell.
bool TDtmMap2::Refuse(const std::string& Text) {
  Close();
  FErrorCode = ecOwnError;
  FErrorText = Text;
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  FNrOfCells = 0;
  Dtm().FNrOfCellsPerLine = Dtm().FNrOfLines = 0;
  return false;
}

// A created file that still lacks its header gets it before its window is closed. The header then
// holds only the fixed DTM values, and byte order is least significant first because every cell is
// little-endian.
void TDtmMap2::BeginOpen(const std::string& FileName, TOpenMode) {
  if (FCreatedDtm && !FCompletedDtm) CompleteFile();
  FCreatedDtm = FCompletedDtm = false;
  Close();
  SetFileName(FileName);
  TDTMHeader& H = Dtm();
  H.ResetFields();
  H.SetFormatValues();
  H.FCellOffset = 0;
  SetByteOrder(false);
}

bool TDtmMap2::OpenExisting(const std::string& FileName, TOpenMode Mode) {
  TDTMHeader& H = Dtm();
  if (!H.ReadHeader(FileName))
    return Refuse(WithFileName("DTM file cannot be read: " + H.FReadError, FileName));
  FCellType = H.FCellType;
  FNrOfCellsPerLine = H.FNrOfCellsPerLine;
  FNrOfLines = H.FNrOfLines;
  FNrOfBands = 1;
  // The product is widened before it is taken: 70000 x 70000 cells would overflow 32 bits.
  FNrOfCells = int64_t{FNrOfCellsPerLine} * FNrOfLines;
  if (!MapFile(FileName, Mode, 0)) {
    const std::string Reason = FErrorCode > ecOwnError ? SystemErrorText(FErrorCode) : FErrorText;
    return Refuse(WithFileName("DTM file cannot be opened: " + Reason, FileName));
  }
  // Every cell the header describes must lie in the file.
  const uint64_t Needed =
      TDTMHeader::HeaderSize + CellBytes * (uint64_t(uint32_t(H.FCellOffset)) +
                                            uint64_t{H.FNrOfCellsPerLine} * H.FNrOfLines);
  // For a 3 x 2 grid with cell offset 1, 52 + 4 x (1 + 6) = 80 bytes are needed. ReadHeader
  // rejects negative offsets, so the cast to unsigned keeps the value.
  if (Needed > static_cast<uint64_t>(FFileSize))
    return Refuse(
        WithFileName("DTM file holds " + std::to_string(FFileSize) + " bytes, too few for its " +
                         std::to_string(H.FNrOfCellsPerLine) + " x " +
                         std::to_string(H.FNrOfLines) + " cells from cell " +
                         std::to_string(H.FCellOffset) + " (" + std::to_string(Needed) + " bytes)",
                     FileName));
  return true;
}

bool TDtmMap2::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t,
                         uint32_t Bands) {
  TDTMHeader& H = Dtm();
  if (Bands != 1)
    return Refuse("A DTM file holds one band, not " + std::to_string(Bands) + " (" + FileName +
                  ")");
  if (Cols > MaxCount || Rows > MaxCount)
    return Refuse("A DTM file cannot hold " + std::to_string(Cols) + " x " + std::to_string(Rows) +
                  " cells (" + FileName + ")");
  // New files start with one-unit cells at origin 0. SetGeoInfo may replace these before
  // CompleteFile encodes them.
  H.SetHeaderInfo(Rows, Cols, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, "", "", "", ctFloat32);
  FCellType = ctFloat32;
  FNrOfCellsPerLine = Cols;
  FNrOfLines = Rows;
  FNrOfBands = 1;
  FNrOfCells = int64_t{Cols} * Rows;
  // The cell offset is not counted, so it must stay 0 for CellPosition to fit the file. For
  // example, 100 x 50 cells take 52 + 20000 = 20052 bytes.
  const int64_t Size =
      static_cast<int64_t>(uint64_t{Cols} * Rows * CellBytes + TDTMHeader::HeaderSize);
  if (!MapFile(FileName, omCreate, Size)) {
    const std::string Reason = FErrorCode > ecOwnError ? SystemErrorText(FErrorCode) : FErrorText;
    return Refuse("DTM file " + FileName + " cannot be created: " + Reason);
  }
  // From here on SetCell, WriteRow and CompleteFile act.
  FCreatedDtm = true;
  return true;
}

// Computed in 64 bits. Cell (2, 1) of a 10-wide grid with offset 0 lies at 52 + 4 x (2 + 10) =
// 100.
int64_t TDtmMap2::CellPosition(uint32_t Col, uint32_t Row) const {
  const TDTMHeader& H = Dtm();
  return static_cast<int64_t>(
      TDTMHeader::HeaderSize +
      CellBytes * (uint64_t{Col} + uint32_t(H.FCellOffset) + uint64_t{Row} * H.FNrOfCellsPerLine));
}

// Line positioning in the base assumes cells start at byte 0. Returning false makes the base's
// LineCells yield no cells for this file.
bool TDtmMap2::SeekLine(uint32_t, uint32_t) {
  return false;
}

// Value is 0 after every failure, whether the cell lies outside the grid or the window cannot map
// its four bytes.
bool TDtmMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t, float& Value) {
  Value = 0.0f;
  if (Col >= Dtm().FNrOfCellsPerLine || Row >= Dtm().FNrOfLines) return false;
  const uint8_t* Cell = MapRange(CellPosition(Col, Row), CellBytes);
  if (!Cell) return false;
  Value = LoadFloatLE(Cell);
  return true;
}

bool TDtmMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t, float Value) {
  // Cells of an opened file cannot be written, even in read-write mode.
  if (!FCreatedDtm) return false;
  if (Col >= Dtm().FNrOfCellsPerLine || Row >= Dtm().FNrOfLines) return false;
  uint8_t* Cell = MapRange(CellPosition(Col, Row), CellBytes);
  if (!Cell) return false;
  StoreFloatLE(Cell, Value);
  return true;
}

// DTM cells are single floats with no colour, so both RGB calls return false.
bool TDtmMap2::GetRGB(uint32_t, uint32_t, int32_t&) {
  return false;
}

bool TDtmMap2::SetRGB(uint32_t, uint32_t, int32_t) {
  return false;
}

// Band is ignored. A zero-width grid succeeds with nothing copied. A row longer than MaxViewBytes
// goes to the root dataset's row reading; any other row is mapped in one range and decoded.
bool TDtmMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  const uint32_t Cols = Dtm().FNrOfCellsPerLine;
  if (Row >= Dtm().FNrOfLines) return false;
  if (Cols == 0) return true;
  if (uint64_t{Cols} * CellBytes > MaxViewBytes) return TDataSetRoot2::ReadRow(Row, Band, Values);
  const uint8_t* Cells = MapRange(CellPosition(0, Row), Cols * CellBytes);
  if (!Cells) return false;
  for (uint32_t Col = 0; Col < Cols; ++Col)
    Values[Col] = LoadFloatLE(Cells + CellBytes * Col);
  return true;
}

// Follows the same plan as ReadRow, but only for created files.
bool TDtmMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  const uint32_t Cols = Dtm().FNrOfCellsPerLine;
  if (!FCreatedDtm || Row >= Dtm().FNrOfLines) return false;
  if (Cols == 0) return true;
  if (uint64_t{Cols} * CellBytes > MaxViewBytes) return TDataSetRoot2::WriteRow(Row, Band, Values);
  uint8_t* Cells = MapRange(CellPosition(0, Row), Cols * CellBytes);
  if (!Cells) return false;
  for (uint32_t Col = 0; Col < Cols; ++Col)
    StoreFloatLE(Cells + CellBytes * Col, Values[Col]);
  return true;
}

// FCompletedDtm is set before the write, so neither BeginOpen nor the destructor retries after a
// failure. It returns true when there is nothing to write.
bool TDtmMap2::CompleteFile() {
  if (!FCreatedDtm || FCompletedDtm) return true;
  FCompletedDtm = true;
  uint8_t* Bytes = MapRange(0, TDTMHeader::HeaderSize);
  if (!Bytes) {
    FErrorCode = ecOwnError;
    FErrorText = "Cannot write the header of " + FFileName;
    return false;
  }
  // The file keeps no registration cell: the position written is that of the top-left cell.
  TDTMHeader::Encode(Bytes, GetOriginX(), GetOriginY(), GetCols(), GetRows(), GetCellSizeX(),
                     GetCellSizeY());
  return true;
}

} // namespace blendra
