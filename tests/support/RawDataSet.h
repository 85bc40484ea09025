// A minimal concrete dataset for tests of the framework: the raw grid of the file window with
// its georeferencing kept in the base class fields.
#pragma once

#include "dataset/DataSetRoot2.h"
#include "dataset/GeoVocabulary.h"

namespace blendra::test {

class TRawDataSet : public TDataSetRoot2 {
public:
  bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
            uint32_t Bands, TOpenMode Mode) override {
    SetFileName(FileName);
    return OpenRaster(FileName, Cols, Rows, CellType, Bands, Mode, false);
  }
  bool OpenRead(const std::string& FileName) override {
    return Open(FileName, 0, 0, ctUnsigned8, 1, omRead);
  }
  bool Crop(int32_t, int32_t, int32_t, int32_t) override { return false; }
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
};

} // namespace blendra::test
