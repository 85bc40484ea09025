/*
 * Reads and writes JPEG images held whole in the memory buffer of TMemoryImageMap2. OpenExisting
 * first takes georeferencing from the first world file found, then ReadImage decodes the file
 * through the IJL codec into that buffer, reusing the buffer when the shape matches. Cells change
 * only in memory; CompleteFile or, failing that, the destructor hands the buffer to Encode through
 * WriteClaimedFile, and FFileComplete records that the present contents are written. Describe
 * reads only the header, so a described dataset has no buffer and nothing is written for it, while
 * SetGeoInfo writes the ".jgw" at once whenever a file name is set.
 */
#include "formats/self/JpgMap2.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "dataset/ErrorReport.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/OpenInfo.h"
#include "dataset/TextUtils.h"
#include "dataset/WorldFile.h"
#include "platform/FileIo.h"
#include "platform/Ijl.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

const char* const ReadWorldExtension = ".jpgw"; // read first when both are there
const char* const WorldExtension = ".jgw";      // read otherwise, and written

// "<step> error: <code>: <why>", the codec's own words after the number.
std::string CodecText(const char* Step, IJLERR Code, const JPEG_CORE_PROPERTIES& Props) {
  // For example, a step "ijlRead" with code -3 and an empty codec text gives just "ijlRead error:
  // -3".
  std::string Text = std::string(Step) + " error: " + std::to_string(Code);
  if (!Props.ErrorText.empty()) Text += ": " + Props.ErrorText;
  return Text;
}

} // namespace

TJpgMap2::~TJpgMap2() {
  // Without CompleteFile no caller hears of a failure here; the user still does.
  if ((FMode == omCreate || FMode == omReadWrite) && FImage && !FFileComplete &&
      !WriteImage(FFileName, FQuality))
    ReportError("Cannot write the JPEG file " + FFileName + ": " + FErrorText);
}

bool TJpgMap2::CompleteFile() {
  // Having nothing to write counts as success: a read-only dataset, a described one without a
  // buffer, or an image already written since its last change.
  if ((FMode != omCreate && FMode != omReadWrite) || !FImage || FFileComplete) return true;
  // Tried once: a failure is told here and not again by the destructor.
  FFileComplete = true;
  // On failure FFileComplete stays true, so the destructor does not try the same write again.
  if (WriteImage(FFileName, FQuality)) return true;
  FErrorCode = ecOwnError;
  FErrorText = "Cannot write the JPEG file " + FFileName + ": " + FErrorText;
  return false;
}

// Order matters: ReadGeoreferencing takes the first name that exists. The own-extension name is
// compared with the two names just pushed, so it is never listed twice.
void TJpgMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  Files.push_back(WorldFileName(ImageName, ReadWorldExtension));
  Files.push_back(WorldFileName(ImageName, WorldExtension));
  const std::string Extension = ExtractFileExt(ImageName);
  if (!Extension.empty()) {
    const std::string Own = WorldFileName(ImageName, Extension + "w");
    if (Own != Files[Files.size() - 2] && Own != Files.back()) Files.push_back(Own);
  }
  const std::string Shared = SharedWorldFileName(ImageName);
  if (!Shared.empty()) Files.push_back(Shared);
}

void TJpgMap2::WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  // The same name CreateNew claims and SetGeoInfo writes.
  Files.push_back(WorldFileName(ImageName, WorldExtension));
}

bool TJpgMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  // Only read and read-write are accepted; RefuseMode reports every other mode.
  if (Mode != omRead && Mode != omReadWrite) return RefuseMode(Mode, "JPEG");
  // A reopen copies the pixels and cell type of the source dataset instead of decoding the file
  // again.
  if (Reopening()) return CopyImageOf(*ReopenSource());
  // Georeferencing comes first; a failed decode then drops the image through Fail but leaves what
  // the world file set.
  ReadGeoreferencing();
  if (!ReadImage(FFileName))
    return Fail(WithFileName("Open read error 1 " + FErrorText, FFileName));
  FFirstLine = 0;
  FEndLine = -1;
  return true;
}

bool TJpgMap2::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands) {
  if (!AcceptNewImage(CellType, Bands)) return false;
  // Both sides are checked against the codec's limit before any memory is taken, so an oversize
  // request fails without allocating.
  if (Cols == 0 || Rows == 0 || Cols > uint32_t{IjlMaxDimension} ||
      Rows > uint32_t{IjlMaxDimension})
    return Fail("Wrong JPEG size(1 to 65500 pixels each way): " + std::to_string(Cols) + " x " +
                std::to_string(Rows) + " pixels");
  // The image and its world file are claimed now: what cannot be written fails before the run.
  if (!ClaimFile(FileName) || !ClaimFile(WorldFileName(FileName, WorldExtension)))
    return Fail("Open write error " + std::to_string(FErrorCode) + " " + FErrorText);
  // The buffer comes from calloc, so a created image that is never written to encodes as all
  // zeros.
  if (!NewImage(Cols, Rows, Bands)) return Fail("Out of memory");
  return true;
}

// Decodes in two passes: the header first, to size or reuse the buffer, then the whole image
// straight into FImage.
bool TJpgMap2::ReadImage(const std::string& FileName) {
  if (!CheckExists(FileName)) return false;
  JPEG_CORE_PROPERTIES Props{};
  if (const IJLERR Result = ijlInit(&Props)) {
    FErrorText = "ijLInit error: " + std::to_string(Result);
    return false;
  }
  // The lambda lets every exit after a successful ijlInit pass through the single ijlFree below.
  const bool Ok = [&] {
    Props.JPGFile = FileName;
    // The descriptor detection read the file through, where it has one: the file is opened once.
    if (FOpenInfo && FOpenInfo->FileName() == FileName) Props.JPGFd = FOpenInfo->Descriptor().Get();
    if (const IJLERR Result = ijlRead(&Props, IJL_JFILE_READPARAMS)) {
      FErrorText = CodecText("ijlReadParams", Result, Props);
      return false;
    }
    // If HasShape accepts the file's width, height and channels for the present buffer, the pixels
    // are decoded over it; otherwise a new buffer is made after the checks below.
    if (!HasShape(static_cast<uint32_t>(Props.JPGWidth), static_cast<uint32_t>(Props.JPGHeight),
                  static_cast<uint32_t>(Props.JPGChannels))) {
      // The old buffer goes before the checks, so a refused file leaves no stale image behind.
      Forget();
      if (Props.JPGChannels != 1 && Props.JPGChannels != 3) {
        FErrorText = "Bands not 1 or 3: " + std::to_string(Props.JPGChannels) +
                     " (only grey and RGB colour JPEGs are read; CMYK is not)";
        return false;
      }
      // Zero or negative sizes are refused before the casts to uint32_t below.
      if (Props.JPGWidth <= 0 || Props.JPGHeight <= 0) {
        FErrorText = "Wrong JPEG size: " + std::to_string(Props.JPGWidth) + " x " +
                     std::to_string(Props.JPGHeight);
        return false;
      }
      if (!NewImage(static_cast<uint32_t>(Props.JPGWidth), static_cast<uint32_t>(Props.JPGHeight),
                    static_cast<uint32_t>(Props.JPGChannels))) {
        FErrorText = "Out of memory";
        return false;
      }
    }
    FCellType = ctUnsigned8; // also when the buffer is reused
    Props.DIBBytes = FImage.get();
    Props.DIBWidth = static_cast<int32_t>(FNrOfCellsPerLine);
    Props.DIBHeight = static_cast<int32_t>(FNrOfLines);
    // The bytes past the pixels of each buffer row: with FLineSize 16 for 5 cells of 3 bands, 16 -
    // 15 = 1 pad byte per row.
    Props.DIBPadBytes = static_cast<int32_t>(FLineSize - FNrOfCellsPerLine * FNrOfBands);
    Props.DIBChannels = static_cast<int32_t>(FNrOfBands);
    Props.DIBColor = FNrOfBands == 3 ? IJL_RGB : IJL_G;
    if (const IJLERR Result = ijlRead(&Props, IJL_JFILE_READWHOLEIMAGE)) {
      FErrorText = CodecText("ijlReadWholeImage", Result, Props);
      return false;
    }
    return true;
  }();
  ijlFree(&Props);
  return Ok;
}

bool TJpgMap2::WriteImage(const std::string& FileName, int32_t Quality) {
  // Without a buffer (a described dataset or a failed open) this fails and leaves FErrorText as it
  // was.
  if (!FImage) return false;
  // Encoded beside the old file, which the new one replaces only once it is complete.
  return WriteClaimedFile(
      FileName, [this, Quality](const std::string& Path) { return Encode(Path, Quality); });
}

bool TJpgMap2::Encode(const std::string& FileName, int32_t Quality) {
  JPEG_CORE_PROPERTIES Props{};
  if (const IJLERR Result = ijlInit(&Props)) {
    FErrorText = "ijlInit error: " + std::to_string(Result);
    return false;
  }
  const bool Ok = [&] {
    const uint32_t Bands = GetBands();
    // Only one or three bands can be encoded; other counts fail with FErrorText unchanged.
    if (Bands != 1 && Bands != 3) return false;
    Props.JPGFile = FileName;
    Props.DIBBytes = FImage.get();
    Props.DIBWidth = static_cast<int32_t>(GetCols());
    Props.DIBHeight = static_cast<int32_t>(GetRows());
    Props.DIBPadBytes = static_cast<int32_t>(FLineSize - GetCols() * Bands);
    Props.DIBChannels = static_cast<int32_t>(Bands);
    Props.DIBColor = Bands == 1 ? IJL_G : IJL_RGB;
    Props.JPGChannels = static_cast<int32_t>(Bands);
    // Colour pixels are handed over as RGB and stored as YCbCr; grey stays grey.
    Props.JPGColor = Bands == 1 ? IJL_G : IJL_YCBCR;
    Props.JPGWidth = static_cast<int32_t>(GetCols());
    Props.JPGHeight = static_cast<int32_t>(GetRows());
    // FQuality, 100 unless changed.
    Props.jquality = Quality;
    if (const IJLERR Result = ijlWrite(&Props, IJL_JFILE_WRITEWHOLEIMAGE)) {
      FErrorText = CodecText("ijlWriteWholeImage", Result, Props);
      return false;
    }
    return true;
  }();
  ijlFree(&Props);
  return Ok;
}

bool TJpgMap2::Describe(const std::string& FileName) {
  if (!CheckSideFiles(FileName)) return false;
  JPEG_CORE_PROPERTIES Props{};
  if (const IJLERR Result = ijlInit(&Props)) {
    FErrorText = WithFileName("ijLInit error: " + std::to_string(Result), FileName);
    return false;
  }
  Props.JPGFile = FileName;
  const IJLERR Result = ijlRead(&Props, IJL_JFILE_READPARAMS);
  // Freed before the result is checked; afterwards only the header fields kept in Props are used.
  ijlFree(&Props);
  if (Result != IJL_OK) {
    FErrorText = WithFileName(CodecText("ijlReadParams", Result, Props), FileName);
    return false;
  }
  if (Props.JPGChannels != 1 && Props.JPGChannels != 3) {
    FErrorText = WithFileName("Bands not 1 or 3: " + std::to_string(Props.JPGChannels) +
                                  " (only grey and RGB colour JPEGs are read; CMYK is not)",
                              FileName);
    return false;
  }
  // Described, not decoded: whatever was in memory goes, and nothing is written at the end.
  Forget();
  FFileName = FileName;
  FMode = omRead;
  FCellType = ctUnsigned8;
  FNrOfCellsPerLine = static_cast<uint32_t>(Props.JPGWidth);
  FNrOfLines = static_cast<uint32_t>(Props.JPGHeight);
  FNrOfBands = static_cast<uint32_t>(Props.JPGChannels);
  // The line size NewImage would give, though no buffer is allocated.
  FLineSize = static_cast<uint32_t>(RowBytes(FNrOfCellsPerLine, FNrOfBands));
  // Called after FFileName is set, because ReadGeoreferencing looks for world files beside
  // FFileName.
  ReadGeoreferencing();
  return true;
}

// The pixels are cut first, and the origin moves only if that succeeds. Example: cell size 2,
// origin 1000 east and 5000 north, FirstCol 10 and FirstRow 4 give a new origin of 1020 and 4992.
// Registration cell 0, 0 makes that point the top-left cell, and SetGeoInfo writes the new world
// file.
bool TJpgMap2::Crop(int32_t FirstRow, int32_t LastRow, int32_t FirstCol, int32_t LastCol) {
  if (!CropImage(FirstRow, LastRow, FirstCol, LastCol)) return false;
  // Passed back unchanged, so SetGeoInfo keeps them.
  std::string Spheroid, Datum, Projection;
  GetSpheroid(Spheroid);
  GetDatum(Datum);
  GetProjection(Projection);
  SetGeoInfo(Spheroid, Datum, GetCellSizeX(), GetCellSizeY(), 0, 0,
             GetEastings() + FirstCol * GetCellSizeX(), GetNorthings() - FirstRow * GetCellSizeY(),
             Projection);
  return true;
}

void TJpgMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  // The world file is written without rotation, whatever a rotated file set before.
  FSkewY = 0.0;
  FSkewX = 0.0;
  TakeOrigin(CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings, Northings);
  SetProjection(Projection);
  SetDatum(Datum);
  SetSpheroid(Spheroid);
  // Without an image name there is nothing to put the world file beside.
  if (FFileName.empty()) return;
  // Built from the values after TakeOrigin, so the world file holds the origin of cell (0, 0).
  const TWorldFile World{GetCellSizeX(), GetCellSizeY(), GetEastings(), GetNorthings()};
  // An image without its world file is no complete result: the caller learns it from the text.
  std::string ErrorText;
  if (!WriteClaimedFile(WorldFileName(FFileName, WorldExtension), WorldFileText(World),
                        ErrorText)) {
    FErrorCode = ecOwnError;
    FErrorText = "Cannot write the world file " + WorldFileName(FFileName, WorldExtension) + ": " +
                 ErrorText;
  }
}

// Only the first existing file is read; if none exists, the georeferencing stays as it was.
void TJpgMap2::ReadGeoreferencing() {
  std::vector<std::string> Names;
  SideFiles(FFileName, Names);
  for (const std::string& Name : Names) {
    if (SideFileExists(Name)) {
      TakeRotatedWorldFile(Name);
      break;
    }
  }
}

} // namespace blendra
