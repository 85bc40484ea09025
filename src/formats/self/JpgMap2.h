// JPEG dataset: the whole image is decoded into one memory buffer when it is opened, cells are
// read and written in that buffer, and an image created or opened for update is encoded to its
// file, quality 100, when the dataset is destroyed. Images are 8-bit grey (one band) or colour
// (three bands: red, green, blue). Georeferencing comes from the first world file found beside
// the image of ".jpgw", ".jgw", the image's own extension with a "w" (".jpegw") and ".wld", and
// is written to ".jgw".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"

namespace blendra {

class TJpgMap2 : public TDataSetRoot2 {
public:
  TJpgMap2();
  ~TJpgMap2() override;

  bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
            uint32_t Bands, TOpenMode Mode) override;
  // Size, bands and georeferencing only; no pixels are decoded, so cells cannot be read.
  bool OpenRead(const std::string& FileName) override;
  // Keeps rows FirstRow to LastRow and columns FirstCol to LastCol (at least two of each) and
  // moves the origin with them, writing the new ".jgw".
  bool Crop(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol) override;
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

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  // With the two rotation terms of the world file.
  void CellToWorld(double Col, double Row, double& X, double& Y) override;
  void WorldToCell(double X, double Y, double& Col, double& Row) override;

  // Encodes a created or updated image to its file now, so that a failure reaches the caller
  // (false, with the reason in FErrorText); the destructor then writes it only if it changed.
  bool CompleteFile() override;

  // The world files beside a JPEG, in the order they are looked for: ".jpgw", ".jgw" (the one
  // written), the image's extension with a "w" where that is another name (".jpegw", as GDAL
  // reads it), and ".wld".
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
  // Those a new JPEG writes: its ".jgw".
  static void WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  // Bytes of one buffer row: the pixels of a row rounded up to a multiple of 4.
  static uint32_t RowBytes(uint32_t Cols, uint32_t Bands) { return (Cols * Bands + 3) / 4 * 4; }
  uint32_t LineSize() const { return FLineSize; }
  const uint8_t* Image() const { return FImage.get(); }

  double FSkewY = 0.0; // world file line 2: change of world Y per column
  double FSkewX = 0.0; // world file line 3: change of world X per row
  int32_t FQuality = 100;

private:
  struct TFree {
    void operator()(uint8_t* P) const { std::free(P); }
  };
  using TImage = std::unique_ptr<uint8_t[], TFree>;

  bool ReadImage(const std::string& FileName);
  bool WriteImage(const std::string& FileName, int32_t Quality);
  // Encodes the image into the file FileName (WriteImage's replacement of the image).
  bool Encode(const std::string& FileName, int32_t Quality);
  bool ReadWorldFile(const std::string& FileName);
  // From the first world file found; false (with the reason in FErrorText) when one of them is
  // a folder, a FIFO or a device.
  bool ReadGeoreferencing();
  // A cleared buffer of Rows rows of FLineSize bytes, or null.
  TImage NewImage(uint32_t Rows) const;
  void Forget(); // no image: no buffer, no size
  // The byte of a cell, with the band clamped; null outside the image or without a buffer.
  uint8_t* CellByte(uint32_t Col, uint32_t Row, uint32_t Band);

  TImage FImage;
  bool FFileComplete = false; // the file holds the buffer as it is (CompleteFile)
};

} // namespace blendra
