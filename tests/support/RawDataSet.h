// A minimal concrete dataset for tests of the framework: the raw grid of the file window with
// its georeferencing kept in the base class fields.
#pragma once

#include "dataset/DataSetRoot2.h"
#include "dataset/GeoVocabulary.h"

namespace blendra::test {

class TRawDataSet : public TDataSetRoot2 {
public:
  uint32_t GetBands() override { return FNrOfBands; }
  uint32_t GetRows() override { return FNrOfLines; }
  uint32_t GetCols() override { return FNrOfCellsPerLine; }
  uint8_t GetCellType() override { return FCellType; }
  bool GetMSBFirst() override { return IsMSBFirst(); }
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override {
    SetSpheroid(Spheroid);
    SetDatum(Datum);
    SetCellSizeX(CellSizeX);
    SetCellSizeY(CellSizeY);
    SetRegistrationCellX(RegCellX);
    SetRegistrationCellY(RegCellY);
    SetEastings(Eastings);
    SetNorthings(Northings);
    SetProjection(Projection);
  }

protected:
  // A file without a header: read as the shape the caller gives.
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override {
    return OpenRaster(FileName, FRequested.Cols, FRequested.Rows, FRequested.CellType,
                      FRequested.Bands, Mode, false);
  }
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override {
    return OpenRaster(FileName, Cols, Rows, CellType, Bands, omCreate, false);
  }
};

} // namespace blendra::test
