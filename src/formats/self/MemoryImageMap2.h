// The base of the formats whose image is decoded whole into one memory buffer when it is opened
// and encoded whole into its file when it is complete (JPEG, ECW): 8-bit cells, one or three
// bands interleaved, rows padded to a multiple of 4 bytes. Cells are read and written in the
// buffer; where the file is written, and how, is the format's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "dataset/DataSetRoot2.h"

namespace blendra {

class TMemoryImageMap2 : public TDataSetRoot2 {
public:
  uint32_t GetBands() override { return FNrOfBands; }
  uint32_t GetRows() override { return FNrOfLines; }
  uint32_t GetCols() override { return FNrOfCellsPerLine; }
  uint8_t GetCellType() override { return FCellType; }
  bool GetMSBFirst() override { return IsMSBFirst(); }

  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  // Any mode writes the buffer; only an image the format writes out reaches its file.
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  // Whole rows straight from and into the buffer: the same values as GetCell and SetCell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;

  // With the two rotation terms of a world file.
  void CellToWorld(double Col, double Row, double& X, double& Y) override {
    CellToWorldRotated(Col, Row, X, Y);
  }
  void WorldToCell(double X, double Y, double& Col, double& Row) override {
    WorldToCellRotated(X, Y, Col, Row);
  }

  // Bytes of one buffer row: the pixels of a row rounded up to a multiple of 4.
  static uint64_t RowBytes(uint64_t Cols, uint64_t Bands) { return (Cols * Bands + 3) / 4 * 4; }
  uint32_t LineSize() const { return FLineSize; }
  const uint8_t* Image() const { return FImage.get(); }

protected:
  struct TFree {
    void operator()(uint8_t* P) const { std::free(P); }
  };
  using TImage = std::unique_ptr<uint8_t[], TFree>;

  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  void EndFailedOpen() override { Forget(); }

  // Takes the shape and a cleared buffer for it (cells never set are 0 in the file, not whatever
  // the memory held); false when there is no memory for it.
  bool NewImage(uint32_t Cols, uint32_t Rows, uint32_t Bands);
  // The shape of a buffer in use, so that one of the same shape is taken again.
  bool HasShape(uint32_t Cols, uint32_t Rows, uint32_t Bands) const {
    return FImage && FNrOfCellsPerLine == Cols && FNrOfLines == Rows && FNrOfBands == Bands;
  }
  // Opened again: the image Source decoded is copied rather than decoded from the file again.
  // False with the reason in FErrorText.
  bool CopyImageOf(const TDataSetRoot2& Source);
  void Forget(); // no image: no buffer, no size
  // Ends an open: FErrorText Text, no image.
  bool Fail(const std::string& Text);
  // The checks every new image of 8-bit cells passes: cell type and bands (no image kept).
  bool AcceptNewImage(uint8_t CellType, uint32_t Bands);
  // The byte of a cell, with the band clamped; null outside the image or without a buffer.
  uint8_t* CellByte(uint32_t Col, uint32_t Row, uint32_t Band);
  // Takes the georeferencing a run gives: the registration cell is folded into cell (0, 0).
  void TakeOrigin(double CellSizeX, double CellSizeY, double RegCellX, double RegCellY,
                  double Eastings, double Northings);
  // Keeps rows FirstRow to LastRow and columns FirstCol to LastCol of the buffer; the origin is
  // the caller's.
  bool CropImage(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol);

  TImage FImage;
  bool FFileComplete = false; // the file holds the buffer as it is (CompleteFile)
};

} // namespace blendra
