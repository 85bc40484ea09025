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

  // The one way into a file for every format: the error state is cleared, the format lets go of
  // an earlier file (BeginOpen), an existing file's side files are checked to be regular files
  // ("Not a regular file: NAME" otherwise), and then the format reads (OpenExisting) or creates
  // (CreateNew) it. When that fails, EndFailedOpen leaves nothing of the file readable.
  bool Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
            uint32_t Bands, TOpenMode Mode);
  // The size, bands and georeferencing of an existing file ("File not Exists: NAME" for none);
  // whether its cells can be read then is the format's choice (Describe).
  bool OpenRead(const std::string& FileName);
  // Opens the file Source has open, for reading, as Source opened it: Source is of this class,
  // and what it took from its side files (georeferencing, control points) is copied instead of
  // read again (TakeSideInfo). Source is only read, so that workers may open their datasets from
  // one source at once.
  bool OpenAgain(const TDataSetRoot2& Source);
  // The name Open was given (FFileName may be another, such as a data file beside a header).
  const std::string& GivenName() const { return FGivenName; }
  // Keeps rows FirstRow to LastRow and columns FirstCol to LastCol; false where the format
  // cannot cut its image, as most cannot.
  virtual bool Crop(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol);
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
  // WriteRow(Row, b, Bands[b]) for every band b < GetBands(), in one go where the format stores
  // the bands of a line together; false when one fails.
  virtual bool WriteRowBands(uint32_t Row, const float* const* Bands);
  // Rows packed and written on the threads that work them out: PackedRowBytes() is the size of
  // a stored row of all bands (0: the format has no such form; its rows go through
  // WriteRowBands). PackRowBands packs one line of each band into Out as WriteRowBands stores
  // them. WritePackedRows stores Count rows so packed, which Packed holds one after another from
  // Row on, as WriteRowBands would have: "" or the reason it failed. Both read nothing but the
  // layout fixed when the file was created and its descriptor, and keep nothing but what belongs
  // to the rows written, so that threads may call them at once for rows of their own, also
  // while the dataset writes other rows. A row of zeros packed is what the created file holds
  // before the row is written.
  virtual size_t PackedRowBytes() const { return 0; }
  virtual void PackRowBands(const float* const*, uint8_t*) const {}
  virtual std::string WritePackedRows(uint32_t, uint32_t, const uint8_t*) {
    return "No packed rows in this format";
  }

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
  // The rotation terms of a world file, where a format keeps them (CellToWorldRotated).
  double FSkewY = 0.0; // world file line 2: change of world Y per column
  double FSkewX = 0.0; // world file line 3: change of world X per row

protected:
  // The steps of Open, in this order. BeginOpen: what an earlier file still needs (a buffered
  // line, a header) and its name; FileName is the name as given.
  virtual void BeginOpen(const std::string& FileName, TOpenMode Mode);
  // The side files an existing file of this format reads beside it (world file, control points).
  virtual void ListSideFiles(const std::string& FileName, std::vector<std::string>& Files) const;
  virtual bool OpenExisting(const std::string& FileName, TOpenMode Mode) = 0;
  virtual bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands) = 0;
  virtual void EndFailedOpen();
  // OpenRead of a file that exists: by default the whole open for reading.
  virtual bool Describe(const std::string& FileName);

  // What the caller of Open gave besides the name: the shape of a new file, or what a file
  // without a description of its own is read as.
  struct TRequestedShape {
    uint32_t Cols = 0;
    uint32_t Rows = 0;
    uint8_t CellType = 0;
    uint32_t Bands = 0;
  } FRequested;

  // False with "Open mode N is not supported for FORMAT files".
  bool RefuseMode(TOpenMode Mode, const char* Format);
  // The six values of the world file FileName, the rotation terms kept and the names of the
  // coordinate system "UNKNOWN"; false (and nothing taken) when it cannot be read.
  bool TakeRotatedWorldFile(const std::string& FileName);
  // The place of a file without georeferencing: registration cell and cell (0, 0) at 0, cells
  // of 1, no rotation.
  void ResetPlace();
  // Whether a Cols x Rows grid of cells SizeX by SizeY (lines running south), cell (0, 0)'s
  // centre at (X, Y), has the centres of its first and its last cell within the range of numbers.
  static bool CentresAreFinite(double X, double Y, double SizeX, double SizeY, uint32_t Cols,
                               uint32_t Rows);
  // Cell to world and back with the rotation terms, from cell (0, 0) at (Eastings, Northings).
  void CellToWorldRotated(double Col, double Row, double& X, double& Y);
  void WorldToCellRotated(double X, double Y, double& Col, double& Row);
  // An existing file to read: false with "File not Exists" in FErrorText otherwise.
  bool CheckExists(const std::string& FileName);
  // Whether this open takes what it would read from side files from a dataset already open
  // (OpenAgain): the format then reads none of them.
  bool Reopening() const { return FSource != nullptr; }
  const TDataSetRoot2* ReopenSource() const { return FSource; }
  // What an open of this format took from its side files, copied from Source.
  virtual void TakeSideInfo(const TDataSetRoot2& Source);
  // Whether a side file is there, as a file (never while Reopening: what the side files gave is
  // copied from the source then).
  bool SideFileExists(const std::string& Name) const;
  // The points of Name into the control point list, when that file is there.
  void LoadControlPoints(const std::string& Name);

  // False with "Not a regular file: NAME" (and ENODEV) for a side file that is a folder, a FIFO
  // or a device: reading it could wait forever or give a wrong grid without a word.
  bool CheckSideFiles(const std::string& FileName);

private:
  std::vector<std::unique_ptr<TFileReplacement>> FClaims;
  std::string FGivenName;
  const TDataSetRoot2* FSource = nullptr;
};

} // namespace blendra
