#include "formats/self/TifMap2.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "dataset/WorldFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

// Field types of a directory entry.
constexpr uint16_t ftByte = 1;
constexpr uint16_t ftShort = 3;
constexpr uint16_t ftLong = 4;
constexpr uint16_t ftDouble = 12;

// Bytes of one value of a field type, 0 for a type this reader does not know.
uint32_t FieldTypeSize(uint16_t Type) {
  static const uint8_t Sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type < 13 ? Sizes[Type] : 0;
}

// The error codes of a TIFF that cannot be opened or created.
constexpr int32_t ecWrongOrder = 2;
constexpr int32_t ecWrongVersion = 3;
constexpr int32_t ecTiffError = 4;
constexpr int32_t ecBitType = 5;

// The texts reported after "Tiff error " for the tags that make a file unreadable.
constexpr int32_t teCompressed = 1;
constexpr int32_t teStripOffsetType = 4;
constexpr int32_t teNotGreyOrRgb = 6;
constexpr int32_t teXResolution = 7;
constexpr int32_t teYResolution = 8;
constexpr int32_t teDamaged = 9; // the directory cannot be read; the text says why

const char* TiffErrorText(int32_t Code) {
  switch (Code) {
  case teCompressed:
    return "Compressed tiff";
  case teStripOffsetType:
    return "StripOffset not of Short or Long type";
  case teNotGreyOrRgb:
    return "Not greyScale or RGB";
  case teXResolution:
    return "Zero divide in XResol";
  case teYResolution:
    return "Zero divide in YResol";
  default:
    return "";
  }
}

// GeoTIFF keys and their values.
constexpr uint16_t gkModelType = 1024;
constexpr uint16_t gkRasterType = 1025;
constexpr uint16_t gkGeographicType = 2048;
constexpr uint16_t gkGeogAngularUnits = 2054;
constexpr uint16_t gkProjectedCSType = 3072;
constexpr uint16_t gkProjLinearUnits = 3076;
constexpr uint16_t gkVerticalUnits = 4099;
constexpr uint16_t gmProjected = 1;
constexpr uint16_t gmGeographic = 2;
constexpr uint16_t grPixelIsArea = 1;
constexpr uint16_t guMetre = 9001;
constexpr uint16_t guDegree = 9102;
constexpr uint16_t UserDefined = 32767;

// A key value that is an EPSG code: neither absent (0) nor user-defined.
bool IsEpsgKey(uint16_t Value) {
  return Value != NoEpsgCode && Value != UserDefined;
}

// The room for keys in a created file's header: 48 bytes after the directory header.
constexpr uint32_t MaxGeoKeys = 5;
// The header of a created file: the directory, then the values its entries point to, then the
// pixels. Files of signed cells say so with one more entry (SampleFormat 2, without which every
// reader takes the cells for unsigned); it moves every value behind the directory by its 12
// bytes, and its own values (one per band) follow the GeoKey directory.
struct TCreatedLayout {
  uint32_t Entries, Bits, XResolution, YResolution, PixelScale, TiePoint, GeoKeys, SampleFormats,
      Size;
};

constexpr TCreatedLayout CreatedLayout(bool SignedCells) {
  if (!SignedCells) return {16, 206, 212, 220, 228, 252, 300, 0, TTifMap2::HeaderSize};
  return {17, 218, 224, 232, 240, 264, 312, 360, TTifMap2::SignedHeaderSize};
}
static_assert(CreatedLayout(true).SampleFormats + 8 == TTifMap2::SignedHeaderSize);

// A line must fit in one view wherever it starts within a 64 KiB block.
bool LineFitsView(uint64_t LineBytes, int64_t FileSize) {
  if (FileSize <= static_cast<int64_t>(MaxViewBytes)) return LineBytes <= uint64_t(FileSize);
  return LineBytes <= MaxViewBytes - uint64_t(ViewAlignment - 1);
}

double LoadDouble(const uint8_t* P, bool LSBFirst) {
  const uint64_t First = Load32(P, LSBFirst), Second = Load32(P + 4, LSBFirst);
  const uint64_t Bits = LSBFirst ? (Second << 32 | First) : (First << 32 | Second);
  double Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

void StoreDoubleLE(uint8_t* P, double Value) {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  Store32LE(P, static_cast<uint32_t>(Bits));
  Store32LE(P + 4, static_cast<uint32_t>(Bits >> 32));
}

void StoreEntry(uint8_t* P, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  Store16LE(P, Tag);
  Store16LE(P + 2, Type);
  Store32LE(P + 4, Count);
  // A SHORT value takes the first two bytes of the field, the other two stay 0.
  if (Type == ftShort) {
    Store16LE(P + 8, Value);
    Store16LE(P + 10, 0);
  } else {
    Store32LE(P + 8, Value);
  }
}

} // namespace

TTifMap2::TTifMap2() {
  SetEastings(0);
  SetNorthings(0);
  SetCellSizeX(1.0);
  SetCellSizeY(1.0);
  FSamplesPerPixel = 1;
  SetProjection("RAW");
  SetDatum("RAW");
  SetSpheroid("RAW");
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
  FHasTiePoint = false;
  FRasterType = 1;
  FEpsgCode = NoEpsgCode;
  FNrOfCellsPerLine = 0;
  FNrOfLines = 0;
  FLineSize = 0;
  FSkewX = FSkewY = 0.0;
  SetRegistrationCellX(0);
  SetRegistrationCellY(0);
  SetEastings(0);
  SetNorthings(0);
  SetCellSizeX(1.0);
  SetCellSizeY(1.0);
  SetProjection("RAW");
  SetDatum("RAW");
  SetSpheroid("RAW");
}

bool TTifMap2::Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                    uint32_t Bands, TOpenMode Mode) {
  FlushRow(); // what an earlier file was given goes to that file
  Close();
  FFileName = FileName;
  FNrOfBands = Bands;
  FCellType = CellType;
  FMode = Mode;
  FErrorCode = ecNone;
  FErrorText.clear();
  SetByteOrder(false);
  ResetDescription();
  ReplaceGCPList(new TGCPList());

  bool Ok;
  if (Mode == omRead || Mode == omReadWrite)
    Ok = OpenExisting();
  else if (Mode == omCreate)
    Ok = CreateNew(Cols, Rows, CellType, Bands);
  else {
    FErrorCode = ecOwnError;
    FErrorText =
        "Open mode " + std::to_string(static_cast<int>(Mode)) + " is not supported for TIFF files";
    Ok = false;
  }
  if (!Ok) {
    // Without a successful open every cell access fails.
    Close();
    FImageWidth = FImageLength = 0;
    FNrOfCellsPerLine = FNrOfLines = 0;
    FStripOffsets.clear();
    FStripByteCounts.clear();
    FStripCount = 0;
  }
  return Ok;
}

bool TTifMap2::OpenRead(const std::string& FileName) {
  if (!FileExists(FileName)) {
    FErrorText = WithFileName("File not Exists", FileName);
    return false;
  }
  const bool Ok = Open(FileName, 0, 0, ctUnsigned8, 1, omRead);
  Close();
  return Ok;
}

bool TTifMap2::Crop(int32_t, int32_t, int32_t, int32_t) {
  return false;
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

bool TTifMap2::OpenExisting() {
  // A side file that is a folder, a FIFO or a device is no world file or point list: reading it
  // could wait forever or give a wrong grid without a word.
  std::vector<std::string> Sides;
  SideFiles(FFileName, Sides);
  for (const std::string& Side : Sides) {
    if (PathExists(Side) && !IsRegularFile(Side)) {
      FErrorCode = ENODEV;
      FErrorText = "Not a regular file: " + Side;
      return false;
    }
  }
  bool HaveWorldFile = true;
  if (FileExists(Sides[0]))
    ReadWorldFile(Sides[0]);
  else if (FileExists(Sides[1]))
    ReadWorldFile(Sides[1]);
  else
    HaveWorldFile = false;
  if (FileExists(Sides[2])) GetGCPList()->LoadFromFile(Sides[2]);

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
    else if (Sides.size() > 3 && FileExists(Sides[3]))
      ReadWorldFile(Sides[3]);
  }
  // The coordinate system travels as its code; without one the names stay as they are.
  if (FEpsgCode != NoEpsgCode) SetProjection(EpsgProjectionName(FEpsgCode));
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

bool TTifMap2::CheckByteOrder() {
  const uint8_t* Order = FFileSize >= 2 ? MapRange(0, 2) : nullptr;
  if (Order && Order[0] == 'I' && Order[1] == 'I') {
    SetByteOrder(false);
    return true;
  }
  if (Order && Order[0] == 'M' && Order[1] == 'M') {
    SetByteOrder(true);
    return true;
  }
  SetByteOrder(false);
  return false;
}

bool TTifMap2::ParseIFD() {
  const int64_t Size = FFileSize;
  const uint8_t* Head = Size >= 8 ? MapRange(4, 4) : nullptr;
  if (!Head) return Damaged("the file is shorter than its 8-byte header");
  FIFDOffset = Load32(Head, FLSBFirst);
  const uint8_t* CountField = int64_t{FIFDOffset} + 2 <= Size ? MapRange(FIFDOffset, 2) : nullptr;
  if (!CountField)
    return Damaged("the directory offset " + std::to_string(FIFDOffset) +
                   " lies outside the file (" + std::to_string(Size) + " bytes)");
  FEntryCount = static_cast<uint16_t>(Load16(CountField, FLSBFirst));
  if (int64_t{FIFDOffset} + 2 + 12 * int64_t{FEntryCount} > Size)
    return Damaged("the directory of " + std::to_string(FEntryCount) + " entries at offset " +
                   std::to_string(FIFDOffset) + " runs past the end of the file");

  // Values that lie behind an offset are read only where the file holds them whole.
  const auto At = [this, Size](uint32_t Offset, uint64_t Count) -> const uint8_t* {
    return Count <= uint64_t(Size) && int64_t{Offset} + static_cast<int64_t>(Count) <= Size
               ? MapRange(Offset, static_cast<uint32_t>(Count))
               : nullptr;
  };

  bool Result = true;
  bool HaveStrips = false;
  for (uint32_t I = 0; I < FEntryCount; ++I) {
    const uint32_t EntryPos = FIFDOffset + 2 + 12 * I;
    const uint8_t* E = MapRange(EntryPos, 12);
    if (!E) return Damaged("directory entry " + std::to_string(I) + " cannot be read");
    uint8_t Entry[12];
    std::memcpy(Entry, E, sizeof Entry); // the view may move for a value behind an offset
    const uint16_t Tag = static_cast<uint16_t>(Load16(Entry, FLSBFirst));
    const uint16_t Type = static_cast<uint16_t>(Load16(Entry + 2, FLSBFirst));
    const uint32_t Count = Load32(Entry + 4, FLSBFirst);
    const uint8_t* Field = Entry + 8;
    const uint32_t Offset = Load32(Field, FLSBFirst);
    uint32_t Value = 0;
    if (Type == ftByte)
      Value = Field[0];
    else if (Type == ftShort)
      Value = Load16(Field, FLSBFirst);
    else if (Type == ftLong)
      Value = Offset;
    const bool InField = uint64_t{FieldTypeSize(Type)} * Count <= 4;

    switch (Tag) {
    case 256:
      FImageWidth = Value;
      break;
    case 257:
      FImageLength = Value;
      break;
    case 258: {
      if (FieldTypeSize(Type) == 0)
        return Damaged("BitsPerSample has the unknown field type " + std::to_string(Type));
      FSamplesPerPixel = static_cast<uint16_t>(Count);
      if (InField) {
        FBitsPerSample[0] = static_cast<uint16_t>(Value);
      } else {
        const uint32_t N = Count < 3 ? Count : 3;
        const uint8_t* Bits = At(Offset, 2 * N);
        if (!Bits) return Damaged("BitsPerSample lies outside the file");
        for (uint32_t K = 0; K < N; ++K)
          FBitsPerSample[K] = static_cast<uint16_t>(Load16(Bits + 2 * K, FLSBFirst));
      }
      break;
    }
    case 259:
      FCompression = static_cast<uint16_t>(Value);
      if (FCompression > 1) {
        FTiffError = teCompressed;
        Result = false;
      }
      break;
    case 262:
      FPhotometric = static_cast<uint16_t>(Value);
      if (FPhotometric > 2) {
        FTiffError = teNotGreyOrRgb;
        Result = false;
      }
      break;
    case 273:
      FStripOffsetsType = Type;
      FStripCount = Count;
      HaveStrips = true;
      if ((Type == ftShort && Count <= 2) || (Type == ftLong && Count <= 1)) {
        FStripOffsetsPos = EntryPos + 8;
      } else if (Type == ftShort || Type == ftLong) {
        FStripOffsetsPos = Offset;
      } else {
        FTiffError = teStripOffsetType;
        Result = false;
        I = FEntryCount; // parsing stops here
      }
      break;
    case 278:
      FRowsPerStrip = Value;
      break;
    case 279:
      // Read only to find the strips that were never written (a count of 0).
      if (Type == ftShort || Type == ftLong) {
        FByteCountsType = Type;
        FByteCountsCount = Count;
        FByteCountsPos = InField ? EntryPos + 8 : Offset;
      }
      break;
    case 282:
    case 283: {
      // The resolution itself is not used; a zero denominator is only remembered.
      const uint8_t* Rational = At(Offset, 8);
      if (Rational && Load32(Rational + 4, FLSBFirst) == 0)
        FTiffError = Tag == 282 ? teXResolution : teYResolution;
      break;
    }
    case 284:
      FPlanarConfig = static_cast<uint16_t>(Value);
      break;
    case 322:
    case 323:
    case 324:
    case 325:
      FTiled = true;
      break;
    case 339: {
      const uint8_t* Format = InField ? Field : At(Offset, 2);
      FSampleFormat = Format && Type == ftShort ? static_cast<uint16_t>(Load16(Format, FLSBFirst))
                                                : static_cast<uint16_t>(Value);
      break;
    }
    case 33550: {
      // A scale that is no pair of finite numbers gives 0 for both, which reads back as 1.
      const uint8_t* Scale = Type == ftDouble && Count >= 2 ? At(Offset, 16) : nullptr;
      double X = Scale ? LoadDouble(Scale, FLSBFirst) : 0.0;
      double Y = Scale ? LoadDouble(Scale + 8, FLSBFirst) : 0.0;
      if (!std::isfinite(X) || !std::isfinite(Y)) X = Y = 0.0;
      SetCellSizeX(X);
      SetCellSizeY(Y);
      break;
    }
    case 33922: {
      const uint8_t* Point = Type == ftDouble && Count >= 6 ? At(Offset, 48) : nullptr;
      if (Point) {
        FHasTiePoint = true;
        for (int K = 0; K < 6; ++K) {
          FTiePoint[K] = LoadDouble(Point + 8 * K, FLSBFirst);
          if (!std::isfinite(FTiePoint[K])) FHasTiePoint = false;
        }
      }
      break;
    }
    case 34735: {
      // The key directory: a header of four numbers (the last one the key count), then four
      // numbers a key. Used are keys held in the entry itself (location 0): the model type, the
      // raster type and the codes of the coordinate system.
      const uint8_t* Keys =
          Type == ftShort && Count >= 4 ? At(Offset, 2 * uint64_t{Count}) : nullptr;
      if (!Keys) break;
      const uint32_t KeyCount = Load16(Keys + 6, FLSBFirst);
      uint16_t ModelType = 0, Projected = NoEpsgCode, Geographic = NoEpsgCode;
      for (uint32_t K = 1; K <= KeyCount && 4 * (K + 1) <= Count; ++K) {
        const uint8_t* Key = Keys + 8 * K;
        if (Load16(Key + 2, FLSBFirst) != 0) continue;
        const uint16_t Value = static_cast<uint16_t>(Load16(Key + 6, FLSBFirst));
        switch (Load16(Key, FLSBFirst)) {
        case gkModelType:
          ModelType = Value;
          break;
        case gkRasterType:
          FRasterType = Value;
          break;
        case gkProjectedCSType:
          Projected = Value;
          break;
        case gkGeographicType:
          Geographic = Value;
          break;
        default:
          break;
        }
      }
      // A projected system by its code; a geographic one only where the model is geographic
      // (a projection of its own on a known geographic system is no known system).
      FEpsgCode = IsEpsgKey(Projected)                                 ? Projected
                  : ModelType == gmGeographic && IsEpsgKey(Geographic) ? Geographic
                                                                       : NoEpsgCode;
      break;
    }
    default:
      break;
    }
  }
  if (!Result) return false;

  if (!HaveStrips)
    return Damaged(FTiled ? "tiled images are not supported" : "the image has no strip offsets");
  if (FImageWidth == 0 || FImageLength == 0)
    return Damaged("the image has " + std::to_string(FImageWidth) + " columns and " +
                   std::to_string(FImageLength) + " rows");
  if (FSamplesPerPixel == 0) return Damaged("the image has no samples per pixel");
  if (FRowsPerStrip == 0) return Damaged("RowsPerStrip is 0");
  return ReadStripOffsets();
}

// Reads Count numbers of Type (SHORT or LONG) at Pos, handing each to Take(index, value); false
// when the table does not lie in the file.
template <class F> bool TTifMap2::ReadTable(uint32_t Pos, uint16_t Type, uint32_t Count, F Take) {
  const uint32_t Width = Type == ftShort ? 2 : 4;
  // The table must lie in the file, which also bounds what is allocated for it.
  if (int64_t{Pos} + int64_t{Count} * Width > FFileSize) return false;
  // Read in pieces that a view always holds.
  constexpr uint32_t Piece = 1u << 20;
  for (uint32_t First = 0; First < Count; First += Piece) {
    const uint32_t N = Count - First < Piece ? Count - First : Piece;
    const uint8_t* P = MapRange(int64_t{Pos} + int64_t{First} * Width, N * Width);
    if (!P) return false;
    for (uint32_t K = 0; K < N; ++K)
      Take(First + K, Width == 2 ? Load16(P + 2 * K, FLSBFirst) : Load32(P + 4 * K, FLSBFirst));
  }
  return true;
}

bool TTifMap2::ReadStripOffsets() {
  FStripOffsets.clear();
  if (FStripCount == 0) return Damaged("the image has no strip offsets");
  if (int64_t{FStripOffsetsPos} + int64_t{FStripCount} * (FStripOffsetsType == ftShort ? 2 : 4) >
      FFileSize)
    return Damaged("the " + std::to_string(FStripCount) + " strip offsets at offset " +
                   std::to_string(FStripOffsetsPos) + " run past the end of the file");
  FStripOffsets.resize(FStripCount);
  if (!ReadTable(FStripOffsetsPos, FStripOffsetsType, FStripCount,
                 [this](uint32_t I, uint32_t Value) { FStripOffsets[I] = Value; }))
    return Damaged("the strip offsets cannot be read");
  // A strip never written (GDAL leaves the strips of a sparse file so until they get data) has
  // offset 0 or byte count 0; offset 0, which can hold no pixels, marks it from here on. A count
  // table that does not fit the strips or the file tells nothing.
  if (FByteCountsCount == FStripCount) {
    FStripByteCounts.resize(FStripCount);
    if (!ReadTable(FByteCountsPos, FByteCountsType, FByteCountsCount,
                   [this](uint32_t I, uint32_t Value) {
                     FStripByteCounts[I] = Value;
                     if (Value == 0) FStripOffsets[I] = 0;
                   }))
      FStripByteCounts.clear();
  }
  return true;
}

uint64_t TTifMap2::RowsInStrip(uint32_t Index) const {
  // StoredLine takes strip S of a plane from entry S + Band x (strips a plane) of the table. Of
  // the positions S that reach this entry the smallest has the most rows: all strips but the last
  // are whole.
  const uint64_t PerStrip = FRowsPerStrip < FImageLength ? FRowsPerStrip : FImageLength;
  const uint64_t Strips = (uint64_t{FImageLength} + PerStrip - 1) / PerStrip;
  const uint64_t PerPlane = FPlanarConfig == 2 ? FStripCount / FSamplesPerPixel : 0;
  uint64_t S = Index;
  if (PerPlane > 0) {
    const uint64_t Plane = Index / PerPlane;
    S -= (Plane < FSamplesPerPixel ? Plane : FSamplesPerPixel - 1u) * PerPlane;
  }
  if (S + 1 < Strips) return PerStrip;
  if (S + 1 == Strips) return FImageLength - S * PerStrip;
  return 0;
}

// A file cut short, or whose table places strips beyond its end, is refused here, before a run
// reads cells that are not there. Strips never written (offset 0) hold nothing. Offsets and
// counts are 32-bit numbers and a line fits a view: the sums and products below fit in 64 bits.
bool TTifMap2::CheckStrips() {
  const uint64_t Line = uint64_t{FImageWidth} * SampleStride() * CellBytes();
  const bool HaveCounts = FStripByteCounts.size() == FStripOffsets.size();
  const uint64_t Size = static_cast<uint64_t>(FFileSize);
  for (uint32_t I = 0; I < FStripOffsets.size(); ++I) {
    const uint64_t Offset = FStripOffsets[I];
    if (Offset == 0) continue;
    const uint64_t Rows = RowsInStrip(I);
    const uint64_t Needed = Rows * Line;
    const auto Strip = [I] { return "Tiff error strip " + std::to_string(I); };
    if (HaveCounts && FStripByteCounts[I] < Needed)
      return Refuse(ecTiffError, Strip() + " holds " + std::to_string(FStripByteCounts[I]) +
                                     " bytes, less than the " + std::to_string(Needed) +
                                     " bytes of the rows read from it");
    // Without counts a strip reaches as far as its rows.
    const uint64_t Bytes = HaveCounts ? FStripByteCounts[I] : Needed;
    if (Offset + Bytes > Size)
      return Refuse(ecTiffError, Strip() + " of " + std::to_string(Bytes) + " bytes at offset " +
                                     std::to_string(Offset) + " runs past the end of the file (" +
                                     std::to_string(Size) + " bytes)");
  }
  return true;
}

// Without a world file the tie point places the image: raster point (I, J) lies at model (X, Y).
// With pixel-is-area (the default) raster points are cell corners, so the centre of cell (0, 0)
// is raster point (0.5, 0.5); with pixel-is-point they are cell centres.
void TTifMap2::ApplyTiePoint() {
  if (!FHasTiePoint) return;
  const double Centre = FRasterType == 2 ? 0.0 : 0.5;
  SetEastings(FTiePoint[3] + (Centre - FTiePoint[0]) * GetCellSizeX());
  SetNorthings(FTiePoint[4] - (Centre - FTiePoint[1]) * GetCellSizeY());
}

bool TTifMap2::ReadWorldFile(const std::string& FileName) {
  TWorldFileLines World;
  if (!ReadWorldFileLines(FileName, World)) return false;
  SetCellSizeX(World.CellSizeX);
  FSkewY = World.SkewY;
  FSkewX = World.SkewX;
  SetCellSizeY(World.CellSizeY);
  SetEastings(World.OriginX);
  SetNorthings(World.OriginY);
  SetProjection("UNKNOWN");
  SetDatum("UNKNOWN");
  SetSpheroid("UNKNOWN");
  return true;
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
  if (!StoredLine(Row, ClampBand(Band), Offset, Length, FLineUnwritten)) return false;
  if (FLineUnwritten) {
    // The line of a strip never written reads as zeros, never as the bytes at offset 0.
    if (FZeroLine.size() < Length) FZeroLine.assign(Length, 0);
    FPointer = FZeroLine.data();
    return true;
  }
  return MapRange(Offset, Length) != nullptr;
}

bool TTifMap2::RefuseUnwritten() {
  FErrorCode = ecOwnError;
  FErrorText = "A strip of " + FFileName + " that was never written cannot be written in place";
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
    for (uint32_t Col = 0; Col < FImageWidth; ++Col, Cell += Step)
      Values[Col] = *Cell;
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

bool TTifMap2::CreateNew(uint32_t Cols, uint32_t Rows, uint8_t CellType, uint32_t Bands) {
  // The file states its cells as unsigned integers of 8 or 16 bits or as signed ones of 16 bits;
  // any other cell type would be written as numbers that no reader, this one included, reads
  // back.
  if (CellType != ctUnsigned8 && CellType != ctUnsigned16 && CellType != ctSigned16) {
    return Refuse(ecBitType, CellType == ctOneBit ? std::string("Bit type not supported")
                                                  : std::string("Bit type not supported: ") +
                                                        CellTypeName(CellType));
  }
  if (Bands != 1 && Bands != 3) return Refuse(ecOwnError, "Wrong number of bands(must be 1 or 3)");
  const uint64_t Cell = CellTypeSize(CellType);
  const uint64_t PixelBytes = Cell * Cols * Rows * Bands;
  const uint32_t Header = CreatedLayout(CellType == ctSigned16).Size;
  // Strip offset and byte count are 32-bit numbers.
  if (Cols == 0 || Rows == 0 || PixelBytes + Header > 0xFFFFFFFFu ||
      !LineFitsView(Cell * Cols * Bands, static_cast<int64_t>(PixelBytes + Header))) {
    return Refuse(ecOwnError, "Wrong TIFF size(" + std::to_string(Cols) + " x " +
                                  std::to_string(Rows) + " pixels of " + std::to_string(Bands) +
                                  " x " + std::to_string(Cell) +
                                  " bytes; a TIFF file holds at most 4 GiB)");
  }
  FImageWidth = FNrOfCellsPerLine = Cols;
  FImageLength = FNrOfLines = Rows;
  FSamplesPerPixel = static_cast<uint16_t>(Bands);
  FNrOfBands = Bands;
  FLineSize = static_cast<uint32_t>(Cell * Cols * Bands);
  FPhotometric = Bands == 1 ? 1 : 2;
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

// The EPSG code of the coordinate system the projection's name stands for, 0 when none is known.
uint16_t TTifMap2::CoordinateSystemCode() {
  std::string Projection, Datum;
  GetProjection(Projection);
  GetDatum(Datum);
  return EpsgCodeOfProjection(Projection, Datum, GetEastings());
}

void TTifMap2::BuildHeader() {
  uint8_t* H = FHeaderBlock;
  const bool SignedCells = FCellType == ctSigned16;
  const TCreatedLayout Layout = CreatedLayout(SignedCells);
  std::memset(H, 0, Layout.Size);
  const uint32_t Cell = CellTypeSize(FCellType);
  const uint32_t Bits = 8 * Cell;
  H[0] = 'I';
  H[1] = 'I';
  Store16LE(H + 2, 42);
  Store32LE(H + 4, 8);
  Store16LE(H + 8, Layout.Entries);
  const uint32_t PixelBytes = Cell * FImageWidth * FImageLength * FSamplesPerPixel;

  // The coordinate system by its code: a projected one in metres, or a geographic one in
  // degrees. Without a known code the directory holds no key at all: any key, even the raster
  // type alone, makes GDAL state a local system of unknown units, and raster points are cell
  // corners by default anyway.
  const uint16_t Code = CoordinateSystemCode();
  uint16_t Keys[MaxGeoKeys][4] = {};
  uint32_t KeyCount = 0;
  const auto Key = [&Keys, &KeyCount](uint16_t Id, uint16_t Value) {
    const uint16_t K[4] = {Id, 0, 1, Value};
    std::memcpy(Keys[KeyCount++], K, sizeof K);
  };
  if (Code != NoEpsgCode && IsGeographicEpsgCode(Code)) {
    Key(gkModelType, gmGeographic);
    Key(gkRasterType, grPixelIsArea);
    Key(gkGeographicType, Code);
    Key(gkGeogAngularUnits, guDegree);
  } else if (Code != NoEpsgCode) {
    Key(gkModelType, gmProjected);
    Key(gkRasterType, grPixelIsArea);
    Key(gkProjectedCSType, Code);
    Key(gkProjLinearUnits, guMetre);
    Key(gkVerticalUnits, guMetre);
  }

  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  TEntry Entries[17] = {
      {256, ftLong, 1, FImageWidth},
      {257, ftLong, 1, FImageLength},
      {258, ftShort, FSamplesPerPixel, FSamplesPerPixel == 1 ? Bits : Layout.Bits},
      {259, ftShort, 1, 1},
      {262, ftShort, 1, FPhotometric},
      {273, ftLong, 1, Layout.Size},
      {277, ftShort, 1, FSamplesPerPixel},
      {278, ftLong, 1, FImageLength},
      {279, ftLong, 1, PixelBytes},
      {282, 5, 1, Layout.XResolution},
      {283, 5, 1, Layout.YResolution},
      {284, ftShort, 1, 1},
      {296, ftShort, 1, 3},
      {33550, ftDouble, 3, Layout.PixelScale},
      {33922, ftDouble, 6, Layout.TiePoint},
      {34735, ftShort, 4 * (KeyCount + 1), Layout.GeoKeys},
  };
  if (SignedCells) {
    // Tags go in ascending order: SampleFormat (339) after ResolutionUnit (296).
    for (uint32_t I = 16; I > 13; --I)
      Entries[I] = Entries[I - 1];
    Entries[13] = {339, ftShort, FSamplesPerPixel,
                   FSamplesPerPixel == 1 ? 2 : Layout.SampleFormats};
    for (uint32_t K = 0; K < 3; ++K)
      Store16LE(H + Layout.SampleFormats + 2 * K, 2);
  }
  for (uint32_t I = 0; I < Layout.Entries; ++I)
    StoreEntry(H + 10 + 12 * I, Entries[I].Tag, Entries[I].Type, Entries[I].Count,
               Entries[I].Value);
  // After the directory: no further directory (already 0).
  for (uint32_t K = 0; K < 3; ++K)
    Store16LE(H + Layout.Bits + 2 * K, Bits);
  Store32LE(H + Layout.XResolution, 1);
  Store32LE(H + Layout.XResolution + 4, 1);
  Store32LE(H + Layout.YResolution, 1);
  Store32LE(H + Layout.YResolution + 4, 1);

  StoreDoubleLE(H + Layout.PixelScale, GetCellSizeX());
  StoreDoubleLE(H + Layout.PixelScale + 8, GetCellSizeY());
  StoreDoubleLE(H + Layout.PixelScale + 16, 0.0);
  // The tie point puts the corner of cell (0, 0) at raster point (0, 0): the registration
  // coordinate is that cell's centre, half a cell inside.
  const double Tie[6] = {
      0.0, 0.0, 0.0, GetEastings() - GetCellSizeX() / 2, GetNorthings() + GetCellSizeY() / 2, 0.0};
  for (int K = 0; K < 6; ++K)
    StoreDoubleLE(H + Layout.TiePoint + 8 * K, Tie[K]);

  // Version 1, revision 1.0, then the keys; the rest of the room stays 0.
  const uint16_t Version[4] = {1, 1, 0, static_cast<uint16_t>(KeyCount)};
  for (uint32_t K = 0; K < 4; ++K)
    Store16LE(H + Layout.GeoKeys + 2 * K, Version[K]);
  for (uint32_t I = 0; I < KeyCount; ++I)
    for (uint32_t K = 0; K < 4; ++K)
      Store16LE(H + Layout.GeoKeys + 8 * (I + 1) + 2 * K, Keys[I][K]);
}

bool TTifMap2::WriteHeader() {
  if (!FlushRow()) return false;
  SetByteOrder(false);
  BuildHeader();
  const uint32_t Size = CreatedLayout(FCellType == ctSigned16).Size;
  uint8_t* Start = MapRange(0, Size);
  if (!Start) return false;
  std::memcpy(Start, FHeaderBlock, Size);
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

void TTifMap2::CellToWorld(double Col, double Row, double& X, double& Y) {
  X = GetCellSizeX() * Col + FSkewX * Row + GetEastings();
  Y = GetNorthings() + FSkewY * Col - GetCellSizeY() * Row;
}

void TTifMap2::WorldToCell(double X, double Y, double& Col, double& Row) {
  const double Dx = X - GetEastings();
  const double Dy = Y - GetNorthings();
  Row =
      (Dy - (FSkewY / GetCellSizeX()) * Dx) / (-GetCellSizeY() - FSkewY * FSkewX / GetCellSizeX());
  Col = (Dx - FSkewX * Row) / GetCellSizeX();
}

} // namespace blendra
