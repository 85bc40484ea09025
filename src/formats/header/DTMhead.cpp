/*
 * Reads and builds the header of a DTM grid: six signature floats, then little-endian floats and
 * 32-bit integers at fixed byte offsets. ReadHeader resets the format values, reads the header
 * bytes, and checks their count, the signature and the signs of the counts and offset. It fills
 * the geometry even when a check fails, from zero bytes where the file is short. Encode lays out
 * the same fields, narrowing doubles to floats.
 */
#include "formats/header/DTMhead.h"

#include <cstring>
#include <limits>

#include "dataset/GeoVocabulary.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// The header's first 24 bytes: these six floats, little-endian, mark a DTM file; the offsets below
// follow them.
constexpr float Signature[6] = {-1.0f, -1.0f, 0.0f, 0.0f, -1.0f, -1.0f};
constexpr uint32_t hfEastings = 24;
constexpr uint32_t hfNorthings = 28;
constexpr uint32_t hfCols = 32;
constexpr uint32_t hfRows = 36;
constexpr uint32_t hfCellSizeX = 40;
constexpr uint32_t hfCellSizeY = 44;
constexpr uint32_t hfCellOffset = 48;

// A header double as a float: a value beyond the float range becomes an infinity of its sign
// (the conversion itself would not be defined).
float NarrowToFloat(double Value) {
  // A double past the float range, e.g. 1e39, becomes plus infinity; NaN fails both tests and
  // reaches the cast unchanged.
  if (Value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (Value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(Value);
}

void StoreNarrowed(uint8_t* P, double Wide) {
  StoreFloatLE(P, NarrowToFloat(Wide));
}

} // namespace

TDTMHeader::TDTMHeader() {
  SetFormatValues();
}

void TDTMHeader::SetFormatValues() {
  FNrOfBands = 1;
  FCellType = ctFloat32;
  FMSBFirst = false;
  FRegCellX = FRegCellY = 0.0;
}

bool TDTMHeader::ReadHeader(const std::string& FileName) {
  FReadError.clear();
  SetFormatValues();
  FCellOffset = 0;
  std::string Text;
  if (!ReadSmallFile(FileName, HeaderSize, Text, FReadError)) return false;
  // Zero-filled, so a short file still leaves every field read below defined; the copy takes at
  // most HeaderSize bytes.
  uint8_t Bytes[HeaderSize] = {};
  std::memcpy(Bytes, Text.data(), Text.size() < HeaderSize ? Text.size() : HeaderSize);

  bool Ok = true;
  if (Text.size() < HeaderSize) {
    FReadError = "the file holds " + std::to_string(Text.size()) + " bytes, less than the " +
                 std::to_string(HeaderSize) + " of a DTM header";
    Ok = false;
  }
  // Stops at the first mismatching float, keeping its message; skipped entirely when the file was
  // short.
  for (int I = 0; I < 6 && Ok; ++I)
    if (LoadFloatLE(Bytes + 4 * I) != Signature[I]) {
      FReadError = "no DTM signature at its start";
      Ok = false;
    }
  FEastings = LoadFloatLE(Bytes + hfEastings);
  FNorthings = LoadFloatLE(Bytes + hfNorthings);
  const int32_t Cols = AsSigned32(Load32LE(Bytes + hfCols));
  const int32_t Rows = AsSigned32(Load32LE(Bytes + hfRows));
  FCellSizeX = LoadFloatLE(Bytes + hfCellSizeX);
  FCellSizeY = LoadFloatLE(Bytes + hfCellSizeY);
  FCellOffset = AsSigned32(Load32LE(Bytes + hfCellOffset));
  // Counts and the offset place cells in the file: a negative one places them nowhere.
  if (Ok && (Cols < 0 || Rows < 0 || FCellOffset < 0)) {
    FReadError = "a negative grid size or cell offset (" + std::to_string(Cols) + " x " +
                 std::to_string(Rows) + " cells from cell " + std::to_string(FCellOffset) + ")";
    Ok = false;
  }
  // Negative counts and offset are clamped to zero even though failure is reported, so these
  // fields never hold a negative value.
  FNrOfCellsPerLine = Cols < 0 ? 0 : static_cast<uint32_t>(Cols);
  FNrOfLines = Rows < 0 ? 0 : static_cast<uint32_t>(Rows);
  if (FCellOffset < 0) FCellOffset = 0;
  return Ok;
}

// Writes nothing and reports success.
bool TDTMHeader::WriteHeader(const std::string&) {
  return true;
}

// Writes up to byte 52 (hfCellOffset plus 4), so Bytes must hold at least that many; the cell
// offset is always written as 0.
void TDTMHeader::Encode(uint8_t* Bytes, double OriginX, double OriginY, uint32_t Cols,
                        uint32_t Rows, double CellSizeX, double CellSizeY) {
  for (int I = 0; I < 6; ++I)
    StoreNarrowed(Bytes + 4 * I, Signature[I]);
  StoreNarrowed(Bytes + hfEastings, OriginX);
  StoreNarrowed(Bytes + hfNorthings, OriginY);
  Store32LE(Bytes + hfCols, Cols);
  Store32LE(Bytes + hfRows, Rows);
  StoreNarrowed(Bytes + hfCellSizeX, CellSizeX);
  StoreNarrowed(Bytes + hfCellSizeY, CellSizeY);
  Store32LE(Bytes + hfCellOffset, 0);
}

} // namespace blendra
