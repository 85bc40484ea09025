// blendra-cli with files as users have them: world files named ".wld", an SRTM tile whose first
// height reads as a JPEG signature, signed 16-bit TIFFs in and out, GDAL's sparse TIFFs, JPEGs
// with stray bytes between markers, and outputs named ".jpeg" and ".tiff". Expected values come
// from GDAL, from djpeg or cjpeg, or by hand; each run's output is read back by GDAL where GDAL
// reads the format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset/TextUtils.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

constexpr double Pi = 3.14159265358979323846;

class FilesCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* Tool : {"gdalinfo", "gdal_translate", "cjpeg", "djpeg"})
      if (!test::HaveProgram(Tool)) GTEST_SKIP() << Tool << " is not installed";
  }

  // Runs blendra-cli with nearest sampling; returns its exit status and its status line.
  int Cli(const std::string& Hi, const std::string& Colour, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " +
                                          Quote(Colour) + " " + Quote(Out) + " -M0 2>/dev/null",
                                      Output);
    Status = LastLine(Output);
    return Code;
  }
  void CliOk(const std::string& Hi, const std::string& Colour, const std::string& Out) {
    std::string Status;
    EXPECT_EQ(Cli(Hi, Colour, Out, Status), 0) << Status;
    EXPECT_EQ(Status, "Successful Finish");
  }

  static void Run(const std::string& Command) {
    std::string Out;
    ASSERT_EQ(test::RunCommand(Command + " 2>&1", Out), 0) << Command << "\n" << Out;
  }

  // Raw little-endian cells with an ENVI header that GDAL reads: data type 1 (bytes) or 2 (signed
  // 16-bit).
  static void WriteEnvi(const std::string& Base, int Cols, int Rows, int DataType,
                        const std::vector<int>& Values) {
    std::vector<uint8_t> Raw;
    for (int V : Values) {
      Raw.push_back(static_cast<uint8_t>(V));
      if (DataType == 2) Raw.push_back(static_cast<uint8_t>(static_cast<uint16_t>(V) >> 8));
    }
    WriteBytes(Base + ".raw", Raw);
    WriteText(Base + ".hdr", "ENVI\nsamples = " + std::to_string(Cols) +
                                 "\nlines = " + std::to_string(Rows) +
                                 "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\n"
                                 "data type = " +
                                 std::to_string(DataType) + "\ninterleave = bsq\nbyte order = 0\n");
  }

  // The signed 16-bit cells of a file as GDAL reads them, band after band.
  std::vector<int> GdalInt16(const std::string& Name) {
    const std::string Raw = Dir.File("gdal-int16.raw");
    Run("gdal_translate -q -of ENVI -ot Int16 -co INTERLEAVE=BSQ " + Quote(Name) + " " +
        Quote(Raw));
    const std::vector<uint8_t> B = ReadBytes(Raw);
    std::vector<int> Values;
    for (size_t I = 0; I + 1 < B.size(); I += 2)
      Values.push_back(static_cast<int16_t>(B[I] | B[I + 1] << 8));
    return Values;
  }

  static std::string GdalInfo(const std::string& Name) {
    std::string Out;
    EXPECT_EQ(test::RunCommand("gdalinfo " + Quote(Name) + " 2>&1", Out), 0) << Out;
    return Out;
  }

  // The corner of the first cell as gdalinfo prints it ("Origin = (X,Y)").
  static void GdalOrigin(const std::string& Info, double& X, double& Y) {
    const size_t At = Info.find("Origin = (");
    ASSERT_NE(At, std::string::npos) << Info;
    const size_t Comma = Info.find(',', At), Close = Info.find(')', At);
    ASSERT_TRUE(TryParseFloat(Info.substr(At + 10, Comma - At - 10), X)) << Info;
    ASSERT_TRUE(TryParseFloat(Info.substr(Comma + 1, Close - Comma - 1), Y)) << Info;
  }

  // A colour bitmap of one colour, (200, 100, 50): hue 20 degrees, saturation 0.75. Sharpened
  // with a grey level V, a cell becomes (V, V / 2, V / 4): red keeps the value, green and blue
  // scale with it (rounded half to even where the output keeps whole numbers).
  static void UniformColour(const std::string& Name, int Cols, int Rows, double CellSize, double X,
                            double Y) {
    test::WriteColourBmp(
        Name,
        std::vector<std::vector<test::Rgb>>(Rows, std::vector<test::Rgb>(Cols, {200, 100, 50})),
        CellSize, X, Y);
  }

  // The three bands of a sharpened output read by GDAL hold, on the cells of the hi-res image
  // (HiCols x HiRows from the output's first cell), the hi-res values V as (V, V / 2, V / 4).
  void ExpectSharpenedHeights(const std::string& Out, const std::vector<int>& Heights, int HiCols,
                              int HiRows) {
    const std::string Info = GdalInfo(Out);
    EXPECT_NE(Info.find("Type=Int16"), std::string::npos) << Info;
    int OutCols = 0, OutRows = 0;
    const size_t At = Info.find("Size is ");
    ASSERT_NE(At, std::string::npos) << Info;
    ASSERT_EQ(std::sscanf(Info.c_str() + At, "Size is %d, %d", &OutCols, &OutRows), 2) << Info;
    // The output grid covers the hi-res image (the job's rule may give it a line and a column
    // more, which lie outside it).
    ASSERT_GE(OutCols, HiCols);
    ASSERT_GE(OutRows, HiRows);
    const std::vector<int> Cells = GdalInt16(Out);
    ASSERT_EQ(Cells.size(), size_t{3} * OutCols * OutRows);
    int Wrong = 0;
    for (int B = 0; B < 3; ++B)
      for (int R = 0; R < HiRows; ++R)
        for (int C = 0; C < HiCols; ++C) {
          const double V = Heights[size_t(R) * HiCols + C];
          const int Expected = static_cast<int>(std::nearbyint(B == 0   ? V
                                                               : B == 1 ? V / 2
                                                                        : V / 4));
          const int Got = Cells[(size_t(B) * OutRows + R) * OutCols + C];
          if (Got != Expected && ++Wrong <= 5)
            ADD_FAILURE() << "band " << B << " cell " << C << ", " << R << ": " << Got
                          << " instead of " << Expected;
        }
    EXPECT_EQ(Wrong, 0);
  }

  TempDir Dir;
  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
};

// A bitmap pair whose world files are named ".wld" gives the run of the same pair with ".bmpw"
// world files, whichever of the two has which.
TEST_F(FilesCliTest, WldWorldFilesPlaceBitmapsAsBmpwDo) {
  // The sample pair on decimal cells, 0.3 and 1.2, origins off the whole numbers.
  const std::string PanWorld = "0.3\r\n0\r\n0\r\n-0.3\r\n500000.15\r\n4200000.45\r\n";
  const std::string ColourWorld = "1.2\r\n0\r\n0\r\n-1.2\r\n500000.6\r\n4200000.0\r\n";
  const auto Pair = [&](const std::string& Name, const char* PanSide, const char* ColourSide) {
    WriteBytes(Dir.File(Name + "-pan.bmp"), ReadBytes(Samples + "aero1_pan.bmp"));
    WriteBytes(Dir.File(Name + "-colour.bmp"), ReadBytes(Samples + "aero1_colour.bmp"));
    WriteText(Dir.File(Name + "-pan" + PanSide), PanWorld);
    WriteText(Dir.File(Name + "-colour" + ColourSide), ColourWorld);
    CliOk(Dir.File(Name + "-pan.bmp"), Dir.File(Name + "-colour.bmp"), Dir.File(Name + ".bmp"));
  };
  Pair("ref", ".bmpw", ".bmpw");
  const std::vector<uint8_t> Reference = ReadBytes(Dir.File("ref.bmp"));
  ASSERT_FALSE(Reference.empty());
  const std::string ReferenceWorld = ReadText(Dir.File("ref.bmpw"));
  EXPECT_EQ(ReferenceWorld.rfind("  0.30000000000000\r\n", 0), 0u) << ReferenceWorld;
  struct Case {
    const char* Name;
    const char* PanSide;
    const char* ColourSide;
  };
  for (const Case& C : {Case{"both", ".wld", ".wld"}, Case{"pan", ".wld", ".bmpw"},
                        Case{"colour", ".bmpw", ".wld"}}) {
    SCOPED_TRACE(C.Name);
    Pair(C.Name, C.PanSide, C.ColourSide);
    EXPECT_TRUE(ReadBytes(Dir.File(std::string(C.Name) + ".bmp")) == Reference);
    // The output writes its own world file, never a ".wld".
    EXPECT_EQ(ReadText(Dir.File(std::string(C.Name) + ".bmpw")), ReferenceWorld);
    EXPECT_FALSE(FileExists(Dir.File(std::string(C.Name) + ".wld")));
  }
  // An output of another format beside an input of the same name writes no file the input reads
  // (the ".wld" is only read): it is no overwrite.
  CliOk(Dir.File("both-pan.bmp"), Dir.File("both-colour.bmp"), Dir.File("both-pan.jpg"));
  EXPECT_EQ(ReadText(Dir.File("both-pan.wld")), PanWorld);
  EXPECT_TRUE(FileExists(Dir.File("both-pan.jgw")));
}

// An SRTM tile whose first height is -40 starts with FF D8, as a JPEG does: named and sized as a
// tile, it is the hi-res image; its signed heights reach a TIFF output that GDAL reads.
TEST_F(FilesCliTest, SrtmTileStartingLikeAJpegIsTheHiResImage) {
  const int Side = 1201;
  std::vector<int> Heights(size_t{Side} * Side);
  std::vector<uint8_t> Tile(2 * Heights.size());
  for (size_t I = 0; I < Heights.size(); ++I) {
    Heights[I] = static_cast<int>((I % Side) * 7 + (I / Side) * 13) % 9000 - 500;
    if (I == 0) Heights[I] = -40;
    Tile[2 * I] = static_cast<uint8_t>(static_cast<uint16_t>(Heights[I]) >> 8);
    Tile[2 * I + 1] = static_cast<uint8_t>(Heights[I]);
  }
  ASSERT_EQ(Tile[0], 0xFF);
  ASSERT_EQ(Tile[1], 0xD8);
  const std::string Name = Dir.File("N45E006.hgt");
  WriteBytes(Name, Tile);
  // The colour image on the tile's first cell, four tile cells a colour cell, covering the tile.
  const double Cell = 1.4544410433280261e-05;
  UniformColour(Dir.File("colour.bmp"), 310, 310, 4 * Cell, 6 * (Pi / 180), 46 * (Pi / 180));
  const std::string Out = Dir.File("heights.tif");
  CliOk(Name, Dir.File("colour.bmp"), Out);
  ExpectSharpenedHeights(Out, Heights, Side, Side);

  // Named otherwise, the same bytes are taken for a JPEG, which they are not.
  WriteBytes(Dir.File("tile.hgt"), Tile);
  std::string Status;
  EXPECT_EQ(Cli(Dir.File("tile.hgt"), Dir.File("colour.bmp"), Dir.File("x.tif"), Status), 1);
  EXPECT_NE(Status.find(Dir.File("tile.hgt")), std::string::npos) << Status;
}

// A signed 16-bit GeoTIFF of GDAL's as the hi-res image, into TIFF outputs (".tif" and ".tiff"):
// GDAL reads them as Int16 with the heights, negative ones too, at the hi-res image's place.
TEST_F(FilesCliTest, SignedTiffHiResIntoSignedTiffOutputs) {
  const int Cols = 7, Rows = 5;
  std::vector<int> Heights;
  for (int I = 0; I < Cols * Rows; ++I)
    Heights.push_back((I * 2459) % 60001 - 30000);
  Heights[0] = -40;
  Heights[1] = -32768;
  Heights[2] = 32767;
  Heights[3] = -37; // halves: -18.5 and -9.25 round to -18 and -9
  Heights[4] = 1001;
  WriteEnvi(Dir.File("src"), Cols, Rows, 2, Heights);
  // Cells of 0.3 whose first corner is (500000, 4200000).
  const std::string Hi = Dir.File("heights.tif");
  Run("gdal_translate -q -a_ullr 500000 4200000 500002.1 4199998.5 " + Quote(Dir.File("src.raw")) +
      " " + Quote(Hi));
  ASSERT_NE(GdalInfo(Hi).find("Type=Int16"), std::string::npos);
  UniformColour(Dir.File("colour.bmp"), 5, 4, 0.6, 500000.15, 4199999.85);
  for (const char* Out : {"out.tif", "out.tiff"}) {
    SCOPED_TRACE(Out);
    CliOk(Hi, Dir.File("colour.bmp"), Dir.File(Out));
    double X = 0, Y = 0;
    GdalOrigin(GdalInfo(Dir.File(Out)), X, Y);
    EXPECT_NEAR(X, 500000.0, 1e-8);
    EXPECT_NEAR(Y, 4200000.0, 1e-8);
    ExpectSharpenedHeights(Dir.File(Out), Heights, Cols, Rows);
  }
  // The two names give the same file, and the same world file name (".tfw").
  EXPECT_TRUE(ReadBytes(Dir.File("out.tif")) == ReadBytes(Dir.File("out.tiff")));
  EXPECT_TRUE(FileExists(Dir.File("out.tfw")));
}

// A sparse GeoTIFF of GDAL's (blocks of zeros left out) as the hi-res image gives the run of the
// same image written whole.
TEST_F(FilesCliTest, GdalSparseTiffInput) {
  const int Cols = 32, Rows = 48;
  std::vector<int> Grey;
  for (int R = 0; R < Rows; ++R)
    for (int C = 0; C < Cols; ++C)
      Grey.push_back(R >= 16 && R < 32 ? 0 : (R * 5 + C * 3) % 250 + 1);
  WriteEnvi(Dir.File("src"), Cols, Rows, 1, Grey);
  const std::string Place = "-a_ullr 500000 4200000 500009.6 4199985.6 -co BLOCKYSIZE=8 ";
  Run("gdal_translate -q -co SPARSE_OK=TRUE " + Place + Quote(Dir.File("src.raw")) + " " +
      Quote(Dir.File("sparse.tif")));
  Run("gdal_translate -q " + Place + Quote(Dir.File("src.raw")) + " " +
      Quote(Dir.File("whole.tif")));
  // Strips were left out.
  ASSERT_LT(ReadBytes(Dir.File("sparse.tif")).size(), ReadBytes(Dir.File("whole.tif")).size());
  std::vector<std::vector<test::Rgb>> Colour(12, std::vector<test::Rgb>(8));
  for (int R = 0; R < 12; ++R)
    for (int C = 0; C < 8; ++C)
      Colour[R][C] = {(C * 31 + 40) % 256, (R * 19 + 90) % 256, (C * R * 7 + 10) % 256};
  test::WriteColourBmp(Dir.File("colour.bmp"), Colour, 1.2, 500000.15, 4199999.85);
  CliOk(Dir.File("sparse.tif"), Dir.File("colour.bmp"), Dir.File("from-sparse.bmp"));
  CliOk(Dir.File("whole.tif"), Dir.File("colour.bmp"), Dir.File("from-whole.bmp"));
  const std::vector<uint8_t> Whole = ReadBytes(Dir.File("from-whole.bmp"));
  ASSERT_GT(Whole.size(), 54u);
  EXPECT_TRUE(ReadBytes(Dir.File("from-sparse.bmp")) == Whole);
}

// A colour JPEG with stray bytes between its markers (as cameras and editors leave them) is read
// as djpeg reads it: the run gives the bytes of the run from the clean file. A JPEG cut short
// still ends the run with a text naming it.
TEST_F(FilesCliTest, JpegWithStrayBytesAsColourInput) {
  const std::string Pan = Samples + "aero1_pan.bmp";
  const std::string Clean = Dir.File("colour.jpg");
  Run("cjpeg -quality 90 -outfile " + Quote(Clean) + " " + Quote(Samples + "aero1_colour.bmp"));
  WriteText(Dir.File("colour.jgw"), ReadText(Samples + "aero1_colour.bmpw"));
  CliOk(Pan, Clean, Dir.File("clean.bmp"));

  std::vector<uint8_t> Bytes = ReadBytes(Clean);
  ASSERT_GT(Bytes.size(), 1000u);
  const std::vector<uint8_t> Junk = {0x00, 0x0A, 0x0D, 0x00};
  Bytes.insert(Bytes.end() - 2, Junk.begin(), Junk.end()); // before the end marker
  for (size_t I = 2; I + 1 < Bytes.size(); ++I)
    if (Bytes[I] == 0xFF && Bytes[I + 1] == 0xDB) { // before the first quantisation table
      Bytes.insert(Bytes.begin() + static_cast<long>(I), Junk.begin(), Junk.end());
      break;
    }
  const std::string Stray = Dir.File("stray.jpg");
  WriteBytes(Stray, Bytes);
  WriteText(Dir.File("stray.jgw"), ReadText(Samples + "aero1_colour.bmpw"));
  std::string Warning;
  test::RunCommand("djpeg -outfile /dev/null " + Quote(Stray) + " 2>&1", Warning);
  EXPECT_NE(Warning.find("extraneous bytes before marker 0xdb"), std::string::npos) << Warning;
  CliOk(Pan, Stray, Dir.File("stray.bmp"));
  const std::vector<uint8_t> Reference = ReadBytes(Dir.File("clean.bmp"));
  ASSERT_GT(Reference.size(), 54u);
  EXPECT_TRUE(ReadBytes(Dir.File("stray.bmp")) == Reference);

  const std::string Cut = Dir.File("cut.jpg");
  WriteBytes(Cut, {Bytes.begin(), Bytes.begin() + static_cast<long>(Bytes.size() / 2)});
  std::string Status;
  EXPECT_EQ(Cli(Pan, Cut, Dir.File("cut.bmp"), Status), 1);
  EXPECT_EQ(Status.rfind("Open read error 1 ", 0), 0u) << Status;
  EXPECT_NE(Status.find("Premature end of JPEG file"), std::string::npos) << Status;
  EXPECT_EQ(Status.find(": " + Cut), Status.size() - Cut.size() - 2) << Status;
}

// ".jpeg" outputs are JPEGs as ".jpg" ones are, with the same ".jgw" beside them, which GDAL
// finds for a ".jpeg" too.
TEST_F(FilesCliTest, JpegOutputName) {
  const std::string Pan = Samples + "aero1_pan.bmp", Colour = Samples + "aero1_colour.bmp";
  CliOk(Pan, Colour, Dir.File("a.jpg"));
  CliOk(Pan, Colour, Dir.File("b.jpeg"));
  const std::vector<uint8_t> Jpg = ReadBytes(Dir.File("a.jpg"));
  ASSERT_GT(Jpg.size(), 2u);
  EXPECT_EQ(Jpg[0], 0xFF);
  EXPECT_TRUE(ReadBytes(Dir.File("b.jpeg")) == Jpg);
  EXPECT_EQ(ReadText(Dir.File("b.jgw")), ReadText(Dir.File("a.jgw")));
  // GDAL: the run's grid, three bands, the corner half a cell off the world file's centre.
  const std::string Info = GdalInfo(Dir.File("b.jpeg"));
  EXPECT_NE(Info.find("Driver: JPEG"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Band 3 Block="), std::string::npos) << Info;
  const std::vector<double> World = test::ReadWorldFile(Dir.File("b.jgw"));
  ASSERT_EQ(World.size(), 6u);
  double X = 0, Y = 0;
  GdalOrigin(Info, X, Y);
  EXPECT_NEAR(X, World[4] - World[0] / 2, 1e-8);
  EXPECT_NEAR(Y, World[5] - World[3] / 2, 1e-8);
}

} // namespace
} // namespace blendra
