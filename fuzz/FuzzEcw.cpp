// The ECW reader: the codec layer's views on their own, then the dataset through the facade. One
// input holds one ECW file; it is opened as a view with bands and a rectangle chosen by the input
// and read line by line into buffers of exactly the line's size, then described, opened as a run
// opens an input image, read by cells and rows, written again as a new ECW file and read back,
// which must give the same cells and georeferencing (the codec is lossless).
//
// Input: a flags byte (bits 0 and 1 choose the view's bands, bits 2 and 3 its rectangle), then
// the ECW file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "formats/self/EcwMap2.h"
#include "platform/NcsEcw.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

// Images are decoded whole into memory; larger ones are only described, so that a run spends its
// time on the reader's paths rather than on clearing gigabytes.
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

void ReadViews(const std::string& Name, uint8_t Flags) {
  NCSFileView* View = nullptr;
  const NCSError Opened = NCScbmOpenFileView(Name.c_str(), &View, nullptr);
  if (Opened != NCS_SUCCESS) {
    FUZZ_CHECK(View == nullptr, "a view was handed out for a file that failed");
    FUZZ_CHECK(*NCSGetLastErrorText() != '\0', "a file was refused without a reason");
    return;
  }
  NCSFileViewFileInfo* Info = nullptr;
  FUZZ_CHECK(NCScbmGetViewFileInfo(View, &Info) == NCS_SUCCESS && Info, "no info for a view");
  const uint32_t Cols = Info->nSizeX, Rows = Info->nSizeY, Bands = Info->nBands;
  FUZZ_CHECK(Cols > 0 && Rows > 0 && Bands > 0, "a view of an empty image");
  if (uint64_t{Cols} * Rows * Bands <= MaxDecodedBytes) {
    std::vector<uint32_t> BandList;
    switch (Flags & 3) {
    case 0:
      for (uint32_t B = 0; B < Bands && B < 3; ++B)
        BandList.push_back(B);
      break;
    case 1:
      BandList.push_back(Bands - 1);
      break;
    case 2:
      for (uint32_t B = Bands; B-- > 0;)
        BandList.push_back(B);
      break;
    default:
      BandList = {0, Bands}; // one band too many: refused
    }
    const bool Inner = Flags & 4;
    const uint32_t Left = Inner ? Cols / 3 : 0, Top = Inner ? Rows / 2 : 0;
    const uint32_t Right = Cols - 1, Bottom = Rows - 1;
    const uint32_t Width = Right - Left + 1, Height = Bottom - Top + 1;
    const uint32_t SizeX = Flags & 8 ? Width + 1 : Width; // a stretched view is refused
    const NCSError Set =
        NCScbmSetFileView(View, static_cast<uint32_t>(BandList.size()), BandList.data(), Left, Top,
                          Right, Bottom, SizeX, Height);
    const bool Possible = (Flags & 3) != 3 && SizeX == Width;
    FUZZ_CHECK((Set == NCS_SUCCESS) == Possible, "a view was refused or allowed wrongly");
    if (Set == NCS_SUCCESS) {
      uint32_t Line = 0;
      for (; Line < Height; ++Line) {
        std::vector<uint8_t> Triplets(size_t{Width} * 3); // exactly the line: ASan sees overruns
        if (NCScbmReadViewLineRGB(View, Triplets.data()) != NCSECW_READ_OK) {
          FUZZ_CHECK(*NCSGetLastErrorText() != '\0', "a line failed without a reason");
          break;
        }
      }
      if (Line == Height) {
        std::vector<uint8_t> Triplets(size_t{Width} * 3);
        FUZZ_CHECK(NCScbmReadViewLineRGB(View, Triplets.data()) == NCSECW_READ_FAILED,
                   "a line was read past the view");
      }
    }
  }
  FUZZ_CHECK(NCScbmCloseFileViewEx(View, true) == NCS_SUCCESS, "a view did not close");
}

void CheckNoCells(TECWMap2& Map, const char* State) {
  float Value = 1.0f;
  FUZZ_CHECK(!Map.GetCell(0, 0, 0, Value) && Value == 0.0f,
             std::string("a cell was read from an image ") + State);
  FUZZ_CHECK(!Map.SetCell(0, 0, 0, 1.0f), std::string("a cell was written in an image ") + State);
  FUZZ_CHECK(!Map.SeekLine(0, 0), std::string("a line was found in an image ") + State);
}

void ReadCells(TECWMap2& Map) {
  const uint32_t Cols = Map.GetCols(), Rows = Map.GetRows(), Bands = Map.GetBands();
  FUZZ_CHECK(Bands == 1 || Bands == 3, "an image of " + std::to_string(Bands) + " bands");
  FUZZ_CHECK(Map.LineSize() == TECWMap2::RowBytes(Cols, Bands), "a row of the wrong length");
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
        FUZZ_CHECK(Value >= 0.0f && Value <= 255.0f && Value == std::floor(Value),
                   "a byte cell read as " + std::to_string(Value));
        FUZZ_CHECK(Line[Col] == Value, "a whole row differs from its cells");
      }
    }
  }
}

// Writes the image again as a new file and reads it back: every cell and the georeferencing
// must come back as they were.
void WriteAgain(TECWMap2& Map, const std::string& CopyName) {
  const uint32_t Cols = Map.GetCols(), Rows = Map.GetRows(), Bands = Map.GetBands();
  {
    TECWMap2 Copy;
    FUZZ_CHECK(Copy.Open(CopyName, Cols, Rows, ctUnsigned8, Bands, omCreate),
               "an image read could not be created again: " + Copy.FErrorText);
    std::vector<float> Line(Cols);
    for (uint32_t Row = 0; Row < Rows; ++Row)
      for (uint32_t Band = 0; Band < Bands; ++Band) {
        FUZZ_CHECK(Map.ReadRow(Row, Band, Line.data()), "a row could not be read");
        FUZZ_CHECK(Copy.WriteRow(Row, Band, Line.data()), "a row could not be written");
      }
    Copy.SetGeoInfo("RAW", "RAW", Map.GetCellSizeX(), Map.GetCellSizeY(), 0.0, 0.0,
                    Map.GetEastings(), Map.GetNorthings(), "RAW");
    FUZZ_CHECK(Copy.CompleteFile(), "an image read could not be written again: " + Copy.FErrorText);
  }
  TECWMap2 Back;
  FUZZ_CHECK(Back.Open(CopyName, 0, 0, ctUnsigned8, 1, omRead),
             "an image written could not be read: " + Back.FErrorText);
  FUZZ_CHECK(Back.GetCols() == Cols && Back.GetRows() == Rows && Back.GetBands() == Bands,
             "an image written came back in another size");
  FUZZ_CHECK(
      Back.GetCellSizeX() == Map.GetCellSizeX() && Back.GetCellSizeY() == Map.GetCellSizeY() &&
          Back.GetEastings() == Map.GetEastings() && Back.GetNorthings() == Map.GetNorthings(),
      "an image written came back with other georeferencing");
  for (uint32_t Row = 0; Row < Rows; ++Row)
    FUZZ_CHECK(std::equal(Back.Image() + size_t{Row} * Back.LineSize(),
                          Back.Image() + size_t{Row} * Back.LineSize() + size_t{Cols} * Bands,
                          Map.Image() + size_t{Row} * Map.LineSize()),
               "an image written came back with other cells");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ImageName = ScratchPath("image.ecw");
  static const std::string CopyName = ScratchPath("copy.ecw");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  PutFile(ImageName, Input.Rest());

  ReadViews(ImageName, Flags);

  TECWMap2 Described;
  if (!Described.OpenRead(ImageName)) {
    FUZZ_CHECK(Described.FErrorText.find(ImageName) != std::string::npos,
               "a refusal does not name the file: " + Described.FErrorText);
    CheckNoCells(Described, "that was refused");
    return 0;
  }
  CheckNoCells(Described, "that was only described");
  if (uint64_t{Described.GetRows()} * Described.LineSize() > MaxDecodedBytes) return 0;

  TDataSet2 Image;
  if (!Image.Open(ImageName, 0, 0, ctUnsigned8, 1, omRead)) {
    const std::string Text = Image.GetErrorText();
    // The name once, at the end.
    FUZZ_CHECK(Text.rfind("Open read error 1 ", 0) == 0 && EndsWithFileName(Text, {ImageName}) &&
                   Text.find(ImageName) + ImageName.size() == Text.size(),
               "a failed open said: " + Text);
    if (auto* Map = dynamic_cast<TECWMap2*>(Image.DataSet())) CheckNoCells(*Map, "that failed");
    return 0;
  }
  auto* Map = dynamic_cast<TECWMap2*>(Image.DataSet());
  FUZZ_CHECK(Map != nullptr, "an ECW file opened as another format");
  FUZZ_CHECK(Map->GetCols() == Described.GetCols() && Map->GetRows() == Described.GetRows() &&
                 Map->GetBands() == Described.GetBands(),
             "the decoded image differs in size from its description");
  ReadCells(*Map);
  WriteAgain(*Map, CopyName);
  return 0;
}
