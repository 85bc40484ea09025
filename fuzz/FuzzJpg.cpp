// The JPEG reader through the codec layer and the dataset facade. One input holds a JPEG file and
// its two possible world files; they are written beside each other and the JPEG is first
// described (size and bands only), then opened as a run opens an input image. A bounded set of
// cells is read by index, by whole rows and by map position, and the image is cropped.
//
// Input: a flags byte (1: the ".jgw" is there, 2: the ".jpgw" is there, bits 2 to 7 choose the
// crop), the ".jgw" and the ".jpgw" as length-prefixed chunks, then the JPEG file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "formats/self/JpgMap2.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

// Images are decoded whole into memory; larger ones are only described, so that a run spends its
// time on the decoder's paths rather than on clearing gigabytes.
constexpr uint64_t MaxDecodedBytes = 4u << 20;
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

bool IsByteValue(float Value) {
  return Value >= 0.0f && Value <= 255.0f && Value == std::floor(Value);
}

void CheckNoCells(TJpgMap2& Map, const char* State) {
  float Value = 1.0f;
  FUZZ_CHECK(!Map.GetCell(0, 0, 0, Value) && Value == 0.0f,
             std::string("a cell was read from an image ") + State);
  FUZZ_CHECK(!Map.SetCell(0, 0, 0, 1.0f), std::string("a cell was written in an image ") + State);
  FUZZ_CHECK(!Map.SeekLine(0, 0), std::string("a line was found in an image ") + State);
}

void ReadCells(TJpgMap2& Map) {
  const uint32_t Cols = Map.GetCols(), Rows = Map.GetRows(), Bands = Map.GetBands();
  FUZZ_CHECK(Bands == 1 || Bands == 3, "an image of " + std::to_string(Bands) + " bands");
  FUZZ_CHECK(Map.LineSize() == TJpgMap2::RowBytes(Cols, Bands), "a row of the wrong length");
  std::vector<float> Line(Cols);
  for (uint32_t Row : SampleIndices(Rows)) {
    for (uint32_t Band = 0; Band <= Bands; ++Band) {
      const bool LineOk = Map.ReadRow(Row, Band, Line.data());
      FUZZ_CHECK(LineOk == (Row < Rows), "a row was read outside the image, or not inside");
      for (uint32_t Col : SampleIndices(Cols)) {
        float Value = -1.0f;
        const bool Ok = Map.GetCell(Col, Row, Band, Value);
        FUZZ_CHECK(Ok == (Col < Cols && Row < Rows), "a cell inside failed or outside read");
        if (!Ok) continue;
        FUZZ_CHECK(IsByteValue(Value), "a byte cell read as " + std::to_string(Value));
        FUZZ_CHECK(Line[Col] == Value, "a whole row differs from its cells");
        float Last = -1.0f;
        if (Band == Bands) {
          Map.GetCell(Col, Row, Bands - 1, Last);
          FUZZ_CHECK(Last == Value, "a band past the last did not read as the last band");
        }
      }
    }
  }
  double X = 0.0, Y = 0.0, Col = 0.0, Row = 0.0;
  Map.CellToWorld(0.5, 0.5, X, Y);
  Map.WorldToCell(X, Y, Col, Row);
}

void CropAndCheck(TJpgMap2& Map, uint8_t Choice) {
  const uint32_t Cols = Map.GetCols(), Rows = Map.GetRows(), Bands = Map.GetBands();
  if (Cols < 2 || Rows < 2) {
    FUZZ_CHECK(!Map.Crop(0, 1, 0, 1), "a crop larger than the image");
    return;
  }
  // Corners chosen by the input, sometimes outside the image.
  const int32_t FirstRow = Choice & 1 ? static_cast<int32_t>(Rows / 2) : 0;
  const int32_t FirstCol = Choice & 2 ? static_cast<int32_t>(Cols / 3) : 0;
  const int32_t LastRow = Choice & 4 ? static_cast<int32_t>(Rows) : static_cast<int32_t>(Rows) - 1;
  const int32_t LastCol = Choice & 8 ? static_cast<int32_t>(Cols) - 1 : FirstCol + 1;
  std::vector<float> Corner(Bands);
  for (uint32_t B = 0; B < Bands; ++B)
    Map.GetCell(static_cast<uint32_t>(LastCol) < Cols ? static_cast<uint32_t>(LastCol) : 0,
                static_cast<uint32_t>(LastRow) < Rows ? static_cast<uint32_t>(LastRow) : 0, B,
                Corner[B]);
  const bool Possible = LastRow < static_cast<int32_t>(Rows) && LastRow > FirstRow &&
                        LastCol < static_cast<int32_t>(Cols) && LastCol > FirstCol;
  const bool Ok = Map.Crop(FirstRow, LastRow, FirstCol, LastCol);
  FUZZ_CHECK(Ok == Possible, "a crop was refused or allowed wrongly");
  if (!Ok) return;
  FUZZ_CHECK(Map.GetRows() == static_cast<uint32_t>(LastRow - FirstRow + 1) &&
                 Map.GetCols() == static_cast<uint32_t>(LastCol - FirstCol + 1),
             "a crop of the wrong size");
  for (uint32_t B = 0; B < Bands; ++B) {
    float Value = -1.0f;
    FUZZ_CHECK(Map.GetCell(Map.GetCols() - 1, Map.GetRows() - 1, B, Value) && Value == Corner[B],
               "the last cell of a crop is not the corner it was cut at");
  }
  ReadCells(Map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ImageName = ScratchPath("image.jpg");
  static const std::string JgwName = ScratchPath("image.jgw");
  static const std::string JpgwName = ScratchPath("image.jpgw");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const std::string_view Jgw = Input.Chunk();
  const std::string_view Jpgw = Input.Chunk();
  PutOrDropFile(JgwName, Flags & 1, Jgw);
  PutOrDropFile(JpgwName, Flags & 2, Jpgw);
  PutFile(ImageName, Input.Rest());

  TJpgMap2 Described;
  if (!Described.OpenRead(ImageName)) {
    FUZZ_CHECK(EndsWithFileName(Described.FErrorText, {ImageName}),
               "a refusal does not end with the file's name: " + Described.FErrorText);
    CheckNoCells(Described, "that was refused");
    return 0;
  }
  CheckNoCells(Described, "that was only described");
  const uint64_t Bytes = uint64_t{Described.GetRows()} * Described.LineSize();
  if (Bytes > MaxDecodedBytes) return 0;

  TDataSet2 Image;
  if (!Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead)) {
    const std::string Text = Image.GetErrorText();
    FUZZ_CHECK(Text.rfind("Open read error 1 ", 0) == 0 && EndsWithFileName(Text, {ImageName}),
               "a failed open said: " + Text);
    if (auto* Map = dynamic_cast<TJpgMap2*>(Image.DataSet())) CheckNoCells(*Map, "that failed");
    return 0;
  }
  // What no format of our own reads may go to GDAL: fuzz_gdal's.
  if (Image.GetKind() == fkGDAL) return 0;
  auto* Map = dynamic_cast<TJpgMap2*>(Image.DataSet());
  FUZZ_CHECK(Map != nullptr, "a JPEG opened as another format");
  FUZZ_CHECK(Map->GetCols() == Described.GetCols() && Map->GetRows() == Described.GetRows() &&
                 Map->GetBands() == Described.GetBands(),
             "the decoded image differs in size from its description");
  ReadCells(*Map);
  CropAndCheck(*Map, static_cast<uint8_t>(Flags >> 2));
  return 0;
}
