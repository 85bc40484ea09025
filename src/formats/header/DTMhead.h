// The DTM header: the first 52 bytes of a DTM file, six signature floats (-1, -1, 0, 0, -1, -1)
// followed by the position of the top-left cell, the grid size, the cell sizes and the number of
// cells between the header and the first cell, all little-endian. The cells follow in the same
// file, so the header is read here and written by the dataset through its view of the file.
#pragma once

#include <cstdint>
#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TDTMHeader : public THeader {
public:
  static constexpr uint32_t HeaderSize = 52;
  static constexpr uint32_t CellSize = 4; // every cell a little-endian 32-bit float

  TDTMHeader();

  // Reads the header at the start of FileName: false, with the reason in FReadError, when the
  // file cannot be read, is shorter than the header, lacks the signature or holds a negative
  // count or cell offset.
  bool ReadHeader(const std::string& FileName) override;
  // The header lives in the data file, which the dataset writes; nothing to do here.
  bool WriteHeader(const std::string& FileName) override;

  // The fixed values of every DTM header (one band of little-endian floats, registration at the
  // top-left cell), for a record that is about to read or describe a file.
  void SetFormatValues();
  // The 52 header bytes describing a grid of Cols x Rows cells whose top-left cell lies at
  // (OriginX, OriginY), the cells starting right after the header.
  static void Encode(uint8_t* Bytes, double OriginX, double OriginY, uint32_t Cols, uint32_t Rows,
                     double CellSizeX, double CellSizeY);

  int32_t FCellOffset = 0; // cells between the header and cell (0, 0)
};

} // namespace blendra
