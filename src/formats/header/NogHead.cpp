/*
 * Reads and writes a NOG header: a fixed-size byte block holding five NUL-terminated text fields
 * at fixed offsets (cell size, northings, eastings, lines, cells per line), describing one band of
 * least-significant-byte-first signed 16-bit cells. FHeaderBlock persists between calls, so
 * WriteHeader rewrites only the five fields and keeps every other byte as the last read left it.
 */
#include "formats/header/NogHead.h"

#include <cstring>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// The room of each field: up to the next field, the last one up to the end of the block.
uint32_t FieldEnd(uint32_t Offset) {
  // A field may fill its whole room without a terminating NUL, and FieldText stops at this end
  // either way.
  switch (Offset) {
  case TNogHeader::CellSizeField:
    return TNogHeader::NorthingsField;
  case TNogHeader::NorthingsField:
    return TNogHeader::EastingsField;
  case TNogHeader::EastingsField:
    return TNogHeader::LinesField;
  case TNogHeader::LinesField:
    return TNogHeader::CellsField;
  default:
    return TNogHeader::BlockSize;
  }
}

} // namespace

TNogHeader::TNogHeader() {
  // The fixed format values are set here, so a created dataset has them before any header is read.
  SetFormatValues();
}

void TNogHeader::SetFormatValues() {
  FCellType = ctSigned16;
  FMSBFirst = false;
  FNrOfBands = 1;
  FRegCellX = FRegCellY = 0.0;
}

void TNogHeader::ClearBlock() {
  std::memset(FHeaderBlock, 0, sizeof FHeaderBlock);
}

std::string TNogHeader::FieldText(uint32_t Offset) const {
  const uint32_t End = FieldEnd(Offset);
  const char* Start = reinterpret_cast<const char*>(FHeaderBlock + Offset);
  size_t Length = 0;
  // Reading stops at the first NUL or at the field's end, so a field that fills its room does not
  // run into the next one.
  while (Offset + Length < End && Start[Length] != 0)
    ++Length;
  return std::string(Start, Length);
}

bool TNogHeader::ReadHeader(const std::string& FileName) {
  FReadError.clear();
  SetFormatValues();
  if (!FileExists(FileName)) {
    FReadError = "(no such file)";
    return false;
  }
  std::string Bytes;
  bool Ok = ReadSmallFile(FileName, BlockSize, Bytes, FReadError);
  // What the file does not hold keeps what the block held.
  std::memcpy(FHeaderBlock, Bytes.data(), Bytes.size() < BlockSize ? Bytes.size() : BlockSize);
  // A short file still has its fields parsed below, so the record gets whatever values it holds
  // while the read reports failure.
  if (Ok && Bytes.size() < BlockSize) {
    FReadError = "(" + std::to_string(Bytes.size()) + " bytes, not the " +
                 std::to_string(BlockSize) + " of a NOG header)";
    Ok = false;
  }
  try {
    // A blank count field is not an integer, so it raises EConvertError, which is rethrown with
    // the file name added.
    FNrOfLines = HeaderCount(TrimBlanks(FieldText(LinesField)));
    FNrOfCellsPerLine = HeaderCount(TrimBlanks(FieldText(CellsField)));
  } catch (const EConvertError& E) {
    throw EConvertError(WithFileName(E.what(), FileName));
  }
  FEastings = ParseFloatDef(FieldText(EastingsField), 0.0);
  FNorthings = ParseFloatDef(FieldText(NorthingsField), 0.0);
  FCellSizeX = ParseFloatDef(FieldText(CellSizeField), 0.0);
  // One cell-size field serves both axes.
  FCellSizeY = FCellSizeX;
  return Ok;
}

bool TNogHeader::WriteHeader(const std::string& FileName) {
  FWriteError.clear();
  if (FHeaderFileName.empty() || FileName.empty()) {
    FWriteError = "no header file name";
    return false;
  }
  // The block names the top-left cell, whatever cell the georeferencing was given for.
  const double OriginX = FEastings - FRegCellX * FCellSizeX;
  // Y grows northward, so the top edge lies above the registration cell: northings 5000, RegCellY
  // 2 and cell size 10 give 5020.
  const double OriginY = FNorthings + FRegCellY * FCellSizeY;
  const struct {
    uint32_t Offset;
    std::string Text;
  } Fields[] = {
      {CellSizeField, Fixed(FCellSizeX, 3, 10)},       {NorthingsField, Fixed(OriginY, 3, 10)},
      {EastingsField, Fixed(OriginX, 3, 10)},          {LinesField, std::to_string(FNrOfLines)},
      {CellsField, std::to_string(FNrOfCellsPerLine)},
  };
  // Every field is checked before any is copied, so a value that is too long leaves the block
  // unchanged; the +1 is room for the terminating NUL.
  for (const auto& Field : Fields)
    if (Field.Offset + Field.Text.size() + 1 > FieldEnd(Field.Offset)) {
      FWriteError = "the value " + Field.Text + " does not fit its field at byte " +
                    std::to_string(Field.Offset);
      return false;
    }
  for (const auto& Field : Fields) {
    std::memcpy(FHeaderBlock + Field.Offset, Field.Text.data(), Field.Text.size());
    FHeaderBlock[Field.Offset + Field.Text.size()] = 0;
  }
  // The whole block is written out, including the bytes outside the five fields.
  return WriteHeaderText(FileName,
                         std::string_view(reinterpret_cast<const char*>(FHeaderBlock), BlockSize));
}

} // namespace blendra
