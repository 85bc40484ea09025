// The ERS and OSD header readers and their datasets, through the facade. One input holds a
// header and the bare data file it describes; the header is opened as a run opens an input
// image. Every line of the grid is then read whole and cell by cell, and both must agree; the
// dataset is opened for update and closed, which must leave the header as it was; and the
// header record that was read is written again and must read back with the same description.
//
// Input: a flags byte (1: an OSD header, else ERS; 2: name the image with the extension ".bit",
// which the OSD class serves too), the header as a length-prefixed chunk, then the data file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "formats/Formats.h"
#include "formats/header/ErsHead.h"
#include "formats/header/ErsMap2.h"
#include "formats/header/OsdHead.h"
#include "formats/header/OsdMap2.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr uint32_t MaxLines = 64; // lines compared whole and cell by cell
constexpr uint64_t MaxLineCells = 1 << 16;

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

void CompareLines(TDataSetRoot2& Data) {
  const uint32_t Cols = Data.GetCols();
  if (Cols > MaxLineCells) return;
  std::vector<float> Line(Cols);
  for (uint32_t Row = 0; Row < Data.GetRows() && Row < MaxLines; ++Row) {
    for (uint32_t Band = 0; Band <= Data.GetBands(); ++Band) {
      const bool Whole = Data.ReadRow(Row, Band, Line.data());
      for (uint32_t Col = 0; Col < Cols; ++Col) {
        float Cell = 0.0f;
        const bool Ok = Data.GetCell(Col, Row, Band, Cell);
        FUZZ_CHECK(Ok == Whole, "a cell readable one way and not the other");
        if (Ok) FUZZ_CHECK(SameBits(Cell, Line[Col]), "a line read whole differs from its cells");
      }
    }
  }
  FUZZ_CHECK(!Data.ReadRow(Data.GetRows(), 0, Line.data()), "a line past the last was read");
}

// The header record read, written again by its own class, reads back with the same description.
// The readers look for keywords anywhere in a line, so a stored text that holds one of them may
// change what follows it; the texts are written before everything checked here but the byte
// order.
template <class THeaderClass>
void RoundTrip(const THeader& Read, const std::string& Name, bool Osd) {
  THeaderClass Written;
  Written.SetHeaderInfo(Read.FNrOfLines, Read.FNrOfCellsPerLine, Read.FNrOfBands, Read.FCellSizeX,
                        Read.FCellSizeY, Read.FRegCellX, Read.FRegCellY, Read.FEastings,
                        Read.FNorthings, Read.FSpheroid, Read.FDatum, Read.FProjection,
                        Read.FCellType);
  Written.FMSBFirst = Read.FMSBFirst;
  if (!Written.WriteHeader(Name)) return;
  THeaderClass Back;
  FUZZ_CHECK(Back.ReadHeader(Name), "a written header cannot be read");
  FUZZ_CHECK(Back.FNrOfLines == Read.FNrOfLines &&
                 Back.FNrOfCellsPerLine == Read.FNrOfCellsPerLine &&
                 Back.FNrOfBands == Read.FNrOfBands,
             "a written header reads back with other counts");
  FUZZ_CHECK(Back.FCellType == Read.FCellType, "a written header reads back another cell type");
  bool TextsHoldByteOrder = false;
  for (const std::string* Text : {&Read.FDatum, &Read.FProjection, &Read.FSpheroid})
    TextsHoldByteOrder |= Text->find("BYTEORDER") != std::string::npos;
  if (!TextsHoldByteOrder)
    FUZZ_CHECK(Back.FMSBFirst == Read.FMSBFirst, "a written header reads back in another order");
  // Cell sizes are written when both are non-zero and, in OSD headers, the space is not RAW.
  if (Read.FCellSizeX != 0.0 && Read.FCellSizeY != 0.0 && std::isfinite(Read.FCellSizeX) &&
      std::isfinite(Read.FCellSizeY) && (!Osd || Written.FCoordinateType != coordRaw))
    FUZZ_CHECK(Back.FCellSizeX == Read.FCellSizeX && Back.FCellSizeY == Read.FCellSizeY,
               "a written cell size reads back as another: " + Fixed(Read.FCellSizeX, 3, 6) + " " +
                   Fixed(Read.FCellSizeY, 3, 6));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Base = ScratchPath("image");
  static const std::string Again = ScratchPath("again.hdr");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const bool Osd = Flags & 1;
  const std::string HeaderName = Base + (Osd ? ".osd" : ".ers");
  const std::string_view Header = Input.Chunk();
  PutFile(HeaderName, Header);
  const std::string_view Cells = Input.Rest();
  PutFile(Base, Cells);
  DropFile(Base + (Osd ? ".ers" : ".osd"));
  // A ".bit" image names the OSD header beside it; its own bytes only choose the kind.
  const bool Bit = Osd && (Flags & 2);
  if (Bit) PutFile(Base + ".bit", "BITR....");
  const std::string ImageName = Bit ? Base + ".bit" : HeaderName;

  TDataSet2 Image;
  bool Opened = false;
  try {
    Opened = Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead);
  } catch (const EConvertError& E) {
    // A count that is no integer: the job ends with this text, which names the header.
    FUZZ_CHECK(EndsWithFileName(E.what(), {HeaderName}),
               std::string("a count's error does not end with the header's name: ") + E.what());
    return 0;
  }
  if (!Opened) {
    // A ".osd" holding an ERS header's text is read as ERS, and the ".ers" it lacks is refused.
    FUZZ_CHECK(EndsWithFileName(Image.GetErrorText(), ImageFileNames(ImageName)),
               "a refusal does not end with a file's name: " + Image.GetErrorText());
    if (Image.DataSet() != nullptr) {
      float Value = 0.0f;
      FUZZ_CHECK(!Image.GetCell(0, 0, 0, Value), "a rejected image has cells");
    }
    return 0;
  }
  // What no format of our own reads may go to GDAL: fuzz_gdal's.
  if (Image.GetKind() == fkGDAL) return 0;
  auto* Map = dynamic_cast<THeadMap2*>(Image.DataSet());
  FUZZ_CHECK(Map != nullptr, "a header was opened by another class");
  FUZZ_CHECK(uint64_t{Map->GetCols()} * Map->GetRows() * Map->GetBands() *
                     CellTypeSize(Map->GetCellType()) ==
                 Cells.size(),
             "an opened grid does not fill its data file");
  CompareLines(*Map);
  float Value = 0.0f;
  Image.GetCellAtXY(0, Value, Map->GetOriginX(), Map->GetOriginY(), smBilinear, -1.0f);
  Image.GetCellAtXY(0, Value, Map->GetOriginX(), Map->GetOriginY(), smNearest, -1.0f);

  if (Osd)
    RoundTrip<TOsdHeader>(Map->Header(), Again, true);
  else
    RoundTrip<TErsHeader>(Map->Header(), Again, false);

  // Opened for update and closed, the header stays byte for byte.
  Image.FDataSet.reset();
  {
    std::unique_ptr<THeadMap2> Update;
    if (Osd)
      Update = std::make_unique<TOsdMap2>();
    else
      Update = std::make_unique<TErsMap2>();
    FUZZ_CHECK(Update->Open(ImageName, 0, 0, ctUnsigned8, 1, omReadWrite),
               "an image read cannot be opened for update: " + Update->FErrorText);
    FUZZ_CHECK(Update->CompleteFile(), "completing an update failed");
  }
  std::string Text;
  std::string Error;
  FUZZ_CHECK(ReadSmallFile(HeaderName, Header.size() + 1, Text, Error) && Text == Header,
             "opening for update changed the header");
  return 0;
}
