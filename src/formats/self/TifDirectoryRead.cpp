// Reading a TIFF's first directory: the byte order, the entries the dataset uses, the strip
// table and the check that every strip lies in the file.
#include <cmath>
#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "formats/self/TifGeoKeys.h"
#include "formats/self/TifMap2.h"
#include "formats/self/TifTags.h"
#include "platform/ByteOrder.h"

namespace blendra {

using namespace tif;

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

bool TTifMap2::ReadDirectoryHeader() {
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
  return true;
}

bool TTifMap2::ReadEntry(uint32_t Index, TTifEntry& Entry) {
  Entry.Pos = FIFDOffset + 2 + 12 * Index;
  const uint8_t* E = MapRange(Entry.Pos, 12);
  if (!E) return false;
  // Copied: the view may move for a value behind an offset.
  Entry.Tag = static_cast<uint16_t>(Load16(E, FLSBFirst));
  Entry.Type = static_cast<uint16_t>(Load16(E + 2, FLSBFirst));
  Entry.Count = Load32(E + 4, FLSBFirst);
  std::memcpy(Entry.Field, E + 8, sizeof Entry.Field);
  Entry.Offset = Load32(Entry.Field, FLSBFirst);
  if (Entry.Type == ftByte)
    Entry.Value = Entry.Field[0];
  else if (Entry.Type == ftShort)
    Entry.Value = Load16(Entry.Field, FLSBFirst);
  else if (Entry.Type == ftLong)
    Entry.Value = Entry.Offset;
  Entry.InField = uint64_t{FieldTypeSize(Entry.Type)} * Entry.Count <= 4;
  return true;
}

// Values that lie behind an offset are read only where the file holds them whole.
const uint8_t* TTifMap2::ValuesAt(uint32_t Offset, uint64_t Count) {
  return Count <= uint64_t(FFileSize) && int64_t{Offset} + static_cast<int64_t>(Count) <= FFileSize
             ? MapRange(Offset, static_cast<uint32_t>(Count))
             : nullptr;
}

bool TTifMap2::ParseIFD() {
  if (!ReadDirectoryHeader()) return false;
  bool Readable = true; // no tag so far makes the file unreadable
  bool HaveStrips = false;
  for (uint32_t I = 0; I < FEntryCount; ++I) {
    TTifEntry Entry;
    if (!ReadEntry(I, Entry))
      return Damaged("directory entry " + std::to_string(I) + " cannot be read");
    if (Entry.Tag == 273) HaveStrips = true;
    const TEntryOutcome Outcome = TakeEntry(Entry);
    if (Outcome == TEntryOutcome::Stop) return false;
    if (Outcome == TEntryOutcome::Unreadable) Readable = false;
  }
  if (!Readable) return false;

  if (!HaveStrips)
    return Damaged(FTiled ? "tiled images are not supported" : "the image has no strip offsets");
  if (FImageWidth == 0 || FImageLength == 0)
    return Damaged("the image has " + std::to_string(FImageWidth) + " columns and " +
                   std::to_string(FImageLength) + " rows");
  if (FSamplesPerPixel == 0) return Damaged("the image has no samples per pixel");
  if (FRowsPerStrip == 0) return Damaged("RowsPerStrip is 0");
  return ReadStripOffsets();
}

TTifMap2::TEntryOutcome TTifMap2::TakeEntry(const TTifEntry& E) {
  constexpr TEntryOutcome Taken = TEntryOutcome::Taken;
  switch (E.Tag) {
  case 256:
    FImageWidth = E.Value;
    return Taken;
  case 257:
    FImageLength = E.Value;
    return Taken;
  case 258:
    return TakeBitsPerSample(E) ? Taken : TEntryOutcome::Stop;
  case 259:
    FCompression = static_cast<uint16_t>(E.Value);
    return FCompression > 1 ? Unreadable(teCompressed) : Taken;
  case 262:
    FPhotometric = static_cast<uint16_t>(E.Value);
    return FPhotometric > 2 ? Unreadable(teNotGreyOrRgb) : Taken;
  case 273:
    return TakeStripOffsets(E);
  case 278:
    FRowsPerStrip = E.Value;
    return Taken;
  case 279:
    // Read only to find the strips that were never written (a count of 0).
    if (E.Type == ftShort || E.Type == ftLong) {
      FByteCountsType = E.Type;
      FByteCountsCount = E.Count;
      FByteCountsPos = E.InField ? E.Pos + 8 : E.Offset;
    }
    return Taken;
  case 282:
  case 283: {
    // The resolution itself is not used; a zero denominator is only remembered.
    const uint8_t* Rational = ValuesAt(E.Offset, 8);
    if (Rational && Load32(Rational + 4, FLSBFirst) == 0)
      FTiffError = E.Tag == 282 ? teXResolution : teYResolution;
    return Taken;
  }
  case 284:
    FPlanarConfig = static_cast<uint16_t>(E.Value);
    return Taken;
  case 322:
  case 323:
  case 324:
  case 325:
    FTiled = true;
    return Taken;
  case 339: {
    const uint8_t* Format = E.InField ? E.Field : ValuesAt(E.Offset, 2);
    FSampleFormat = Format && E.Type == ftShort ? static_cast<uint16_t>(Load16(Format, FLSBFirst))
                                                : static_cast<uint16_t>(E.Value);
    return Taken;
  }
  case 33550:
    TakePixelScale(E);
    return Taken;
  case 33922:
    TakeTiePoint(E);
    return Taken;
  case 34735: {
    const uint8_t* Keys =
        E.Type == ftShort && E.Count >= 4 ? ValuesAt(E.Offset, 2 * uint64_t{E.Count}) : nullptr;
    if (Keys) ReadGeoKeys(Keys, E.Count, FLSBFirst, FRasterType, FEpsgCode);
    return Taken;
  }
  default:
    return Taken;
  }
}

TTifMap2::TEntryOutcome TTifMap2::Unreadable(int32_t TiffError) {
  FTiffError = TiffError;
  return TEntryOutcome::Unreadable;
}

bool TTifMap2::TakeBitsPerSample(const TTifEntry& E) {
  if (FieldTypeSize(E.Type) == 0)
    return Damaged("BitsPerSample has the unknown field type " + std::to_string(E.Type));
  FSamplesPerPixel = static_cast<uint16_t>(E.Count);
  if (E.InField) {
    FBitsPerSample[0] = static_cast<uint16_t>(E.Value);
    return true;
  }
  const uint32_t N = E.Count < 3 ? E.Count : 3;
  const uint8_t* Bits = ValuesAt(E.Offset, 2 * N);
  if (!Bits) return Damaged("BitsPerSample lies outside the file");
  for (uint32_t K = 0; K < N; ++K)
    FBitsPerSample[K] = static_cast<uint16_t>(Load16(Bits + 2 * K, FLSBFirst));
  return true;
}

// A table of another type ends the reading of the directory.
TTifMap2::TEntryOutcome TTifMap2::TakeStripOffsets(const TTifEntry& E) {
  FStripOffsetsType = E.Type;
  FStripCount = E.Count;
  if ((E.Type == ftShort && E.Count <= 2) || (E.Type == ftLong && E.Count <= 1)) {
    FStripOffsetsPos = E.Pos + 8;
  } else if (E.Type == ftShort || E.Type == ftLong) {
    FStripOffsetsPos = E.Offset;
  } else {
    FTiffError = teStripOffsetType;
    return TEntryOutcome::Stop;
  }
  return TEntryOutcome::Taken;
}

// A scale that is no pair of finite numbers gives 0 for both, which reads back as 1.
void TTifMap2::TakePixelScale(const TTifEntry& E) {
  const uint8_t* Scale = E.Type == ftDouble && E.Count >= 2 ? ValuesAt(E.Offset, 16) : nullptr;
  double X = Scale ? LoadDouble(Scale, FLSBFirst) : 0.0;
  // A negative Y scale is read as GDAL reads it by default: its size, lines running south.
  double Y = Scale ? std::fabs(LoadDouble(Scale + 8, FLSBFirst)) : 0.0;
  // Cells that are not a positive size, as cells of no number, place nothing.
  if (!(X > 0.0) || !(Y > 0.0) || !std::isfinite(X) || !std::isfinite(Y)) X = Y = 0.0;
  SetCellSizeX(X);
  SetCellSizeY(Y);
}

void TTifMap2::TakeTiePoint(const TTifEntry& E) {
  const uint8_t* Point = E.Type == ftDouble && E.Count >= 6 ? ValuesAt(E.Offset, 48) : nullptr;
  if (!Point) return;
  FHasTiePoint = true;
  for (int K = 0; K < 6; ++K) {
    FTiePoint[K] = LoadDouble(Point + 8 * K, FLSBFirst);
    if (!std::isfinite(FTiePoint[K])) FHasTiePoint = false;
  }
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

} // namespace blendra
