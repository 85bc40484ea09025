// blendra-cli with header-described images: the sample pair pan-sharpened into ERS and OSD
// outputs (their pixels checked against the bitmap output through GDAL), ERS inputs made by GDAL,
// and the runs that must not end in "Successful Finish": a header that cannot be written when the
// output is completed, a data file that is an input, a count in an input header that is no
// integer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dataset/GeoVocabulary.h"
#include "formats/header/ErsMap2.h"
#include "formats/header/OsdMap2.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::ReadBytes;
using test::ReadText;
using test::TempDir;

std::string Q(const std::string& Text) {
  return "'" + Text + "'";
}

std::string LastLine(std::string Text) {
  while (!Text.empty() && Text.back() == '\n')
    Text.pop_back();
  const size_t Start = Text.rfind('\n');
  return Start == std::string::npos ? Text : Text.substr(Start + 1);
}

const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
const std::string Pan = Samples + "aero1_pan.bmp";
const std::string Colour = Samples + "aero1_colour.bmp";

class HeaderCliTest : public ::testing::Test {
protected:
  // Runs blendra-cli on three names (nearest sampling); the status line in Status.
  int Cli(const std::string& Hi, const std::string& Col, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand(Q(BLENDRA_CLI_PATH) + " " + Q(Hi) + " " + Q(Col) + " " +
                                          Q(Out) + " -M0 2>/dev/null",
                                      Output);
    Status = LastLine(Output);
    return Code;
  }
  bool HaveGdal() { return test::HaveProgram("gdal_translate") && test::HaveProgram("gdalinfo"); }
  std::string Gdal(const std::string& Command) {
    std::string Out;
    EXPECT_EQ(test::RunCommand(Command + " 2>&1", Out), 0) << Command << "\n" << Out;
    return Out;
  }
  // The bitmap output of the sample pair, the reference of the other outputs.
  std::string BmpOutput() {
    const std::string Name = Dir.File("ref.bmp");
    std::string Status;
    EXPECT_EQ(Cli(Pan, Colour, Name, Status), 0) << Status;
    return Name;
  }
  TempDir Dir;
};

TEST_F(HeaderCliTest, SamplePairToErsAndOsdOutputs) {
  const std::vector<std::string> ErsLines = {"  ByteOrder = LSBFirst",
                                             "    CellType = UNSIGNED8BITINTEGER",
                                             "      Xdimension = 1.000",
                                             "      Ydimension = 1.000",
                                             "    NrOfLines = 481",
                                             "    NrOfCellsPerLine = 641",
                                             "      Eastings = 500002.000",
                                             "      Northings = 4199998.000",
                                             "    NrOfBands = 3"};
  const std::vector<std::string> OsdLines = {"  ByteOrder = LSBFirst",
                                             "    CellType   = UNSIGNED8BITINTEGER",
                                             "    Xdimension = 1.000000000000000",
                                             "    Ydimension = 1.000000000000000",
                                             "    NrOfLines  = 481",
                                             "    NrOfCellsPerLine = 641",
                                             "      Eastings  = 500002.000",
                                             "      Northings = 4199998.000",
                                             "    NrOfBands = 3"};
  struct {
    const char *Folder, *Output, *Header, *Data;
    const std::vector<std::string>& Lines;
  } Outputs[] = {
      {"ers", "out.ers", "out.ers", "out", ErsLines},
      {"osd", "out.osd", "out.osd", "out", OsdLines},
      {"bit", "out.bit", "out.osd", "out", OsdLines},
  };
  std::vector<uint8_t> FirstData;
  for (const auto& Output : Outputs) {
    SCOPED_TRACE(Output.Output);
    const std::string Folder = Dir.File(Output.Folder);
    mkdir(Folder.c_str(), 0755);
    std::string Status;
    ASSERT_EQ(Cli(Pan, Colour, Folder + "/" + Output.Output, Status), 0) << Status;
    EXPECT_EQ(Status, "Successful Finish");
    const std::string Header = Folder + "/" + Output.Header;
    const std::string Text = ReadText(Header);
    for (const std::string& Line : Output.Lines)
      EXPECT_NE(Text.find("\r\n" + Line + "\r\n"), std::string::npos) << Line << "\n" << Text;
    const std::vector<uint8_t> Data = ReadBytes(Folder + "/" + Output.Data);
    EXPECT_EQ(Data.size(), 641u * 481u * 3u);
    if (FirstData.empty())
      FirstData = Data;
    else
      EXPECT_EQ(Data, FirstData);

    // Opened for update and closed, the header stays as the run wrote it.
    {
      std::unique_ptr<THeadMap2> Map;
      if (std::string(Output.Header).find(".ers") != std::string::npos)
        Map = std::make_unique<TErsMap2>();
      else
        Map = std::make_unique<TOsdMap2>();
      ASSERT_TRUE(Map->Open(Folder + "/" + Output.Output, 0, 0, ctUnsigned8, 1, omReadWrite))
          << Map->FErrorText;
      EXPECT_EQ(Map->GetCols(), 641u);
    }
    EXPECT_EQ(ReadText(Header), Text);
  }

  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin is not installed";
  // GDAL reads our ERS output as the bitmap output, pixel for pixel.
  const std::string Info = Gdal("gdalinfo " + Q(Dir.File("ers/out.ers")));
  EXPECT_NE(Info.find("Size is 641, 481"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Type=Byte"), std::string::npos) << Info;
  const std::string Raw = Dir.File("ref.bil");
  Gdal("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Q(BmpOutput()) + " " + Q(Raw));
  EXPECT_EQ(ReadBytes(Raw), FirstData);
  Gdal("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Q(Dir.File("ers/out.ers")) + " " +
       Q(Raw));
  EXPECT_EQ(ReadBytes(Raw), FirstData);
}

TEST_F(HeaderCliTest, ErsInputsMadeByGdalGiveTheBitmapRunsResult) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin is not installed";
  // GDAL places a world file's position at the centre of the first cell; the corners given here
  // put the grids where this system's bitmaps have them.
  const std::string PanErs = Dir.File("pan.ers"), ColourErs = Dir.File("colour.ers");
  Gdal("gdal_translate -q -of ERS -a_ullr 500000 4200000 500640 4199520 " + Q(Pan) + " " +
       Q(PanErs));
  Gdal("gdal_translate -q -of ERS -a_ullr 500000 4200000 500640 4199520 " + Q(Colour) + " " +
       Q(ColourErs));
  const std::string Reference = BmpOutput();
  std::string Status;
  ASSERT_EQ(Cli(PanErs, ColourErs, Dir.File("fromers.bmp"), Status), 0) << Status;
  EXPECT_EQ(ReadBytes(Dir.File("fromers.bmp")), ReadBytes(Reference));
  EXPECT_EQ(ReadText(Dir.File("fromers.bmpw")), ReadText(Dir.File("ref.bmpw")));
}

TEST_F(HeaderCliTest, RunsThatMustNotReportSuccess) {
  // A folder where the header goes: the output cannot be completed.
  for (const auto& [Output, Header] : std::vector<std::pair<std::string, std::string>>{
           {"a.ers", "a.ers"}, {"b.osd", "b.osd"}, {"c.bit", "c.osd"}}) {
    SCOPED_TRACE(Output);
    mkdir(Dir.File(Header).c_str(), 0755);
    std::string Status;
    EXPECT_EQ(Cli(Pan, Colour, Dir.File(Output), Status), 1);
    EXPECT_EQ(Status.rfind("Cannot write the header " + Dir.File(Header) + ": ", 0), 0u) << Status;
  }

  // The output's data file would be the hi-res input.
  const std::string Copy = Dir.File("pan.bmp");
  test::WriteBytes(Copy, ReadBytes(Pan));
  test::WriteBytes(Copy + "w", ReadBytes(Pan + "w"));
  std::string Status;
  EXPECT_EQ(Cli(Copy, Colour, Copy + ".ers", Status), 1);
  EXPECT_EQ(Status, "The output would overwrite an input file: " + Copy);
  EXPECT_EQ(ReadBytes(Copy), ReadBytes(Pan));

  // A count in an input header that is no integer: the run ends with its text.
  test::WriteText(Dir.File("bad.ers"), "DatasetHeader Begin\n  NrOfLines = 4x8\n");
  test::WriteBytes(Dir.File("bad"), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(Cli(Dir.File("bad.ers"), Colour, Dir.File("never.bmp"), Status), 1);
  EXPECT_EQ(Status, "'4x8' is not a valid integer value");
}

} // namespace
} // namespace blendra
