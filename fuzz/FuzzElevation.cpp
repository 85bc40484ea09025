// The elevation readers (DTM, NOG, VEG, HGT) through the facade, as a run opens its
// high-resolution image: every line read whole must give the cells read one by one, and nothing
// may be read outside the files whatever their headers, indices and sizes say. A small grid of
// the same format is then created from the input's values and must read back as written.
//
// Input: a kind byte (0 DTM, 1 NOG, 2 VEG, 3 HGT), a byte of options, then by kind:
//   DTM: the file.
//   NOG: the ".001" header block as a chunk, then the ".002" cells.
//   VEG: the ".dat" text as a chunk, the start of the ".veg" file (its index) as a chunk, then a
//        pattern repeated over (options % 3) whole tiles after it.
//   HGT: the tile's name as a chunk, then its cells; with option bit 1 they are repeated to the
//        size of a 1201 x 1201 tile.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "formats/header/DtmMap2.h"
#include "formats/header/HeadMap2.h"
#include "formats/header/HgtMap2.h"
#include "formats/header/NogMap2.h"
#include "formats/header/VegHead.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr uint32_t MaxLines = 48;
constexpr uint64_t MaxLineCells = 1 << 14;
constexpr size_t HgtBytes = size_t{2} * 1201 * 1201;

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

void CompareLines(TDataSetRoot2& Data) {
  const uint32_t Cols = Data.GetCols();
  if (Cols > MaxLineCells) return;
  std::vector<float> Line(Cols);
  for (uint32_t Row = 0; Row < Data.GetRows() && Row < MaxLines; ++Row) {
    const bool Whole = Data.ReadRow(Row, 0, Line.data());
    bool All = true;
    for (uint32_t Col = 0; Col < Cols; ++Col) {
      float Cell = 0.0f;
      All &= Data.GetCell(Col, Row, 0, Cell);
      FUZZ_CHECK(SameBits(Cell, Line[Col]), "a line read whole differs from its cells");
    }
    FUZZ_CHECK(All == Whole, "a line read whole and its cells disagree on what can be read");
  }
  FUZZ_CHECK(!Data.ReadRow(Data.GetRows(), 0, Line.data()), "a line past the last was read");
  float Cell = 0.0f;
  (void)Data.GetCell(Cols, 0, 0, Cell);
  (void)Data.GetCell(0, Data.GetRows(), 0, Cell);
}

// The bytes of the input as floats, a few of them, for the cells of a created grid.
float ValueAt(std::string_view Bytes, size_t I) {
  if (Bytes.size() < 4) return static_cast<float>(I);
  uint32_t Bits = 0;
  std::memcpy(&Bits, Bytes.data() + (4 * I) % (Bytes.size() - 3), 4);
  float Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

// A grid created by the format's class, Cols x Rows cells of the given values, reads back as
// the format stores them.
void RoundTrip(int Kind, uint32_t Cols, uint32_t Rows, std::string_view Values) {
  const std::string Name = ScratchPath(Kind == 0   ? "made.dtm"
                                       : Kind == 1 ? "made.001"
                                                   : "made.veg");
  const uint8_t CellType = Kind == 1 ? ctSigned16 : ctFloat32;
  std::vector<float> Written(size_t{Cols} * Rows);
  {
    TDataSet2 Out;
    FUZZ_CHECK(Out.Open(Name, Cols, Rows, CellType, 1, omCreate),
               "a small grid cannot be created: " + Out.GetErrorText());
    TDataSetRoot2& D = *Out.DataSet();
    D.SetGeoInfo("", "", 0.5, 0.5, 0, 0, 1000.25, 2000.75, "");
    for (uint32_t Row = 0; Row < Rows; ++Row) {
      float* Line = Written.data() + size_t{Row} * Cols;
      for (uint32_t Col = 0; Col < Cols; ++Col) {
        float V = ValueAt(Values, size_t{Row} * Cols + Col);
        // Heights: the 16-bit grid takes what its cells hold.
        if (Kind == 1) V = std::isfinite(V) ? std::fmod(std::trunc(V), 32768.0f) + 0.0f : 0.0f;
        Line[Col] = V;
      }
      if (Row % 2)
        FUZZ_CHECK(D.WriteRow(Row, 0, Line), "a created line cannot be written: kind " +
                                                 std::to_string(Kind) + " " + D.FErrorText);
      else
        for (uint32_t Col = 0; Col < Cols; ++Col)
          FUZZ_CHECK(D.SetCell(Col, Row, 0, Line[Col]), "a created cell cannot be written");
    }
    FUZZ_CHECK(D.CompleteFile(), "a created grid cannot be completed: " + D.FErrorText);
  }
  TDataSet2 In;
  FUZZ_CHECK(In.Open(Name, 0, 0, ctUnsigned8, 1, omRead),
             "a created grid cannot be read: " + In.GetErrorText());
  TDataSetRoot2& D = *In.DataSet();
  FUZZ_CHECK(D.GetCols() >= Cols && D.GetRows() >= Rows, "a created grid reads back smaller");
  for (uint32_t Row = 0; Row < Rows; ++Row)
    for (uint32_t Col = 0; Col < Cols; ++Col) {
      float V = 0.0f;
      const bool Ok = D.GetCell(Col, Row, 0, V);
      const float W = Written[size_t{Row} * Cols + Col];
      if (Kind == 2 && W == TVegHeader::NoData)
        FUZZ_CHECK(!Ok && V == W, "no data reads back as data");
      else
        FUZZ_CHECK(Ok && SameBits(V, W), "a created cell reads back as another value");
    }
  CompareLines(D);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Base = ScratchPath("image");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const int Kind = Input.Byte() % 4;
  const uint8_t Options = Input.Byte();
  std::string ImageName;
  std::string_view Values;
  switch (Kind) {
  case 0:
    ImageName = Base + ".dtm";
    Values = Input.Rest();
    PutFile(ImageName, Values);
    break;
  case 1:
    ImageName = Base + ".001";
    PutFile(ImageName, Input.Chunk());
    Values = Input.Rest();
    PutFile(Base + ".002", Values);
    break;
  case 2: {
    ImageName = Base + ".veg";
    PutFile(Base + ".dat", Input.Chunk());
    std::string File(Input.Chunk());
    Values = Input.Rest();
    const size_t Tiles = Options % 3;
    if (!Values.empty())
      for (size_t At = 0; At < Tiles * TVegHeader::TileBytes; At += Values.size())
        File.append(Values.substr(0, Tiles * TVegHeader::TileBytes - At));
    PutFile(ImageName, File);
    break;
  }
  default: {
    // Letters and digits of the chunk name the tile.
    std::string Name;
    for (char C : Input.Chunk())
      if (Name.size() < 12 &&
          ((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z')))
        Name += C;
    int Lat = 0, Lon = 0;
    THgtHeader::TilePosition(Name, Lat, Lon);
    FUZZ_CHECK(Lat >= -98 && Lat <= 100 && Lon >= -999 && Lon <= 999, "a tile beyond any name");
    ImageName = ScratchPath((Name.empty() ? "N00E000" : Name) + ".hgt");
    Values = Input.Rest();
    std::string File(Values);
    if ((Options & 1) && !Values.empty()) {
      File.clear();
      while (File.size() < HgtBytes)
        File.append(Values.substr(0, HgtBytes - File.size()));
    }
    PutFile(ImageName, File);
    break;
  }
  }

  {
    TDataSet2 Image;
    bool Opened = false;
    bool NoCount = false;
    try {
      Opened = Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead);
    } catch (const EConvertError& E) {
      NoCount = true; // a NOG size that is no integer: the run ends with this text
      FUZZ_CHECK(EndsWithFileName(E.what(), {Base + ".001"}),
                 std::string("a size's error does not end with the header's name: ") + E.what());
    }
    if (Opened && Image.GetKind() == fkGDAL) {
      // What no format of our own reads may go to GDAL: fuzz_gdal's.
    } else if (Opened) {
      auto* Map = dynamic_cast<THeadMap2*>(Image.DataSet());
      FUZZ_CHECK(Map != nullptr, "an elevation grid was opened by another class");
      CompareLines(*Map);
      float Value = 0.0f;
      Image.GetCellAtXY(0, Value, Map->GetOriginX(), Map->GetOriginY(), smBilinear, -1.0f);
      Image.GetCellAtXY(0, Value, Map->GetOriginX(), Map->GetOriginY(), smNearest, -1.0f);
    } else if (Image.DataSet() != nullptr && !NoCount) {
      float Value = 0.0f;
      FUZZ_CHECK(!Image.DataSet()->GetCell(0, 0, 0, Value), "a refused grid has cells");
      // Detection may hand the file to any reader: every one ends its refusal with a name.
      std::vector<std::string> Names = ImageFileNames(ImageName);
      for (const char* Extension : {".001", ".002", ".dat", ".veg"})
        Names.push_back(Base + Extension);
      FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), Names),
                 "a refusal does not end with a file's name: " + Image.GetErrorText());
    }
  }
  if (Kind == 3) DropFile(ImageName);

  if (Kind < 3) {
    const uint32_t Cols = 1 + (Options >> 2) % 7 * (Kind == 2 ? 60 : 3);
    const uint32_t Rows = 1 + (Options >> 5) % 4 * (Kind == 2 ? 90 : 2);
    RoundTrip(Kind, Cols, Rows, Values);
  }
  return 0;
}
