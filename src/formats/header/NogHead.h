// The NOG header: a block of 1700 bytes (the ".001" file beside the ".002" cells) of which five
// text fields are read and written, each a decimal number ended by a byte 0: the cell size at
// 187, the northing of the top-left cell at 289, its easting at 340, the number of lines at 612
// and the cells per line at 629. Every other byte of the block is carried along as it was read.
#pragma once

#include <cstdint>
#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TNogHeader : public THeader {
public:
  static constexpr uint32_t BlockSize = 1700;
  static constexpr uint32_t CellSizeField = 187;
  static constexpr uint32_t NorthingsField = 289;
  static constexpr uint32_t EastingsField = 340;
  static constexpr uint32_t LinesField = 612;
  static constexpr uint32_t CellsField = 629;

  TNogHeader();

  // Reads the block of FileName and its five fields: false, with the reason in FReadError, when
  // the file is missing, unreadable or shorter than the block. A count that is no integer raises
  // EConvertError, its text ending with ": " and FileName.
  bool ReadHeader(const std::string& FileName) override;
  // Writes the five fields into the block and the block as FileName: false, with the reason in
  // FWriteError, when it cannot be written or a value does not fit its field.
  bool WriteHeader(const std::string& FileName) override;

  // The fixed values of every NOG header (one band of little-endian signed 16-bit cells,
  // registration at the top-left cell).
  void SetFormatValues();
  // A new header block: zero but for the fields written later.
  void ClearBlock();
  // The text of the field at Offset: up to its byte 0, at most up to the next field.
  std::string FieldText(uint32_t Offset) const;

  uint8_t FHeaderBlock[BlockSize] = {};
};

} // namespace blendra
