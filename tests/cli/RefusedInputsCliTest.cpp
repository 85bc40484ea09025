// blendra-cli with one damaged input of every format family: the run is refused before the output
// is created, with exit status 1, the damaged file as it was, and a status text that ends with
// ": " and the name of the file refused (the input itself, or the header or data file beside it
// that is at fault). The texts are worked out by hand from the files' layouts; where the middle
// of a text is a codec's own message (JPEG, ECW), its start and its end are checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;
using Bytes = std::vector<uint8_t>;

class RefusedInputsCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 4 x 4 grey cells of size 1 and 2 x 2 colour cells of size 2 over the same ground: a run
    // of them gives 5 x 5 colour cells.
    test::WriteGreyBmp(
        Grey, {{16, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}}, 1.0,
        500.0, 800.0);
    test::WriteColourBmp(Colour,
                         {{{200, 100, 50}, {50, 200, 100}}, {{100, 50, 200}, {180, 180, 0}}}, 2.0,
                         500.0, 800.0);
  }

  // Runs blendra-cli; returns its exit status and its status line.
  int Cli(const std::string& Hi, const std::string& Col, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand("timeout 60 " + Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) +
                                          " " + Quote(Col) + " " + Quote(Out) + " 2>/dev/null",
                                      Output);
    Status = LastLine(Output);
    return Code;
  }

  // An output of the pair in a format, cut short by Cut bytes (a quarter of it when Cut is 0).
  std::string CutOutput(const std::string& Name, size_t Cut) {
    const std::string Out = Dir.File(Name);
    std::string Status;
    EXPECT_EQ(Cli(Grey, Colour, Out, Status), 0) << Status;
    Bytes File = ReadBytes(Out);
    File.resize(File.size() - (Cut ? Cut : File.size() / 4));
    WriteBytes(Out, File);
    return Out;
  }

  TempDir Dir;
  const std::string Grey = Dir.File("grey.bmp"), Colour = Dir.File("colour.bmp");
};

TEST_F(RefusedInputsCliTest, EveryFamilyEndsItsRefusalWithTheFileName) {
  // BMP: 4 x 4 grey cells after a 1078-byte header and table, rows of 4 bytes; 3 bytes short.
  const std::string Bmp = Dir.File("cut.bmp");
  Bytes BmpBytes = ReadBytes(Grey);
  ASSERT_EQ(BmpBytes.size(), 1094u);
  BmpBytes.resize(1091);
  WriteBytes(Bmp, BmpBytes);
  // TIFF: ours holds 5 x 5 x 3 bytes in one strip after a 348-byte header; 3 bytes short.
  const std::string Tif = CutOutput("cut.tif", 3);
  ASSERT_EQ(ReadBytes(Tif).size(), 420u);
  const std::string Version = Dir.File("version.tif");
  WriteBytes(Version, {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0});
  // JPEG: a quarter of it gone; ECW: 3 bytes of its last row gone.
  const std::string Jpg = CutOutput("cut.jpg", 0);
  const std::string Ecw = CutOutput("cut.ecw", 3);
  // RSW: the signature and less than its 248-byte header.
  const std::string Rsw = Dir.File("short.rsw");
  Bytes RswBytes(100, 0);
  RswBytes[0] = 'R', RswBytes[1] = 'S', RswBytes[2] = 'W';
  WriteBytes(Rsw, RswBytes);
  // ERS: a line count that is no integer.
  const std::string Ers = Dir.File("nan.ers");
  WriteText(Ers, "DatasetHeader Begin\n  NrOfLines = nan\n  NrOfCellsPerLine = 4\n");
  WriteBytes(Dir.File("nan"), Bytes(16, 1));
  // OSD: 4 x 4 bytes described, 10 in the data file.
  const std::string Osd = Dir.File("short.osd"), OsdData = Dir.File("short");
  WriteText(Osd, "OrthoSetDataHeader [\n  CellType = Unsigned8BitInteger\n  NrOfBands = 1\n"
                 "  NrOfLines = 4\n  NrOfCellsPerLine = 4\n]\n");
  WriteBytes(OsdData, Bytes(10, 1));
  // DTM: the signature's first float (-1.0) and 20 bytes of its 52-byte header.
  const std::string Dtm = Dir.File("short.dtm");
  Bytes DtmBytes(20, 0);
  DtmBytes[2] = 0x80, DtmBytes[3] = 0xBF;
  WriteBytes(Dtm, DtmBytes);
  // NOG: a 1700-byte header block whose line count (at byte 612) is "nan".
  const std::string Nog = Dir.File("nan.001");
  Bytes NogBytes(1700, 0);
  for (const auto& [At, Text] : {std::pair<size_t, std::string>{612, "nan"}, {629, "4"}})
    std::copy(Text.begin(), Text.end(), NogBytes.begin() + static_cast<long>(At));
  WriteBytes(Nog, NogBytes);
  WriteBytes(Dir.File("nan.002"), Bytes(32, 0));
  // VEG: one tile, whose index entry (8 bytes after 4) the 10-byte file does not hold.
  const std::string Veg = Dir.File("short.veg");
  WriteText(Dir.File("short.dat"), "0\n0\n1\n0\n0\n");
  WriteBytes(Veg, Bytes(10, 0));
  // HGT: named as a tile, 100 bytes instead of 1201 x 1201 heights of 2 bytes.
  const std::string Hgt = Dir.File("N45E006.hgt");
  WriteBytes(Hgt, Bytes(100, 0));
  // Any format: too short to tell which.
  const std::string Tiny = Dir.File("tiny.tif");
  WriteBytes(Tiny, {'I', 'I', 42});

  const struct {
    const char* Family;
    std::string Input;
    bool AsColour;    // in the colour image's place, else in the hi-res image's
    std::string Text; // before ": " and the file's name
    bool Whole;       // the whole text, else its start
    std::string File; // the file refused
  } Cases[] = {
      {"BMP", Bmp, false,
       "Damaged BMP file: 4 rows of 4 bytes do not fit in the 13 bytes after the data offset", true,
       Bmp},
      {"TIFF", Tif, true,
       "Tiff error strip 0 of 75 bytes at offset 348 runs past the end of the file (420 bytes)",
       true, Tif},
      {"TIFF version", Version, false, "Wrong TIFF version", true, Version},
      {"JPEG", Jpg, true, "Open read error 1 ", false, Jpg},
      {"ECW", Ecw, true, "Open read error 1 Error: Damaged ECW file: ", false, Ecw},
      {"RSW", Rsw, true,
       "Damaged RSW file: the file (100 bytes) is shorter than its 248-byte header", true, Rsw},
      {"ERS", Ers, false, "'nan' is not a valid integer value", true, Ers},
      {"OSD", Osd, false,
       "Data file holds 10 bytes, not the 4 x 4 cells of 1 bands of 1 bytes that its header " +
           Osd + " describes",
       true, OsdData},
      {"DTM", Dtm, false,
       "DTM file cannot be read: the file holds 20 bytes, less than the 52 of a DTM header", true,
       Dtm},
      {"NOG", Nog, false, "'nan' is not a valid integer value", true, Nog},
      {"VEG", Veg, false, "VEG file holds 10 bytes, too few for its index of 1 tiles (12 bytes)",
       true, Veg},
      {"HGT", Hgt, false,
       "Data file holds 100 bytes, not the 1201 x 1201 cells of 1 bands of 2 bytes that its "
       "header " +
           Dir.File("N45E006") + " describes",
       true, Hgt},
      {"any, too short to detect", Tiny, false, "Read beyond end of file", true, Tiny},
  };
  const std::string Out = Dir.File("out.bmp");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Family);
    const Bytes Before = ReadBytes(C.Input);
    std::string Status;
    EXPECT_EQ(C.AsColour ? Cli(Grey, C.Input, Out, Status) : Cli(C.Input, Colour, Out, Status), 1);
    const std::string End = ": " + C.File;
    ASSERT_GE(Status.size(), End.size()) << Status;
    EXPECT_EQ(Status.substr(Status.size() - End.size()), End) << Status;
    if (C.Whole)
      EXPECT_EQ(Status, C.Text + End);
    else
      EXPECT_EQ(Status.rfind(C.Text, 0), 0u) << Status;
    // Named once, at the end.
    EXPECT_EQ(Status.find(End), Status.size() - End.size()) << Status;
    EXPECT_FALSE(std::filesystem::exists(Out));
    EXPECT_EQ(ReadBytes(C.Input), Before);
  }
}

} // namespace
} // namespace blendra
