// Format detection and the dataset facade: the job names files, never formats. The facade finds
// the format (by extension when creating, by the first bytes when opening), creates the dataset
// of the matching class, opens it and forwards the job's questions and cell access to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"
#include "dataset/OpenInfo.h"

namespace blendra {

// What detection answers besides a format kind of the table (those count from 1 and belong to
// the formats that fill the table).
enum : int32_t {
  fkNoFile = -1,
  fkUnknown = 0,
};

// Sampling of a band at a world position (GetCellAtXY).
constexpr uint8_t smNearest = 0;  // the nearest cell, halves to the even neighbour
constexpr uint8_t smBilinear = 1; // bilinear between the four surrounding cells

int32_t DetectByExtension(const std::string& FileName);
int32_t DetectByContent(const std::string& FileName);
// The same from what was read of the file once (its first bytes, its size).
int32_t DetectByContent(const TOpenInfo& Info);
// The system's message for the last read failure met by a detection on this thread; cleared at
// the start of every detection.
const std::string& DetectErrorText();

// The files a dataset of Kind named FileName consists of: the file itself, then the side files
// its format reads or writes beside it; with Created, those that creating it writes.
std::vector<std::string> DataSetFiles(const std::string& FileName, int32_t Kind,
                                      bool Created = false);

// The dataset class for a format kind, or null (with a reason in ErrorText) when this build has
// no class for it. Every kind from 1 up that the table has no row for is served by the class of
// the table's fallback row (TFormatTable::FallbackKind).
std::unique_ptr<TDataSetRoot2> CreateDataSetForKind(int32_t Kind, const std::string& FileName,
                                                    std::string& ErrorText);

class TDataSet2 {
public:
  TDataSet2() = default;
  ~TDataSet2() = default;
  TDataSet2(const TDataSet2&) = delete;
  TDataSet2& operator=(const TDataSet2&) = delete;

  bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
            uint32_t Bands, TOpenMode Mode);
  // A second reading dataset of the file Source has open (for another thread): of the class
  // Source found, without detection and without reading its side files again (see
  // TDataSetRoot2::OpenAgain). Source is only read.
  bool OpenAgain(const TDataSet2& Source);
  uint32_t GetCols();
  uint32_t GetRows();
  uint32_t GetBands();
  uint8_t GetCellType();
  double GetCellSize();
  double GetOriginX();
  double GetOriginY();
  void GetSpheroid(std::string& S);
  void GetDatum(std::string& S);
  void GetProjection(std::string& S);
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection);
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value);
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value);
  // Whole lines of one band (see TDataSetRoot2::ReadRow); false without a dataset.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values);
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values);
  bool WriteRowBands(uint32_t Row, const float* const* Bands); // one line of each band
  // Rows packed and written on other threads (see TDataSetRoot2::PackedRowBytes); 0 without a
  // dataset.
  size_t PackedRowBytes() const;
  void PackRowBands(const float* const* Bands, uint8_t* Out) const;
  std::string WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed);
  // Band value at a world position: Method smBilinear, anything else nearest.
  bool GetCellAtXY(uint32_t Band, float& Value, double X, double Y, uint8_t Method,
                   float NullValue);
  void GetErrorText(std::string& S);
  std::string GetErrorText() {
    std::string S;
    GetErrorText(S);
    return S;
  }
  void SetErrorText(const std::string& S);

  TDataSetRoot2* DataSet() const { return FDataSet.get(); }
  // The format kind whose class opened the file: the one detection found, or the table's reader
  // of last resort when that took the file (fkUnknown before).
  int32_t GetKind() const { return FKind; }
  // The outside library that reads the file (TDataSetRoot2::GetReaderName); empty for our own.
  std::string GetReaderName() const { return FDataSet ? FDataSet->GetReaderName() : ""; }
  // TDataSetRoot2::GetReadFailure; empty without a dataset.
  std::string GetReadFailure() const { return FDataSet ? FDataSet->GetReadFailure() : ""; }

  std::string FErrorText;
  std::unique_ptr<TDataSetRoot2> FDataSet;

private:
  bool Failed();

  int32_t FKind = fkUnknown;
  // Opens FileName with the table's reader of last resort in place of the current dataset. False
  // when there is none or it cannot read the file either: everything is left as it was, unless
  // the reader knew the file (its dataset names a reader) and refused it, whose dataset and text
  // then take the place of the current ones.
  bool OpenAsLastResort(const std::string& FileName, TOpenMode Mode);
};

} // namespace blendra
