// A raster read through GDAL: the formats this program does not read itself (compressed, tiled
// or BigTIFF GeoTIFFs, JPEG 2000, VRT mosaics, ENVI, NITF, ...), and the TIFFs whose features
// its own TIFF reader lacks. Read only. The geometry, the cell type, the georeferencing (from
// GDAL's geotransform, whose origin is the corner of the top-left cell) and the coordinate system
// (an EPSG code where GDAL identifies one) come from GDAL; whole lines are read through RasterIO,
// so that GDAL's block cache decodes a tiled, compressed image once per block. A single band with
// a colour table reads as the grey levels of its entries when they are all grey, else as the red,
// green and blue bands of its entries.
//
// Each dataset opens a GDAL dataset of its own: GDAL datasets are not shared between threads, so
// every worker of a run opens the file through a facade of its own. GDAL's messages become the
// dataset's error text with the file name; nothing is printed. No GDAL type appears here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"

namespace blendra {

class TGdalMap2 : public TDataSetRoot2 {
public:
  TGdalMap2();
  ~TGdalMap2() override;

  uint32_t GetBands() override { return FNrOfBands; }
  uint32_t GetRows() override { return FNrOfLines; }
  uint32_t GetCols() override { return FNrOfCellsPerLine; }
  uint8_t GetCellType() override { return FCellType; }
  bool GetMSBFirst() override { return false; }

  bool SeekLine(uint32_t Row, uint32_t Band) override;
  // Cells come from a few lines kept in memory, read as ReadRow reads them: a cell has the
  // value its line gives it. A band past the last reads as the last band.
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;
  // The first three bands of a byte image as red, green and blue.
  bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) override;
  bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) override;

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;

  std::string GetReaderName() override;
  std::string GetReadFailure() override { return FReadFailure; }

  // GDAL's short name of the driver that opened the file ("GTiff", "VRT"); empty before.
  const std::string& DriverName() const { return FDriverName; }

  // The files beside ImageName that GDAL reads with it (a VRT's tiles, an ENVI header), as GDAL
  // lists them; none when GDAL cannot open it.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  // The most columns a line may have: a line of floats is held in memory, and a file that claims
  // more is refused before anything is read.
  static constexpr uint32_t MaxCols = 1u << 24;
  // The most bands a file may have (hyperspectral images have a few hundred); one that claims
  // more is refused before anything is read.
  static constexpr int MaxBands = 1024;
  // The most bytes GDAL may have to decode for one block: a block of a pixel-interleaved image
  // holds every band's cells, and GDAL decodes it whole to give any one cell. A file whose blocks
  // are larger is refused before anything is read.
  static constexpr uint64_t MaxBlockBytes = uint64_t{256} << 20;

protected:
  // Existing files only (omRead); any other mode, and a new file, is refused. Every open, a
  // worker's OpenAgain among them, opens a GDAL dataset of its own.
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  void EndFailedOpen() override;
  // GDAL reads what lies beside the file itself: nothing is copied from the source.
  void TakeSideInfo(const TDataSetRoot2&) override {}

private:
  struct TGdal;
  std::unique_ptr<TGdal> FGdal;
  std::string FDriverName;
  std::string FReadFailure;

  bool Refuse(const std::string& Text);
  bool ReadGeoreferencing();
  void CloseGdal();

  // Lines read for GetCell: a few, replaced in turn.
  struct TCachedLine {
    uint32_t Row = 0;
    uint32_t Band = 0;
    bool Valid = false;
    std::vector<float> Values;
  };
  std::vector<TCachedLine> FLines;
  size_t FNextLine = 0;
  const float* CachedLine(uint32_t Row, uint32_t Band);
};

} // namespace blendra
