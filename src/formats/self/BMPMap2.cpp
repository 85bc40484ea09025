#include "formats/self/BMPMap2.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "dataset/WorldFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40; // the Windows bitmap header
constexpr uint32_t CoreHeaderSize = 12; // the older OS/2 bitmap header
constexpr uint32_t GreyTableSize = 256 * 4;
// A row must fit in one view wherever it starts within a 64 KiB block.
constexpr int64_t MaxStride = int64_t{MaxViewBytes} - ViewAlignment;
const char* const WorldFileExtension = ".bmpw";

// The error codes of a bitmap that cannot be opened or created.
constexpr int32_t ecNotBmp = 2;      // the file does not start with "BM"
constexpr int32_t ecBadHeader = 3;   // an unknown bitmap type or a damaged header
constexpr int32_t ecCellType = 4;    // a new bitmap of another cell type than bytes
constexpr int32_t ecCannotWrite = 5; // a new bitmap of an unusable shape, or its file

int32_t LoadSigned32LE(const uint8_t* P) {
  return AsSigned32(Load32LE(P));
}

} // namespace

TBMPMap2::TBMPMap2() {
  SetGCPList(new TGCPList());
}

TBMPMap2::~TBMPMap2() {
  FlushRow();
  ReplaceGCPList(nullptr);
  FreeHeaders();
}

void TBMPMap2::FreeHeaders() {
  FFileHeader.reset();
  FInfoHeader.reset();
  FPalette.reset();
}

void TBMPMap2::BeginOpen(const std::string& FileName, TOpenMode) {
  FlushRow(); // what an earlier file was given goes to that file
  SetFileName(FileName);
  ReplaceGCPList(new TGCPList());
  FreeHeaders();
  ClearGeometry();
  FGreyPalette = false;
  FTopDown = false;
  FColourCount = 0;
  FTypeText.clear();
}

void TBMPMap2::EndFailedOpen() {
  FreeHeaders();
  ClearGeometry();
  Close();
}

// Nothing of an earlier or a rejected file stays visible: without a successful open every cell
// access fails.
void TBMPMap2::ClearGeometry() {
  FRowsReached.clear();
  FWindowRows = FWindowUsed = 0;
  FWidth = 0;
  FNrOfLines = 0;
  FBands = 0;
  FNrOfBands = 0;
  FBytesPerPixel = 0;
  FNrOfCellsPerLine = 0;
}

bool TBMPMap2::Reject(const std::string& Reason) {
  FErrorCode = ecBadHeader;
  FErrorText = WithFileName("Damaged BMP file: " + Reason, FFileName);
  return false;
}

void TBMPMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(WorldFileName(ImageName, WorldFileExtension));
  const std::string Shared = SharedWorldFileName(ImageName);
  if (!Shared.empty()) Files.push_back(Shared);
  Files.push_back(ChangeFileExt(ImageName, ".gcp"));
}

void TBMPMap2::WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(WorldFileName(ImageName, WorldFileExtension));
}

bool TBMPMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  if (Mode != omRead) return RefuseMode(Mode, "BMP");
  // The bitmap's own world file, or else the one any image of its name may have.
  const std::string shared = SharedWorldFileName(FFileName);
  if (SideFileExists(WorldFileName(FFileName, WorldFileExtension)))
    ReadGeoreferencing(WorldFileExtension);
  else if (!shared.empty() && SideFileExists(shared))
    ReadGeoreferencing(SharedWorldFileExtension);
  LoadControlPoints(ChangeFileExt(FFileName, ".gcp"));

  // The headers are checked against the real size below.
  if (!MapFile(FFileName, omRead, 0)) {
    FErrorText = WithFileName("Open read error " + WindowErrorText(), FFileName);
    FErrorCode = ecOwnError;
    return false;
  }
  if (!CheckSignature()) {
    FErrorCode = ecNotBmp;
    FErrorText = WithFileName("Not a BMP file", FFileName);
    return false;
  }
  if (!ReadBitmapHeader()) return false;
  BuildPalette();
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

bool TBMPMap2::CheckSignature() {
  if (FFileSize < 2) return false;
  const uint32_t size =
      static_cast<uint32_t>(FFileSize < FileHeaderSize ? FFileSize : FileHeaderSize);
  const uint8_t* header = MapRange(0, size);
  if (!header) return false;
  FFileHeader.reset(new uint8_t[FileHeaderSize]());
  std::memcpy(FFileHeader.get(), header, size);
  return FFileHeader[0] == 'B' && FFileHeader[1] == 'M';
}

bool TBMPMap2::ReadBitmapHeader() {
  FTypeText.clear();
  const auto unknownType = [this](const std::string& Type) {
    FTypeText = Type;
    FErrorCode = ecBadHeader;
    // A header of unknown size has no type name: the file's name follows at once.
    FErrorText = WithFileName(FTypeText.empty() ? std::string("Unknown bitmap type")
                                                : "Unknown bitmap type: " + FTypeText,
                              FFileName);
    return false;
  };
  if (FFileSize < FileHeaderSize + 4) return Reject("the file is shorter than its headers");

  const uint8_t* sizeField = MapRange(FileHeaderSize, 4);
  if (!sizeField) return Reject(FErrorText);
  const uint32_t headerSize = Load32LE(sizeField);
  if (headerSize == InfoHeaderSize) {
    FHeaderKind = 1;
  } else if (headerSize == CoreHeaderSize) {
    FHeaderKind = 4;
  } else {
    FHeaderKind = 0;
    return unknownType("");
  }
  if (FFileSize < FileHeaderSize + headerSize)
    return Reject("the file is shorter than its headers");

  const uint32_t dataOffset = Load32LE(FFileHeader.get() + 10);
  if (dataOffset < FileHeaderSize + headerSize)
    return Reject("pixel data offset " + std::to_string(dataOffset) + " lies inside the headers");
  if (dataOffset >= FFileSize)
    return Reject("pixel data offset " + std::to_string(dataOffset) +
                  " lies at or beyond the end of the file (" + std::to_string(FFileSize) +
                  " bytes)");
  FDataOffset = dataOffset;

  // Only the header and a colour table of up to 256 entries are ever looked at; bytes between
  // them and the pixel data are not copied.
  const uint32_t entrySize = FHeaderKind == 4 ? 3 : 4;
  const uint32_t wanted = headerSize + 256 * entrySize;
  FInfoHeaderSize = dataOffset - FileHeaderSize < wanted ? dataOffset - FileHeaderSize : wanted;
  const uint8_t* infoHeader = MapRange(FileHeaderSize, FInfoHeaderSize);
  if (!infoHeader) return Reject(FErrorText);
  FInfoHeader.reset(new uint8_t[FInfoHeaderSize]);
  std::memcpy(FInfoHeader.get(), infoHeader, FInfoHeaderSize);
  const uint8_t* h = FInfoHeader.get();

  int64_t width;
  int64_t height;
  uint16_t bitCount;
  uint32_t coloursUsed = 0;
  if (FHeaderKind == 1) {
    switch (Load32LE(h + 16)) {
    case 0:
      break;
    case 1:
      FHeaderKind = 3;
      return unknownType("RLE8");
    case 2:
      FHeaderKind = 2;
      return unknownType("RLE4");
    default:
      FHeaderKind = 0;
      return unknownType("Unknown compression");
    }
    bitCount = Load16LE(h + 14);
    if (bitCount != 8 && bitCount != 24) return unknownType("not RGB or 8-bit pixel");
    width = LoadSigned32LE(h + 4);
    height = LoadSigned32LE(h + 8);
    coloursUsed = Load32LE(h + 32);
  } else {
    width = Load16LE(h + 4);
    height = Load16LE(h + 6);
    bitCount = Load16LE(h + 10);
    if (bitCount != 8 && bitCount != 24) return unknownType("Not RGB or 8-bit pixel");
  }

  if (width > MaxWidth) return unknownType("wider than 65535 pixels");
  if (width <= 0) return Reject("width " + std::to_string(width));
  if (height == 0) return Reject("height 0");
  // A negative height marks rows stored top row first.
  FTopDown = height < 0;
  const int64_t rows = height < 0 ? -height : height;

  const uint32_t bytesPerPixel = bitCount / 8u;
  const int64_t stride = (FFileSize - dataOffset) / rows;
  const int64_t rowBytes = width * bytesPerPixel;
  if (stride < rowBytes)
    return Reject(std::to_string(rows) + " rows of " + std::to_string(rowBytes) +
                  " bytes do not fit in the " + std::to_string(FFileSize - dataOffset) +
                  " bytes after the data offset");
  if (stride > MaxStride)
    return Reject("rows of " + std::to_string(stride) + " bytes are longer than a view");

  FCellType = ctUnsigned8;
  FBitCount = bitCount;
  FWidth = static_cast<uint16_t>(width);
  FNrOfLines = static_cast<uint32_t>(rows);
  FNrOfCellsPerLine = static_cast<uint32_t>(stride);
  FBytesPerPixel = bytesPerPixel;
  if (bitCount == 24) {
    FColourCount = 0;
    FBands = 3;
  } else {
    // A table longer than 256 entries cannot be indexed by a byte; the rest is never used.
    if (FHeaderKind == 4 || coloursUsed == 0 || coloursUsed > 256) coloursUsed = 256;
    FColourCount = static_cast<uint16_t>(coloursUsed);
    FBands = 1;
  }
  FNrOfBands = FBands;
  return true;
}

void TBMPMap2::BuildPalette() {
  if (FColourCount == 0) return;
  FPalette.reset(new TBMPPalette());
  FPalette->Count = FColourCount;
  const uint32_t headerSize = FHeaderKind == 4 ? CoreHeaderSize : InfoHeaderSize;
  const uint32_t entrySize = FHeaderKind == 4 ? 3 : 4;
  for (uint32_t i = 0; i < FColourCount; ++i) {
    const uint64_t at = headerSize + uint64_t{i} * entrySize;
    // Entries that would lie past the pixel data offset are not in the file: they stay black.
    if (at + entrySize > FInfoHeaderSize) break;
    const uint8_t* entry = FInfoHeader.get() + at;
    FPalette->Entries[i][0] = entry[2];
    FPalette->Entries[i][1] = entry[1];
    FPalette->Entries[i][2] = entry[0];
  }
  FGreyPalette = IsGreyPalette();
  FBands = FGreyPalette ? 1 : 3;
  FNrOfBands = FBands;
}

bool TBMPMap2::IsGreyPalette() const {
  if (!FPalette || FColourCount != 256) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* e = FPalette->Entries[i];
    if (e[0] != i || e[1] != i || e[2] != i) return false;
  }
  return true;
}

bool TBMPMap2::CreateNew(const std::string&, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                         uint32_t Bands) {
  if (CellType != ctUnsigned8) {
    FErrorCode = ecCellType;
    FErrorText =
        std::string("Not supported cell type(must be byte type): ") + CellTypeName(CellType);
    return false;
  }
  if (Bands != 1 && Bands != 3) {
    FErrorCode = ecCannotWrite;
    FErrorText = "Wrong number of bands(must be 1 or 3)";
    return false;
  }
  if (Cols > MaxWidth) {
    FErrorCode = ecCannotWrite;
    FErrorText = "Bitmap too wide(at most 65535 pixels): " + std::to_string(Cols);
    return false;
  }
  // The height field is signed; a bitmap without rows or columns is not a valid file.
  if (Cols == 0 || Rows == 0 || Rows > 0x7FFFFFFFu) {
    FErrorCode = ecCannotWrite;
    FErrorText =
        "Wrong bitmap size(" + std::to_string(Cols) + " x " + std::to_string(Rows) + " pixels)";
    return false;
  }
  const uint32_t bitCount = 8 * Bands;
  const uint32_t stride = (Cols * bitCount + 31) / 32 * 4;
  const uint32_t tableSize = Bands == 1 ? GreyTableSize : 0;
  const uint64_t imageSize = uint64_t{stride} * Rows;
  const uint64_t fileSize = FileHeaderSize + InfoHeaderSize + tableSize + imageSize;
  // The file header holds the size in 32 bits.
  if (fileSize > 0xFFFFFFFFu) {
    FErrorCode = ecCannotWrite;
    FErrorText = "Bitmap too large(a BMP file holds at most 4 GiB): " + std::to_string(Cols) +
                 " x " + std::to_string(Rows) + " pixels";
    return false;
  }

  FWidth = static_cast<uint16_t>(Cols);
  FNrOfLines = Rows;
  FBands = static_cast<uint16_t>(Bands);
  FNrOfBands = Bands;
  FBytesPerPixel = Bands;
  FCellType = CellType;
  FBitCount = static_cast<uint16_t>(bitCount);
  FColourCount = Bands == 1 ? 256 : 0;
  FColourTableSize = tableSize;
  FNrOfCellsPerLine = stride;
  FImageSize = static_cast<uint32_t>(imageSize);
  FDataOffset = FileHeaderSize + InfoHeaderSize + tableSize;
  FTopDown = false;

  // The world file is claimed before the image is made: one that cannot be written fails now.
  if (!ClaimFile(WorldFileName(FFileName, WorldFileExtension))) {
    FErrorText = "Open write error " + std::to_string(FErrorCode) + " " + FErrorText;
    FErrorCode = ecCannotWrite;
    return false;
  }
  if (!MapFile(FFileName, omCreate, static_cast<int64_t>(fileSize))) {
    FErrorText = "Open write error " + WindowErrorText();
    FErrorCode = ecCannotWrite;
    return false;
  }
  if (!WriteHeaders()) {
    FErrorText = "Open write error " + WindowErrorText();
    FErrorCode = ecCannotWrite;
    return false;
  }
  FRowsReached.assign(Rows, 0); // the new file's rows are zeros
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

bool TBMPMap2::WriteHeaders() {
  // Written through the descriptor rather than the view: the new file's first page is not
  // faulted in through the view, which costs far more than the write.
  std::vector<uint8_t> headers(FDataOffset, 0);
  FFileHeader.reset(new uint8_t[FileHeaderSize]());
  uint8_t* f = FFileHeader.get();
  f[0] = 'B';
  f[1] = 'M';
  Store32LE(f + 2, static_cast<uint32_t>(FDataOffset) + FImageSize);
  Store32LE(f + 10, static_cast<uint32_t>(FDataOffset));
  std::memcpy(headers.data(), f, FileHeaderSize);

  uint8_t* h = headers.data() + FileHeaderSize; // the bitmap header
  Store32LE(h, InfoHeaderSize);
  Store32LE(h + 4, FWidth);
  Store32LE(h + 8, FNrOfLines);
  Store16LE(h + 12, 1);
  Store16LE(h + 14, FBitCount);
  if (FColourTableSize > 0) {
    uint8_t* table = h + InfoHeaderSize;
    for (uint32_t i = 0; i < 256; ++i) {
      table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
      table[4 * i + 3] = 0;
    }
  }
  const int error = WriteToFile(headers.data(), headers.size(), 0);
  if (error == 0) return true;
  FErrorCode = error;
  FErrorText = SystemErrorText(error) + ": " + FFileName;
  return false;
}

bool TBMPMap2::SeekLine(uint32_t Row, uint32_t) {
  if (Row >= FNrOfLines || !FlushRow()) return false;
  if (Row < FRowsReached.size()) FRowsReached[Row] = 1; // it may be written through the view
  return MapRange(StoredRowOffset(Row), FNrOfCellsPerLine);
}

bool TBMPMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  Value = 0.0f;
  if (FBands == 0) return false;
  if (Band >= FBands) Band = FBands - 1u;
  if (Col >= FWidth || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, Band)) return false;
  if (FBytesPerPixel != FBands) {
    // An 8-bit bitmap with a colour table: the byte is an index into the palette.
    if (!FPalette) return false;
    Value = FPalette->Entries[*PixelByte(Col, 0)][Band];
    return true;
  }
  Value = *PixelByte(Col, Band);
  return true;
}

bool TBMPMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  if (FMode != omCreate || FBands == 0) return false;
  if (Band >= FBands) Band = FBands - 1u;
  if (Col >= FWidth || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, Band)) return false;
  // Rounded and stored as every byte cell is: 256 stores 0, -1 255.
  EncodeCell(PixelByte(Col, Band), ctUnsigned8, true, Value);
  return true;
}

bool TBMPMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  if (FBands == 0) return false;
  if (Band >= FBands) Band = FBands - 1u;
  if (Row >= FNrOfLines) return false;
  if (FBytesPerPixel != FBands && !FPalette) return false;
  const uint8_t* Pixels = nullptr;
  if (FMode == omRead) {
    Pixels = WindowRow(Row);
  } else if (SeekLine(Row, Band)) {
    Pixels = FPointer; // the row's first byte
  }
  if (!Pixels) return false;
  if (FBytesPerPixel != FBands) {
    for (uint32_t Col = 0; Col < FWidth; ++Col)
      Values[Col] = FPalette->Entries[Pixels[Col]][Band];
    return true;
  }
  WidenBytes(Pixels + (FBytesPerPixel == 3 ? 2 - Band : 0), FBytesPerPixel, FWidth, Values);
  return true;
}

const uint8_t* TBMPMap2::WindowRow(uint32_t Row) {
  const size_t Stride = FNrOfCellsPerLine;
  if (FWindowRows > 0 && Row >= FWindowFirst && Row - FWindowFirst < FWindowRows) {
    FWindowUsed = std::max(FWindowUsed, Row - FWindowFirst + 1);
    return FWindow.data() + (StoredRowOffset(Row) - FWindowOffset);
  }
  // Rows Row, Row + 1, ... lie side by side in the file: downwards in a top-down file, upwards in
  // a bottom-up one. The last row of the file may lack its padding.
  const size_t Whole = std::max<size_t>(1, kWindowBytes / Stride);
  const bool Skipped = FWindowUsed > 0 && Row != uint64_t{FWindowFirst} + FWindowRows;
  const uint32_t Rows = static_cast<uint32_t>(
      std::min<uint64_t>(Skipped ? std::min<size_t>(FWindowUsed, Whole) : Whole, FNrOfLines - Row));
  const uint32_t Lowest = FTopDown ? Row : Row + Rows - 1;
  const size_t Bytes = size_t{Rows - 1} * Stride + size_t{FWidth} * FBytesPerPixel;
  FWindowRows = 0;
  FWindow.resize(Bytes);
  if (ReadAt(FFileHandle.Get(), FWindow.data(), Bytes, StoredRowOffset(Lowest)) != 0)
    return nullptr; // the line is then read cell by cell, through the view
  FWindowFirst = Row;
  FWindowRows = Rows;
  FWindowUsed = 1;
  FWindowOffset = StoredRowOffset(Lowest);
  return FWindow.data() + (StoredRowOffset(Row) - FWindowOffset);
}

bool TBMPMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  if (FMode != omCreate || FBands == 0 || !FFileHandle.IsOpen()) return false;
  if (Band >= FBands) Band = FBands - 1u;
  if (Row >= FNrOfLines) return false;
  if (FBufferedRow != Row || FBufferedWhole) {
    if (!FlushRow()) return false;
    // The row as the file holds it, so that bands not written now keep their bytes: zeros in a
    // row of a new file that nothing has reached yet.
    FRowBuffer.resize(size_t{FWidth} * FBytesPerPixel);
    const bool Reached = Row >= FRowsReached.size() || FRowsReached[Row] != 0;
    if (!Reached) std::fill(FRowBuffer.begin(), FRowBuffer.end(), uint8_t{0});
    if (const int Error = Reached ? ReadAt(FFileHandle.Get(), FRowBuffer.data(), FRowBuffer.size(),
                                           StoredRowOffset(Row))
                                  : 0) {
      FErrorCode = Error;
      FErrorText = SystemErrorText(Error);
      return false;
    }
    FBufferedRow = Row;
  }
  // As EncodeCell stores a byte cell.
  RoundToLowBytes(Values, FWidth, FRowBuffer.data() + (FBytesPerPixel == 3 ? 2 - Band : 0),
                  FBytesPerPixel);
  return true;
}

bool TBMPMap2::WriteRowBands(uint32_t Row, const float* const* Bands) {
  if (FBytesPerPixel != 3 || FBands != 3) return TDataSetRoot2::WriteRowBands(Row, Bands);
  uint8_t* To = BufferedRow(Row);
  if (!To) return false;
  PackRowBands(Bands, To);
  return true;
}

size_t TBMPMap2::PackedRowBytes() const {
  return FBytesPerPixel == 3 && FBands == 3 && FMode == omCreate ? FNrOfCellsPerLine : 0;
}

void TBMPMap2::PackRowBands(const float* const* Bands, uint8_t* Out) const {
  const size_t Cells = size_t{3} * FWidth;
  RoundToLowBytes3(Bands[2], Bands[1], Bands[0], FWidth, Out); // blue, green, red
  std::memset(Out + Cells, 0, FNrOfCellsPerLine - Cells);
}

std::string TBMPMap2::WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) {
  constexpr uint32_t kMostRows = 1024;
  if (PackedRowBytes() == 0 || !FFileHandle.IsOpen() || Row >= FNrOfLines ||
      Count > FNrOfLines - Row || Count > kMostRows)
    return "Rows outside of the bitmap: " + FFileName;
  // The rows lie side by side in the file: downwards in a top-down file, upwards in a
  // bottom-up one.
  const size_t Stride = FNrOfCellsPerLine;
  TWritePiece Pieces[kMostRows];
  for (uint32_t I = 0; I < Count; ++I) {
    Pieces[I] = {Packed + Stride * (FTopDown ? I : Count - 1 - I), Stride};
    if (Row + I < FRowsReached.size()) FRowsReached[Row + I] = 1;
  }
  const uint32_t Lowest = FTopDown ? Row : Row + Count - 1;
  const int Error = Count > 0 ? WriteToFile(Pieces, Count, StoredRowOffset(Lowest)) : 0;
  return Error ? SystemErrorText(Error) : std::string();
}

uint8_t* TBMPMap2::BufferedRow(uint32_t Row) {
  if (FMode != omCreate || !FFileHandle.IsOpen() || Row >= FNrOfLines) return nullptr;
  // Every byte of the row is written (its padding as the zeros a new file has): nothing of what
  // the file holds is read first. Rows written in order are stored side by side, downwards in a
  // top-down file and upwards in a bottom-up one: they gather in the buffer and reach the file
  // with one write.
  const size_t Stride = FNrOfCellsPerLine;
  const size_t Capacity = std::max<size_t>(1, kBufferedBytes / Stride);
  const bool Follows =
      FBufferedWhole && FBufferedRow >= 0 && Row == FBufferedRow + 1 && FBufferedCount < Capacity;
  if (!Follows) {
    if (!FlushRow()) return nullptr;
    // Padding is never written here: once zeroed, it stays zero.
    if (FRowBuffer.size() != Capacity * Stride) FRowBuffer.assign(Capacity * Stride, 0);
    FBufferedWhole = true;
    FBufferedCount = 0;
  }
  const size_t Slot = FTopDown ? FBufferedCount : Capacity - 1 - FBufferedCount;
  FBufferedRow = Row;
  ++FBufferedCount;
  return FRowBuffer.data() + Slot * Stride;
}

int64_t TBMPMap2::StoredRowOffset(uint32_t Row) const {
  const uint32_t storedRow = FTopDown ? Row : FNrOfLines - 1 - Row;
  return FDataOffset + int64_t{storedRow} * FNrOfCellsPerLine;
}

bool TBMPMap2::FlushRow() {
  if (FBufferedRow < 0) return true;
  const uint32_t Last = static_cast<uint32_t>(FBufferedRow);
  const bool Whole = FBufferedWhole;
  const size_t Count = Whole ? FBufferedCount : 1;
  FBufferedRow = -1;
  FBufferedWhole = false;
  for (uint32_t Row = Last + 1 - static_cast<uint32_t>(Count); Row <= Last; ++Row)
    if (Row < FRowsReached.size()) FRowsReached[Row] = 1;
  // Whole rows: the buffered ones are those from the first row's stored place on (top-down) or
  // the last ones of the buffer, from the last row's stored place (bottom-up).
  const uint8_t* From = FRowBuffer.data();
  size_t Bytes = FRowBuffer.size();
  int64_t Offset = StoredRowOffset(Last);
  if (Whole) {
    Bytes = Count * FNrOfCellsPerLine;
    if (FTopDown) {
      Offset = StoredRowOffset(Last + 1 - static_cast<uint32_t>(Count));
    } else {
      From += FRowBuffer.size() - Bytes;
    }
  }
  if (const int Error = WriteToFile(From, Bytes, Offset)) {
    FErrorCode = Error;
    FErrorText = SystemErrorText(Error);
    return false;
  }
  return true;
}

bool TBMPMap2::GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) {
  RGB = 0;
  if (FBytesPerPixel != 3 || FCellType != ctUnsigned8) return false;
  if (Col >= FWidth || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, 0)) return false;
  FPointer += size_t{3} * Col;
  RGB = static_cast<int32_t>(FPointer[0] | (FPointer[1] << 8) | (FPointer[2] << 16));
  return true;
}

bool TBMPMap2::SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) {
  if (FMode == omRead || FBytesPerPixel != 3 || FCellType != ctUnsigned8) return false;
  if (Col >= FWidth || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, 0)) return false;
  FPointer += size_t{3} * Col;
  const uint32_t bits = static_cast<uint32_t>(RGB);
  FPointer[0] = static_cast<uint8_t>(bits);
  FPointer[1] = static_cast<uint8_t>(bits >> 8);
  FPointer[2] = static_cast<uint8_t>(bits >> 16);
  return true;
}

void TBMPMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  SetCellSizeX(CellSizeX);
  SetCellSizeY(CellSizeY);
  SetRegistrationCellX(RegCellX);
  SetRegistrationCellY(RegCellY);
  SetEastings(Eastings);
  SetNorthings(Northings);
  SetProjection(Projection);
  SetDatum(Datum);
  SetSpheroid(Spheroid);
  WriteGeoreferencing();
}

void TBMPMap2::WriteGeoreferencing() {
  // Without an image name there is nothing to put the world file beside.
  if (FFileName.empty()) return;
  const TWorldFile world{GetCellSizeX(), GetCellSizeY(), GetOriginX(), GetOriginY()};
  // The image itself stays intact; without its world file it is no complete result, which the
  // error text tells the caller.
  std::string errorText;
  if (!WriteClaimedFile(WorldFileName(FFileName, WorldFileExtension), WorldFileText(world),
                        errorText)) {
    FErrorCode = ecCannotWrite;
    FErrorText = "Cannot write the world file " + WorldFileName(FFileName, WorldFileExtension) +
                 ": " + errorText;
  }
}

bool TBMPMap2::ReadGeoreferencing(const char* Extension) {
  TWorldFile world;
  const bool ok = ReadWorldFile(FFileName, Extension, world);
  SetCellSizeX(world.CellSizeX);
  SetCellSizeY(world.CellSizeY);
  SetCellSizeY(std::fabs(GetCellSizeY()));
  SetEastings(world.OriginX);
  SetNorthings(world.OriginY);
  if (ok) {
    SetProjection("UNKNOWN");
    SetDatum("UNKNOWN");
    SetSpheroid("UNKNOWN");
  }
  return ok;
}

} // namespace blendra
