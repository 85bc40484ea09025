// The numbers of the TIFF layout shared by the directory reader, the directory writer and the
// dataset: field types, a directory entry as read, the codes of a refused file, and the layout
// of a created file's header.
#pragma once

#include <cstdint>

#include "dataset/MMapFile2.h"
#include "formats/self/TifMap2.h"

namespace blendra {

namespace tif {

// Field types of a directory entry.
constexpr uint16_t ftByte = 1;
constexpr uint16_t ftShort = 3;
constexpr uint16_t ftLong = 4;
constexpr uint16_t ftRational = 5;
constexpr uint16_t ftDouble = 12;
constexpr uint16_t ftLong8 = 16; // BigTIFF's 64-bit unsigned integer

// Bytes of one value of a field type, 0 for a type this reader does not know.
inline uint32_t FieldTypeSize(uint16_t Type) {
  constexpr uint8_t Sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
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

inline const char* TiffErrorText(int32_t Code) {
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

// The header of a created file: the directory, then the values its entries point to, then the
// pixels. Files of signed cells say so with one more entry (SampleFormat 2, without which every
// reader takes the cells for unsigned); it moves every value behind the directory by its 12
// bytes, and its own values (one per band) follow the GeoKey directory.
// Images of other than one or three bands are grey with extra samples, as GDAL writes them
// (PhotometricInterpretation 1, ExtraSamples 0 for every band after the first): one more entry,
// room for a value per band where one and three bands have room for three, and the extra
// samples' values last.
struct TCreatedLayout {
  uint32_t Entries, Bits, XResolution, YResolution, PixelScale, TiePoint, GeoKeys, SampleFormats,
      ExtraSamples, Size;
};

// Bytes for Count 16-bit values, kept to whole 32-bit words.
constexpr uint32_t ShortsRoom(uint32_t Count) {
  return (2 * Count + 3) / 4 * 4;
}

constexpr TCreatedLayout CreatedLayout(bool SignedCells, uint32_t Bands = 3) {
  if (Bands == 1 || Bands == 3) {
    if (!SignedCells) return {16, 206, 212, 220, 228, 252, 300, 0, 0, TTifMap2::HeaderSize};
    return {17, 218, 224, 232, 240, 264, 312, 360, 0, TTifMap2::SignedHeaderSize};
  }
  TCreatedLayout L{};
  L.Entries = 17 + (SignedCells ? 1 : 0);
  L.Bits = 10 + 12 * L.Entries + 4;
  L.XResolution = L.Bits + ShortsRoom(Bands);
  L.YResolution = L.XResolution + 8;
  L.PixelScale = L.YResolution + 8;
  L.TiePoint = L.PixelScale + 24;
  L.GeoKeys = L.TiePoint + 48;
  L.SampleFormats = SignedCells ? L.GeoKeys + 48 : 0;
  L.ExtraSamples = SignedCells ? L.SampleFormats + ShortsRoom(Bands) : L.GeoKeys + 48;
  L.Size = L.ExtraSamples + ShortsRoom(Bands - 1);
  return L;
}
static_assert(CreatedLayout(true).SampleFormats + 8 == TTifMap2::SignedHeaderSize);

// The header of a created BigTIFF (a file past 4 GiB): the same entries, of 20 bytes, with 64-bit
// counts and offsets; values of up to 8 bytes lie in their entry's field (the resolutions, a
// GeoKey directory of no keys, and BitsPerSample, SampleFormat and ExtraSamples of up to four
// values), so that the pixel scale, the tie point and the GeoKey directory follow the directory,
// then the per-band values that do not fit their field. An offset of 0: the values are in the
// field.
constexpr TCreatedLayout CreatedBigLayout(bool SignedCells, uint32_t Bands = 3) {
  const bool Extra = Bands != 1 && Bands != 3;
  // 16 bytes of header, the directory's 8-byte count, its entries, the 8-byte next offset.
  const uint32_t Entries = 16 + (SignedCells ? 1 : 0) + (Extra ? 1 : 0);
  TCreatedLayout L{};
  L.Entries = Entries;
  L.PixelScale = 16 + 8 + 20 * Entries + 8;
  L.TiePoint = L.PixelScale + 24;
  L.GeoKeys = L.PixelScale + 72;
  uint32_t End = L.GeoKeys + 48;
  const auto Behind = [&End](bool Present, uint32_t Count) {
    if (!Present || 2 * Count <= 8) return uint32_t{0};
    const uint32_t At = End;
    End += ShortsRoom(Count);
    return At;
  };
  L.Bits = Behind(true, Bands);
  L.SampleFormats = Behind(SignedCells, Bands);
  L.ExtraSamples = Behind(Extra, Bands - 1);
  L.Size = End;
  return L;
}
static_assert(CreatedBigLayout(false).Size == TTifMap2::BigHeaderSize);
static_assert(CreatedBigLayout(true).Size == TTifMap2::SignedBigHeaderSize);

// A line must fit in one view wherever it starts within a 64 KiB block.
inline bool LineFitsView(uint64_t LineBytes, int64_t FileSize) {
  if (FileSize <= static_cast<int64_t>(MaxViewBytes)) return LineBytes <= uint64_t(FileSize);
  return LineBytes <= MaxViewBytes - uint64_t(ViewAlignment - 1);
}

} // namespace tif

// One directory entry as the file holds it: its tag, field type and count, the four bytes of
// its value field, and what they say.
struct TTifEntry {
  uint32_t Pos = 0; // file position of the entry
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {};
  uint32_t Offset = 0;  // the field as a LONG: where values that do not fit in it lie
  uint32_t Value = 0;   // the first value of a BYTE, SHORT or LONG field, 0 for other types
  bool InField = false; // all values fit in the field
};

} // namespace blendra
