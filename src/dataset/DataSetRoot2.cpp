/*
 * Implements what every raster dataset shares. Open runs one sequence that each format fills in
 * through BeginOpen, CheckSideFiles, OpenExisting or CreateNew, and EndFailedOpen. Georeferencing
 * is held as a registration cell, eastings, northings, cell sizes and optional rotation terms, and
 * is converted between cell and world coordinates. Whole files are written through claims made
 * when a dataset is created. OpenAgain sets FSource for the length of one Open, so side files are
 * neither checked nor read, and afterwards copies the source's georeferencing and control points.
 * The dataset owns its control point list and frees it on destruction or replacement.
 */
#include "dataset/DataSetRoot2.h"

#include <cerrno>
#include <cmath>

#include "dataset/GeoVocabulary.h"
#include "dataset/OpenInfo.h"
#include "dataset/TextUtils.h"
#include "dataset/WorldFile.h"
#include "platform/FileIo.h"

namespace blendra {

TDataSetRoot2::TDataSetRoot2() = default;

TDataSetRoot2::~TDataSetRoot2() {
  // The dataset owns the control point list from SetGCPList on, so it is freed here.
  delete FGCPList;
  FGCPList = nullptr;
}

bool TDataSetRoot2::Open(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands, TOpenMode Mode) {
  // Cleared first so that a failure below reports only this open's reason.
  FErrorCode = ecNone;
  FErrorText.clear();
  // Stored before the format runs, so OpenExisting, CreateNew and a later OpenAgain of this
  // dataset can read the shape the caller gave.
  FRequested = {Cols, Rows, CellType, Bands};
  FGivenName = FileName;
  BeginOpen(FileName, Mode);
  bool Ok;
  // A new file has no side files to check yet, so only existing files that are not reopened reach
  // CheckSideFiles.
  if (Mode == omCreate)
    Ok = CreateNew(FileName, Cols, Rows, CellType, Bands);
  else if (FSource)
    Ok = OpenExisting(FileName, Mode); // the source's side files passed the check
  else
    Ok = CheckSideFiles(FileName) && OpenExisting(FileName, Mode);
  // A failure at any step releases whatever was partly opened.
  if (!Ok) EndFailedOpen();
  return Ok;
}

bool TDataSetRoot2::OpenAgain(const TDataSetRoot2& Source) {
  // Set for this one Open only: Reopening() reads it to skip side files, and it is cleared
  // whatever the outcome so that later opens read their side files again.
  FSource = &Source;
  const TRequestedShape& Shape = Source.FRequested;
  bool Ok = Open(Source.FGivenName, Shape.Cols, Shape.Rows, Shape.CellType, Shape.Bands, omRead);
  // Copied after Open, so the source's values overwrite whatever the format set while opening;
  // nothing is copied when the open failed.
  if (Ok) TakeSideInfo(Source);
  FSource = nullptr;
  return Ok;
}

bool TDataSetRoot2::TakeRotatedWorldFile(const std::string& FileName) {
  TWorldFileLines World;
  if (!ReadWorldFileLines(FileName, World)) return false;
  SetCellSizeX(World.CellSizeX);
  FSkewY = World.SkewY;
  FSkewX = World.SkewX;
  SetCellSizeY(World.CellSizeY);
  SetEastings(World.OriginX);
  SetNorthings(World.OriginY);
  SetProjection("UNKNOWN");
  SetDatum("UNKNOWN");
  SetSpheroid("UNKNOWN");
  return true;
}

void TDataSetRoot2::ResetPlace() {
  SetRegistrationCellX(0);
  SetRegistrationCellY(0);
  SetEastings(0);
  SetNorthings(0);
  SetCellSizeX(1.0);
  SetCellSizeY(1.0);
  FSkewX = FSkewY = 0.0;
}

bool TDataSetRoot2::CentresAreFinite(double X, double Y, double SizeX, double SizeY, uint32_t Cols,
                                     uint32_t Rows) {
  return std::isfinite(X) && std::isfinite(Y) && std::isfinite(X + (Cols - 1.0) * SizeX) &&
         std::isfinite(Y - (Rows - 1.0) * SizeY);
}

void TDataSetRoot2::CellToWorldRotated(double Col, double Row, double& X, double& Y) {
  // Example: cell (3, 4) with cell sizes of 2, no skew and (Eastings, Northings) = (100, 200)
  // gives (106, 192). Each skew term adds the other index's share, so rows shift X and columns
  // shift Y.
  X = GetCellSizeX() * Col + FSkewX * Row + GetEastings();
  Y = GetNorthings() + FSkewY * Col - GetCellSizeY() * Row;
}

void TDataSetRoot2::WorldToCellRotated(double X, double Y, double& Col, double& Row) {
  const double Dx = X - GetEastings();
  const double Dy = Y - GetNorthings();
  // Solves the two equations of CellToWorldRotated. Col is eliminated from Dy using Dx, which
  // leaves Row alone, and Col then follows from Dx. With the numbers above, Dx = 6 and Dy = -8
  // give Row = 4 and Col = 3.
  Row =
      (Dy - (FSkewY / GetCellSizeX()) * Dx) / (-GetCellSizeY() - FSkewY * FSkewX / GetCellSizeX());
  Col = (Dx - FSkewX * Row) / GetCellSizeX();
}

void TDataSetRoot2::TakeSideInfo(const TDataSetRoot2& Source) {
  FRegCellX = Source.FRegCellX;
  FRegCellY = Source.FRegCellY;
  FEastings = Source.FEastings;
  FNorthings = Source.FNorthings;
  FCellSizeX = Source.FCellSizeX;
  FCellSizeY = Source.FCellSizeY;
  FProjection = Source.FProjection;
  FDatum = Source.FDatum;
  FSpheroid = Source.FSpheroid;
  FSkewX = Source.FSkewX;
  FSkewY = Source.FSkewY;
  // The list is copied point by point only when both datasets have a list and they are different
  // objects; otherwise this dataset's own list stays as it is.
  if (Source.FGCPList && FGCPList && FGCPList != Source.FGCPList) {
    auto Points = std::make_unique<TGCPList>();
    for (int32_t I = 0; I < Source.FGCPList->Count(); ++I)
      Points->Add(Source.FGCPList->GetPoint(I));
    // ReplaceGCPList frees the list loaded before and takes ownership of the copy.
    ReplaceGCPList(Points.release());
  }
}

bool TDataSetRoot2::OpenRead(const std::string& FileName) {
  if (!CheckExists(FileName)) {
    FErrorText = WithFileName(FErrorText, FileName);
    return false;
  }
  return Describe(FileName);
}

bool TDataSetRoot2::RefuseMode(TOpenMode Mode, const char* Format) {
  FErrorCode = ecOwnError;
  FErrorText = "Open mode " + std::to_string(static_cast<int>(Mode)) + " is not supported for " +
               Format + " files";
  return false;
}

bool TDataSetRoot2::CheckExists(const std::string& FileName) {
  // The cached open information is used only when it describes this very name; any other name is
  // checked on the file system.
  if (FOpenInfo && FOpenInfo->FileName() == FileName ? FOpenInfo->Exists() : FileExists(FileName))
    return true;
  FErrorText = "File not Exists";
  return false;
}

bool TDataSetRoot2::Describe(const std::string& FileName) {
  // The shape passed here is what a file without a description of its own is read as: 0 x 0 cells
  // in one band of bytes.
  return Open(FileName, 0, 0, ctUnsigned8, 1, omRead);
}

bool TDataSetRoot2::Crop(int32_t, int32_t, int32_t, int32_t) {
  return false;
}

void TDataSetRoot2::BeginOpen(const std::string& FileName, TOpenMode) {
  // Close releases the previous file before the new name is taken, so nothing of the earlier file
  // carries into this open.
  Close();
  SetFileName(FileName);
}

// By default a format has no side files, so CheckSideFiles passes.
void TDataSetRoot2::ListSideFiles(const std::string&, std::vector<std::string>&) const {}

void TDataSetRoot2::EndFailedOpen() {
  Close();
}

bool TDataSetRoot2::CheckSideFiles(const std::string& FileName) {
  std::vector<std::string> Sides;
  ListSideFiles(FileName, Sides);
  for (const std::string& Side : Sides) {
    // Only a side file that exists and is not a regular file fails; a missing side file passes the
    // check.
    const bool Irregular = FOpenInfo
                               ? FOpenInfo->SideExists(Side) && !FOpenInfo->SideIsRegular(Side)
                               : PathExists(Side) && !IsRegularFile(Side);
    if (Irregular) {
      FErrorCode = ENODEV;
      FErrorText = "Not a regular file: " + Side;
      return false;
    }
  }
  return true;
}

bool TDataSetRoot2::SideFileExists(const std::string& Name) const {
  // Opened again, a file has no side files to read: what they gave comes from the source.
  if (Reopening()) return false;
  return FOpenInfo ? FOpenInfo->SideIsFile(Name) : FileExists(Name);
}

void TDataSetRoot2::LoadControlPoints(const std::string& Name) {
  // Nothing is loaded while reopening, because SideFileExists then reports false; the points come
  // from TakeSideInfo instead.
  if (SideFileExists(Name)) GetGCPList()->LoadFromFile(Name);
}

void TDataSetRoot2::SetFileName(const std::string& FileName) {
  FFileName = FileName;
}

double TDataSetRoot2::GetRegistrationCellX() {
  return FRegCellX;
}
void TDataSetRoot2::SetRegistrationCellX(double Value) {
  FRegCellX = Value;
}
double TDataSetRoot2::GetRegistrationCellY() {
  return FRegCellY;
}
void TDataSetRoot2::SetRegistrationCellY(double Value) {
  FRegCellY = Value;
}
double TDataSetRoot2::GetEastings() {
  return FEastings;
}
void TDataSetRoot2::SetEastings(double Value) {
  FEastings = Value;
}
double TDataSetRoot2::GetNorthings() {
  return FNorthings;
}
void TDataSetRoot2::SetNorthings(double Value) {
  FNorthings = Value;
}

// A cell size of exactly 0 means "not given"; reading it as 1 keeps the georeferencing
// arithmetic free of divisions by zero.
double TDataSetRoot2::GetCellSizeX() {
  return FCellSizeX == 0.0 ? 1.0 : FCellSizeX;
}
void TDataSetRoot2::SetCellSizeX(double Value) {
  FCellSizeX = Value;
}
double TDataSetRoot2::GetCellSizeY() {
  return FCellSizeY == 0.0 ? 1.0 : FCellSizeY;
}
void TDataSetRoot2::SetCellSizeY(double Value) {
  FCellSizeY = Value;
}

double TDataSetRoot2::GetOriginX() {
  // Example: Eastings 1000 at registration cell 2 with cells of 10 puts cell 0 at 980.
  return GetEastings() - GetRegistrationCellX() * GetCellSizeX();
}

double TDataSetRoot2::GetOriginY() {
  // Rows run south, so the registration row is added back: Northings 500 at registration row 3
  // with cells of 10 gives 530.
  return GetNorthings() + GetRegistrationCellY() * GetCellSizeY();
}

uint8_t TDataSetRoot2::GetCoordinateType() {
  // Fixed at 1; SetCoordinateType below ignores its value.
  return 1;
}
void TDataSetRoot2::SetCoordinateType(uint8_t) {}

void TDataSetRoot2::GetSpheroid(std::string& S) {
  S = FSpheroid;
}
void TDataSetRoot2::SetSpheroid(const std::string& S) {
  FSpheroid = S;
}
void TDataSetRoot2::GetDatum(std::string& S) {
  S = FDatum;
}
void TDataSetRoot2::SetDatum(const std::string& S) {
  FDatum = S;
}
void TDataSetRoot2::GetProjection(std::string& S) {
  S = FProjection;
}
void TDataSetRoot2::SetProjection(const std::string& S) {
  FProjection = S;
}

void TDataSetRoot2::CellToWorld(double Col, double Row, double& X, double& Y) {
  // With the origin of 980 above, column 3 maps to 1010; Y subtracts because row numbers grow
  // southward.
  X = GetOriginX() + Col * GetCellSizeX();
  Y = GetOriginY() - Row * GetCellSizeY();
}

void TDataSetRoot2::WorldToCell(double X, double Y, double& Col, double& Row) {
  // The inverse of CellToWorld, giving fractional cell positions.
  Col = (X - GetOriginX()) / GetCellSizeX();
  Row = (GetOriginY() - Y) / GetCellSizeY();
}

TGCPList* TDataSetRoot2::GetGCPList() {
  return FGCPList;
}
void TDataSetRoot2::SetGCPList(TGCPList* List) {
  FGCPList = List;
}

void TDataSetRoot2::ReplaceGCPList(TGCPList* List) {
  TGCPList* old = GetGCPList();
  // Freeing is skipped when the same list is passed in again, since freeing it would leave the
  // stored pointer dangling.
  if (old != List) delete old;
  SetGCPList(List);
}

bool TDataSetRoot2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  const uint32_t Cols = GetCols();
  // Stops at the first unreadable cell; Values from that column on are left as they were.
  for (uint32_t Col = 0; Col < Cols; ++Col)
    if (!GetCell(Col, Row, Band, Values[Col])) return false;
  return true;
}

bool TDataSetRoot2::WriteRowBands(uint32_t Row, const float* const* Bands) {
  const uint32_t Count = GetBands();
  // Stops at the first band that fails; the bands written before it stay written.
  for (uint32_t Band = 0; Band < Count; ++Band)
    if (!WriteRow(Row, Band, Bands[Band])) return false;
  return true;
}

bool TDataSetRoot2::ClaimFile(const std::string& Name) {
  // Room for a header or a world file; a larger file still goes in, without the reservation.
  constexpr int64_t Reserve = 64 * 1024;
  auto Claim = std::make_unique<TFileReplacement>();
  // On failure every claim made so far is dropped. EWOULDBLOCK is the case of a file in use, and
  // only then is the name kept in FInUse.
  if (!Claim->Begin(Name, Reserve)) {
    FErrorCode = Claim->ErrorCode;
    FErrorText = Claim->ErrorText;
    if (Claim->ErrorCode == EWOULDBLOCK) FInUse = Name;
    FClaims.clear(); // a creation that failed leaves none of its files behind
    return false;
  }
  FClaims.push_back(std::move(Claim));
  return true;
}

TFileReplacement* TDataSetRoot2::ClaimOf(const std::string& Name) {
  for (const auto& Claim : FClaims)
    if (Claim->Name() == Name && Claim->Active()) return Claim.get();
  return nullptr;
}

bool TDataSetRoot2::WriteClaimedFile(const std::string& Name, std::string_view Bytes,
                                     std::string& ErrorText) {
  // A claim serves one write; a file written again later is replaced like any other.
  if (TFileReplacement* Claim = ClaimOf(Name)) {
    const bool Ok = ReplaceWholeFile(*Claim, Bytes, ErrorText);
    Claim->Abandon();
    return Ok;
  }
  // With no claim, or after its claim was spent, Name is replaced directly.
  return ReplaceWholeFile(Name, Bytes, ErrorText);
}

bool TDataSetRoot2::WriteClaimedFile(const std::string& Name,
                                     const std::function<bool(const std::string&)>& Write) {
  // Fresh lives only for this call and stands in for a claim when Name has none; it reserves
  // nothing.
  TFileReplacement Fresh;
  TFileReplacement* Target = ClaimOf(Name);
  if (!Target) {
    if (!Fresh.Begin(Name, 0)) {
      FErrorText = Fresh.ErrorText;
      return false;
    }
    Target = &Fresh;
  }
  // Write fills the temporary name, and Name itself is replaced only by Commit, so after a failure
  // the old file is as it was.
  if (!Write(Target->TempName())) {
    Target->Abandon();
    return false;
  }
  const bool Committed = Target->Commit();
  if (!Committed) FErrorText = Target->ErrorText;
  Target->Abandon(); // a claim serves one write
  return Committed;
}

bool TDataSetRoot2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  const uint32_t Cols = GetCols();
  bool Ok = true;
  for (uint32_t Col = 0; Col < Cols; ++Col)
    Ok = SetCell(Col, Row, Band, Values[Col]) && Ok;
  return Ok;
}

} // namespace blendra
