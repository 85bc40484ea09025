// Writing the directory of a created TIFF: one strip, its GeoTIFF tags and the keys of its
// coordinate system, in a header of fixed layout before the pixels; a BigTIFF's past 4 GiB.
#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "formats/self/TifGeoKeys.h"
#include "formats/self/TifMap2.h"
#include "formats/self/TifTags.h"
#include "platform/ByteOrder.h"

namespace blendra {

using namespace tif;

namespace {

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

void Store64LE(uint8_t* P, uint64_t Value) {
  Store32LE(P, static_cast<uint32_t>(Value));
  Store32LE(P + 4, static_cast<uint32_t>(Value >> 32));
}

} // namespace

// The EPSG code of the coordinate system the projection's name stands for, 0 when none is known.
uint16_t TTifMap2::CoordinateSystemCode() {
  std::string Projection, Datum;
  GetProjection(Projection);
  GetDatum(Datum);
  return EpsgCodeOfProjection(Projection, Datum, GetEastings());
}

uint32_t TTifMap2::CreatedHeaderSize() const {
  const bool SignedCells = FCellType == ctSigned16;
  return FBigTiff ? CreatedBigLayout(SignedCells, FSamplesPerPixel).Size
                  : CreatedLayout(SignedCells, FSamplesPerPixel).Size;
}

void TTifMap2::BuildHeader() {
  if (FBigTiff) {
    BuildBigHeader();
    return;
  }
  const bool SignedCells = FCellType == ctSigned16;
  const uint32_t Bands = FSamplesPerPixel;
  const TCreatedLayout Layout = CreatedLayout(SignedCells, Bands);
  FHeaderBlock.assign(Layout.Size, 0);
  uint8_t* H = FHeaderBlock.data();
  // One and three bands keep room for three values per band tag, more have room for each.
  const uint32_t Values = Bands == 1 || Bands == 3 ? 3 : Bands;
  const uint32_t Cell = CellTypeSize(FCellType);
  const uint32_t Bits = 8 * Cell;
  H[0] = 'I';
  H[1] = 'I';
  Store16LE(H + 2, 42);
  Store32LE(H + 4, 8);
  Store16LE(H + 8, Layout.Entries);
  const uint32_t PixelBytes = Cell * FImageWidth * FImageLength * FSamplesPerPixel;

  uint16_t Keys[MaxGeoKeys][4] = {};
  const uint32_t KeyCount = GeoKeysFor(CoordinateSystemCode(), Keys);

  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  TEntry Entries[18] = {
      {256, ftLong, 1, FImageWidth},
      {257, ftLong, 1, FImageLength},
      {258, ftShort, FSamplesPerPixel, FSamplesPerPixel == 1 ? Bits : Layout.Bits},
      {259, ftShort, 1, 1},
      {262, ftShort, 1, FPhotometric},
      {273, ftLong, 1, Layout.Size},
      {277, ftShort, 1, FSamplesPerPixel},
      {278, ftLong, 1, FImageLength},
      {279, ftLong, 1, PixelBytes},
      {282, ftRational, 1, Layout.XResolution},
      {283, ftRational, 1, Layout.YResolution},
      {284, ftShort, 1, 1},
      {296, ftShort, 1, 3},
      {33550, ftDouble, 3, Layout.PixelScale},
      {33922, ftDouble, 6, Layout.TiePoint},
      {34735, ftShort, 4 * (KeyCount + 1), Layout.GeoKeys},
  };
  uint32_t Count = 16;
  // Tags go in ascending order: ExtraSamples (338) and SampleFormat (339) after ResolutionUnit
  // (296).
  const auto Insert = [&](const TEntry& Entry) {
    for (uint32_t I = Count; I > 13; --I)
      Entries[I] = Entries[I - 1];
    Entries[13] = Entry;
    ++Count;
  };
  if (SignedCells) {
    Insert({339, ftShort, FSamplesPerPixel, FSamplesPerPixel == 1 ? 2 : Layout.SampleFormats});
    for (uint32_t K = 0; K < Values; ++K)
      Store16LE(H + Layout.SampleFormats + 2 * K, 2);
  }
  // Extra samples of unspecified meaning (0): two fit in the entry, more lie behind.
  if (Layout.ExtraSamples != 0)
    Insert({338, ftShort, Bands - 1, Bands - 1 <= 2 ? 0 : Layout.ExtraSamples});
  for (uint32_t I = 0; I < Layout.Entries; ++I)
    StoreEntry(H + 10 + 12 * I, Entries[I].Tag, Entries[I].Type, Entries[I].Count,
               Entries[I].Value);
  // Two bands: BitsPerSample and SampleFormat hold their two values in the entry itself.
  for (uint32_t I = 0; I < Layout.Entries; ++I) {
    if (Entries[I].Count != 2 || (Entries[I].Tag != 258 && Entries[I].Tag != 339)) continue;
    const uint32_t Value = Entries[I].Tag == 258 ? Bits : 2;
    Store16LE(H + 10 + 12 * I + 8, Value);
    Store16LE(H + 10 + 12 * I + 10, Value);
  }
  // After the directory: no further directory (already 0).
  for (uint32_t K = 0; K < Values; ++K)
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

// The entries of the classic header, with 64-bit counts and offsets, and every value of up to 8
// bytes in its entry's field.
void TTifMap2::BuildBigHeader() {
  const bool SignedCells = FCellType == ctSigned16;
  const TCreatedLayout Layout = CreatedBigLayout(SignedCells, FSamplesPerPixel);
  FHeaderBlock.assign(Layout.Size, 0);
  uint8_t* H = FHeaderBlock.data();
  const uint32_t Cell = CellTypeSize(FCellType);
  const uint16_t Bits = static_cast<uint16_t>(8 * Cell);
  H[0] = 'I';
  H[1] = 'I';
  Store16LE(H + 2, 43);
  Store16LE(H + 4, 8); // bytes of an offset
  Store16LE(H + 6, 0);
  Store64LE(H + 8, 16); // the directory
  Store64LE(H + 16, Layout.Entries);
  const uint64_t PixelBytes =
      uint64_t{Cell} * FImageWidth * uint64_t{FImageLength} * FSamplesPerPixel;

  uint16_t Keys[MaxGeoKeys][4] = {};
  const uint32_t KeyCount = GeoKeysFor(CoordinateSystemCode(), Keys);
  const uint64_t KeyShorts = 4 * (uint64_t{KeyCount} + 1);

  uint8_t* Entry = H + 24;
  // An entry whose values lie at Offset, or in its field when they take at most 8 bytes: Fill
  // writes them at the place it is given.
  const auto Put = [&Entry, H](uint16_t Tag, uint16_t Type, uint64_t Count, uint32_t Offset,
                               auto Fill) {
    Store16LE(Entry, Tag);
    Store16LE(Entry + 2, Type);
    Store64LE(Entry + 4, Count);
    if ((Type == ftLong8 ? 8 : FieldTypeSize(Type)) * Count <= 8) {
      Fill(Entry + 12);
    } else {
      Store64LE(Entry + 12, Offset);
      Fill(H + Offset);
    }
    Entry += 20;
  };
  const auto Long = [](uint32_t V) { return [V](uint8_t* P) { Store32LE(P, V); }; };
  const auto Long8 = [](uint64_t V) { return [V](uint8_t* P) { Store64LE(P, V); }; };
  const auto Short = [](uint16_t V) { return [V](uint8_t* P) { Store16LE(P, V); }; };
  const auto Shorts = [this](uint16_t V) {
    return [this, V](uint8_t* P) {
      for (uint32_t K = 0; K < FSamplesPerPixel; ++K)
        Store16LE(P + 2 * K, V);
    };
  };
  const auto Rational = [](uint8_t* P) {
    Store32LE(P, 1);
    Store32LE(P + 4, 1);
  };
  Put(256, ftLong, 1, 0, Long(FImageWidth));
  Put(257, ftLong, 1, 0, Long(FImageLength));
  Put(258, ftShort, FSamplesPerPixel, Layout.Bits, Shorts(Bits));
  Put(259, ftShort, 1, 0, Short(1));
  Put(262, ftShort, 1, 0, Short(FPhotometric));
  Put(273, ftLong8, 1, 0, Long8(Layout.Size));
  Put(277, ftShort, 1, 0, Short(FSamplesPerPixel));
  Put(278, ftLong, 1, 0, Long(FImageLength));
  Put(279, ftLong8, 1, 0, Long8(PixelBytes));
  Put(282, ftRational, 1, 0, Rational);
  Put(283, ftRational, 1, 0, Rational);
  Put(284, ftShort, 1, 0, Short(1));
  Put(296, ftShort, 1, 0, Short(3));
  // Extra samples of unspecified meaning: their values are 0, as the header already is.
  if (FSamplesPerPixel != 1 && FSamplesPerPixel != 3)
    Put(338, ftShort, FSamplesPerPixel - 1, Layout.ExtraSamples, [](uint8_t*) {});
  if (SignedCells) Put(339, ftShort, FSamplesPerPixel, Layout.SampleFormats, Shorts(2));
  Put(33550, ftDouble, 3, Layout.PixelScale, [this](uint8_t* P) {
    StoreDoubleLE(P, GetCellSizeX());
    StoreDoubleLE(P + 8, GetCellSizeY());
    StoreDoubleLE(P + 16, 0.0);
  });
  // The tie point puts the corner of cell (0, 0) at raster point (0, 0), as in the classic header.
  Put(33922, ftDouble, 6, Layout.TiePoint, [this](uint8_t* P) {
    const double Tie[6] = {
        0.0, 0.0, 0.0, GetEastings() - GetCellSizeX() / 2, GetNorthings() + GetCellSizeY() / 2,
        0.0};
    for (int K = 0; K < 6; ++K)
      StoreDoubleLE(P + 8 * K, Tie[K]);
  });
  Put(34735, ftShort, KeyShorts, Layout.GeoKeys, [&Keys, KeyCount](uint8_t* P) {
    const uint16_t Version[4] = {1, 1, 0, static_cast<uint16_t>(KeyCount)};
    for (uint32_t K = 0; K < 4; ++K)
      Store16LE(P + 2 * K, Version[K]);
    for (uint32_t I = 0; I < KeyCount; ++I)
      for (uint32_t K = 0; K < 4; ++K)
        Store16LE(P + 8 * (I + 1) + 2 * K, Keys[I][K]);
  });
  // After the directory: no further directory (already 0).
}

bool TTifMap2::WriteHeader() {
  if (!FlushRow()) return false;
  SetByteOrder(false);
  BuildHeader();
  const uint32_t Size = CreatedHeaderSize();
  uint8_t* Start = MapRange(0, Size);
  if (!Start) return false;
  std::memcpy(Start, FHeaderBlock.data(), Size);
  return true;
}

} // namespace blendra
