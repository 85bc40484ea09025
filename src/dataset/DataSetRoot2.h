// The abstract raster dataset: one raster file seen as cells of columns x lines x bands, with
// georeferencing and per-cell access. Every format derives from it; the facade and the job see
// datasets only through this interface.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/GCPList.h"
#include "dataset/MMapFile2.h"
#include "platform/FileReplacement.h"

namespace blendra {

class EDataSetError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TDataSetRoot2 : public TMMapFile2 {
public:
  TDataSetRoot2();
  ~TDataSetRoot2() override;

  // Cell access (SeekLine, GetCell, SetCell, GetRGB, SetRGB) comes from the file window.
  virtual bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                    uint32_t Bands, TOpenMode Mode) = 0;
  virtual bool OpenRead(const std::string& FileName) = 0;
  virtual bool Crop(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol) = 0;
  virtual void SetFileName(const std::string& FileName);
  virtual uint32_t GetBands() = 0;
  virtual uint32_t GetRows() = 0;
  virtual uint32_t GetCols() = 0;
  virtual uint8_t GetCellType() = 0;
  virtual bool GetMSBFirst() = 0;
  virtual double GetRegistrationCellX();
  virtual void SetRegistrationCellX(double Value);
  virtual double GetRegistrationCellY();
  virtual void SetRegistrationCellY(double Value);
  virtual double GetEastings();
  virtual void SetEastings(double Value);
  virtual double GetNorthings();
  virtual void SetNorthings(double Value);
  virtual double GetCellSizeX(); // 1.0 when the stored size is exactly 0.0
  virtual void SetCellSizeX(double Value);
  virtual double GetCellSizeY(); // 1.0 when the stored size is exactly 0.0
  virtual void SetCellSizeY(double Value);
  virtual double GetOriginX();
  virtual double GetOriginY();
  virtual uint8_t GetCoordinateType();
  virtual void SetCoordinateType(uint8_t Value);
  virtual void GetSpheroid(std::string& S);
  virtual void SetSpheroid(const std::string& S);
  virtual void GetDatum(std::string& S);
  virtual void SetDatum(const std::string& S);
  virtual void GetProjection(std::string& S);
  virtual void SetProjection(const std::string& S);
  virtual void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) = 0;
  virtual void CellToWorld(double Col, double Row, double& X, double& Y);
  virtual void WorldToCell(double X, double Y, double& Col, double& Row);
  virtual TGCPList* GetGCPList();
  // Stores the reference; the dataset owns the list from then on. A caller replacing a list
  // frees the previous one first (ReplaceGCPList does both).
  virtual void SetGCPList(TGCPList* List);

  // Frees the current list and takes List (may be null) in its place.
  void ReplaceGCPList(TGCPList* List);

  // Completes the file of a created dataset (its header, its encoding) before it is released,
  // so that a failure reaches the caller: false with the reason in FErrorText. Without this call
  // the destructor completes the file and no one hears of a failure. True when there is nothing
  // to complete.
  virtual bool CompleteFile() { return true; }
  // CompleteFile, then for a file this dataset created through its file window: has it still the
  // size it was given? False with the reason in FErrorText.
  bool FinishFile() { return CompleteFile() && (FMode != omCreate || FileKeptItsSize()); }

  // Files a created dataset writes whole (its world file, its header, an image encoded in
  // memory): claimed when the dataset is created, so that a name that cannot be written (a
  // folder, a file in use, a full disk) fails before any line is worked out, and written later
  // through the claim, replacing an old file only once complete. ClaimFile: false with the reason
  // in FErrorCode and FErrorText (and the name in FInUse for a file in use), the claims made
  // before then dropped.
  bool ClaimFile(const std::string& Name);
  // The claim of Name not used yet, or null.
  TFileReplacement* ClaimOf(const std::string& Name);
  // Writes Bytes as the whole of Name, through its claim when it has one: false with the reason
  // (naming the file) in ErrorText, the old file then as it was.
  bool WriteClaimedFile(const std::string& Name, std::string_view Bytes, std::string& ErrorText);
  // The same for a writer that makes a file by its name (an encoder): Write is given the name to
  // write to, and what it made takes Name's place only when it succeeded. False with FErrorText
  // as Write left it, or with the reason the file could not be put in place.
  bool WriteClaimedFile(const std::string& Name,
                        const std::function<bool(const std::string&)>& Write);

  // A whole line of one band: Values[c] as GetCell(c, Row, Band, ...) gives it for every column
  // c < GetCols(), whose cells are the ones GetCell can read. False when one of them cannot be
  // read (the caller then goes cell by cell). This version reads cell by cell, so it holds for
  // every format; line-organised formats replace it with one access per line.
  virtual bool ReadRow(uint32_t Row, uint32_t Band, float* Values);
  // SetCell(c, Row, Band, Values[c]) for every column c < GetCols(); false when one fails.
  virtual bool WriteRow(uint32_t Row, uint32_t Band, const float* Values);

  // The outside library that reads this dataset's file ("GDAL's GTiff driver"); empty for the
  // formats this program reads with its own code. After a failed open: set when the library
  // knew the file but it could not be used here (the refusal then says why).
  virtual std::string GetReaderName() { return {}; }
  // The first failure to read cells that the file holds (a block an outside library cannot
  // decode), its text ending with the file's name; empty while every read succeeded. The formats
  // read by our own code refuse a damaged file when it is opened and never give one.
  virtual std::string GetReadFailure() { return {}; }

  TGCPList* FGCPList = nullptr;
  double FRegCellX = 0.0;
  double FRegCellY = 0.0;
  double FEastings = 0.0;
  double FNorthings = 0.0;
  double FCellSizeX = 1.0;
  double FCellSizeY = 1.0;
  std::string FProjection = "RAW";
  std::string FDatum = "RAW";
  std::string FSpheroid = "RAW";

private:
  std::vector<std::unique_ptr<TFileReplacement>> FClaims;
};

} // namespace blendra
