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

bool TECWMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  if (Mode != omRead)
    return Fail("Open mode " + std::to_string(static_cast<int>(Mode)) +
                " is not supported for ECW files: they are read or created, not updated");
  if (Reopening()) return CopyImageOf(*ReopenSource());
  if (!ReadImage(FFileName))
    return Fail(WithFileName("Open read error 1 " + FErrorText, FFileName));
  FFirstLine = 0;
  FEndLine = -1;
  return true;
}

bool TECWMap2::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands) {
  if (!AcceptNewImage(CellType, Bands)) return false;
  if (Cols == 0 || Rows == 0 || uint64_t{Cols} * Bands > NcsMaxRowBytes)
    return Fail("Wrong ECW size: " + std::to_string(Cols) + " x " + std::to_string(Rows) +
                " pixels (lines of at most " + std::to_string(NcsMaxRowBytes) + " bytes)");
  // The file is claimed now: what cannot be written fails before the run.
  if (!ClaimFile(FileName))
    return Fail("Open write error " + std::to_string(FErrorCode) + " " + FErrorText);
  if (ClaimOf(FileName)->TempName().size() >= NCS_MAX_PATH)
    return Fail("Open write error 1 " + NameTooLong(FileName));
  if (!NewImage(Cols, Rows, Bands)) return Fail("Out of memory");
  return true;
}

bool TECWMap2::DescribeInfo(const NCSFileViewFileInfo& Info) {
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
  if (!CheckExists(FileName)) return false;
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
    const bool Same = HasShape(Info->nSizeX, Info->nSizeY, Info->nBands);
    if (!DescribeInfo(*Info)) return false;
    if (!Same && !NewImage(FNrOfCellsPerLine, FNrOfLines, FNrOfBands)) {
      FErrorText = "Malloc error for output buffers";
      return false;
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

bool TECWMap2::Describe(const std::string& FileName) {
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
  const bool Ok = Info && DescribeInfo(*Info);
  NCScbmCloseFileViewEx(View, false);
  if (!Ok) {
    FErrorText = WithFileName(FErrorText, FileName);
    Forget();
  }
  return Ok;
}

void TECWMap2::SetGeoInfo(const std::string&, const std::string&, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string&) {
  // Cell (0, 0) is the origin the file keeps.
  TakeOrigin(CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings, Northings);
  FFileComplete = false;
}

} // namespace blendra
