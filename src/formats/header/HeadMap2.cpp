#include "formats/header/HeadMap2.h"

#include <cmath>
#include <memory>

#include "dataset/GeoVocabulary.h"
#include "dataset/MapUnit.h"
#include "dataset/TextUtils.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

// Decimals beyond the asked ones that Fixed may add before it falls back to the shortest text
// that reads back (values far below one).
constexpr int MaxExtraDecimals = 24;
// Above this magnitude the digits before the point alone nearly fill a header value (which the
// readers cut at 255 characters).
constexpr double MaxFixedMagnitude = 1e15;

bool ReadsBackAs(const std::string& Text, double Value) {
  double Back = 0.0;
  return TryParseFloat(Text, Back) && Back == Value;
}

// Decodes and encodes the cells of one line with the cell type chosen once, not per cell.
template <class Load>
void DecodeLine(const uint8_t* Cells, uint32_t Count, size_t Size, float* Values, Load LoadCell) {
  for (uint32_t Col = 0; Col < Count; ++Col, Cells += Size)
    Values[Col] = LoadCell(Cells);
}

template <class Store>
void EncodeLine(uint8_t* Cells, uint32_t Count, size_t Size, const float* Values, Store StoreCell) {
  for (uint32_t Col = 0; Col < Count; ++Col, Cells += Size)
    StoreCell(Cells, Values[Col]);
}

// The cell types the file window converts; a header naming another one describes cells this
// system cannot read.
bool WindowCellType(uint8_t CellType) {
  switch (CellType) {
  case ctUnsigned8:
  case ctSigned8:
  case ctSigned16:
  case ctUnsigned16:
  case ctSigned32:
  case ctFloat32:
    return true;
  default:
    return false;
  }
}

} // namespace

uint32_t HeaderCount(const std::string& Text) {
  // Two different defaults tell a malformed text from one that holds the default.
  const int32_t Value = ParseIntDef(Text, 0);
  if (Value != ParseIntDef(Text, 1))
    throw EConvertError("'" + Printable(Text) + "' is not a valid integer value");
  return static_cast<uint32_t>(Value);
}

std::string Fixed(double Value, int Decimals, int Precision) {
  std::string Text = FormatFixed(Value, Precision, Decimals);
  if (!std::isfinite(Value) || ReadsBackAs(Text, Value)) return Text;
  // More decimals where the fixed text stays short; beyond, the shortest text that reads back.
  if (std::fabs(Value) < MaxFixedMagnitude)
    for (int More = Decimals + 1; More <= Decimals + MaxExtraDecimals; ++More) {
      Text = FormatDecimals(Value, More);
      if (ReadsBackAs(Text, Value)) return Text;
    }
  return FormatGeneral(Value);
}

// ---------------------------------------------------------------------------------------------
// THeader

THeader::THeader() : FGCPList(new TGCPList()) {}

THeader::~THeader() {
  delete FGCPList;
}

void THeader::ParseHeaderLine(const std::string&) {}

void THeader::SetHeaderInfo(uint32_t Rows, uint32_t Cols, uint32_t Bands, double CellSizeX,
                            double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                            double Northings, const std::string& Spheroid, const std::string& Datum,
                            const std::string& Projection, uint8_t CellType) {
  FNrOfLines = Rows;
  FNrOfCellsPerLine = Cols;
  FNrOfBands = Bands;
  FCellSizeX = CellSizeX;
  FCellSizeY = CellSizeY;
  FRegCellX = RegCellX;
  FRegCellY = RegCellY;
  FEastings = Eastings;
  FNorthings = Northings;
  FSpheroid = Spheroid;
  FDatum = Datum;
  FProjection = Projection;
  FCellType = CellType;
}

bool THeader::SetHeaderInfoAndWrite(uint32_t Rows, uint32_t Cols, uint32_t Bands, double CellSizeX,
                                    double CellSizeY, double RegCellX, double RegCellY,
                                    double Eastings, double Northings, const std::string& Spheroid,
                                    const std::string& Datum, const std::string& Projection,
                                    uint8_t CellType) {
  SetHeaderInfo(Rows, Cols, Bands, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings, Northings,
                Spheroid, Datum, Projection, CellType);
  return WriteHeader(FHeaderFileName);
}

void THeader::ResetFields() {
  FRegCellX = FRegCellY = FEastings = FNorthings = 0.0;
  FCellType = 0;
  FMSBFirst = false;
  FCellSizeX = FCellSizeY = 1.0;
  FNrOfBands = FNrOfLines = FNrOfCellsPerLine = 0;
  FCoordinateType = 0;
  FProjection.clear();
  FDatum.clear();
  FSpheroid.clear();
  if (FGCPList) FGCPList->Clear();
  FWarpCoordinateType = 0;
  FWarpProjection.clear();
  FWarpDatum.clear();
  FWarpSpheroid.clear();
}

void THeader::CopyFields(const THeader& Other) {
  FRegCellX = Other.FRegCellX;
  FRegCellY = Other.FRegCellY;
  FEastings = Other.FEastings;
  FNorthings = Other.FNorthings;
  FCellType = Other.FCellType;
  FMSBFirst = Other.FMSBFirst;
  FCellSizeX = Other.FCellSizeX;
  FCellSizeY = Other.FCellSizeY;
  FNrOfBands = Other.FNrOfBands;
  FNrOfLines = Other.FNrOfLines;
  FNrOfCellsPerLine = Other.FNrOfCellsPerLine;
  FCoordinateType = Other.FCoordinateType;
  FProjection = Other.FProjection;
  FDatum = Other.FDatum;
  FSpheroid = Other.FSpheroid;
  FWarpCoordinateType = Other.FWarpCoordinateType;
  FWarpProjection = Other.FWarpProjection;
  FWarpDatum = Other.FWarpDatum;
  FWarpSpheroid = Other.FWarpSpheroid;
  if (FGCPList && Other.FGCPList && FGCPList != Other.FGCPList) {
    FGCPList->Clear();
    for (int32_t I = 0; I < Other.FGCPList->Count(); ++I)
      FGCPList->Add(Other.FGCPList->GetPoint(I));
  }
}

bool THeader::ReadKeywordHeader(const std::string& FileName, const std::string& Magic) {
  FReadError.clear();
  std::unique_ptr<TReadLine> Reader;
  try {
    Reader = std::make_unique<TReadLine>(FileName);
  } catch (const std::exception& E) {
    FReadError = E.what();
    return false;
  }
  const std::string First = UpperCase(Reader->ReadLn().substr(0, 4));
  if (First != Magic) {
    FReadError = "the first line does not start with " + Magic;
    return false;
  }
  Reader->Reset();
  try {
    for (Reader->ReadLn(FLineAsRead); !TReadLine::IsEndOfFile(FLineAsRead);
         Reader->ReadLn(FLineAsRead))
      ParseHeaderLine(UpperCase(FLineAsRead));
  } catch (const EConvertError& E) {
    // The value as the header holds it, and the header it is in.
    FLineAsRead.clear();
    throw EConvertError(WithFileName(E.what(), FileName));
  }
  FLineAsRead.clear();
  return true;
}

uint32_t THeader::CountValue(const std::string& Line) const {
  const std::string Value = KeywordValue(Line);
  try {
    return HeaderCount(Value);
  } catch (const EConvertError&) {
    const std::string AsRead = KeywordValue(FLineAsRead);
    if (UpperCase(AsRead) == Value) HeaderCount(AsRead);
    throw;
  }
}

std::string THeader::KeywordValue(const std::string& Line) {
  const size_t Equals = Line.find('=');
  return TrimBlanks(Equals == std::string::npos ? Line : Line.substr(Equals + 1));
}

std::string THeader::LastUpdatedText() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return LastUpdatedText(Local);
}

std::string THeader::LastUpdatedText(const std::tm& Local) {
  const auto TwoDigits = [](int Value) {
    const std::string Text = std::to_string(Value);
    return Text.size() < 2 ? "0" + Text : Text;
  };
  // tm counts the weekdays from Sunday (0), the names from Monday (1).
  const int Day = Local.tm_wday >= 1 && Local.tm_wday <= 6 ? Local.tm_wday : 7;
  const int Month = Local.tm_mon >= 0 && Local.tm_mon <= 11 ? Local.tm_mon + 1 : 1;
  std::string Year = std::to_string(Local.tm_year + 1900);
  if (Year.size() < 4) Year.insert(0, 4 - Year.size(), '0');
  return std::string(DayNames[Day]) + " " + MonthNames[Month] + " " + TwoDigits(Local.tm_mday) +
         " " + TwoDigits(Local.tm_hour) + ":" + TwoDigits(Local.tm_min) + ":" +
         TwoDigits(Local.tm_sec) + " GMT " + Year;
}

void THeader::ApplyRawRule(const std::string& Datum, const std::string& Projection,
                           uint8_t& CoordinateType) {
  if (Datum.find("RAW") != std::string::npos && Projection.find("RAW") != std::string::npos)
    CoordinateType = coordRaw;
}

bool THeader::WriteHeaderText(const std::string& FileName, std::string_view Text) {
  FWriteError.clear();
  if (FileName.empty()) {
    FWriteError = "no header file name";
    return false;
  }
  if (FWriteFile) return FWriteFile(FileName, Text, FWriteError);
  return ReplaceWholeFile(FileName, Text, FWriteError);
}

// ---------------------------------------------------------------------------------------------
// THeadMap2

THeadMap2::THeadMap2(std::unique_ptr<THeader> Header) : FHeader(std::move(Header)) {
  FHeader->FWriteFile = [this](const std::string& Name, std::string_view Text, std::string& Error) {
    return WriteClaimedFile(Name, Text, Error);
  };
}

THeadMap2::~THeadMap2() {
  // A created file is completed here when nobody asked for it before; nobody hears of a failure.
  if (FCreated && !FCompleted && FHeader) FHeader->WriteHeader(FHeader->FHeaderFileName);
  FHeader.reset();
}

void THeadMap2::SetHeaderAndDataNames(const std::string& FileName,
                                      const std::string& HeaderExtension) {
  FFileName = FileName.substr(0, FileName.size() - ExtractFileExt(FileName).size());
  FHeader->FHeaderFileName = FFileName + HeaderExtension;
}

void THeadMap2::HeaderSideFiles(const std::string& ImageName, const std::string& HeaderExtension,
                                std::vector<std::string>& Files) {
  const std::string Data = ImageName.substr(0, ImageName.size() - ExtractFileExt(ImageName).size());
  for (const std::string& Name : {Data + HeaderExtension, Data})
    if (Name != ImageName) Files.push_back(Name);
}

void THeadMap2::BeginOpen(const std::string& FileName, TOpenMode) {
  if (FCreated && !FCompleted) CompleteFile();
  FCreated = false;
  FCompleted = false;
  Close();
  SetFileName(FileName);
}

void THeadMap2::EndFailedOpen() {
  Close();
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  FNrOfCells = 0;
}

bool THeadMap2::ReadOrCopyHeader() {
  if (!Reopening()) return FHeader->ReadHeader(FHeader->FHeaderFileName);
  FHeader->CopyFields(static_cast<const THeadMap2&>(*ReopenSource()).Header());
  return true;
}

std::string THeadMap2::WindowErrorText() const {
  // The window leaves the system's error code, or 1 with a text of its own; the data file is
  // named, as its name is not the one the user gave.
  const std::string Reason = FErrorCode > ecOwnError ? SystemErrorText(FErrorCode) : FErrorText;
  return std::to_string(FErrorCode) + " " + Reason + " (" + FFileName + ")";
}

bool THeadMap2::Refuse(const std::string& Text) {
  FErrorCode = ecOwnError;
  FErrorText = Text;
  return false;
}

bool THeadMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  THeader& H = *FHeader;
  H.ResetFields();
  if (!ReadOrCopyHeader()) {
    // The shortened name and the reason, then the header's whole name.
    return Refuse(WithFileName("Header " + ShortenPath(H.FHeaderFileName, 20) + " reading error " +
                                   H.FReadError,
                               H.FHeaderFileName));
  }
  if (!WindowCellType(H.FCellType))
    return Refuse(WithFileName("Cells of type " +
                                   (H.FCellType < CellTypeCount && CellTypeName(H.FCellType)[0]
                                        ? std::string(CellTypeName(H.FCellType))
                                        : "code " + std::to_string(H.FCellType)) +
                                   " cannot be read",
                               H.FHeaderFileName));
  SetByteOrder(H.FMSBFirst);
  if (!OpenRaster(FFileName, H.FNrOfCellsPerLine, H.FNrOfLines, H.FCellType, H.FNrOfBands, Mode,
                  H.FMSBFirst)) {
    // The code and the reason, then the data file's name, which is not the one the user gave.
    const std::string Reason = FErrorCode > ecOwnError ? SystemErrorText(FErrorCode) : FErrorText;
    FErrorText =
        WithFileName("Open Map Read Error=" + std::to_string(FErrorCode) + " " + Reason, FFileName);
    return false;
  }
  // The window takes a file of another size than described as one line of what it holds; cells
  // would then be missing or misplaced without a word.
  const uint64_t Described = uint64_t{H.FNrOfCellsPerLine} * H.FNrOfLines * H.FNrOfBands;
  if (FNrOfCellsPerLine != H.FNrOfCellsPerLine || FNrOfLines != H.FNrOfLines ||
      FNrOfBands != H.FNrOfBands || static_cast<uint64_t>(FNrOfCells) != Described ||
      static_cast<uint64_t>(FFileSize) != Described * CellTypeSize(H.FCellType))
    return Refuse(WithFileName("Data file holds " + std::to_string(FFileSize) + " bytes, not the " +
                                   std::to_string(H.FNrOfCellsPerLine) + " x " +
                                   std::to_string(H.FNrOfLines) + " cells of " +
                                   std::to_string(H.FNrOfBands) + " bands of " +
                                   std::to_string(CellTypeSize(H.FCellType)) +
                                   " bytes that its header " + H.FHeaderFileName + " describes",
                               FFileName));
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

bool THeadMap2::CreateNew(const std::string&, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                          uint32_t Bands) {
  THeader& H = *FHeader;
  // A new header describes the new file alone, whatever this dataset read before: above all its
  // cells are written least significant byte first.
  H.ResetFields();
  H.SetHeaderInfo(Rows, Cols, Bands, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, "", "", "", CellType);
  SetByteOrder(false);
  // The header is claimed before the data file is made: one that cannot be written fails now.
  if (!ClaimFile(H.FHeaderFileName)) {
    FErrorText = "Open map write error=" + FErrorText;
    return false;
  }
  if (!OpenRaster(FFileName, Cols, Rows, H.FCellType, Bands, omCreate, false)) {
    FErrorText = "Open map write error=" + WindowErrorText();
    return false;
  }
  FCreated = true;
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

double THeadMap2::GetOriginX() {
  return FHeader->FEastings - FHeader->FRegCellX * FHeader->FCellSizeX;
}

double THeadMap2::GetOriginY() {
  return FHeader->FNorthings + FHeader->FRegCellY * FHeader->FCellSizeY;
}

void THeadMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                           double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                           double Northings, const std::string& Projection) {
  FHeader->SetHeaderInfo(GetRows(), GetCols(), GetBands(), CellSizeX, CellSizeY, RegCellX, RegCellY,
                         Eastings, Northings, Spheroid, Datum, Projection, FHeader->FCellType);
}

void THeadMap2::SetGeoInfoByHeaderNames(const std::string& Spheroid, const std::string& Datum,
                                        double CellSizeX, double CellSizeY, double RegCellX,
                                        double RegCellY, double Eastings, double Northings,
                                        const std::string& Projection) {
  THeaderCoordinateSystem System;
  const bool ByCode = UpperCase(TrimBlanks(UnquoteText(Projection))).rfind("EPSG:", 0) == 0;
  if (!ByCode ||
      !HeaderCoordinateSystem(EpsgCodeOfProjection(Projection, Datum, Eastings), System)) {
    THeadMap2::SetGeoInfo(Spheroid, Datum, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings,
                          Northings, Projection);
    return;
  }
  THeadMap2::SetGeoInfo(Spheroid, System.Datum, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings,
                        Northings, System.Projection);
  FHeader->FCoordinateType = System.CoordinateType;
}

bool THeadMap2::CompleteFile() {
  if (!FCreated || !FHeader) return true;
  FCompleted = true;
  if (FHeader->WriteHeader(FHeader->FHeaderFileName)) return true;
  FErrorCode = ecOwnError;
  FErrorText = "Cannot write the header " + FHeader->FHeaderFileName + ": " + FHeader->FWriteError;
  return false;
}

uint8_t* THeadMap2::LineCells(uint32_t Row, uint32_t Band) {
  if (FNrOfBands == 0 || Row >= FNrOfLines) return nullptr;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  if (!SeekLine(Row, Band)) return nullptr;
  const uint64_t LineBytes = uint64_t{FNrOfCellsPerLine} * CellTypeSize(FCellType);
  // The band must lie inside the line that SeekLine made addressable.
  if ((uint64_t{Band} + 1) * LineBytes > FLineSize) return nullptr;
  return FPointer + Band * LineBytes;
}

bool THeadMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  const uint8_t* Cells = LineCells(Row, Band);
  if (!Cells) return false;
  const uint32_t N = FNrOfCellsPerLine;
  const bool LSB = FLSBFirst;
  switch (FCellType) {
  case ctUnsigned8:
    DecodeLine(Cells, N, 1, Values, [](const uint8_t* P) { return static_cast<float>(*P); });
    return true;
  case ctSigned8:
    DecodeLine(Cells, N, 1, Values,
               [](const uint8_t* P) { return static_cast<float>(AsSigned8(*P)); });
    return true;
  case ctSigned16:
    DecodeLine(Cells, N, 2, Values,
               [LSB](const uint8_t* P) { return static_cast<float>(AsSigned16(Load16(P, LSB))); });
    return true;
  case ctUnsigned16:
    DecodeLine(Cells, N, 2, Values,
               [LSB](const uint8_t* P) { return static_cast<float>(Load16(P, LSB)); });
    return true;
  case ctSigned32:
    DecodeLine(Cells, N, 4, Values,
               [LSB](const uint8_t* P) { return static_cast<float>(AsSigned32(Load32(P, LSB))); });
    return true;
  default:
    // Float cells and any other type: the window's own conversion, cell after cell.
    DecodeLine(Cells, N, CellTypeSize(FCellType), Values,
               [this](const uint8_t* P) { return DecodeCell(P, FCellType, FLSBFirst); });
    return true;
  }
}

void THeadMap2::EncodeRow(const float* Values, uint8_t* Cells) const {
  const uint32_t N = FNrOfCellsPerLine;
  const bool LSB = FLSBFirst;
  switch (FCellType) {
  case ctUnsigned8:
  case ctSigned8:
    RoundToLowBytes(Values, N, Cells, 1); // as RoundToLowByte rounds each
    break;
  case ctSigned16:
  case ctUnsigned16:
    EncodeLine(Cells, N, 2, Values,
               [LSB](uint8_t* P, float V) { Store16(P, LSB, RoundToLowBits(V)); });
    break;
  case ctSigned32:
    EncodeLine(Cells, N, 4, Values,
               [LSB](uint8_t* P, float V) { Store32(P, LSB, RoundToLowBits(V)); });
    break;
  default:
    EncodeLine(Cells, N, CellTypeSize(FCellType), Values,
               [this](uint8_t* P, float V) { EncodeCell(P, FCellType, FLSBFirst, V); });
    break;
  }
}

// The cells of one band of one line lie together in the data file: a line written whole is
// encoded into a buffer and reaches the file with one write, not through the view, so that
// writing a large output neither faults the view page by page nor keeps its pages resident.
bool THeadMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  if (!IsWritable() || !FFileHandle.IsOpen() || FNrOfBands == 0 || Row >= FNrOfLines) return false;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  const uint64_t Bytes = uint64_t{FNrOfCellsPerLine} * CellTypeSize(FCellType);
  const uint64_t Offset = (uint64_t{Row} * FNrOfBands + Band) * Bytes;
  if (Bytes == 0 || Offset + Bytes > static_cast<uint64_t>(FFileSize)) return false;
  FRowBuffer.resize(Bytes);
  EncodeRow(Values, FRowBuffer.data());
  if (const int Error = WriteToFile(FRowBuffer.data(), Bytes, static_cast<int64_t>(Offset))) {
    FErrorCode = Error;
    FErrorText = SystemErrorText(Error) + " (" + FFileName + ")";
    return false;
  }
  return true;
}

size_t THeadMap2::PackedRowBytes() const {
  // A line of every band, one band after another, as WriteRow stores them; only in a data file
  // created here, whose lines not yet written are zeros.
  if (!FCreated || !IsWritable() || !StoresLinesByBand()) return 0;
  return size_t{FNrOfBands} * FNrOfCellsPerLine * CellTypeSize(FCellType);
}

void THeadMap2::PackRowBands(const float* const* Bands, uint8_t* Out) const {
  const size_t Bytes = size_t{FNrOfCellsPerLine} * CellTypeSize(FCellType);
  for (uint32_t Band = 0; Band < FNrOfBands; ++Band)
    EncodeRow(Bands[Band], Out + Band * Bytes);
}

std::string THeadMap2::WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) {
  const uint64_t Stride = PackedRowBytes();
  if (Stride == 0 || !FFileHandle.IsOpen() || Row >= FNrOfLines || Count > FNrOfLines - Row ||
      (uint64_t{Row} + Count) * Stride > static_cast<uint64_t>(FFileSize))
    return "Rows outside of the image: " + FFileName;
  const int Error = WriteToFile(Packed, Stride * Count, static_cast<int64_t>(Row * Stride));
  return Error ? SystemErrorText(Error) + " (" + FFileName + ")" : std::string();
}

} // namespace blendra
