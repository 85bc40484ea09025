/*
 * Holds an 8-bit image of one or three bands in one calloc'd buffer of FNrOfLines rows, each
 * FLineSize bytes with the bands interleaved per cell, for the JPEG and ECW datasets. NewImage,
 * CopyImageOf and CropImage make or replace the buffer and the size fields together, and Forget
 * and Fail drop them together, so a null FImage means the dataset has no pixels. Cell access goes
 * through CellByte, which computes the byte's offset and leaves it in FPointer. SetCell, WriteRow
 * and CropImage clear FFileComplete, which tells the owner the file no longer matches memory.
 */
#include "formats/self/MemoryImageMap2.h"

#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "platform/Rounding.h"

namespace blendra {

void TMemoryImageMap2::BeginOpen(const std::string& FileName, TOpenMode Mode) {
  FFileName = FileName;
  FMode = Mode;
  SetByteOrder(false);
}

bool TMemoryImageMap2::CopyImageOf(const TDataSetRoot2& Source) {
  const auto* From = dynamic_cast<const TMemoryImageMap2*>(&Source);
  // Set first and reset to ecNone only once the copy has succeeded.
  FErrorCode = ecOwnError;
  if (!From || !From->FImage) {
    FErrorText = "No image in memory to copy: " + Source.GivenName();
    return false;
  }
  if (!NewImage(From->FNrOfCellsPerLine, From->FNrOfLines, From->FNrOfBands)) {
    FErrorText = "Out of memory";
    return false;
  }
  // Both buffers have the same FLineSize, since the size fields were just copied, so the whole
  // buffer, pad bytes included, is copied at once.
  std::memcpy(FImage.get(), From->FImage.get(), size_t{FNrOfLines} * FLineSize);
  FCellType = From->FCellType;
  FErrorCode = ecNone;
  FFirstLine = 0;
  FEndLine = -1;
  return true;
}

// Always false, so callers can return Fail(...) directly; the image is dropped too.
bool TMemoryImageMap2::Fail(const std::string& Text) {
  FErrorCode = ecOwnError;
  FErrorText = Text;
  Forget();
  return false;
}

bool TMemoryImageMap2::AcceptNewImage(uint8_t CellType, uint32_t Bands) {
  // The old image goes first, so a refused request leaves none behind.
  Forget();
  FCellType = CellType;
  if (CellType != ctUnsigned8)
    return Fail(std::string("Not supported cell type(must be byte type): ") +
                CellTypeName(CellType));
  if (Bands != 1 && Bands != 3) return Fail("Wrong number of bands(must be 1 or 3)");
  return true;
}

void TMemoryImageMap2::Forget() {
  FImage.reset();
  FFileComplete = false;
  FNrOfCellsPerLine = 0;
  FNrOfLines = 0;
  FNrOfBands = 0;
  FLineSize = 0;
}

// Zero rows or a zero line size leave FImage null and return false, while the size fields keep the
// requested values.
bool TMemoryImageMap2::NewImage(uint32_t Cols, uint32_t Rows, uint32_t Bands) {
  FImage.reset();
  FNrOfCellsPerLine = Cols;
  FNrOfLines = Rows;
  FNrOfBands = Bands;
  FLineSize = static_cast<uint32_t>(RowBytes(Cols, Bands));
  if (Rows != 0 && FLineSize != 0)
    FImage = TImage(static_cast<uint8_t*>(std::calloc(Rows, FLineSize)));
  return FImage != nullptr;
}

uint8_t* TMemoryImageMap2::CellByte(uint32_t Col, uint32_t Row, uint32_t Band) {
  if (!FImage || FNrOfBands == 0) return nullptr;
  // A band past the last is clamped rather than refused: with 3 bands, band 7 reads band 2.
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  if (Col >= FNrOfCellsPerLine || Row >= FNrOfLines) return nullptr;
  // Example: row 2, column 5, band 1, 3 bands and FLineSize 16 give 2 * 16 + 5 * 3 + 1 = 48.
  FPointer = FImage.get() + size_t{Row} * FLineSize + size_t{Col} * FNrOfBands + Band;
  return FPointer;
}

// The second argument is not used.
bool TMemoryImageMap2::SeekLine(uint32_t Row, uint32_t) {
  if (!FImage || Row >= FNrOfLines) return false;
  FPointer = FImage.get() + size_t{Row} * FLineSize;
  return true;
}

bool TMemoryImageMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  Value = 0.0f;
  const uint8_t* Byte = CellByte(Col, Row, Band);
  if (!Byte) return false;
  Value = *Byte;
  return true;
}

bool TMemoryImageMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  uint8_t* Byte = CellByte(Col, Row, Band);
  if (!Byte) return false;
  *Byte = RoundToLowByte(Value); // 256 stores 0, -1 stores 255
  FFileComplete = false;
  return true;
}

// Values must hold FNrOfCellsPerLine floats; the pointer steps FNrOfBands bytes from the band's
// byte of each cell.
bool TMemoryImageMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  const uint8_t* Byte = CellByte(0, Row, Band);
  if (!Byte) return false;
  for (uint32_t Col = 0; Col < FNrOfCellsPerLine; ++Col, Byte += FNrOfBands)
    Values[Col] = *Byte;
  return true;
}

bool TMemoryImageMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  uint8_t* Byte = CellByte(0, Row, Band);
  if (!Byte) return false;
  FFileComplete = false;
  RoundToLowBytes(Values, FNrOfCellsPerLine, Byte, FNrOfBands);
  return true;
}

// Turns the coordinates of the registration cell into those of cell (0, 0), with rows running
// southwards: cell size 10 and RegCellX 3 turn easting 500 into 470, and RegCellY 2 turns northing
// 900 into 920.
void TMemoryImageMap2::TakeOrigin(double CellSizeX, double CellSizeY, double RegCellX,
                                  double RegCellY, double Eastings, double Northings) {
  SetCellSizeX(CellSizeX);
  SetCellSizeY(CellSizeY);
  SetEastings(Eastings - RegCellX * CellSizeX);
  SetNorthings(Northings + RegCellY * CellSizeY);
}

bool TMemoryImageMap2::CropImage(int32_t FirstRow, int32_t LastRow, int32_t FirstCol,
                                 int32_t LastCol) {
  // At least two rows and two columns must remain; out-of-range or reversed bounds fail without
  // setting an error text.
  if (FirstRow < 0 || FirstCol < 0 || int64_t{LastRow} >= int64_t{GetRows()} ||
      int64_t{LastCol} >= int64_t{GetCols()} || LastRow <= FirstRow || LastCol <= FirstCol)
    return false;
  // A described image has no pixels to cut.
  if (!FImage) {
    FErrorCode = ecOwnError;
    FErrorText = "No image in memory to crop";
    return false;
  }
  const uint32_t Rows = static_cast<uint32_t>(LastRow - FirstRow) + 1;
  const uint32_t Cols = static_cast<uint32_t>(LastCol - FirstCol) + 1;
  const uint32_t NewLineSize = static_cast<uint32_t>(RowBytes(Cols, FNrOfBands));
  // The new buffer is built before the old one is released, so a failed allocation leaves the
  // image untouched.
  TImage Cut(static_cast<uint8_t*>(std::calloc(Rows, NewLineSize)));
  if (!Cut) {
    FErrorCode = ecOwnError;
    FErrorText = "Out of memory";
    return false;
  }
  // The pixels of each kept row; the pad bytes of the new rows stay zero, and nothing past the
  // last pixel of an old row is read.
  const size_t PixelBytes = size_t{Cols} * FNrOfBands;
  for (uint32_t I = 0; I < Rows; ++I)
    std::memcpy(Cut.get() + size_t{I} * NewLineSize,
                FImage.get() + (size_t{static_cast<uint32_t>(FirstRow)} + I) * FLineSize +
                    size_t{static_cast<uint32_t>(FirstCol)} * FNrOfBands,
                PixelBytes);
  FImage = std::move(Cut);
  FFileComplete = false;
  FNrOfLines = Rows;
  FNrOfCellsPerLine = Cols;
  FLineSize = NewLineSize;
  return true;
}

} // namespace blendra
