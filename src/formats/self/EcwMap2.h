// ECW dataset: the whole image is decoded into one memory buffer through the ECW codec layer's
// view calls when it is opened, cells are read and written in that buffer, and an image created
// for writing is handed to the layer's compressor, line by line, when it is completed or
// destroyed. Images are 8-bit grey (one band) or colour (three bands: red, green, blue).
// Georeferencing (cell sizes and the origin of the top-left cell) is kept in the file itself;
// there are no world files and no control points.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "dataset/DataSetRoot2.h"

namespace blendra {

struct NCSEcwCompressClient;
struct NCSFileViewFileInfo;

class TECWMap2 : public TDataSetRoot2 {
public:
  TECWMap2();
  ~TECWMap2() override;

  // Mode 0 decodes an existing file, mode 1 prepares a new image (cleared) in memory; other
  // modes fail: an ECW file is not updated in place.
  bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
            uint32_t Bands, TOpenMode Mode) override;
  // Size, bands and georeferencing only; no pixels are decoded, so cells cannot be read.
  bool OpenRead(const std::string& FileName) override;
  bool Crop(int32_t, int32_t, int32_t, int32_t) override { return false; }
  uint32_t GetBands() override { return FNrOfBands; }
  uint32_t GetRows() override { return FNrOfLines; }
  uint32_t GetCols() override { return FNrOfCellsPerLine; }
  uint8_t GetCellType() override { return FCellType; }
  bool GetMSBFirst() override { return IsMSBFirst(); }

  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  // Whole rows straight from and into the buffer: the same values as GetCell and SetCell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;

  // Keeps the cell sizes and the origin for the file; spheroid, datum and projection are not
  // kept, and nothing is written until the image is compressed.
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  void CellToWorld(double Col, double Row, double& X, double& Y) override;
  void WorldToCell(double X, double Y, double& Col, double& Row) override;

  // Compresses a created image to its file now, so that a failure reaches the caller (false,
  // with the reason in FErrorText); the destructor then writes it only if it changed since.
  bool CompleteFile() override;

  // Bytes of one buffer row: the pixels of a row rounded up to a multiple of 4.
  static uint64_t RowBytes(uint64_t Cols, uint64_t Bands) { return (Cols * Bands + 3) / 4 * 4; }
  uint32_t LineSize() const { return FLineSize; }
  const uint8_t* Image() const { return FImage.get(); }

  double FSkewY = 0.0; // change of world Y per column; ECW images have none
  double FSkewX = 0.0; // change of world X per row
  int32_t FCompressionRatio = 1;

private:
  struct TFree {
    void operator()(uint8_t* P) const { std::free(P); }
  };
  using TImage = std::unique_ptr<uint8_t[], TFree>;

  bool ReadImage(const std::string& FileName);
  bool WriteImage(const std::string& FileName, int32_t Ratio);
  // Compresses the image into the file FileName (WriteImage's replacement of the image).
  bool Compress(const std::string& FileName, int32_t Ratio);
  // Hands the compressor line NextLine of the dataset the client's data points to.
  static bool ReadLineCallback(NCSEcwCompressClient* Client, uint32_t NextLine, float** InputArray);
  // Takes the size and georeferencing of an opened file; false (with FErrorText) for a file this
  // dataset cannot hold.
  bool Describe(const NCSFileViewFileInfo& Info);
  void Forget(); // no image: no buffer, no size
  // The byte of a cell, with the band clamped; null outside the image or without a buffer.
  uint8_t* CellByte(uint32_t Col, uint32_t Row, uint32_t Band);

  TImage FImage;
  bool FFileComplete = false; // the file holds the buffer as it is (CompleteFile)
};

} // namespace blendra
