// blendra-cli with header-described images: the sample pair pan-sharpened into ERS and OSD
// outputs (their pixels checked against the bitmap output through GDAL), ERS inputs made by GDAL,
// and the runs that must not end in "Successful Finish": a header that cannot be written when the
// output is completed, a data file that is an input, a count in an input header that is no
// integer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/header/ErsMap2.h"
#include "formats/header/OsdMap2.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;

const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
const std::string Pan = Samples + "aero1_pan.bmp";
const std::string Colour = Samples + "aero1_colour.bmp";

class HeaderCliTest : public ::testing::Test {
protected:
  // Runs blendra-cli on three names (nearest sampling); the status line in Status.
  int Cli(const std::string& Hi, const std::string& Col, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " + Quote(Col) +
                                          " " + Quote(Out) + " -M0 2>/dev/null",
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
  const std::string Info = Gdal("gdalinfo " + Quote(Dir.File("ers/out.ers")));
  EXPECT_NE(Info.find("Size is 641, 481"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Type=Byte"), std::string::npos) << Info;
  const std::string Raw = Dir.File("ref.bil");
  Gdal("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Quote(BmpOutput()) + " " + Quote(Raw));
  // Where the bitmap's world file puts the centre of the first cell, GDAL puts its corner half a
  // cell up-left.
  const std::vector<double> World = test::ReadWorldFile(Dir.File("ref.bmpw"));
  ASSERT_EQ(World.size(), 6u);
  double X = 0, Y = 0;
  ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Origin = ("), "Origin = (%lf,%lf)", &X, &Y), 2)
      << Info;
  EXPECT_EQ(X, World[4] - World[0] / 2);
  EXPECT_EQ(Y, World[5] - World[3] / 2);
  EXPECT_EQ(ReadBytes(Raw), FirstData);
  Gdal("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Quote(Dir.File("ers/out.ers")) + " " +
       Quote(Raw));
  EXPECT_EQ(ReadBytes(Raw), FirstData);
}

TEST_F(HeaderCliTest, ErsInputsMadeByGdalGiveTheBitmapRunsResult) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin is not installed";
  // The sample pair on whole cells (1 and 4, centres from (500000, 4200000)) and on decimal ones
  // (0.3 and 0.9, centres from (500000.15, 4200000.45) and (500000.45, 4200000.15): no output
  // cell falls half-way between two input cells, where the last bit of a position decides),
  // copied by GDAL into ERS files of its writing, placed by the bitmaps' world files.
  const struct {
    const char* Name;
    std::string PanWorld, ColourWorld;
  } Cases[] = {
      {"whole cells", "", ""},
      {"decimal cells", "0.3\n0\n0\n-0.3\n500000.15\n4200000.45\n",
       "0.9\n0\n0\n-0.9\n500000.45\n4200000.15\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Case;
    // The bitmaps with their world files, and the run on them as the reference.
    std::string PanBmp = Pan, ColourBmp = Colour;
    if (!C.PanWorld.empty()) {
      PanBmp = Case.File("pan.bmp");
      ColourBmp = Case.File("colour.bmp");
      test::WriteBytes(PanBmp, ReadBytes(Pan));
      test::WriteBytes(ColourBmp, ReadBytes(Colour));
      test::WriteText(Case.File("pan.bmpw"), C.PanWorld);
      test::WriteText(Case.File("colour.bmpw"), C.ColourWorld);
    }
    std::string Status;
    ASSERT_EQ(Cli(PanBmp, ColourBmp, Case.File("ref.bmp"), Status), 0) << Status;
    const std::string PanErs = Case.File("pan.ers"), ColourErs = Case.File("colour.ers");
    Gdal("gdal_translate -q -of ERS " + Quote(PanBmp) + " " + Quote(PanErs));
    Gdal("gdal_translate -q -of ERS " + Quote(ColourBmp) + " " + Quote(ColourErs));
    // GDAL's corners: half a cell up-left of the world files' centres.
    const std::string PanHeader = ReadText(PanErs);
    EXPECT_NE(
        PanHeader.find(C.PanWorld.empty() ? "Eastings\t= 499999.5\n" : "Eastings\t= 500000\n"),
        std::string::npos)
        << PanHeader;
    ASSERT_EQ(Cli(PanErs, ColourErs, Case.File("fromers.bmp"), Status), 0) << Status;
    EXPECT_EQ(ReadBytes(Case.File("fromers.bmp")), ReadBytes(Case.File("ref.bmp")));
    // The same numbers, up to the last bits of positions near 4.2 million.
    const std::vector<double> World = test::ReadWorldFile(Case.File("fromers.bmpw"));
    const std::vector<double> Reference = test::ReadWorldFile(Case.File("ref.bmpw"));
    ASSERT_EQ(World.size(), 6u);
    ASSERT_EQ(Reference.size(), 6u);
    for (size_t I = 0; I < 6; ++I)
      EXPECT_NEAR(World[I], Reference[I], 1e-6) << "line " << I + 1;
    // And one of them against a bitmap: the same again.
    ASSERT_EQ(Cli(PanErs, ColourBmp, Case.File("mixed.bmp"), Status), 0) << Status;
    EXPECT_EQ(ReadBytes(Case.File("mixed.bmp")), ReadBytes(Case.File("ref.bmp")));
  }
}

TEST_F(HeaderCliTest, RunsThatMustNotReportSuccess) {
  // A folder where the header goes: the output is refused when it is created, and no data file
  // is left.
  for (const auto& [Output, Header, Data] : std::vector<std::array<std::string, 3>>{
           {"a.ers", "a.ers", "a"}, {"b.osd", "b.osd", "b"}, {"c.bit", "c.osd", "c"}}) {
    SCOPED_TRACE(Output);
    mkdir(Dir.File(Header).c_str(), 0755);
    std::string Status;
    EXPECT_EQ(Cli(Pan, Colour, Dir.File(Output), Status), 1);
    EXPECT_EQ(Status, "Open map write error=Not a regular file: " + Dir.File(Header));
    EXPECT_FALSE(PathExists(Dir.File(Data)));
  }

  // The output's data file would be the hi-res input.
  const std::string Copy = Dir.File("pan.bmp");
  test::WriteBytes(Copy, ReadBytes(Pan));
  test::WriteBytes(Copy + "w", ReadBytes(Pan + "w"));
  std::string Status;
  EXPECT_EQ(Cli(Copy, Colour, Copy + ".ers", Status), 1);
  EXPECT_EQ(Status, "The output would overwrite an input file: " + Copy);
  EXPECT_EQ(ReadBytes(Copy), ReadBytes(Pan));

  // A count in an input header that is no integer: the run ends with its text and the header's
  // name.
  test::WriteText(Dir.File("bad.ers"), "DatasetHeader Begin\n  NrOfLines = 4x8\n");
  test::WriteBytes(Dir.File("bad"), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(Cli(Dir.File("bad.ers"), Colour, Dir.File("never.bmp"), Status), 1);
  EXPECT_EQ(Status, "'4x8' is not a valid integer value: " + Dir.File("bad.ers"));
}

} // namespace
} // namespace blendra
