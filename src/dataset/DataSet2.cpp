#include "dataset/DataSet2.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataset/TextUtils.h"

namespace blendra {

namespace {

// Detection runs on the thread that opens the datasets; each thread keeps its own last failure.
thread_local std::string LastDetectError;

struct TExtensionCode {
  const char* Code;
  int32_t Kind;
};

// Tested in this order; the first code found anywhere inside the extension decides.
constexpr TExtensionCode ExtensionCodes[] = {
    {"ERS", fkERS}, {"OSD", fkOSD}, {"TIF", fkTIF}, {"GIF", fkGIF}, {"BMP", fkBMP},
    {"DTM", fkDTM}, {"001", fkNOG}, {"JPG", fkJPG}, {"VEG", fkVEG}, {"ECW", fkECW},
    {"DCR", fkDCR}, {"RSW", fkRSW}, {"BIT", fkBIT}, {"BYT", fkBYT}, {"HGT", fkHGT},
};

char UpperAscii(uint8_t c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool LettersAre(const uint8_t* Bytes, const char* Letters) {
  for (size_t i = 0; Letters[i] != '\0'; ++i)
    if (UpperAscii(Bytes[i]) != Letters[i]) return false;
  return true;
}

bool BytesAre(const uint8_t* Bytes, std::initializer_list<uint8_t> Expected) {
  size_t i = 0;
  for (uint8_t b : Expected)
    if (Bytes[i++] != b) return false;
  return true;
}

int32_t KindFromSignature(const uint8_t* B) {
  if (LettersAre(B, "ORTH")) return fkOSD;
  if (LettersAre(B, "DATA")) return fkERS;
  if (LettersAre(B, "GIF") && B[3] == 0x38) return fkGIF;
  if (LettersAre(B, "MMMM") || LettersAre(B, "IIII")) return fkOSDRaw;
  if (LettersAre(B, "MM") || LettersAre(B, "II")) return fkTIF;
  if (LettersAre(B, "BM")) return fkBMP;
  if (BytesAre(B, {0x00, 0x00, 0x80, 0xBF})) return fkDTM;
  if (BytesAre(B, {0x65, 0x02, 0x01, 0x02})) return fkECW;
  if (LettersAre(B, "RSW")) return fkRSW;
  if (BytesAre(B, {0xFF, 0xD8})) return fkJPG;
  if (BytesAre(B, {0x42, 0x49, 0x54, 0x52})) return fkBIT;
  if (BytesAre(B, {0x42, 0x59, 0x54, 0x52})) return fkBYT;
  return fkUnknown;
}

} // namespace

const std::string& DetectErrorText() {
  return LastDetectError;
}

int32_t DetectByExtension(const std::string& FileName) {
  LastDetectError.clear();
  const std::string ext = UpperCase(ExtractFileExt(FileName));
  for (const TExtensionCode& entry : ExtensionCodes)
    if (ext.find(entry.Code) != std::string::npos) return entry.Kind;
  return fkUnknown;
}

int32_t DetectByContent(const std::string& FileName) {
  LastDetectError.clear();
  if (!FileExists(FileName)) return fkNoFile;

  uint8_t head[8];
  FILE* file = std::fopen(FileName.c_str(), "rb");
  if (!file) {
    LastDetectError = SystemErrorText(errno);
    return fkUnknown;
  }
  errno = 0;
  const size_t got = std::fread(head, 1, sizeof head, file);
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (got != sizeof head) {
    // A file too short to hold a signature is a read failure, as reading its first 8 bytes
    // cannot succeed.
    LastDetectError = readError != 0 ? SystemErrorText(readError) : "Read beyond end of file";
    return fkUnknown;
  }

  const int32_t kind = KindFromSignature(head);
  if (kind != fkUnknown) return kind;
  // Formats without a signature are known by their extension only.
  const int32_t byName = DetectByExtension(FileName);
  if (byName == fkNOG || byName == fkVEG || byName == fkECW || byName == fkHGT) return byName;
  return fkUnknown;
}

bool TDataSet2::Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                     uint32_t Bands, uint8_t Mode) {
  SetErrorText("");
  if (FileName.empty()) {
    SetErrorText("No file name");
    return false;
  }
  const int32_t kind = Mode == omCreate ? DetectByExtension(FileName) : DetectByContent(FileName);
  if (kind == fkNoFile) {
    SetErrorText("No file: " + FileName);
    return false;
  }
  if (kind == fkUnknown) {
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
  return FDataSet->Open(FileName, Cols, Rows, CellType, Bands, Mode);
}

uint32_t TDataSet2::GetCols() {
  return FDataSet ? FDataSet->GetCols() : 0;
}
uint32_t TDataSet2::GetRows() {
  return FDataSet ? FDataSet->GetRows() : 0;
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

bool TDataSet2::GetCellAtXY(uint32_t Band, float& Value, double X, double Y, uint8_t Method,
                            float NullValue) {
  if (!FDataSet) return false;
  // "Not below zero" also rejects a NaN position.
  const double col = (X - FDataSet->GetOriginX()) / FDataSet->GetCellSizeX();
  if (!(col >= 0.0)) return false;
  const double row = (FDataSet->GetOriginY() - Y) / FDataSet->GetCellSizeY();
  if (!(row >= 0.0)) return false;
  if (Method == 1) return FDataSet->GetCellBilinear(Band, Value, col, row, NullValue);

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
