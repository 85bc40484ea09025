#include "formats/self/EcwMap2.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dataset/ErrorReport.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"
#include "platform/NcsEcw.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

// The compressor takes file names of fewer than NCS_MAX_PATH bytes; the name it is given is that
// of the new file beside the old one.
std::string NameTooLong(const std::string& FileName) {
  return "The file name is too long for the ECW compressor: " + FileName;
}

std::string LastCodecText() {
  return NCSGetLastErrorText();
}

// The codec's text of a failure to read FileName, which names the file after the kind of
// failure, without that name: a refused file is named once, at the end of the text.
std::string ReadingCodecText(const std::string& FileName) {
  std::string Text = LastCodecText();
  const std::string Named = ": " + FileName;
  const size_t At = FileName.empty() ? std::string::npos : Text.find(Named);
  if (At != std::string::npos) Text.erase(At, Named.size());
  return Text;
}

} // namespace

TECWMap2::TECWMap2() {
  SetEastings(0);
  SetNorthings(0);
  SetCellSizeX(1.0);
  SetCellSizeY(1.0);
  SetProjection("RAW");
  SetDatum("RAW");
  SetSpheroid("RAW");
  FCompressionRatio = 1;
}

TECWMap2::~TECWMap2() {
  // Without CompleteFile no caller hears of a failure here; the user still does.
  if (FMode == omCreate && FImage && !FFileComplete && !WriteImage(FFileName, FCompressionRatio))
    ReportError("Cannot write the ECW file " + FFileName + ": " + FErrorText);
}

bool TECWMap2::CompleteFile() {
  if (FMode != omCreate || !FImage || FFileComplete) return true;
  // Tried once: a failure is told here and not again by the destructor.
  FFileComplete = true;
  if (WriteImage(FFileName, FCompressionRatio)) return true;
  FErrorCode = ecOwnError;
  FErrorText = "Cannot write the ECW file " + FFileName + ": " + FErrorText;
  return false;
}

void TECWMap2::Forget() {
  FImage.reset();
  FFileComplete = false;
  FNrOfCellsPerLine = 0;
  FNrOfLines = 0;
  FNrOfBands = 0;
  FLineSize = 0;
}

bool TECWMap2::Open(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                    uint32_t Bands, TOpenMode Mode) {
  FFileName = FileName;
  FCellType = CellType;
  FMode = Mode;
  SetByteOrder(false);
  FErrorCode = ecNone;
  FErrorText.clear();
  const auto Fail = [this](const std::string& Text) {
    FErrorCode = ecOwnError;
    FErrorText = Text;
    Forget();
    return false;
  };

  if (Mode == omRead) {
    if (!ReadImage(FFileName))
      return Fail(WithFileName("Open read error 1 " + FErrorText, FFileName));
    FFirstLine = 0;
    FEndLine = -1;
    return true;
  }
  if (Mode != omCreate)
    return Fail("Open mode " + std::to_string(static_cast<int>(Mode)) +
                " is not supported for ECW files: they are read or created, not updated");

  Forget();
  if (CellType != ctUnsigned8)
    return Fail(std::string("Not supported cell type(must be byte type): ") +
                CellTypeName(CellType));
  if (Bands != 1 && Bands != 3) return Fail("Wrong number of bands(must be 1 or 3)");
  if (Cols == 0 || Rows == 0 || uint64_t{Cols} * Bands > NcsMaxRowBytes)
    return Fail("Wrong ECW size: " + std::to_string(Cols) + " x " + std::to_string(Rows) +
                " pixels (lines of at most " + std::to_string(NcsMaxRowBytes) + " bytes)");
  // The file is claimed now: what cannot be written fails before the run.
  if (!ClaimFile(FileName))
    return Fail("Open write error " + std::to_string(FErrorCode) + " " + FErrorText);
  if (ClaimOf(FileName)->TempName().size() >= NCS_MAX_PATH)
    return Fail("Open write error 1 " + NameTooLong(FileName));
  FNrOfCellsPerLine = Cols;
  FNrOfLines = Rows;
  FNrOfBands = Bands;
  FLineSize = static_cast<uint32_t>(RowBytes(Cols, Bands));
  // Cleared: cells never set are 0 in the file, not whatever the memory held.
  FImage = TImage(static_cast<uint8_t*>(std::calloc(Rows, FLineSize)));
  if (!FImage) return Fail("Out of memory");
  return true;
}

bool TECWMap2::Describe(const NCSFileViewFileInfo& Info) {
  if (Info.nBands != 1 && Info.nBands != 3) {
    FErrorText = "Bands not 1 or 3: " + std::to_string(Info.nBands) +
                 " (only grey and RGB ECW images are read)";
    return false;
  }
  const uint64_t LineSize = RowBytes(Info.nSizeX, Info.nBands);
  if (Info.nSizeX == 0 || Info.nSizeY == 0 || LineSize > UINT32_MAX) {
    FErrorText = "Wrong ECW size: " + std::to_string(Info.nSizeX) + " x " +
                 std::to_string(Info.nSizeY) + " pixels";
    return false;
  }
  FCellType = ctUnsigned8;
  FNrOfCellsPerLine = Info.nSizeX;
  FNrOfLines = Info.nSizeY;
  FNrOfBands = Info.nBands;
  FLineSize = static_cast<uint32_t>(LineSize);
  // North-up files store a negative Y increment; the dataset's cell height is positive.
  SetCellSizeX(Info.fCellIncrementX);
  SetCellSizeY(std::fabs(Info.fCellIncrementY));
  SetEastings(Info.fOriginX);
  SetNorthings(Info.fOriginY);
  return true;
}

bool TECWMap2::ReadImage(const std::string& FileName) {
  if (!FileExists(FileName)) {
    FErrorText = "File not Exists";
    return false;
  }
  NCSFileView* View = nullptr;
  if (NCScbmOpenFileView(FileName.c_str(), &View, nullptr) != NCS_SUCCESS) {
    FErrorText = "Error: " + ReadingCodecText(FileName);
    return false;
  }
  const bool Ok = [&] {
    NCSFileViewFileInfo* Info = nullptr;
    if (NCScbmGetViewFileInfo(View, &Info) != NCS_SUCCESS || !Info) {
      FErrorText = "Error: " + ReadingCodecText(FileName);
      return false;
    }
    // A buffer of the same shape is used again; georeferencing always comes from the file.
    const bool Same = FImage && FNrOfCellsPerLine == Info->nSizeX && FNrOfLines == Info->nSizeY &&
                      FNrOfBands == Info->nBands;
    if (!Describe(*Info)) return false;
    if (!Same) {
      FImage.reset();
      FImage = TImage(static_cast<uint8_t*>(std::calloc(FNrOfLines, FLineSize)));
      if (!FImage) {
        FErrorText = "Malloc error for output buffers";
        return false;
      }
    }
    FFileComplete = false;
    std::vector<uint32_t> BandList;
    std::vector<uint8_t> Triplets; // a grey line arrives as red, green and blue
    try {
      for (uint32_t B = 0; B < FNrOfBands; ++B)
        BandList.push_back(B);
      if (FNrOfBands != 3) Triplets.resize(size_t{FNrOfCellsPerLine} * 3);
    } catch (const std::bad_alloc&) {
      FErrorText = "Error - unable to malloc band list";
      return false;
    }
    if (NCScbmSetFileView(View, FNrOfBands, BandList.data(), 0, 0, FNrOfCellsPerLine - 1,
                          FNrOfLines - 1, FNrOfCellsPerLine, FNrOfLines) != NCS_SUCCESS) {
      FErrorText = "Error: " + ReadingCodecText(FileName);
      return false;
    }
    for (uint32_t Row = 0; Row < FNrOfLines; ++Row) {
      uint8_t* Line = FImage.get() + size_t{Row} * FLineSize;
      const NCSEcwReadStatus Status =
          NCScbmReadViewLineRGB(View, FNrOfBands == 3 ? Line : Triplets.data());
      if (Status != NCSECW_READ_OK) {
        FErrorText = "Status code: " + std::to_string(Status) + ": " + ReadingCodecText(FileName);
        return false;
      }
      if (FNrOfBands == 1)
        for (uint32_t Col = 0; Col < FNrOfCellsPerLine; ++Col)
          Line[Col] = Triplets[size_t{Col} * 3];
    }
    return true;
  }();
  NCScbmCloseFileViewEx(View, true);
  if (!Ok) Forget();
  return Ok;
}

bool TECWMap2::ReadLineCallback(NCSEcwCompressClient* Client, uint32_t NextLine,
                                float** InputArray) {
  // The dataset being compressed comes with the client, so that any number of compressions may
  // run at once.
  auto* Map = Client ? static_cast<TECWMap2*>(Client->pClientData) : nullptr;
  if (!Map || !Map->FImage || !InputArray || NextLine >= Map->FNrOfLines ||
      Client->nInputBands > Map->FNrOfBands || Client->nInOutSizeX > Map->FNrOfCellsPerLine)
    return false;
  const uint8_t* Line = Map->FImage.get() + size_t{NextLine} * Map->FLineSize;
  const uint32_t Bands = Map->FNrOfBands;
  for (uint32_t B = 0; B < Client->nInputBands; ++B) {
    float* Out = InputArray[B];
    for (uint32_t X = 0; X < Client->nInOutSizeX; ++X)
      Out[X] = Line[size_t{X} * Bands + B];
  }
  return true;
}

bool TECWMap2::WriteImage(const std::string& FileName, int32_t Ratio) {
  if (!FImage) return false;
  // Compressed beside the old file, which the new one replaces only once it is complete.
  return WriteClaimedFile(FileName,
                          [this, Ratio](const std::string& Path) { return Compress(Path, Ratio); });
}

bool TECWMap2::Compress(const std::string& FileName, int32_t Ratio) {
  if (FileName.size() >= NCS_MAX_PATH) {
    FErrorText = NameTooLong(FileName);
    return false;
  }
  NCSEcwCompressClient* Client = NCSEcwCompressAllocClient();
  if (!Client) {
    FErrorText = "NCSEcwCompressAllocClient() failed!";
    return false;
  }
  std::memcpy(Client->szOutputFilename, FileName.c_str(), FileName.size() + 1);
  Client->fTargetCompression = static_cast<float>(Ratio);
  const uint32_t Bands = GetBands();
  Client->eCompressFormat = Bands == 1   ? COMPRESS_UINT8
                            : Bands == 3 ? COMPRESS_RGB
                                         : COMPRESS_MULTI;
  Client->eCompressHint = COMPRESS_HINT_INTERNET;
  Client->nBlockSizeX = 64;
  Client->nBlockSizeY = 64;
  Client->nInOutSizeX = GetCols();
  Client->nInOutSizeY = GetRows();
  Client->nInputBands = Bands;
  Client->fCellIncrementX = GetCellSizeX();
  Client->fCellIncrementY = -GetCellSizeY();
  Client->fOriginX = GetEastings();
  Client->fOriginY = GetNorthings();
  Client->eCellSizeUnits = ECW_CELL_UNITS_UNSTATED;
  Client->pReadCallback = &TECWMap2::ReadLineCallback;
  Client->pStatusCallback = nullptr;
  Client->pCancelCallback = nullptr;
  Client->pClientData = this;

  NCSError Result = NCSEcwCompressOpen(Client, false);
  std::string Text = LastCodecText();
  if (Result == NCS_SUCCESS) {
    Result = NCSEcwCompress(Client);
    Text = LastCodecText();
    NCSEcwCompressClose(Client);
  }
  NCSEcwCompressFreeClient(Client);
  if (Result != NCS_SUCCESS) {
    FErrorText = "Compression error: " + Text;
    return false;
  }
  FErrorText.clear();
  return true;
}

bool TECWMap2::OpenRead(const std::string& FileName) {
  if (!FileExists(FileName)) {
    FErrorText = WithFileName("File not Exists", FileName);
    return false;
  }
  NCSFileView* View = nullptr;
  if (NCScbmOpenFileView(FileName.c_str(), &View, nullptr) != NCS_SUCCESS) {
    FErrorText = "Could not open view for file: " + FileName + " Error: " + LastCodecText();
    return false;
  }
  NCSFileViewFileInfo* Info = nullptr;
  NCScbmGetViewFileInfo(View, &Info);
  // Described, not decoded: whatever was in memory goes, and nothing is written at the end.
  Forget();
  FFileName = FileName;
  FMode = omRead;
  const bool Ok = Info && Describe(*Info);
  NCScbmCloseFileViewEx(View, false);
  if (!Ok) {
    FErrorText = WithFileName(FErrorText, FileName);
    Forget();
  }
  return Ok;
}

uint8_t* TECWMap2::CellByte(uint32_t Col, uint32_t Row, uint32_t Band) {
  if (!FImage || FNrOfBands == 0) return nullptr;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  if (Col >= FNrOfCellsPerLine || Row >= FNrOfLines) return nullptr;
  FPointer = FImage.get() + size_t{Row} * FLineSize + size_t{Col} * FNrOfBands + Band;
  return FPointer;
}

bool TECWMap2::SeekLine(uint32_t Row, uint32_t) {
  if (!FImage || Row >= FNrOfLines) return false;
  FPointer = FImage.get() + size_t{Row} * FLineSize;
  return true;
}

bool TECWMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  Value = 0.0f;
  const uint8_t* Byte = CellByte(Col, Row, Band);
  if (!Byte) return false;
  Value = *Byte;
  return true;
}

// Any mode writes the buffer; only a created image reaches its file.
bool TECWMap2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  uint8_t* Byte = CellByte(Col, Row, Band);
  if (!Byte) return false;
  *Byte = RoundToLowByte(Value); // 256 stores 0, -1 stores 255
  FFileComplete = false;
  return true;
}

bool TECWMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  const uint8_t* Byte = CellByte(0, Row, Band);
  if (!Byte) return false;
  for (uint32_t Col = 0; Col < FNrOfCellsPerLine; ++Col, Byte += FNrOfBands)
    Values[Col] = *Byte;
  return true;
}

bool TECWMap2::WriteRow(uint32_t Row, uint32_t Band, const float* Values) {
  uint8_t* Byte = CellByte(0, Row, Band);
  if (!Byte) return false;
  FFileComplete = false;
  RoundToLowBytes(Values, FNrOfCellsPerLine, Byte, FNrOfBands);
  return true;
}

void TECWMap2::SetGeoInfo(const std::string&, const std::string&, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string&) {
  SetCellSizeX(CellSizeX);
  SetCellSizeY(CellSizeY);
  // The registration cell is folded into cell (0, 0), the origin the file keeps.
  SetEastings(Eastings - RegCellX * CellSizeX);
  SetNorthings(Northings + RegCellY * CellSizeY);
  FFileComplete = false;
}

void TECWMap2::CellToWorld(double Col, double Row, double& X, double& Y) {
  X = GetCellSizeX() * Col + FSkewX * Row + GetEastings();
  Y = GetNorthings() + FSkewY * Col - GetCellSizeY() * Row;
}

void TECWMap2::WorldToCell(double X, double Y, double& Col, double& Row) {
  const double Dx = X - GetEastings();
  const double Dy = Y - GetNorthings();
  Row =
      (Dy - (FSkewY / GetCellSizeX()) * Dx) / (-GetCellSizeY() - FSkewY * FSkewX / GetCellSizeX());
  Col = (Dx - FSkewX * Row) / GetCellSizeX();
}

} // namespace blendra
