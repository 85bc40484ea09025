// The TIFF reader through the dataset facade. One input holds a TIFF, its two world files and its
// control point file; they are written beside each other and the TIFF is opened as a run opens an
// input image. Every band of a bounded set of cells is then read by index, line by line and by
// map position (nearest and bilinear), and the georeferencing is queried. The same file is then
// opened for writing in place: a cell written reads back as written. Images with lines wider than
// any fuzz input could fill are opened but not read.
//
// Input: a flags byte (1: the ".tifw" is there, 2: the ".tfw", 4: the ".gcp", 8: a ".wld" with
// the text of the ".tfw"), the three side files as length-prefixed chunks in that order, then the
// TIFF.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "formats/Formats.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr uint32_t MaxSteps = 8; // cells read along each axis, besides the edges

// Indices spread over [0, Count), the last one and the first one past the end.
std::vector<uint32_t> SampleIndices(uint32_t Count) {
  std::vector<uint32_t> Result;
  const uint32_t Step = Count / MaxSteps + 1;
  for (uint64_t I = 0; I < Count; I += Step)
    Result.push_back(static_cast<uint32_t>(I));
  if (Count > 0) Result.push_back(Count - 1);
  Result.push_back(Count);
  return Result;
}

// A grey level of the image's cell type. TIFFs our reader leaves to GDAL can hold other types
// (floating point, 32-bit), whose every value is one.
bool IsCellValue(float Value, uint8_t CellType) {
  if (CellType != ctUnsigned8 && CellType != ctUnsigned16 && CellType != ctSigned16) return true;
  const float Min = CellType == ctSigned16 ? -32768.0f : 0.0f;
  const float Max = CellType == ctUnsigned16 ? 65535.0f
                    : CellType == ctSigned16 ? 32767.0f
                                             : 255.0f;
  return Value >= Min && Value <= Max && Value == std::floor(Value);
}

void ReadGeoreferencing(TDataSet2& Image) {
  std::string Text;
  Image.GetSpheroid(Text);
  Image.GetDatum(Text);
  Image.GetProjection(Text);
  FUZZ_CHECK(Image.GetCellSize() != 0.0, "the facade gave a cell size of 0");
  (void)Image.GetOriginX();
  (void)Image.GetOriginY();
  TDataSetRoot2& Data = *Image.DataSet();
  double X = 0.0, Y = 0.0, Col = 0.0, Row = 0.0;
  Data.CellToWorld(0.5, 0.5, X, Y);
  Data.WorldToCell(X, Y, Col, Row);
  if (TGCPList* Points = Data.GetGCPList())
    for (int32_t I = 0; I < Points->Count() && I < 16; ++I)
      Points->GetPoint(I)->GetText(0, Text);
}

void ReadCells(TDataSet2& Image) {
  TDataSetRoot2& Data = *Image.DataSet();
  const uint32_t Cols = Image.GetCols();
  const uint32_t Rows = Image.GetRows();
  const uint32_t Bands = Data.GetBands();
  const uint8_t CellType = Image.GetCellType();
  FUZZ_CHECK(Bands > 0, "an image opened without bands");
  if (Cols > MaxReadCols) return;
  constexpr float Null = -1.0f;
  std::vector<float> Line(Cols);

  for (uint32_t Row : SampleIndices(Rows)) {
    for (uint32_t Band = 0; Band <= Bands; ++Band) {
      // A line reads whole exactly when its cells read, with the same values.
      const bool LineOk = Row < Rows && Cols > 0 && Image.ReadRow(Row, Band, Line.data());
      for (uint32_t Col : SampleIndices(Cols)) {
        const bool Inside = Col < Cols && Row < Rows;
        float Value = 0.0f;
        const bool Ok = Image.GetCell(Col, Row, Band, Value);
        FUZZ_CHECK(Inside || !Ok, "a cell outside the image was read");
        if (Inside) FUZZ_CHECK(Ok == LineOk, "a line and its cells disagree on being readable");
        if (Ok) {
          FUZZ_CHECK(IsCellValue(Value, CellType), "a cell read as " + std::to_string(Value));
          FUZZ_CHECK(Line[Col] == Value || (std::isnan(Line[Col]) && std::isnan(Value)),
                     "a line read another value than its cell");
          float Last = 0.0f;
          if (Band == Bands)
            FUZZ_CHECK(Image.GetCell(Col, Row, Bands - 1, Last) &&
                           (Last == Value || (std::isnan(Last) && std::isnan(Value))),
                       "a band past the last did not read as the last band");
        }
        for (double Offset : {0.0, 0.5, 0.25}) {
          double X = 0.0, Y = 0.0;
          Data.CellToWorld(Col + Offset, Row + Offset, X, Y);
          for (uint8_t Method : {smNearest, smBilinear}) {
            float AtXY = 0.0f;
            if (Image.GetCellAtXY(Band, AtXY, X, Y, Method, Null))
              FUZZ_CHECK(std::isfinite(AtXY), "a position sampled as " + std::to_string(AtXY));
          }
        }
      }
      int32_t RGB = 0;
      if (Data.GetRGB(0, Row, RGB)) FUZZ_CHECK(Row < Rows && Cols > 0, "a pixel outside was read");
    }
  }
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  for (uint8_t Method : {smNearest, smBilinear}) {
    float Value = 0.0f;
    FUZZ_CHECK(!Image.GetCellAtXY(0, Value, NaN, Image.GetOriginY(), Method, Null),
               "a position that is not a number was sampled");
  }
}

// In place: a cell written reads back as written; the read-only open refused it before.
void WriteInPlace(TDataSet2& Image, const std::string& Name) {
  if (Image.GetCols() > MaxReadCols) return;
  float Value = 0.0f;
  const bool Readable = Image.GetCell(0, 0, 0, Value);
  FUZZ_CHECK(!Image.SetCell(0, 0, 0, 7.0f), "a cell of a file opened for reading was written");
  TDataSetRoot2& Data = *Image.DataSet();
  if (!Data.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) {
    FUZZ_CHECK(EndsWithFileName(Data.FErrorText, {Name}),
               "a refusal does not end with the file's name: " + Data.FErrorText);
    return;
  }
  const bool Written = Data.SetCell(0, 0, 0, 7.0f);
  // A cell of a strip never written reads (the strip's cells are zeros) but has no place in the
  // file to take a write.
  const bool Unwritten = Data.FErrorText.find("never written") != std::string::npos;
  FUZZ_CHECK(Written == Readable || (Readable && Unwritten),
             "a readable cell could not be written");
  if (Readable && Written) {
    FUZZ_CHECK(Data.GetCell(0, 0, 0, Value) && Value == 7.0f, "a written cell read back wrong");
    std::vector<float> Line(Data.GetCols(), 9.0f);
    if (Data.WriteRow(0, 0, Line.data()))
      FUZZ_CHECK(Data.GetCell(Data.GetCols() - 1, 0, 0, Value) && Value == 9.0f,
                 "a line written whole read back wrong");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ImageName = ScratchPath("image.tif");
  static const std::string TifwName = ScratchPath("image.tifw");
  static const std::string TfwName = ScratchPath("image.tfw");
  static const std::string PointsName = ScratchPath("image.gcp");
  static const std::string WldName = ScratchPath("image.wld");
  LimitGdal();
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const std::string_view Tifw = Input.Chunk();
  const std::string_view Tfw = Input.Chunk();
  const std::string_view Points = Input.Chunk();
  PutOrDropFile(TifwName, Flags & 1, Tifw);
  PutOrDropFile(TfwName, Flags & 2, Tfw);
  PutOrDropFile(PointsName, Flags & 4, Points);
  PutOrDropFile(WldName, Flags & 8, Tfw);
  PutFile(ImageName, Input.Rest());

  TDataSet2 Image;
  if (!Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead)) {
    // Any reader may be handed the file: a header format refuses its header or data file.
    FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), ImageFileNames(ImageName)),
               "a refusal does not end with the file's name: " + Image.GetErrorText());
    if (Image.DataSet() != nullptr) {
      float Value = 0.0f;
      FUZZ_CHECK(!Image.GetCell(0, 0, 0, Value), "a rejected image has cells");
    }
    return 0;
  }
  FUZZ_CHECK(Image.DataSet() != nullptr, "an image opened without a dataset");
  ReadGeoreferencing(Image);
  ReadCells(Image);
  WriteInPlace(Image, ImageName);
  return 0;
}
