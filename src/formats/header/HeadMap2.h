// Header-described rasters: a bare grid of cells in one file, its description (size, cell type,
// byte order, georeferencing, control points) in a header beside it. THeader is the in-memory
// header record each header format derives from; THeadMap2 the dataset that keeps its whole
// description in such a record, reads it when an existing file is opened and writes it when a
// created file is completed. The keyword-text headers (ERS, OSD) share the reading loop and the
// small text helpers declared here, and every header writer formats its numbers with Fixed.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/DataSetRoot2.h"
#include "dataset/GCPList.h"

namespace blendra {

// A count in a text header that is not an integer. Raised out of reading a header and not turned
// into a failed open: the job ends with its text, which names the value as the header holds it
// and then the header.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The integer of a count keyword's value (decimal, or hexadecimal after "$" or "0x"; 32-bit
// signed range, the bits kept as the count). Raises EConvertError("'abc' is not a valid integer
// value") for anything else.
uint32_t HeaderCount(const std::string& Text);

// The one number formatter of every header writer: Value rounded to Precision significant digits
// and shown with exactly Decimals decimals, in scientific notation when more than Precision digits
// would precede the decimal point; "." as separator whatever the locale. A text that would not read
// back as Value (a cell size of 1/3600 at three decimals reads back as 0) carries as many more
// decimals as it needs to, so that no header loses the georeferencing it was given.
std::string Fixed(double Value, int Decimals, int Precision);

class THeader {
public:
  THeader();
  virtual ~THeader();
  THeader(const THeader&) = delete;
  THeader& operator=(const THeader&) = delete;

  // One line of a keyword-text header, already upper-cased; nothing in the base.
  virtual void ParseHeaderLine(const std::string& Line);
  virtual bool ReadHeader(const std::string& FileName) = 0;
  // Replaces FileName with the header text; false (with the reason in FWriteError) when it
  // cannot be created or written.
  virtual bool WriteHeader(const std::string& FileName) = 0;
  virtual void SetHeaderInfo(uint32_t Rows, uint32_t Cols, uint32_t Bands, double CellSizeX,
                             double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                             double Northings, const std::string& Spheroid,
                             const std::string& Datum, const std::string& Projection,
                             uint8_t CellType);
  virtual bool SetHeaderInfoAndWrite(uint32_t Rows, uint32_t Cols, uint32_t Bands, double CellSizeX,
                                     double CellSizeY, double RegCellX, double RegCellY,
                                     double Eastings, double Northings, const std::string& Spheroid,
                                     const std::string& Datum, const std::string& Projection,
                                     uint8_t CellType);

  // The values after construction, for a record that reads another header (the file name and
  // the list object stay; the list is emptied).
  void ResetFields();
  // The values Other read from its header, for a dataset that opens the same file again without
  // reading the header (the file name, the writer and the list object stay; the list gets
  // Other's points). The base copies the fields of every header.
  virtual void CopyFields(const THeader& Other);

  // Reads FileName line by line: false when it cannot be read (the reason in FReadError) or its
  // first line does not start with Magic (four upper-case letters) in any letter case; otherwise
  // every line, upper-cased, goes through ParseHeaderLine. A count that is no integer raises
  // EConvertError, its text ending with ": " and FileName.
  bool ReadKeywordHeader(const std::string& FileName, const std::string& Magic);
  // The text after the first "=" (the whole line without one), blanks and tabs trimmed, at most
  // 255 characters.
  static std::string KeywordValue(const std::string& Line);
  // Local date and time as "Tue Mar 05 14:03:09 GMT 2024" (the letters GMT whatever the zone).
  static std::string LastUpdatedText();
  static std::string LastUpdatedText(const std::tm& Local);
  // Datum and projection that both contain "RAW" make the coordinate type RAW.
  static void ApplyRawRule(const std::string& Datum, const std::string& Projection,
                           uint8_t& CoordinateType);
  // Writes Text as the whole of FileName (through FWriteFile when set); false with the reason in
  // FWriteError.
  bool WriteHeaderText(const std::string& FileName, std::string_view Text);
  // HeaderCount of a count line's value; the error names the value as the file has it, in its
  // own letter case, so that the user finds it there.
  uint32_t CountValue(const std::string& Line) const;

  double FRegCellX = 0.0;
  double FRegCellY = 0.0;
  double FEastings = 0.0;
  double FNorthings = 0.0;
  uint8_t FCellType = 0;
  bool FMSBFirst = false;
  double FCellSizeX = 1.0;
  double FCellSizeY = 1.0;
  uint32_t FNrOfBands = 0;
  uint32_t FNrOfLines = 0;
  uint32_t FNrOfCellsPerLine = 0;
  uint8_t FCoordinateType = 0;
  std::string FProjection;
  std::string FDatum;
  std::string FSpheroid;
  std::string FHeaderFileName;
  TGCPList* FGCPList = nullptr; // owned
  uint8_t FWarpCoordinateType = 0;
  std::string FWarpProjection;
  std::string FWarpDatum;
  std::string FWarpSpheroid;

  std::string FReadError;  // why the last ReadKeywordHeader failed
  std::string FLineAsRead; // the line being parsed, before upper-casing
  std::string FWriteError; // why the last WriteHeader failed
  // How a header file is written: the dataset's writer of the files it claimed when it created
  // them; without one, the file is replaced once its new text is whole.
  std::function<bool(const std::string& Name, std::string_view Text, std::string& Error)>
      FWriteFile;
};

class THeadMap2 : public TDataSetRoot2 {
public:
  ~THeadMap2() override;

  uint32_t GetBands() override { return FHeader->FNrOfBands; }
  uint32_t GetRows() override { return FHeader->FNrOfLines; }
  uint32_t GetCols() override { return FHeader->FNrOfCellsPerLine; }
  uint8_t GetCellType() override { return FHeader->FCellType; }
  bool GetMSBFirst() override { return FHeader->FMSBFirst; }
  double GetRegistrationCellX() override { return FHeader->FRegCellX; }
  void SetRegistrationCellX(double Value) override { FHeader->FRegCellX = Value; }
  double GetRegistrationCellY() override { return FHeader->FRegCellY; }
  void SetRegistrationCellY(double Value) override { FHeader->FRegCellY = Value; }
  double GetEastings() override { return FHeader->FEastings; }
  void SetEastings(double Value) override { FHeader->FEastings = Value; }
  double GetNorthings() override { return FHeader->FNorthings; }
  void SetNorthings(double Value) override { FHeader->FNorthings = Value; }
  // As stored: a header's 0.0 stays 0.0.
  double GetCellSizeX() override { return FHeader->FCellSizeX; }
  void SetCellSizeX(double Value) override { FHeader->FCellSizeX = Value; }
  double GetCellSizeY() override { return FHeader->FCellSizeY; }
  void SetCellSizeY(double Value) override { FHeader->FCellSizeY = Value; }
  double GetOriginX() override;
  double GetOriginY() override;
  uint8_t GetCoordinateType() override { return FHeader->FCoordinateType; }
  void SetCoordinateType(uint8_t Value) override { FHeader->FCoordinateType = Value; }
  void GetSpheroid(std::string& S) override { S = FHeader->FSpheroid; }
  void SetSpheroid(const std::string& S) override { FHeader->FSpheroid = S; }
  void GetDatum(std::string& S) override { S = FHeader->FDatum; }
  void SetDatum(const std::string& S) override { FHeader->FDatum = S; }
  void GetProjection(std::string& S) override { S = FHeader->FProjection; }
  void SetProjection(const std::string& S) override { FHeader->FProjection = S; }
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  TGCPList* GetGCPList() override { return FHeader->FGCPList; }
  // Only the reference changes; the header owns and frees the list passed.
  void SetGCPList(TGCPList* List) override { FHeader->FGCPList = List; }

  // One window access per line: the values GetCell and SetCell give cell by cell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;
  // Files being created whose lines are stored as WriteRow stores them: a row is the line of
  // each band in turn.
  size_t PackedRowBytes() const override;
  void PackRowBands(const float* const* Bands, uint8_t* Out) const override;
  std::string WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) override;

  // A created dataset's header is written here, with the values of this moment; false with the
  // reason in FErrorText when it cannot be. Without this call the destructor writes it.
  bool CompleteFile() override;

  THeader& Header() const { return *FHeader; }

protected:
  // The subclass creates the header object of its format.
  explicit THeadMap2(std::unique_ptr<THeader> Header);
  // SetGeoInfo for the keyword headers (ERS, OSD), which name coordinate systems in their own
  // words: a system known by its EPSG code ("EPSG:32633") is written by its header names
  // (projection "NUTM33", its datum and coordinate type); every other name is kept as given.
  void SetGeoInfoByHeaderNames(const std::string& Spheroid, const std::string& Datum,
                               double CellSizeX, double CellSizeY, double RegCellX, double RegCellY,
                               double Eastings, double Northings, const std::string& Projection);
  // Data file: FileName without its extension (and without a trailing dot); header: FileName
  // with its extension replaced by HeaderExtension.
  void SetHeaderAndDataNames(const std::string& FileName, const std::string& HeaderExtension);
  // The same two names for the format table's list of side files, those that are not ImageName
  // itself.
  static void HeaderSideFiles(const std::string& ImageName, const std::string& HeaderExtension,
                              std::vector<std::string>& Files);

  // An earlier file created and not completed yet is completed before the names change.
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  // Nothing of a refused file stays readable.
  void EndFailedOpen() override;
  // Opened again, the header is not read: its fields are the source's (THeader::CopyFields),
  // and so are the georeferencing and control points.
  void TakeSideInfo(const TDataSetRoot2&) override {}
  // The header of an open, read from its file or, opened again, copied from the source's.
  bool ReadOrCopyHeader();

  std::unique_ptr<THeader> FHeader;

  // Whether the cells lie as WriteRow writes them, each line's bands in turn: formats that store
  // them otherwise (and replace WriteRow) say no.
  virtual bool StoresLinesByBand() const { return true; }

private:
  bool Refuse(const std::string& Text);
  void EncodeRow(const float* Values, uint8_t* Cells) const; // one band's line as stored
  std::string WindowErrorText() const;
  // The cells of band Band (clamped to the last) in line Row, addressable after one window
  // access; null when the line cannot be reached.
  uint8_t* LineCells(uint32_t Row, uint32_t Band);

  std::vector<uint8_t> FRowBuffer; // one band of one line, encoded by WriteRow
  bool FCreated = false;           // opened in mode 1, with its data file created
  bool FCompleted = false;         // CompleteFile has written the header
};

} // namespace blendra
