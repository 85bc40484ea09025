// Writing the directory of a created TIFF: one strip, its GeoTIFF tags and the keys of its
// coordinate system, in a header of fixed layout before the pixels.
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

} // namespace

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

  uint16_t Keys[MaxGeoKeys][4] = {};
  const uint32_t KeyCount = GeoKeysFor(CoordinateSystemCode(), Keys);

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
      {282, ftRational, 1, Layout.XResolution},
      {283, ftRational, 1, Layout.YResolution},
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

} // namespace blendra
