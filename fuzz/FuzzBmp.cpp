// The BMP reader through the dataset facade. One input holds a bitmap, its world file and its
// control point file; they are written beside each other and the bitmap is opened as a run opens
// an input image. Every band of a bounded set of cells is then read by index and by map position
// (nearest and bilinear), and the georeferencing and control points are queried.
//
// Input: a flags byte (1: the world file is there, 2: the control point file is there), the world
// file and the control point file as length-prefixed chunks, then the bitmap.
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

constexpr uint32_t MaxSteps = 8;  // cells read along each axis, besides the edges
constexpr int32_t MaxPoints = 64; // control points whose texts are read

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

bool IsByteValue(float Value) {
  return Value >= 0.0f && Value <= 255.0f && Value == std::floor(Value);
}

void ReadGeoreferencing(TDataSet2& Image) {
  std::string Text;
  Image.GetSpheroid(Text);
  Image.GetDatum(Text);
  Image.GetProjection(Text);
  const double CellSize = Image.GetCellSize();
  FUZZ_CHECK(CellSize != 0.0, "the facade gave a cell size of 0");
  (void)Image.GetOriginX();
  (void)Image.GetOriginY();
  (void)Image.GetCellType();

  TDataSetRoot2& Data = *Image.DataSet();
  double X = 0.0, Y = 0.0, Col = 0.0, Row = 0.0;
  Data.CellToWorld(0.5, 0.5, X, Y);
  Data.WorldToCell(X, Y, Col, Row);
  (void)Data.GetMSBFirst();
  (void)Data.GetCoordinateType();

  if (TGCPList* Points = Data.GetGCPList()) {
    for (int32_t I = 0; I < Points->Count() && I < MaxPoints; ++I)
      for (uint32_t Column = 0; Column < 8; ++Column)
        Points->GetPoint(I)->GetText(Column, Text);
  }
}

void ReadCells(TDataSet2& Image) {
  TDataSetRoot2& Data = *Image.DataSet();
  const uint32_t Cols = Image.GetCols();
  const uint32_t Rows = Image.GetRows();
  const uint32_t Bands = Data.GetBands();
  const std::vector<uint32_t> ColSamples = SampleIndices(Cols);
  const std::vector<uint32_t> RowSamples = SampleIndices(Rows);
  constexpr float Null = -1.0f;

  for (uint32_t Row : RowSamples) {
    for (uint32_t Col : ColSamples) {
      const bool Inside = Col < Cols && Row < Rows;
      float Last = 0.0f;
      bool LastOk = false;
      for (uint32_t Band = 0; Band <= Bands; ++Band) {
        float Value = 0.0f;
        const bool Ok = Image.GetCell(Col, Row, Band, Value);
        FUZZ_CHECK(Inside || !Ok, "a cell outside the image was read");
        if (Ok) FUZZ_CHECK(IsByteValue(Value), "a byte cell read as " + std::to_string(Value));
        if (Band == Bands && Bands > 0)
          FUZZ_CHECK(Ok == LastOk && Value == Last,
                     "a band past the last did not read as the last band");
        Last = Value;
        LastOk = Ok;

        // Cell centres, a cell corner and a position between four cells.
        for (double Offset : {0.0, 0.5, 0.25}) {
          double X = 0.0, Y = 0.0;
          Data.CellToWorld(Col + Offset, Row + Offset, X, Y);
          for (uint8_t Method : {smNearest, smBilinear}) {
            float AtXY = 0.0f;
            if (Image.GetCellAtXY(Band, AtXY, X, Y, Method, Null))
              FUZZ_CHECK(std::isfinite(AtXY) && AtXY >= 0.0f && AtXY <= 255.0f + 1e-3f,
                         "a position sampled as " + std::to_string(AtXY));
          }
        }
      }

      int32_t RGB = 0;
      if (Data.GetRGB(Col, Row, RGB)) {
        FUZZ_CHECK(Inside, "a pixel outside the image was read");
        float R = 0.0f, G = 0.0f, B = 0.0f;
        FUZZ_CHECK(Image.GetCell(Col, Row, 0, R) && Image.GetCell(Col, Row, 1, G) &&
                       Image.GetCell(Col, Row, 2, B),
                   "a pixel read whole but not by band");
        FUZZ_CHECK(static_cast<float>((RGB >> 16) & 0xFF) == R &&
                       static_cast<float>((RGB >> 8) & 0xFF) == G &&
                       static_cast<float>(RGB & 0xFF) == B,
                   "a pixel read whole differs from its bands");
      }
    }
  }

  // Positions far outside (whether they fall outside depends on the georeferencing, so only
  // the call is made) and positions that are not a number (never a cell).
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Far = 1e12 * Image.GetCellSize();
  for (uint8_t Method : {smNearest, smBilinear}) {
    float Value = 0.0f;
    Image.GetCellAtXY(0, Value, Image.GetOriginX() - Far, Image.GetOriginY() + Far, Method, Null);
    Image.GetCellAtXY(0, Value, Image.GetOriginX() + Far, Image.GetOriginY() - Far, Method, Null);
    FUZZ_CHECK(!Image.GetCellAtXY(0, Value, NaN, Image.GetOriginY(), Method, Null) &&
                   !Image.GetCellAtXY(0, Value, Image.GetOriginX(), NaN, Method, Null),
               "a position that is not a number was sampled");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ImageName = ScratchPath("image.bmp");
  static const std::string WorldName = ScratchPath("image.bmpw");
  static const std::string PointsName = ScratchPath("image.gcp");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const std::string_view World = Input.Chunk();
  const std::string_view Points = Input.Chunk();
  PutOrDropFile(WorldName, Flags & 1, World);
  PutOrDropFile(PointsName, Flags & 2, Points);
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
  // What no format of our own reads may go to GDAL: fuzz_gdal's.
  if (Image.GetKind() == fkGDAL) return 0;
  FUZZ_CHECK(Image.DataSet() != nullptr, "an image opened without a dataset");
  ReadGeoreferencing(Image);
  ReadCells(Image);

  // Bitmaps are never changed in place: opening the same one for writing fails, and nothing of
  // the image read before stays visible.
  if (!Image.DataSet()->Open(ImageName, 0, 0, ctUnsigned8, 1, omReadWrite)) {
    float Value = 0.0f;
    FUZZ_CHECK(!Image.GetCell(0, 0, 0, Value), "cells of an earlier image are still readable");
    FUZZ_CHECK(
        !Image.GetCellAtXY(0, Value, Image.GetOriginX(), Image.GetOriginY(), smNearest, -1.0f),
        "cells of an earlier image are still sampled");
  }
  return 0;
}
