#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "formats/gdal/GdalMap2.h"
#include "support/TestFiles.h"

// Rasters read through GDAL: files GDAL's own tools write, read through the facade and through a
// whole run, against the numbers GDAL gives and the run of the uncompressed bitmap pair.
namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

const bool Registered = (RegisterFormats(), true);

class GdalInputs : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("gdal_translate") || !test::HaveProgram("gdalinfo") ||
        !test::HaveProgram("gdalbuildvrt"))
      GTEST_SKIP() << "gdal-bin is not installed";
  }

  static void Run(const std::string& Command) {
    std::string Out;
    ASSERT_EQ(test::RunCommand(Command + " 2>&1", Out), 0) << Command << "\n" << Out;
  }

  static bool HaveDriver(const std::string& Name) {
    std::string Out;
    return test::RunCommand("gdalinfo --formats 2>&1", Out) == 0 &&
           Out.find(" " + Name + " ") != std::string::npos;
  }

  // A run of blendra-cli: its exit status, the status line and what it wrote to standard error.
  static int Cli(const std::string& Hi, const std::string& Colour, const std::string& Out,
                 std::string& Status, std::string& Errors, const std::string& Folder) {
    const std::string ErrorFile = Folder + "/stderr.txt";
    std::string Output;
    const int Code =
        test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " + Quote(Colour) + " " +
                             Quote(Out) + " 2>" + Quote(ErrorFile),
                         Output);
    Status = test::LastLine(Output);
    Errors = test::ReadText(ErrorFile);
    std::filesystem::remove(ErrorFile);
    return Code;
  }

  static std::string Sample(const std::string& Name) {
    return std::string(BLENDRA_SOURCE_DIR) + "/samples/" + Name;
  }

  // Raw little-endian cells of GDAL's type Type with an ENVI header placing them on cells of 0.3
  // by 0.2 whose first corner is (500000.15, 4100000.35), in EPSG:32633.
  static void WriteEnvi(const std::string& Base, uint32_t Cols, uint32_t Rows, int EnviType,
                        const std::vector<uint8_t>& Cells) {
    WriteBytes(Base + ".raw", Cells);
    WriteText(Base + ".hdr",
              "ENVI\nsamples = " + std::to_string(Cols) + "\nlines = " + std::to_string(Rows) +
                  "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = " +
                  std::to_string(EnviType) +
                  "\ninterleave = bsq\nbyte order = 0\n"
                  "map info = {UTM, 1, 1, 500000.15, 4100000.35, 0.3, 0.2, 33, North, WGS-84}\n");
  }
};

// Every input GDAL writes from the sample pair gives the output of the bitmap pair's run, byte
// for byte, with the same world file; the run says which inputs GDAL read, prints nothing of
// GDAL's own and leaves nothing beside the inputs.
TEST_F(GdalInputs, RunsGiveTheBytesOfTheBitmapPairsRun) {
  TempDir Dir;
  const std::string Pan = Sample("aero1_pan.bmp"), Colour = Sample("aero1_colour.bmp");
  std::string Status, Errors;
  ASSERT_EQ(Cli(Pan, Colour, Dir.File("ref.bmp"), Status, Errors, Dir.Path()), 0) << Status;
  const std::vector<uint8_t> Image = ReadBytes(Dir.File("ref.bmp"));
  const std::string World = test::ReadText(Dir.File("ref.bmpw"));

  const std::string Tiles = "-co TILED=YES -co BLOCKXSIZE=64 -co BLOCKYSIZE=32";
  const struct Case {
    const char* Name;
    std::string Options; // gdal_translate's, for both images
    const char* Extension;
    const char* Driver;       // GDAL's that reads the hi-res image
    bool ColourByGdal = true; // else by our own reader
    bool Vrt = false;         // a mosaic of four tiles of each image
    bool Jp2 = false;
  } Cases[] = {
      {"LZW tiled", "-co COMPRESS=LZW " + Tiles, ".tif", "GTiff"},
      {"LZW striped", "-co COMPRESS=LZW -co BLOCKYSIZE=7", ".tif", "GTiff"},
      {"Deflate tiled", "-co COMPRESS=DEFLATE -co PREDICTOR=2 " + Tiles, ".tif", "GTiff"},
      {"Deflate striped", "-co COMPRESS=DEFLATE", ".tif", "GTiff"},
      {"ZSTD tiled", "-co COMPRESS=ZSTD " + Tiles, ".tif", "GTiff"},
      {"ZSTD striped", "-co COMPRESS=ZSTD", ".tif", "GTiff"},
      {"BigTIFF", "-co BIGTIFF=YES", ".tif", "GTiff"},
      // The grey bitmap's colour table is a grey ramp, which GDAL keeps; the colour image is an
      // uncompressed TIFF, read by our own reader.
      {"palette", "", ".tif", "GTiff", false},
      {"JPEG 2000", "-of JP2OpenJPEG -co REVERSIBLE=YES -co QUALITY=100", ".jp2", "JP2OpenJPEG",
       true, false, true},
      {"VRT of four tiles", "", ".vrt", "VRT", true, true},
      {"ENVI", "-of ENVI", ".img", "ENVI"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Jp2 && !HaveDriver("JP2OpenJPEG")) {
      std::printf("GDAL has no JP2OpenJPEG driver: JPEG 2000 not tried\n");
      continue;
    }
    TempDir Case;
    const std::string Hi = Case.File(std::string("pan") + C.Extension);
    const std::string Col = Case.File(std::string("colour") + C.Extension);
    if (C.Vrt) {
      // Four tiles of each image, uncompressed TIFFs of their own, one of them cut at an odd
      // place, put together again by gdalbuildvrt.
      for (const auto& [Source, Name, W, H] :
           {std::tuple{Pan, std::string("pan"), 640, 480}, {Colour, "colour", 160, 120}}) {
        const int Wa = W / 2 + 3, Ha = H / 2 - 5;
        const int Windows[4][4] = {
            {0, 0, Wa, Ha}, {Wa, 0, W - Wa, Ha}, {0, Ha, Wa, H - Ha}, {Wa, Ha, W - Wa, H - Ha}};
        std::string List;
        for (int T = 0; T < 4; ++T) {
          const std::string Tile = Case.File(Name + std::to_string(T) + ".tif");
          Run("gdal_translate -q -srcwin " + std::to_string(Windows[T][0]) + " " +
              std::to_string(Windows[T][1]) + " " + std::to_string(Windows[T][2]) + " " +
              std::to_string(Windows[T][3]) + " " + Quote(Source) + " " + Quote(Tile));
          List += " " + Quote(Tile);
        }
        Run("gdalbuildvrt -q " + Quote(Case.File(Name + ".vrt")) + List);
      }
    } else {
      Run("gdal_translate -q " + C.Options + " " + Quote(Pan) + " " + Quote(Hi));
      Run("gdal_translate -q " + C.Options + " " + Quote(Colour) + " " + Quote(Col));
    }
    const auto Before = std::distance(std::filesystem::directory_iterator(Case.Path()),
                                      std::filesystem::directory_iterator());
    const std::string Out = Dir.File("out.bmp");
    ASSERT_EQ(Cli(Hi, Col, Out, Status, Errors, Case.Path()), 0) << Status << "\n" << Errors;
    EXPECT_EQ(Status, "Successful Finish");
    EXPECT_TRUE(ReadBytes(Out) == Image);
    EXPECT_EQ(test::ReadText(Dir.File("out.bmpw")), World);
    // Standard error holds the progress lines and which inputs GDAL read, nothing else.
    const std::string Reader = std::string(" is read through GDAL's ") + C.Driver + " driver";
    EXPECT_NE(Errors.find(Hi + Reader + "\n"), std::string::npos) << Errors;
    EXPECT_EQ(Errors.find(Col + Reader + "\n") != std::string::npos, C.ColourByGdal) << Errors;
    EXPECT_EQ(Errors.find("ERROR"), std::string::npos) << Errors;
    EXPECT_EQ(Errors.find("Warning"), std::string::npos) << Errors;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Case.Path()),
                            std::filesystem::directory_iterator()),
              Before);
  }
}

// Geometry, cell type, cells and georeferencing of files GDAL reads, on cells of 0.3 by 0.2 whose
// first corner is (500000.15, 4100000.35): cell (0, 0)'s centre is (500000.3, 4100000.25).
TEST_F(GdalInputs, CellsAndPlaceAreGdals) {
  const struct Case {
    const char* Type; // GDAL's name
    int EnviType;
    uint8_t CellType;
    std::vector<double> Values; // 3 x 2 cells
  } Cases[] = {
      {"Byte", 1, ctUnsigned8, {0, 1, 127, 128, 254, 255}},
      {"UInt16", 12, ctUnsigned16, {0, 1, 32767, 32768, 65534, 65535}},
      {"Int16", 2, ctSigned16, {-32768, -1, 0, 1, 32766, 32767}},
      {"UInt32", 13, ctFloat64, {0, 1, 2147483648.0, 16777217.0, 4294967294.0, 4294967295.0}},
      {"Int32", 3, ctSigned32, {-2147483648.0, -1, 0, 1, 65536, 2147483647.0}},
      {"Float32", 4, ctFloat32, {-1.5, 0.25, 3.0e7, -0.0078125, 1.0e-3, 123.456}},
      {"Float64", 5, ctFloat64, {-1.5, 0.25, 3.0e7, -0.0078125, 1.0e-3, 123.456}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Type);
    TempDir Dir;
    std::vector<uint8_t> Cells;
    const auto Put = [&Cells](const void* Bytes, size_t Count) {
      const auto* P = static_cast<const uint8_t*>(Bytes);
      Cells.insert(Cells.end(), P, P + Count);
    };
    for (const double V : C.Values) {
      const std::string T = C.Type;
      if (T == "Byte") {
        const auto X = static_cast<uint8_t>(V);
        Put(&X, 1);
      } else if (T == "UInt16") {
        const auto X = static_cast<uint16_t>(V);
        Put(&X, 2);
      } else if (T == "Int16") {
        const auto X = static_cast<int16_t>(V);
        Put(&X, 2);
      } else if (T == "UInt32") {
        const auto X = static_cast<uint32_t>(V);
        Put(&X, 4);
      } else if (T == "Int32") {
        const auto X = static_cast<int32_t>(V);
        Put(&X, 4);
      } else if (T == "Float32") {
        const auto X = static_cast<float>(V);
        Put(&X, 4);
      } else {
        Put(&V, 8);
      }
    }
    WriteEnvi(Dir.File("src"), 3, 2, C.EnviType, Cells);
    const std::string Name = Dir.File("g.tif");
    Run("gdal_translate -q -co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 -co "
        "BLOCKYSIZE=16 " +
        Quote(Dir.File("src.raw")) + " " + Quote(Name));
    // GDAL itself places the file so.
    std::string Info;
    ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Name), Info), 0);
    EXPECT_NE(Info.find("Origin = (500000.15"), std::string::npos) << Info;
    EXPECT_NE(Info.find(",4100000.35"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Pixel Size = (0.300000000000000,-0.200000000000000)"), std::string::npos)
        << Info;
    EXPECT_EQ(test::GdalCoordinateSystem(Name), "EPSG:32633");

    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Image.GetErrorText();
    EXPECT_EQ(Image.GetKind(), fkGDAL);
    EXPECT_EQ(Image.GetReaderName(), "GDAL's GTiff driver");
    EXPECT_EQ(Image.GetCols(), 3u);
    EXPECT_EQ(Image.GetRows(), 2u);
    EXPECT_EQ(Image.GetBands(), 1u);
    EXPECT_EQ(Image.GetCellType(), C.CellType);
    EXPECT_DOUBLE_EQ(Image.GetOriginX(), 500000.3);
    EXPECT_DOUBLE_EQ(Image.GetOriginY(), 4100000.25);
    EXPECT_DOUBLE_EQ(Image.GetCellSize(), 0.3);
    EXPECT_DOUBLE_EQ(Image.DataSet()->GetCellSizeY(), 0.2);
    std::string Projection;
    Image.GetProjection(Projection);
    EXPECT_EQ(Projection, "EPSG:32633");
    // Lines and cells, the first band standing for a band past the last.
    for (uint32_t Band : {0u, 1u}) {
      for (uint32_t Row = 0; Row < 2; ++Row) {
        float Line[3] = {};
        ASSERT_TRUE(Image.ReadRow(Row, Band, Line));
        for (uint32_t Col = 0; Col < 3; ++Col) {
          const float Expected = static_cast<float>(C.Values[Row * 3 + Col]);
          EXPECT_EQ(Line[Col], Expected) << Row << " " << Col;
          float Cell = 0;
          ASSERT_TRUE(Image.GetCell(Col, Row, Band, Cell));
          EXPECT_EQ(Cell, Expected);
        }
      }
    }
    float Cell = 0, Line[3];
    EXPECT_FALSE(Image.GetCell(3, 0, 0, Cell));
    EXPECT_FALSE(Image.GetCell(0, 2, 0, Cell));
    EXPECT_FALSE(Image.ReadRow(2, 0, Line));
    // A map position between cells: bilinear between the four around it.
    float AtXY = 0;
    ASSERT_TRUE(Image.GetCellAtXY(0, AtXY, 500000.3 + 0.15, 4100000.25 - 0.1, smBilinear, -7));
    const double Mean = (C.Values[0] + C.Values[1] + C.Values[3] + C.Values[4]) / 4;
    EXPECT_NEAR(AtXY, Mean, 1e-3 * (1 + std::max(std::fabs(C.Values[0]), std::fabs(C.Values[4]))));
  }
}

// A colour table of grey entries reads as their grey levels, one of colours as three bands.
TEST_F(GdalInputs, ColourTablesReadAsTheirEntries) {
  TempDir Dir;
  WriteBytes(Dir.File("src.raw"), {0, 1, 2, 1});
  const auto Vrt = [&Dir](const std::string& Entries) {
    return "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><GeoTransform>100.5, 2.5, 0, 200.5, "
           "0, -1.25</GeoTransform><VRTRasterBand dataType=\"Byte\" band=\"1\" "
           "subClass=\"VRTRawRasterBand\"><ColorInterp>Palette</ColorInterp><ColorTable>" +
           Entries +
           "</ColorTable><SourceFilename relativeToVRT=\"1\">src.raw</SourceFilename>"
           "<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>2</LineOffset>"
           "</VRTRasterBand></VRTDataset>";
  };
  WriteText(Dir.File("grey.vrt"), Vrt("<Entry c1=\"10\" c2=\"10\" c3=\"10\" c4=\"255\"/><Entry "
                                      "c1=\"20\" c2=\"20\" c3=\"20\" c4=\"255\"/><Entry c1=\"30\" "
                                      "c2=\"30\" c3=\"30\" c4=\"255\"/>"));
  WriteText(Dir.File("colour.vrt"), Vrt("<Entry c1=\"10\" c2=\"11\" c3=\"12\" c4=\"255\"/><Entry "
                                        "c1=\"20\" c2=\"21\" c3=\"22\" c4=\"255\"/><Entry "
                                        "c1=\"30\" c2=\"31\" c3=\"32\" c4=\"255\"/>"));
  const struct {
    const char* Name;
    uint32_t Bands;
    std::vector<float> Cells; // band after band
  } Cases[] = {
      {"grey.vrt", 1, {10, 20, 30, 20}},
      {"colour.vrt", 3, {10, 20, 30, 20, 11, 21, 31, 21, 12, 22, 32, 22}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Dir.File(C.Name), 0, 0, ctUnsigned8, 1, omRead)) << Image.GetErrorText();
    EXPECT_EQ(Image.GetBands(), C.Bands);
    EXPECT_EQ(Image.GetCellType(), ctUnsigned8);
    EXPECT_DOUBLE_EQ(Image.GetOriginX(), 101.75);
    EXPECT_DOUBLE_EQ(Image.GetOriginY(), 199.875);
    EXPECT_EQ(Image.GetReaderName(), "GDAL's VRT driver");
    std::string Projection;
    Image.GetProjection(Projection);
    EXPECT_EQ(Projection, "Unknown");
    std::vector<float> Cells;
    for (uint32_t Band = 0; Band < C.Bands; ++Band)
      for (uint32_t Row = 0; Row < 2; ++Row)
        for (uint32_t Col = 0; Col < 2; ++Col) {
          float V = -1;
          EXPECT_TRUE(Image.GetCell(Col, Row, Band, V));
          Cells.push_back(V);
        }
    EXPECT_EQ(Cells, C.Cells);
  }
}

// Refusals: a geotransform that is no north-up grid, with its text; files that GDAL cannot read
// either keep our own text; more bands, or larger blocks, than are read; a file that GDAL opens but
// whose data are damaged fails the run with GDAL's message and the file's name, printing nothing of
// GDAL's.
TEST_F(GdalInputs, RefusalsNameTheFile) {
  TempDir Dir;
  WriteBytes(Dir.File("src.raw"), std::vector<uint8_t>(12, 5));
  const auto Vrt = [&Dir](const std::string& Name, const std::string& Transform) {
    WriteText(Dir.File(Name),
              "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\"><GeoTransform>" + Transform +
                  "</GeoTransform><VRTRasterBand dataType=\"Byte\" band=\"1\" "
                  "subClass=\"VRTRawRasterBand\"><SourceFilename relativeToVRT=\"1\">src.raw"
                  "</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>"
                  "<LineOffset>4</LineOffset></VRTRasterBand></VRTDataset>");
    return Dir.File(Name);
  };
  // A GDAL-made uncompressed TIFF cut short, and a BigTIFF header with nothing behind it.
  Run("gdal_translate -q " + Quote(Vrt("plain.vrt", "10, 1, 0, 20, 0, -1")) + " " +
      Quote(Dir.File("cut.tif")));
  std::vector<uint8_t> Cut = ReadBytes(Dir.File("cut.tif"));
  std::vector<uint8_t> Strip(Cut.end() - 12, Cut.end());
  ASSERT_EQ(Strip, std::vector<uint8_t>(12, 5)); // the pixels come last
  Cut.resize(Cut.size() - 6);
  WriteBytes(Dir.File("cut.tif"), Cut);
  WriteBytes(Dir.File("big.tif"), {'I', 'I', 43, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  WriteText(Dir.File("notes.txt"), "Nothing here is a raster.\n");
  Run("gdal_create -q -of GTiff -outsize 2 2 -bands 1025 -ot Byte -co COMPRESS=DEFLATE " +
      Quote(Dir.File("many.tif")));
  // Strips never written of 100 x 600000 cells of five bands: pixel-interleaved, a strip is
  // 300000000 bytes decoded; band by band, 60000000 for each band.
  const auto Sparse = [&Dir](const std::string& Name, const std::string& Interleave) {
    Run("gdal_create -q -of GTiff -outsize 100 1000000 -bands 5 -ot Byte -co SPARSE_OK=YES "
        "-co COMPRESS=DEFLATE -co BLOCKYSIZE=600000 -co INTERLEAVE=" +
        Interleave + " " + Quote(Dir.File(Name)));
    return Dir.File(Name);
  };

  const struct {
    std::string Name;
    std::string Text; // before ": " and the name
  } Cases[] = {
      {Vrt("rotated.vrt", "10, 1, 0.25, 20, 0.5, -1"),
       "The geotransform is rotated or sheared (row and column terms 0.25 and 0.5), which "
       "cannot be placed on a north-up grid"},
      {Vrt("south-up.vrt", "10, 1, 0, 20, 0, 1"),
       "The geotransform's cells are 1 by 1: only columns running east and lines running south "
       "are placed"},
      {Vrt("far-origin.vrt", "1.7e308, 1e308, 0, 20, 0, -1"),
       "The geotransform places cells beyond the range of numbers"},
      {Vrt("far-corner.vrt", "10, 1, 0, -1e308, 0, -1e308"),
       "The geotransform places cells beyond the range of numbers"},
      {Dir.File("cut.tif"),
       "Tiff error strip 0 of 12 bytes at offset " + std::to_string(Cut.size() - 6) +
           " runs past the end of the file (" + std::to_string(Cut.size()) + " bytes)"},
      {Dir.File("big.tif"), "Wrong TIFF version"},
      {Dir.File("notes.txt"), "Unknown file format"},
      {Dir.File("many.tif"), "The image has 1025 bands, more than the 1024 read here"},
      {Sparse("pixel.tif", "PIXEL"),
       "A block of the image is 300000000 bytes when decoded (100 x 600000 cells of 5 bands), more "
       "than the 256 MiB read here"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDataSet2 Image;
    EXPECT_FALSE(Image.Open(C.Name, 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_EQ(Image.GetErrorText(), C.Text + ": " + C.Name);
  }

  {
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Sparse("band.tif", "BAND"), 0, 0, ctUnsigned8, 1, omRead))
        << Image.GetErrorText();
    EXPECT_EQ(Image.GetBands(), 5u);
    std::vector<float> Line(100, 1.0f);
    EXPECT_TRUE(Image.ReadRow(999999, 4, Line.data())) << Image.GetErrorText();
    EXPECT_EQ(Line, std::vector<float>(100, 0.0f));
  }

  // Tiles of a compressed TIFF cut off: opened, but its data cannot be decoded.
  Run("gdal_translate -q -co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 "
      "-srcwin 0 0 64 64 " +
      Quote(Sample("aero1_pan.bmp")) + " " + Quote(Dir.File("hi.tif")));
  std::vector<uint8_t> Hi = ReadBytes(Dir.File("hi.tif"));
  Hi.resize(Hi.size() * 2 / 3);
  WriteBytes(Dir.File("hi.tif"), Hi);
  std::string Status, Errors;
  EXPECT_EQ(Cli(Dir.File("hi.tif"), Sample("aero1_colour.bmp"), Dir.File("out.bmp"), Status, Errors,
                Dir.Path()),
            1);
  EXPECT_EQ(Status.substr(Status.size() - Dir.File("hi.tif").size() - 2), ": " + Dir.File("hi.tif"))
      << Status;
  EXPECT_EQ(Errors.find("ERROR"), std::string::npos) << Errors;
}

// Rows of blocks wider than one piece, shared by datasets on threads of their own as a run's
// workers share them: each reads lines onwards, interleaved with the others, and one reads
// backwards; every band of every line has GDAL's cells.
TEST_F(GdalInputs, RowsOfBlocksSharedBetweenThreadsReadWhole) {
  TempDir Dir;
  constexpr uint32_t Cols = 2500, Rows = 70, Bands = 3;
  const auto Expected = [](uint32_t Band, uint32_t Col, uint32_t Row) {
    return static_cast<float>((Col * 7 + Row * 13 + Band * 50) % 251);
  };
  std::vector<uint8_t> Cells;
  for (uint32_t Row = 0; Row < Rows; ++Row)
    for (uint32_t Col = 0; Col < Cols; ++Col)
      for (uint32_t Band = 0; Band < Bands; ++Band)
        Cells.push_back(static_cast<uint8_t>(Expected(Band, Col, Row)));
  WriteBytes(Dir.File("src.raw"), Cells);
  WriteText(Dir.File("src.hdr"), "ENVI\nsamples = 2500\nlines = 70\nbands = 3\nheader offset = 0\n"
                                 "file type = ENVI Standard\ndata type = 1\ninterleave = bip\n"
                                 "byte order = 0\n");
  // Blocks of 256 x 16 cells, pixel-interleaved: rows of blocks in three pieces, the last row
  // 6 lines high.
  const std::string Name = Dir.File("wide.tif");
  Run("gdal_translate -q -co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=16 " +
      Quote(Dir.File("src.raw")) + " " + Quote(Name));

  const auto Check = [&](std::vector<uint32_t> Lines, std::string& Fault) {
    TDataSet2 Image;
    if (!Image.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) {
      Fault = Image.GetErrorText();
      return;
    }
    std::vector<float> Line(Cols);
    for (const uint32_t Row : Lines)
      for (uint32_t Band = 0; Band < Bands; ++Band) {
        if (!Image.ReadRow(Row, Band, Line.data())) {
          Fault = Image.GetErrorText();
          return;
        }
        for (uint32_t Col = 0; Col < Cols; ++Col)
          if (Line[Col] != Expected(Band, Col, Row)) {
            Fault = "band " + std::to_string(Band) + " line " + std::to_string(Row) + " cell " +
                    std::to_string(Col) + " reads " + std::to_string(Line[Col]);
            return;
          }
      }
  };
  constexpr unsigned Readers = 3;
  std::string Faults[Readers + 1];
  std::vector<std::thread> Threads;
  for (unsigned Reader = 0; Reader <= Readers; ++Reader) {
    std::vector<uint32_t> Lines;
    for (uint32_t Row = 0; Row < Rows; ++Row)
      if (Reader == Readers || Row % Readers == Reader) Lines.push_back(Row);
    if (Reader == Readers) std::reverse(Lines.begin(), Lines.end());
    Threads.emplace_back(Check, Lines, std::ref(Faults[Reader]));
  }
  for (std::thread& Thread : Threads)
    Thread.join();
  for (const std::string& Fault : Faults)
    EXPECT_EQ(Fault, "");
}

// Writing is refused: GDAL reads only here.
TEST_F(GdalInputs, FilesOfGdalAreNotWritten) {
  TempDir Dir;
  Run("gdal_translate -q -co COMPRESS=LZW " + Quote(Sample("aero1_colour.bmp")) + " " +
      Quote(Dir.File("c.tif")));
  const std::vector<uint8_t> Before = ReadBytes(Dir.File("c.tif"));
  TGdalMap2 Map;
  EXPECT_FALSE(Map.Open(Dir.File("c.tif"), 0, 0, ctUnsigned8, 1, omReadWrite));
  EXPECT_EQ(Map.FErrorText, "Files read through GDAL cannot be written: " + Dir.File("c.tif"));
  ASSERT_TRUE(Map.Open(Dir.File("c.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  EXPECT_FALSE(Map.SetCell(0, 0, 0, 1.0f));
  const float Line[160] = {};
  EXPECT_FALSE(Map.WriteRow(0, 0, Line));
  int32_t RGB = 0;
  EXPECT_TRUE(Map.GetRGB(0, 0, RGB));
  EXPECT_FALSE(Map.SetRGB(0, 0, RGB));
  Map.SetGeoInfo("", "", 1, 1, 0, 0, 0, 0, "");
  EXPECT_DOUBLE_EQ(Map.GetOriginX(), 500001.5);
  EXPECT_EQ(ReadBytes(Dir.File("c.tif")), Before);
}

} // namespace
} // namespace blendra
