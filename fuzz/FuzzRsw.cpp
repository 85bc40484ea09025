// The RSW reader through the dataset facade. One input holds an RSW file and its control point
// file; they are written beside each other and the image is opened as a run opens an input.
// Every band of a bounded set of cells is then read by index, line by line and by map position
// (nearest and bilinear), and the georeferencing is queried. The same file is then opened for
// update: a cell written reads back as written, and new georeferencing reads back on reopening.
// Optionally a new file of a shape taken from the input is created, filled line by line and read
// back cell by cell.
//
// Input: a flags byte (1: the ".gcp" is there, 2: create a file too), two bytes of the shape of
// the new file, the ".gcp" text as a length-prefixed chunk, then the RSW file.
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
#include "formats/self/RswMap2.h"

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

bool IsByte(float Value) {
  return Value >= 0.0f && Value <= 255.0f && Value == std::floor(Value);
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
  FUZZ_CHECK(Cols > 0 && Rows > 0, "an image opened without cells");
  FUZZ_CHECK(Data.GetBands() == 3, "an RSW image of other than three bands");
  FUZZ_CHECK(Image.GetCellType() == ctUnsigned8, "an RSW image of other than byte cells");
  constexpr float Null = -1.0f;
  std::vector<float> Line(Cols);

  for (uint32_t Row : SampleIndices(Rows)) {
    FUZZ_CHECK(!Data.SeekLine(Row, 0), "a line of a tiled file was sought");
    for (uint32_t Band = 0; Band <= 3; ++Band) {
      // A line reads whole exactly when its cells read, with the same values.
      const bool LineOk = Row < Rows && Image.ReadRow(Row, Band, Line.data());
      FUZZ_CHECK(LineOk == (Row < Rows), "a line inside the image could not be read");
      for (uint32_t Col : SampleIndices(Cols)) {
        const bool Inside = Col < Cols && Row < Rows;
        float Value = 0.0f;
        const bool Ok = Image.GetCell(Col, Row, Band, Value);
        FUZZ_CHECK(Ok == Inside, "a cell read outside the image, or not inside it");
        if (Ok) {
          FUZZ_CHECK(IsByte(Value), "a cell read as " + std::to_string(Value));
          FUZZ_CHECK(Line[Col] == Value, "a line read another value than its cell");
          float Last = 0.0f;
          if (Band == 3)
            FUZZ_CHECK(Image.GetCell(Col, Row, 2, Last) && Last == Value,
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
      FUZZ_CHECK(!Data.GetRGB(0, Row, RGB), "a pixel of a tiled file was read");
    }
  }
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  for (uint8_t Method : {smNearest, smBilinear}) {
    float Value = 0.0f;
    FUZZ_CHECK(!Image.GetCellAtXY(0, Value, NaN, Image.GetOriginY(), Method, Null),
               "a position that is not a number was sampled");
  }
}

// In place: a cell of a colour file written reads back as written, the read-only open refused
// it, and georeferencing written through the header is what reopening gives.
void WriteInPlace(TDataSet2& Image, const std::string& Name) {
  float Value = 0.0f;
  FUZZ_CHECK(!Image.SetCell(0, 0, 0, 7.0f), "a cell of a file opened for reading was written");
  auto* Data = static_cast<TRswMap2*>(Image.DataSet());
  const bool Colour = Data->FBytesPerCell == 3;
  const uint32_t Cols = Data->GetCols(), Rows = Data->GetRows();
  if (!Data->Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) return;
  FUZZ_CHECK(Data->SetCell(0, 0, 0, 7.0f) == Colour, "a colour cell could not be written");
  if (Colour) {
    FUZZ_CHECK(Data->GetCell(0, 0, 0, Value) && Value == 7.0f, "a written cell read back wrong");
    std::vector<float> Line(Cols, 9.0f);
    FUZZ_CHECK(Data->WriteRow(Rows - 1, 2, Line.data()), "a line could not be written");
    FUZZ_CHECK(Data->GetCell(Cols - 1, Rows - 1, 2, Value) && Value == 9.0f,
               "a line written whole read back wrong");
  }
  Data->SetGeoInfo("", "", 0.5, 0.5, 0.0, 0.0, 1000.0, 2000.0, "");
  FUZZ_CHECK(Data->FErrorText.empty(), "new georeferencing was not written: " + Data->FErrorText);
  FUZZ_CHECK(Data->Open(Name, 0, 0, ctUnsigned8, 1, omRead), "the updated file did not open again");
  FUZZ_CHECK(Data->GetCols() == Cols && Data->GetRows() == Rows, "the update changed the shape");
  FUZZ_CHECK(Data->GetEastings() == 1000.0 && Data->GetCellSizeX() == 0.5,
             "the georeferencing did not read back");
  FUZZ_CHECK(std::fabs(Data->GetNorthings() - 2000.0) < 1e-6,
             "the northings did not read back: " + std::to_string(Data->GetNorthings()));
}

uint8_t Pattern(uint32_t Col, uint32_t Row, uint32_t Band) {
  return static_cast<uint8_t>(Col * 7 + Row * 13 + Band * 101);
}

// A new file of Cols x Rows cells written line by line reads back cell by cell.
void CreateAndReadBack(uint32_t Cols, uint32_t Rows) {
  static const std::string NewName = ScratchPath("new.rsw");
  {
    TDataSet2 Out;
    FUZZ_CHECK(Out.Open(NewName, Cols, Rows, ctUnsigned8, 3, omCreate),
               "a new file was refused: " + Out.GetErrorText());
    Out.SetGeoInfo("", "", 0.3, 0.3, 0.0, 0.0, 10.0, 20.0, "");
    std::vector<float> Line(Cols);
    for (uint32_t R = 0; R < Rows; ++R)
      for (uint32_t B = 0; B < 3; ++B) {
        for (uint32_t C = 0; C < Cols; ++C)
          Line[C] = Pattern(C, R, B);
        FUZZ_CHECK(Out.WriteRow(R, B, Line.data()), "a line of a new file was not written");
      }
  }
  TDataSet2 In;
  FUZZ_CHECK(In.Open(NewName, 0, 0, ctUnsigned8, 1, omRead),
             "a new file did not open: " + In.GetErrorText());
  FUZZ_CHECK(In.GetCols() == Cols && In.GetRows() == Rows, "a new file changed its shape");
  for (uint32_t R = 0; R < Rows; ++R)
    for (uint32_t C = 0; C < Cols; ++C)
      for (uint32_t B = 0; B < 3; ++B) {
        float V = -1.0f;
        FUZZ_CHECK(In.GetCell(C, R, B, V) && V == Pattern(C, R, B), "a new cell read back wrong");
      }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ImageName = ScratchPath("image.rsw");
  static const std::string PointsName = ScratchPath("image.gcp");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const uint32_t NewCols = 1u + Input.Byte() % 140u;
  const uint32_t NewRows = 1u + Input.Byte() % 140u;
  const std::string_view Points = Input.Chunk();
  PutOrDropFile(PointsName, Flags & 1, Points);
  PutFile(ImageName, Input.Rest());
  if (Flags & 2) CreateAndReadBack(NewCols, NewRows);

  // Files that are something else go to other readers and their own targets.
  if (DetectByContent(ImageName) != fkRSW) return 0;
  TDataSet2 Image;
  if (!Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead)) {
    FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), {ImageName}),
               "a refusal does not end with the file's name: " + Image.GetErrorText());
    if (Image.DataSet() != nullptr) {
      float Value = 0.0f;
      FUZZ_CHECK(!Image.GetCell(0, 0, 0, Value), "a rejected image has cells");
      std::vector<float> Line(8);
      FUZZ_CHECK(!Image.ReadRow(0, 0, Line.data()), "a rejected image has lines");
    }
    return 0;
  }
  FUZZ_CHECK(Image.DataSet() != nullptr, "an image opened without a dataset");
  ReadGeoreferencing(Image);
  ReadCells(Image);
  WriteInPlace(Image, ImageName);
  return 0;
}
