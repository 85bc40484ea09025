// Files read through GDAL, by way of the dataset facade: whatever no format of our own knows, and
// TIFFs whose features our TIFF reader leaves to GDAL. One input holds an image and an optional
// side file (an ENVI ".hdr"), written beside each other under a name whose extension the first
// byte chooses, and opened as a run opens an input image. A bounded set of lines and cells of
// every band is read, by line, by index and by map position. GDAL works with a small cache and
// no network access, and lines wider than a fuzz input could fill are not read.
//
// Input: a byte choosing the extension (".tif", ".vrt", ".jp2", ".img", ".ntf", none), a byte
// saying whether the ".hdr" is there, the ".hdr" as a length-prefixed chunk, then the image.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr uint32_t MaxSteps = 8;

std::vector<uint32_t> SampleIndices(uint32_t Count) {
  std::vector<uint32_t> Result;
  const uint32_t Step = Count / MaxSteps + 1;
  for (uint64_t I = 0; I < Count; I += Step)
    Result.push_back(static_cast<uint32_t>(I));
  if (Count > 0) Result.push_back(Count - 1);
  Result.push_back(Count);
  return Result;
}

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

void ReadCells(TDataSet2& Image, const std::vector<std::string>& Names) {
  TDataSetRoot2& Data = *Image.DataSet();
  const uint32_t Cols = Image.GetCols(), Rows = Image.GetRows(), Bands = Image.GetBands();
  FUZZ_CHECK(Cols > 0 && Rows > 0 && Bands > 0, "an image opened without cells");
  FUZZ_CHECK(Image.GetCellSize() > 0.0 && std::isfinite(Image.GetCellSize()),
             "a cell size that is no positive number");
  FUZZ_CHECK(std::isfinite(Image.GetOriginX()) && std::isfinite(Image.GetOriginY()),
             "an origin that is not finite");
  if (Cols > MaxReadCols) return;
  std::vector<float> Line(Cols);
  for (uint32_t Row : SampleIndices(Rows)) {
    for (uint32_t Band = 0; Band <= Bands; ++Band) {
      const bool LineOk = Row < Rows && Image.ReadRow(Row, Band, Line.data());
      if (Row < Rows && !LineOk)
        FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), Names),
                   "a line that cannot be read without the file's name: " + Image.GetErrorText());
      for (uint32_t Col : SampleIndices(Cols)) {
        float Value = 0.0f;
        const bool Ok = Image.GetCell(Col, Row, Band, Value);
        FUZZ_CHECK(Col < Cols && Row < Rows ? Ok == LineOk : !Ok,
                   "a cell and its line disagree on being readable");
        if (Ok) FUZZ_CHECK(SameBits(Line[Col], Value), "a cell read another value than its line");
        double X = 0.0, Y = 0.0;
        Data.CellToWorld(Col + 0.5, Row + 0.25, X, Y);
        for (uint8_t Method : {smNearest, smBilinear}) {
          float AtXY = 0.0f;
          (void)Image.GetCellAtXY(Band, AtXY, X, Y, Method, -1.0f);
        }
      }
      int32_t RGB = 0;
      (void)Data.GetRGB(0, Row, RGB);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  LimitGdal();
  static const char* const Extensions[] = {".tif", ".vrt", ".jp2", ".img", ".ntf", ""};
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const std::string Stem = ScratchPath("image");
  const std::string ImageName = Stem + Extensions[Input.Byte() % 6];
  const bool WithHeader = Input.Byte() & 1;
  const std::string_view Header = Input.Chunk();
  PutOrDropFile(Stem + ".hdr", WithHeader, Header);
  PutFile(ImageName, Input.Rest());

  std::vector<std::string> Names = ImageFileNames(ImageName);
  Names.push_back(Stem + ".hdr");
  TDataSet2 Image;
  if (!Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead)) {
    FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), Names),
               "a refusal does not end with the file's name: " + Image.GetErrorText());
  } else {
    ReadCells(Image, Names);
  }
  DropFile(ImageName);
  return 0;
}
