// JPEG dataset: the whole image is decoded into one memory buffer when it is opened, cells are
// read and written in that buffer, and an image created or opened for update is encoded to its
// file, quality 100, when the dataset is destroyed. Images are 8-bit grey (one band) or colour
// (three bands: red, green, blue). Georeferencing comes from the first world file found beside
// the image of ".jpgw", ".jgw", the image's own extension with a "w" (".jpegw") and ".wld", and
// is written to ".jgw".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/self/MemoryImageMap2.h"

namespace blendra {

class TJpgMap2 : public TMemoryImageMap2 {
public:
  TJpgMap2() = default;
  ~TJpgMap2() override;

  // Keeps rows FirstRow to LastRow and columns FirstCol to LastCol (at least two of each) and
  // moves the origin with them, writing the new ".jgw".
  bool Crop(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol) override;

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;

  // Encodes a created or updated image to its file now, so that a failure reaches the caller
  // (false, with the reason in FErrorText); the destructor then writes it only if it changed.
  bool CompleteFile() override;

  // The world files beside a JPEG, in the order they are looked for: ".jpgw", ".jgw" (the one
  // written), the image's extension with a "w" where that is another name (".jpegw", as GDAL
  // reads it), and ".wld".
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
  // Those a new JPEG writes: its ".jgw".
  static void WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  int32_t FQuality = 100;

protected:
  void ListSideFiles(const std::string& FileName, std::vector<std::string>& Files) const override {
    SideFiles(FileName, Files);
  }
  // Read and read-write decode the image; an image opened for update is written back whole.
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  // Size, bands and georeferencing only; no pixels are decoded, so cells cannot be read.
  bool Describe(const std::string& FileName) override;

private:
  bool ReadImage(const std::string& FileName);
  bool WriteImage(const std::string& FileName, int32_t Quality);
  // Encodes the image into the file FileName (WriteImage's replacement of the image).
  bool Encode(const std::string& FileName, int32_t Quality);
  // From the first world file found.
  void ReadGeoreferencing();
};

} // namespace blendra
