// DTM datasets: one file holding a 52-byte header and one band of little-endian 32-bit float
// cells, line by line from the top. Header and cells share the file, so the dataset places every
// cell itself through the file window; a created file exists at its full size from the start
// and receives its header when it is completed.
#pragma once

#include <cstdint>
#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TDTMHeader;

class TDtmMap2 : public THeadMap2 {
public:
  TDtmMap2();
  ~TDtmMap2() override;

  // Header and cells are the one file named.
  void SetFileName(const std::string& FileName) override;
  // The raster layout of the file window does not apply: cells follow a header.
  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) override;
  bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) override;
  // A line is one run of bytes in the file: one window access each.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;

  // Writes the header of a created file into its first bytes: the world position of the
  // top-left cell, the grid size and the cell sizes as they are now.
  bool CompleteFile() override;

protected:
  // Modes read and read-write map the existing file (cells are written only into created
  // files); create makes a file of one band of floats, whatever cell type is asked for, and
  // refuses more than one band, which the format cannot hold.
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  bool StoresLinesByBand() const override { return false; } // after a header, as floats

private:
  TDTMHeader& Dtm() const;
  bool Refuse(const std::string& Text);
  // File offset of cell (Col, Row); the caller has checked both against the grid.
  int64_t CellPosition(uint32_t Col, uint32_t Row) const;

  bool FCreatedDtm = false;
  bool FCompletedDtm = false;
};

} // namespace blendra
