// ECW dataset: the whole image is decoded into one memory buffer through the ECW codec layer's
// view calls when it is opened, cells are read and written in that buffer, and an image created
// for writing is handed to the layer's compressor, line by line, when it is completed or
// destroyed. Images are 8-bit grey (one band) or colour (three bands: red, green, blue).
// Georeferencing (cell sizes and the origin of the top-left cell) is kept in the file itself;
// there are no world files and no control points.
#pragma once

#include <cstdint>
#include <string>

#include "formats/self/MemoryImageMap2.h"

namespace blendra {

struct NCSEcwCompressClient;
struct NCSFileViewFileInfo;

class TECWMap2 : public TMemoryImageMap2 {
public:
  TECWMap2() = default;
  ~TECWMap2() override;

  // Keeps the cell sizes and the origin for the file; spheroid, datum and projection are not
  // kept, and nothing is written until the image is compressed.
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;

  // Compresses a created image to its file now, so that a failure reaches the caller (false,
  // with the reason in FErrorText); the destructor then writes it only if it changed since.
  bool CompleteFile() override;

  int32_t FCompressionRatio = 1;

protected:
  // Mode read decodes an existing file, mode create prepares a new image (cleared) in memory;
  // read-write fails: an ECW file is not updated in place.
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  // Size, bands and georeferencing only; no pixels are decoded, so cells cannot be read.
  bool Describe(const std::string& FileName) override;

private:
  bool ReadImage(const std::string& FileName);
  bool WriteImage(const std::string& FileName, int32_t Ratio);
  // Compresses the image into the file FileName (WriteImage's replacement of the image).
  bool Compress(const std::string& FileName, int32_t Ratio);
  // Hands the compressor line NextLine of the dataset the client's data points to.
  static bool ReadLineCallback(NCSEcwCompressClient* Client, uint32_t NextLine, float** InputArray);
  // Takes the size and georeferencing of an opened file; false (with FErrorText) for a file this
  // dataset cannot hold.
  bool DescribeInfo(const NCSFileViewFileInfo& Info);
};

} // namespace blendra
