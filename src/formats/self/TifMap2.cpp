#include "formats/self/TifMap2.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "dataset/WorldFile.h"
#include "formats/self/TifTags.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"

namespace blendra {

using namespace tif;

TTifMap2::TTifMap2() {
  SetGCPList(new TGCPList());
}

TTifMap2::~TTifMap2() {
  FlushRow();
  ReplaceGCPList(nullptr);
}

void TTifMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(WorldFileName(ImageName, ".tifw"));
  Files.push_back(WorldFileName(ImageName, ".tfw"));
  Files.push_back(ChangeFileExt(ImageName, ".gcp"));
  const std::string Shared = SharedWorldFileName(ImageName);
  if (!Shared.empty()) Files.push_back(Shared);
}

void TTifMap2::WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(WorldFileName(ImageName, ".tifw"));
  Files.push_back(WorldFileName(ImageName, ".tfw"));
}

// Nothing of an earlier file stays: every tag takes the value a file without it implies, and the
// georeferencing its default.
void TTifMap2::ResetDescription() {
  FStripOffsets.clear();
  FStripOffsets.shrink_to_fit();
  FStripByteCounts.clear();
  FStripByteCounts.shrink_to_fit();
  FIFDOffset = 0;
  FEntryCount = 0;
  FTiffError = 0;
  FTiffErrorText.clear();
  FImageWidth = 0;
  FImageLength = 0;
  FBitsPerSample[0] = 1;
  FBitsPerSample[1] = FBitsPerSample[2] = 0;
  FCompression = 1;
  FPhotometric = 0;
  FPlanarConfig = 0;
  FRowsPerStrip = 2147483647;
  FSamplesPerPixel = 1;
  FStripCount = 0;
  FStripOffsetsType = 0;
  FStripOffsetsPos = 0;
  FByteCountsType = 0;
  FByteCountsCount = 0;
  FByteCountsPos = 0;
  FZeroLine.clear();
  FSampleFormat = 1;
  FTiled = false;
  FBigTiff = false;
  FHasTiePoint = false;
  FRasterType = 1;
  FEpsgCode = NoEpsgCode;
  FNrOfCellsPerLine = 0;
  FNrOfLines = 0;
  FLineSize = 0;
  ResetPlace();
  SetProjection("RAW");
  SetDatum("RAW");
  SetSpheroid("RAW");
}

void TTifMap2::BeginOpen(const std::string& FileName, TOpenMode Mode) {
  FlushRow(); // what an earlier file was given goes to that file
  Close();
  FFileName = FileName;
  FMode = Mode;
  SetByteOrder(false);
  ResetDescription();
  ReplaceGCPList(new TGCPList());
}

// Without a successful open every cell access fails.
void TTifMap2::EndFailedOpen() {
  Close();
  FImageWidth = FImageLength = 0;
  FNrOfCellsPerLine = FNrOfLines = 0;
  FStripOffsets.clear();
  FStripByteCounts.clear();
  FStripCount = 0;
}

bool TTifMap2::Describe(const std::string& FileName) {
  const bool Ok = TDataSetRoot2::Describe(FileName);
  Close();
  return Ok;
}

uint8_t TTifMap2::GetCellType() {
  switch (FBitsPerSample[0]) {
  case 1:
    return ctOneBit;
  case 8:
    return ctUnsigned8;
  case 16:
    return FSampleFormat == 2 ? ctSigned16 : ctUnsigned16;
  default:
    return ctUnknown;
  }
}

uint32_t TTifMap2::CellBytes() const {
  return FCellType == ctUnsigned16 || FCellType == ctSigned16 ? 2u : 1u;
}

bool TTifMap2::Damaged(const std::string& Reason) {
  FTiffError = teDamaged;
  FTiffErrorText = Reason;
  return false;
}

bool TTifMap2::Refuse(int32_t Code, const std::string& Text) {
  FErrorCode = Code;
  FErrorText = WithFileName(Text, FFileName);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TTifMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  if (Mode != omRead && Mode != omReadWrite) return RefuseMode(Mode, "TIFF");
  std::vector<std::string> Sides;
  SideFiles(FFileName, Sides);
  bool HaveWorldFile = true;
  if (SideFileExists(Sides[0]))
    TakeRotatedWorldFile(Sides[0]);
  else if (SideFileExists(Sides[1]))
    TakeRotatedWorldFile(Sides[1]);
  else
    HaveWorldFile = false;
  LoadControlPoints(Sides[2]);

  if (!MapFile(FFileName, FMode, 0))
    return Refuse(ecOwnError, "Open read error " + WindowErrorText());
  if (!CheckByteOrder()) return Refuse(ecWrongOrder, "Wrong TIFF order");
  const uint8_t* Version = MapRange(2, 2);
  if (!Version || Load16(Version, FLSBFirst) != 42)
    return Refuse(ecWrongVersion, "Wrong TIFF version");
  if (!ParseIFD())
    return Refuse(ecTiffError,
                  std::string("Tiff error ") +
                      (FTiffError == teDamaged ? FTiffErrorText : TiffErrorText(FTiffError)));
  // One bit, other depths and cells that are neither unsigned integers nor signed 16-bit ones
  // have no cell type here: such a file is refused rather than read as zeros or wrong numbers.
  FCellType = GetCellType();
  if (FCellType == ctOneBit || FCellType == ctUnknown ||
      (FSampleFormat != 1 && FCellType != ctSigned16))
    return Refuse(ecBitType, "Bit type not supported");
  FNrOfCellsPerLine = FImageWidth;
  FNrOfLines = FImageLength;
  FNrOfBands = GetBands();
  const uint64_t LineBytes = uint64_t{FImageWidth} * FSamplesPerPixel * CellBytes();
  if (!LineFitsView(LineBytes, FFileSize))
    return Refuse(ecTiffError, "Tiff error rows of " + std::to_string(LineBytes) +
                                   " bytes do not fit in the file or in one view");
  FLineSize = static_cast<uint32_t>(LineBytes);
  if (!CheckStrips()) return false;
  FFirstLine = 0;
  FEndLine = -1;
  // Without a world file of its own the file's tie point places it, and without one either the
  // ".wld" that any image of this name may have: a GeoTIFF keeps its place when a bitmap or JPEG
  // of the same name comes with a ".wld" (GDAL also takes a GeoTIFF's own tags first). Such a
  // world file gives all six numbers.
  if (!HaveWorldFile) {
    if (FHasTiePoint)
      ApplyTiePoint();
    else if (Sides.size() > 3 && SideFileExists(Sides[3]))
      TakeRotatedWorldFile(Sides[3]);
  }
  // The coordinate system travels as its code; without one the names stay as they are.
  if (FEpsgCode != NoEpsgCode) SetProjection(EpsgProjectionName(FEpsgCode));
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

// Without a world file the tie point places the image: raster point (I, J) lies at model (X, Y).
// With pixel-is-area (the default) raster points are cell corners, so the centre of cell (0, 0)
// is raster point (0.5, 0.5); with pixel-is-point they are cell centres. A tie point that puts
// the first or the last cell past the largest number places nothing, as one of no numbers does.
void TTifMap2::ApplyTiePoint() {
  if (!FHasTiePoint) return;
  const double Centre = FRasterType == 2 ? 0.0 : 0.5;
  const double X = FTiePoint[3] + (Centre - FTiePoint[0]) * GetCellSizeX();
  const double Y = FTiePoint[4] - (Centre - FTiePoint[1]) * GetCellSizeY();
  if (!CentresAreFinite(X, Y, GetCellSizeX(), GetCellSizeY(), FImageWidth, FImageLength)) return;
  SetEastings(X);
  SetNorthings(Y);
}

// ---------------------------------------------------------------------------------------------
// Cells

bool TTifMap2::StoredLine(uint32_t Row, uint32_t Band, int64_t& Offset, uint32_t& Length,
                          bool& Unwritten) const {
  if (Row >= FImageLength || FSamplesPerPixel == 0 || FRowsPerStrip == 0) return false;
  const uint32_t Strip = Row / FRowsPerStrip;
  const uint32_t R = Row - Strip * FRowsPerStrip;
  const uint64_t Cell = CellBytes();
  uint64_t Index = Strip;
  if (FPlanarConfig == 2) Index += uint64_t{Band} * (FStripCount / FSamplesPerPixel);
  if (Index >= FStripOffsets.size()) return false;
  const uint64_t Line = uint64_t{FImageWidth} * SampleStride() * Cell;
  Unwritten = FStripOffsets[Index] == 0;
  Offset = static_cast<int64_t>(FStripOffsets[Index] + Line * R);
  Length = static_cast<uint32_t>(Line); // no longer than FLineSize, checked at Open
  return true;
}

bool TTifMap2::SeekLine(uint32_t Row, uint32_t Band) {
  FLineUnwritten = false;
  if (!FlushRow() || FSamplesPerPixel == 0) return false;
  int64_t Offset;
  uint32_t Length;
  if (!StoredLine(Row, ClampBand(Band), Offset, Length, FLineUnwritten)) {
    // A strip table shorter than the strips the rows take leaves rows that cannot be read.
    if (Row < FImageLength) {
      FErrorCode = ecTiffError;
      FErrorText = WithFileName(
          "Tiff error the strip table has no strip for row " + std::to_string(Row), FFileName);
    }
    return false;
  }
  if (FLineUnwritten) {
    // The line of a strip never written reads as zeros, never as the bytes at offset 0.
    if (FZeroLine.size() < Length) FZeroLine.assign(Length, 0);
    FPointer = FZeroLine.data();
    return true;
  }
  return MapRange(Offset, Length) != nullptr;
}

std::string TTifMap2::UnwrittenText() const {
  return "A strip of " + FFileName + " that was never written cannot be written in place";
}

bool TTifMap2::RefuseUnwritten() {
  FErrorCode = ecOwnError;
  FErrorText = UnwrittenText();
  return false;
}

// White is zero: the grey level counts down from the largest value of the bit depth, that is
// every bit of the cell turned over (for signed cells from -1 down).
float TTifMap2::WhiteLevel() const {
  switch (FCellType) {
  case ctUnsigned16:
    return 65535.0f;
  case ctSigned16:
    return -1.0f;
  default:
    return 255.0f;
  }
}

float TTifMap2::Decode(const uint8_t* Cell) const {
  const float Value = DecodeCell(Cell, FCellType, FLSBFirst);
  if (FPhotometric == 0) return WhiteLevel() - Value;
  return Value;
}

void TTifMap2::Encode(uint8_t* Cell, float Value) const {
  // Stored so that it reads back as written, whichever way round the grey levels count.
  if (FPhotometric == 0) Value = WhiteLevel() - Value;
  EncodeCell(Cell, FCellType, FLSBFirst, Value);
}

bool TTifMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  Value = 0.0f;
  if (Col >= FImageWidth || Row >= FImageLength) return false;
  Band = ClampBand(Band);
  if (!SeekLine(Row, Band)) return false;
  const uint32_t First = FPlanarConfig == 2 ? 0 : Band;
  Value = Decode(FPointer + size_t{CellBytes()} * (First + size_t{Col} * SampleStride()));
  return true;
}

bool TTifMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  if (!IsWritable() || Col >= FImageWidth || Row >= FImageLength) return false;
  Band = ClampBand(Band);
  if (!SeekLine(Row, Band)) return false;
  if (FLineUnwritten) return RefuseUnwritten();
  const uint32_t First = FPlanarConfig == 2 ? 0 : Band;
  Encode(FPointer + size_t{CellBytes()} * (First + size_t{Col} * SampleStride()), Value);
  return true;
}

bool TTifMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  if (Row >= FImageLength) return false;
  Band = ClampBand(Band);
  if (!SeekLine(Row, Band)) return false;
  const uint32_t Stride = SampleStride();
  const size_t Step = size_t{CellBytes()} * Stride;
  const uint8_t* Cell = FPointer + size_t{CellBytes()} * (FPlanarConfig == 2 ? 0 : Band);
  if (FCellType == ctUnsigned8 && FPhotometric != 0) {
    WidenBytes(Cell, Step, FImageWidth, Values);
  } else {
    for (uint32_t Col = 0; Col < FImageWidth; ++Col, Cell += Step)
      Values[Col] = Decode(Cell);
  }
  return true;
}

bool TTifMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  if (!IsWritable() || !FFileHandle.IsOpen() || Row >= FImageLength) return false;
  Band = ClampBand(Band);
  int64_t Offset;
  uint32_t Length;
  bool Unwritten;
  if (!StoredLine(Row, Band, Offset, Length, Unwritten) || Offset + Length > FFileSize)
    return false;
  if (Unwritten) return RefuseUnwritten();
  if (FBufferedOffset != Offset) {
    if (!FlushRow()) return false;
    // The line as the file holds it, so that bands not written now keep their bytes.
    FRowBuffer.resize(Length);
    if (const int Error = ReadAt(FFileHandle.Get(), FRowBuffer.data(), Length, Offset)) {
      FErrorCode = Error;
      FErrorText = SystemErrorText(Error);
      return false;
    }
    FBufferedOffset = Offset;
  }
  const size_t Step = size_t{CellBytes()} * SampleStride();
  uint8_t* Cell = FRowBuffer.data() + size_t{CellBytes()} * (FPlanarConfig == 2 ? 0 : Band);
  if (FCellType == ctUnsigned8 && FPhotometric != 0) {
    for (uint32_t Col = 0; Col < FImageWidth; ++Col, Cell += Step)
      *Cell = RoundToLowByte(Values[Col]); // as EncodeCell stores a byte cell
  } else {
    for (uint32_t Col = 0; Col < FImageWidth; ++Col, Cell += Step)
      Encode(Cell, Values[Col]);
  }
  return true;
}

size_t TTifMap2::PackedRowBytes() const {
  // The byte cells as WriteRow stores them: rounded, not turned over for white-is-zero. Only
  // in a file being created, whose rows not yet written are zeros.
  const bool Packs = FMode == omCreate && IsWritable() && FCellType == ctUnsigned8 &&
                     FPhotometric != 0 && FSamplesPerPixel > 0 &&
                     SampleStride() == FSamplesPerPixel;
  return Packs ? size_t{FImageWidth} * FSamplesPerPixel : 0;
}

void TTifMap2::PackRowBands(const float* const* Bands, uint8_t* Out) const {
  if (FSamplesPerPixel == 3) {
    RoundToLowBytes3(Bands[0], Bands[1], Bands[2], FImageWidth, Out);
    return;
  }
  for (uint32_t Band = 0; Band < FSamplesPerPixel; ++Band)
    RoundToLowBytes(Bands[Band], FImageWidth, Out + Band, FSamplesPerPixel);
}

std::string TTifMap2::WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) {
  const size_t Stride = PackedRowBytes();
  if (Stride == 0 || FRowsPerStrip == 0 || !FFileHandle.IsOpen() || Row >= FImageLength ||
      Count > FImageLength - Row)
    return "Rows outside of the image: " + FFileName;
  if (Count == 0) return {};
  // The rows of a strip lie one after another; a file created here has one strip.
  if (Row / FRowsPerStrip != (Row + Count - 1) / FRowsPerStrip)
    return "Rows outside of one strip: " + FFileName;
  int64_t Offset;
  uint32_t Length;
  bool Unwritten;
  if (!StoredLine(Row, 0, Offset, Length, Unwritten) || Length != Stride ||
      Offset + static_cast<int64_t>(Stride * Count) > FFileSize)
    return "Rows outside of the image: " + FFileName;
  if (Unwritten) return UnwrittenText();
  const int Error = WriteToFile(Packed, Stride * Count, Offset);
  return Error ? SystemErrorText(Error) : std::string();
}

bool TTifMap2::FlushRow() {
  if (FBufferedOffset < 0) return true;
  const int64_t Offset = FBufferedOffset;
  FBufferedOffset = -1;
  if (const int Error = WriteToFile(FRowBuffer.data(), FRowBuffer.size(), Offset)) {
    FErrorCode = Error;
    FErrorText = SystemErrorText(Error);
    return false;
  }
  return true;
}

bool TTifMap2::GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) {
  RGB = 0;
  if (FCellType != ctUnsigned8 || FPlanarConfig == 2 || FSamplesPerPixel < 3 || FPhotometric != 2 ||
      Col >= FImageWidth || !SeekLine(Row, 0))
    return false;
  const uint8_t* P = FPointer + size_t{Col} * FSamplesPerPixel;
  RGB = static_cast<int32_t>(uint32_t{P[0]} << 16 | uint32_t{P[1]} << 8 | P[2]);
  return true;
}

bool TTifMap2::SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) {
  if (!IsWritable() || FCellType != ctUnsigned8 || FPlanarConfig == 2 || FSamplesPerPixel < 3 ||
      FPhotometric != 2 || Col >= FImageWidth || !SeekLine(Row, 0))
    return false;
  if (FLineUnwritten) return RefuseUnwritten();
  uint8_t* P = FPointer + size_t{Col} * FSamplesPerPixel;
  const uint32_t Bits = static_cast<uint32_t>(RGB);
  P[0] = static_cast<uint8_t>(Bits >> 16);
  P[1] = static_cast<uint8_t>(Bits >> 8);
  P[2] = static_cast<uint8_t>(Bits);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Creating

bool TTifMap2::CreateNew(const std::string&, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                         uint32_t Bands) {
  FNrOfBands = Bands;
  FCellType = CellType;
  // The file states its cells as unsigned integers of 8 or 16 bits or as signed ones of 16 bits;
  // any other cell type would be written as numbers that no reader, this one included, reads
  // back.
  if (CellType != ctUnsigned8 && CellType != ctUnsigned16 && CellType != ctSigned16) {
    return Refuse(ecBitType, CellType == ctOneBit ? std::string("Bit type not supported")
                                                  : std::string("Bit type not supported: ") +
                                                        CellTypeName(CellType));
  }
  if (Bands == 0 || Bands > 0xFFFFu)
    return Refuse(ecOwnError, "Wrong number of bands(must be 1 to 65535)");
  const uint64_t Cell = CellTypeSize(CellType);
  const uint64_t LineBytes = Cell * Cols * Bands;
  // A classic TIFF's strip offset and byte count are 32-bit numbers: a larger file is a BigTIFF,
  // whose are 64-bit. A file size must fit in 63 bits.
  const bool SignedCells = CellType == ctSigned16;
  const uint64_t MaxBytes = uint64_t{INT64_MAX} - CreatedBigLayout(SignedCells, Bands).Size;
  const uint64_t PixelBytes = Cols == 0 || Rows > MaxBytes / Cols / Cell / Bands
                                  ? 0
                                  : LineBytes * Rows; // 0: none, or too many
  FBigTiff = PixelBytes + CreatedLayout(SignedCells, Bands).Size > 0xFFFFFFFFu;
  const uint32_t Header =
      FBigTiff ? CreatedBigLayout(SignedCells, Bands).Size : CreatedLayout(SignedCells, Bands).Size;
  if (Cols == 0 || Rows == 0 || PixelBytes == 0 ||
      !LineFitsView(LineBytes, static_cast<int64_t>(PixelBytes + Header))) {
    return Refuse(ecOwnError, "Wrong TIFF size(" + std::to_string(Cols) + " x " +
                                  std::to_string(Rows) + " pixels of " + std::to_string(Bands) +
                                  " x " + std::to_string(Cell) + " bytes)");
  }
  FImageWidth = FNrOfCellsPerLine = Cols;
  FImageLength = FNrOfLines = Rows;
  FSamplesPerPixel = static_cast<uint16_t>(Bands);
  FNrOfBands = Bands;
  FLineSize = static_cast<uint32_t>(Cell * Cols * Bands);
  FPhotometric = Bands == 3 ? 2 : 1; // other counts: grey with extra samples
  FPlanarConfig = 1;
  FCompression = 1;
  for (uint16_t& Bits : FBitsPerSample)
    Bits = static_cast<uint16_t>(8 * Cell);
  FSampleFormat = CellType == ctSigned16 ? 2 : 1;

  // The world files are claimed before the image is made: one that cannot be written fails now.
  std::vector<std::string> WorldFiles;
  WrittenSideFiles(FFileName, WorldFiles);
  for (const std::string& World : WorldFiles)
    if ((World == WorldFileName(FFileName, ".tfw") || FileExists(World)) && !ClaimFile(World)) {
      FErrorText = "Open write error " + std::to_string(FErrorCode) + " " + FErrorText;
      FErrorCode = ecOwnError;
      return false;
    }
  if (!MapFile(FFileName, omCreate, static_cast<int64_t>(PixelBytes + Header))) {
    FErrorText = "Open write error " + WindowErrorText();
    FErrorCode = ecOwnError;
    return false;
  }
  FStripCount = 1;
  FRowsPerStrip = Rows;
  FStripOffsets.assign(1, Header);
  FStripOffsetsType = ftLong;
  if (!WriteHeader()) {
    FErrorText = "Open write error " + WindowErrorText();
    FErrorCode = ecOwnError;
    return false;
  }
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

void TTifMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  // A file opened for reading is left as it is, and so is its description.
  if (!IsWritable() || !FFileHandle.IsOpen()) {
    FErrorCode = ecOwnError;
    FErrorText = "The georeferencing of a TIFF opened for reading cannot be changed: " + FFileName;
    return;
  }
  SetCellSizeX(CellSizeX);
  FSkewY = 0.0;
  FSkewX = 0.0;
  SetCellSizeY(CellSizeY);
  // The registration cell is folded into cell (0, 0).
  SetEastings(Eastings - RegCellX * CellSizeX);
  SetNorthings(Northings + RegCellY * CellSizeY);
  SetRegistrationCellX(0);
  SetRegistrationCellY(0);
  SetProjection(Projection);
  SetDatum(Datum);
  SetSpheroid(Spheroid);

  // The ".tfw" is written; a ".tifw" already beside the image is written too, since a reader
  // takes that one first and would otherwise place the image by an older georeferencing.
  const TWorldFile World{GetCellSizeX(), GetCellSizeY(), GetEastings(), GetNorthings()};
  for (const char* Extension : {".tfw", ".tifw"}) {
    if (std::strcmp(Extension, ".tifw") == 0 && !FileExists(WorldFileName(FFileName, Extension)))
      continue;
    std::string ErrorText;
    if (!WriteClaimedFile(WorldFileName(FFileName, Extension), WorldFileText(World), ErrorText)) {
      FErrorCode = ecOwnError;
      FErrorText =
          "Cannot write the world file " + WorldFileName(FFileName, Extension) + ": " + ErrorText;
    }
  }
  // Only a file this object created has the header it rewrites; the directory of another
  // program's file is left alone, the world file beside it now places it.
  if (FMode == omCreate && !WriteHeader()) {
    FErrorCode = ecOwnError;
    FErrorText = "Cannot write the TIFF header of " + FFileName;
  }
}

} // namespace blendra
