#include "dataset/DataSet2.h"

#include <cmath>
#include <mutex>

#include "dataset/FormatTable.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/OpenInfo.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// Detection runs on the thread that opens the datasets; each thread keeps its own last failure.
thread_local std::string LastDetectError;

std::mutex TableMutex;
TFormatTable InstalledTable;

char UpperAscii(uint8_t C) {
  return static_cast<char>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
}

bool Matches(const TSignature& Signature, const uint8_t* Head, size_t HeadSize) {
  if (Signature.Bytes.empty() || Signature.Bytes.size() > HeadSize) return false;
  for (size_t I = 0; I < Signature.Bytes.size(); ++I) {
    const char Byte = Signature.Letters ? UpperAscii(Head[I]) : static_cast<char>(Head[I]);
    if (Byte != Signature.Bytes[I]) return false;
  }
  return true;
}

} // namespace

const TFormatRow* TFormatTable::Find(int32_t Kind) const {
  for (const TFormatRow& Row : *this)
    if (Row.Kind == Kind) return &Row;
  return nullptr;
}

const TFormatRow* TFormatTable::Serving(int32_t Kind) const {
  const TFormatRow* Row = Find(Kind);
  return !Row && Kind >= 1 ? Find(FallbackKind) : Row;
}

void SetFormatTable(TFormatTable Table) {
  std::lock_guard<std::mutex> Lock(TableMutex);
  InstalledTable = Table;
}

TFormatTable FormatTable() {
  std::lock_guard<std::mutex> Lock(TableMutex);
  return InstalledTable;
}

const std::string& DetectErrorText() {
  return LastDetectError;
}

int32_t DetectByExtension(const std::string& FileName) {
  LastDetectError.clear();
  const std::string Ext = UpperCase(ExtractFileExt(FileName));
  const auto Found = [&Ext](const char* Code) {
    return Code && Ext.find(Code) != std::string::npos;
  };
  for (const TFormatRow& Row : FormatTable())
    if (Found(Row.ExtensionCode) || Found(Row.OtherExtensionCode)) return Row.Kind;
  return fkUnknown;
}

int32_t DetectByContent(const std::string& FileName) {
  const TOpenInfo Info(FileName);
  return DetectByContent(Info);
}

int32_t DetectByContent(const TOpenInfo& Info) {
  LastDetectError.clear();
  if (!Info.Exists()) return fkNoFile;
  const std::string& FileName = Info.FileName();

  const TFormatTable Table = FormatTable();
  const TFormatRow* ByName = Table.Find(DetectByExtension(FileName));
  // A format that its name and size tell apart goes before the signatures of the others.
  if (ByName && ByName->FitsByName && Info.IsRegular() && ByName->FitsByName(FileName, Info.Size()))
    return ByName->Kind;

  // At least eight bytes, as a file too short to hold them cannot be one of ours; at most the
  // first four are compared.
  if (!Info.ReadError().empty() || Info.HeadSize() < 8) {
    LastDetectError = WithFileName(
        Info.ReadError().empty() ? "Read beyond end of file" : Info.ReadError(), FileName);
    return fkUnknown;
  }

  for (const TFormatRow& Row : Table)
    for (const TSignature& Signature : Row.Signatures)
      if (Matches(Signature, Info.Head(), Info.HeadSize())) return Row.Kind;
  return ByName && ByName->KnownByExtension ? ByName->Kind : fkUnknown;
}

std::vector<std::string> DataSetFiles(const std::string& FileName, int32_t Kind, bool Created) {
  std::vector<std::string> Files{FileName};
  const TFormatTable Table = FormatTable();
  const TFormatRow* Row = Table.Serving(Kind);
  if (!Row) return Files;
  const auto List = Created && Row->WrittenSideFiles ? Row->WrittenSideFiles : Row->SideFiles;
  if (List) List(FileName, Files);
  return Files;
}

std::unique_ptr<TDataSetRoot2> CreateDataSetForKind(int32_t Kind, const std::string& FileName,
                                                    std::string& ErrorText) {
  const TFormatTable Table = FormatTable();
  const TFormatRow* Row = Table.Find(Kind);
  const TFormatRow* Serving = Table.Serving(Kind);
  if (Serving && Serving->Create) return Serving->Create();
  ErrorText = std::string("Unknown format: ") + (Row ? Row->Name : "this") +
              " files are not supported (" + FileName + ")";
  return nullptr;
}

bool TDataSet2::Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                     uint32_t Bands, TOpenMode Mode) {
  SetErrorText("");
  if (FileName.empty()) {
    SetErrorText("No file name");
    return false;
  }
  // An existing file is looked at once: detection and the format's open share what was read.
  std::unique_ptr<TOpenInfo> Info;
  if (Mode != omCreate) Info = std::make_unique<TOpenInfo>(FileName);
  const int32_t kind = Info ? DetectByContent(*Info) : DetectByExtension(FileName);
  FKind = kind;
  if (kind == fkNoFile) {
    SetErrorText("No file: " + FileName);
    return false;
  }
  if (kind == fkUnknown) {
    // A file no row knows may still be one the reader of last resort reads.
    const TDataSetRoot2* Before = FDataSet.get();
    if (DetectErrorText().empty() && Mode != omCreate && OpenAsLastResort(FileName, Mode))
      return true;
    if (FDataSet.get() != Before) return false; // it knew the file, and its refusal says why
    // A read failure explains itself; otherwise say plainly that the format is not known, so
    // that a failed run never ends with an empty status.
    SetErrorText(DetectErrorText().empty() ? "Unknown file format: " + FileName
                                           : DetectErrorText());
    return false;
  }
  std::string reason;
  FDataSet = CreateDataSetForKind(kind, FileName, reason);
  if (!FDataSet) {
    SetErrorText(reason);
    return false;
  }
  FDataSet->SetOpenInfo(Info.get());
  const bool Opened = FDataSet->Open(FileName, Cols, Rows, CellType, Bands, Mode);
  FDataSet->SetOpenInfo(nullptr);
  if (Opened) return true;
  // A file refused for a feature its class does not read goes to the reader of last resort;
  // when that cannot read it either, the class's own text stands.
  const TFormatRow* Row = FormatTable().Serving(kind);
  if (Mode != omCreate && FDataSet->FInUse.empty() && Row && Row->LeavesToLastResort &&
      Row->LeavesToLastResort(*FDataSet, FileName) && OpenAsLastResort(FileName, Mode))
    return true;
  return Failed();
}

bool TDataSet2::Failed() {
  // A file that another program holds is named as such, whatever the format makes of it.
  if (!FDataSet->FInUse.empty()) SetErrorText("File in use: " + FDataSet->FInUse);
  return false;
}

bool TDataSet2::OpenAsLastResort(const std::string& FileName, TOpenMode Mode) {
  const TFormatTable Table = FormatTable();
  const TFormatRow* Row = Table.LastResortKind >= 1 ? Table.Find(Table.LastResortKind) : nullptr;
  if (!Row || !Row->Create) return false;
  std::unique_ptr<TDataSetRoot2> DataSet = Row->Create();
  const bool Opened = DataSet->Open(FileName, 0, 0, ctUnsigned8, 1, Mode);
  // A file its library recognised (it names a reader) but that cannot be used here (a rotated
  // grid, a cell type without a counterpart) is refused with the reader's own text.
  if (Opened || !DataSet->GetReaderName().empty()) {
    FDataSet = std::move(DataSet);
    FKind = Row->Kind;
  }
  return Opened;
}

bool TDataSet2::OpenAgain(const TDataSet2& Source) {
  SetErrorText("");
  const TDataSetRoot2* From = Source.FDataSet.get();
  if (!From) {
    SetErrorText("No file");
    return false;
  }
  FKind = Source.FKind;
  std::string reason;
  FDataSet = CreateDataSetForKind(FKind, From->GivenName(), reason);
  if (!FDataSet) {
    SetErrorText(reason);
    return false;
  }
  return FDataSet->OpenAgain(*From) || Failed();
}

uint32_t TDataSet2::GetCols() {
  return FDataSet ? FDataSet->GetCols() : 0;
}
uint32_t TDataSet2::GetRows() {
  return FDataSet ? FDataSet->GetRows() : 0;
}
uint32_t TDataSet2::GetBands() {
  return FDataSet ? FDataSet->GetBands() : 0;
}
uint8_t TDataSet2::GetCellType() {
  return FDataSet ? FDataSet->GetCellType() : 1;
}

double TDataSet2::GetCellSize() {
  const double size = FDataSet ? FDataSet->GetCellSizeX() : 1.0;
  return size == 0.0 ? 1.0 : size;
}

double TDataSet2::GetOriginX() {
  return FDataSet ? FDataSet->GetOriginX() : 0.0;
}
double TDataSet2::GetOriginY() {
  return FDataSet ? FDataSet->GetOriginY() : 0.0;
}

void TDataSet2::GetSpheroid(std::string& S) {
  if (FDataSet) FDataSet->GetSpheroid(S);
}
void TDataSet2::GetDatum(std::string& S) {
  if (FDataSet) FDataSet->GetDatum(S);
}
void TDataSet2::GetProjection(std::string& S) {
  if (FDataSet) FDataSet->GetProjection(S);
}

void TDataSet2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                           double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                           double Northings, const std::string& Projection) {
  if (FDataSet)
    FDataSet->SetGeoInfo(Spheroid, Datum, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings,
                         Northings, Projection);
}

bool TDataSet2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  return FDataSet && FDataSet->GetCell(Col, Row, Band, Value);
}

bool TDataSet2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  return FDataSet && FDataSet->SetCell(Col, Row, Band, Value);
}

bool TDataSet2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  return FDataSet && FDataSet->ReadRow(Row, Band, Values);
}

bool TDataSet2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  return FDataSet && FDataSet->WriteRow(Row, Band, Values);
}

bool TDataSet2::WriteRowBands(uint32_t Row, const float* const* Bands) {
  return FDataSet && FDataSet->WriteRowBands(Row, Bands);
}

size_t TDataSet2::PackedRowBytes() const {
  return FDataSet ? FDataSet->PackedRowBytes() : 0;
}

void TDataSet2::PackRowBands(const float* const* Bands, uint8_t* Out) const {
  if (FDataSet) FDataSet->PackRowBands(Bands, Out);
}

std::string TDataSet2::WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) {
  return FDataSet ? FDataSet->WritePackedRows(Row, Count, Packed) : "No dataset";
}

bool TDataSet2::GetCellAtXY(uint32_t Band, float& Value, double X, double Y, uint8_t Method,
                            float NullValue) {
  if (!FDataSet) return false;
  // "Not below zero" also rejects a NaN position.
  const double col = (X - FDataSet->GetOriginX()) / FDataSet->GetCellSizeX();
  if (!(col >= 0.0)) return false;
  const double row = (FDataSet->GetOriginY() - Y) / FDataSet->GetCellSizeY();
  if (!(row >= 0.0)) return false;
  if (Method == smBilinear) return FDataSet->GetCellBilinear(Band, Value, col, row, NullValue);

  // Nearest cell, halves to the even neighbour; a position beyond any cell index the dataset
  // can have lies outside it.
  const double c = std::nearbyint(col);
  const double r = std::nearbyint(row);
  constexpr double Beyond = 4294967296.0;
  if (c >= Beyond || r >= Beyond) return false;
  return FDataSet->GetCell(static_cast<uint32_t>(c), static_cast<uint32_t>(r), Band, Value);
}

void TDataSet2::GetErrorText(std::string& S) {
  S = FDataSet ? FDataSet->FErrorText : FErrorText;
}

void TDataSet2::SetErrorText(const std::string& S) {
  if (FDataSet)
    FDataSet->FErrorText = S;
  else
    FErrorText = S;
}

} // namespace blendra
