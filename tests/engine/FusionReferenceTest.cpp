// Each fusion method's whole run against computations made outside this code: a numpy helper
// (fusion_reference.py beside this file) that samples the same pairs on its own and computes the
// methods in double precision, and, for Brovey, GDAL's pan-sharpening of the same inputs with the
// same resampling. Pairs with decimal cell sizes, offset origins and null cells; interior cells
// within one grey level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/TextUtils.h"
#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

const bool Registered = (RegisterFormats(), true);

using test::Rgb;
using test::TempDir;

// A Python with numpy, or empty when there is none.
std::string NumpyPython() {
  for (const char* Python : {"python3", "/usr/bin/python3"}) {
    std::string Out;
    if (test::RunCommand(std::string(Python) + " -c 'import numpy' >/dev/null 2>&1", Out) == 0)
      return Python;
  }
  return {};
}

struct PairCase {
  const char* Name;
  int HiCols, HiRows;
  double HiCell, HiX, HiY;
  int Cols, Rows;
  double Cell, X, Y;
  bool Nulls; // null cells in both images (the value 0 and the value 17)
};

// Colour cells that vary smoothly, with a texture; the hi-res image close to their mean with
// detail of its own, so that every method sees a plausible pair. Tall images repeat every 20
// rows, so that no cell passes a byte or meets a null value.
Rgb ColourAt(int x, int y) {
  y %= 20;
  const int Texture = static_cast<int>((static_cast<uint32_t>(x * 7919 + y * 104729) >> 3) % 41);
  return {40 + 9 * x + Texture, 60 + 7 * y + Texture / 2, 200 - 6 * x - 4 * y + Texture};
}

void WritePair(const PairCase& C, const std::string& HiName, const std::string& ColourName) {
  std::vector<std::vector<Rgb>> Colours(C.Rows, std::vector<Rgb>(C.Cols));
  for (int y = 0; y < C.Rows; ++y)
    for (int x = 0; x < C.Cols; ++x)
      Colours[y][x] = ColourAt(x, y);
  if (C.Nulls) {
    Colours[2][3] = {0, 0, 0};
    Colours[5][6] = {17, 17, 17};
    Colours[4][2].G = 0;
    Colours[6][4].B = 17;
  }
  test::WriteColourBmp(ColourName, Colours, C.Cell, C.X, C.Y);
  std::vector<std::vector<int>> Grey(C.HiRows, std::vector<int>(C.HiCols));
  for (int y = 0; y < C.HiRows; ++y) {
    for (int x = 0; x < C.HiCols; ++x) {
      const Rgb Under = ColourAt(static_cast<int>(x * C.HiCell / C.Cell),
                                 static_cast<int>(y * C.HiCell / C.Cell));
      const int Detail =
          static_cast<int>((static_cast<uint32_t>(x * 31 + y * 17) * 2654435761u >> 26) % 31) - 15;
      Grey[y][x] = std::max(1, std::min(255, (Under.R + Under.G + Under.B) / 3 + Detail));
    }
  }
  if (C.Nulls) {
    Grey[5][7] = 0;
    Grey[9][11] = 17;
  }
  test::WriteGreyBmp(HiName, Grey, C.HiCell, C.HiX, C.HiY);
}

const PairCase kPairs[] = {
    // Colour positions of the output cells a third of a cell apart, never on a cell nor half-way.
    {"cells of 0.1 and 0.3, offset origins", 30, 24, 0.1, 500.02, 300.37, 12, 10, 0.3, 500.0, 300.4,
     true},
    {"cells of 2.5 and 10, offset origins", 36, 32, 2.5, 1000.6, 2000.3, 11, 10, 10.0, 998.0,
     2003.1, true},
    // The usual layout of a product's bands: both images cover the same ground, corner on corner.
    {"corner on corner, without nulls", 36, 30, 0.1, 500.05, 300.35, 12, 10, 0.3, 500.15, 300.25,
     false},
    // 2100 lines: the statistics of hsvm and gsa come from every third line.
    {"a grid of more than 1024 lines", 16, 2100, 0.5, 700.3, 2000.1, 8, 530, 2.0, 700.05, 2000.6,
     true},
};

std::string RunMethod(const TempDir& Dir, uint8_t Method, uint8_t Resample, double Null,
                      const std::vector<double>& Weights = {}) {
  TRunOptions Options;
  Options.Method = Method;
  Options.Resample = Resample;
  Options.NullValue = Null;
  Options.Weights = Weights;
  std::atomic<bool> Cancel{false};
  return RunPanSharpenJob(Dir.File("hi.bmp"), Dir.File("colour.bmp"), Dir.File("out.bmp"), Options,
                          Cancel, {}, TJobPath::ByLine, 2)
      .Text;
}

TEST(FusionReference, EveryMethodAsNumpyComputesIt) {
  const std::string Python = NumpyPython();
  if (Python.empty()) GTEST_SKIP() << "python3 with numpy is not installed";
  const std::string Helper = std::string(BLENDRA_SOURCE_DIR) + "/tests/engine/fusion_reference.py";
  const struct {
    uint8_t Method;
    std::vector<double> Weights;
  } Methods[] = {
      {fmHsvm, {}}, {fmBrovey, {}}, {fmBrovey, {0.2, 0.5, 0.3}}, {fmIhs, {}}, {fmGsa, {}}};
  for (const PairCase& C : kPairs) {
    TempDir Dir;
    WritePair(C, Dir.File("hi.bmp"), Dir.File("colour.bmp"));
    for (const auto& M : Methods) {
      for (const uint8_t Resample : {rmNearest, rmBilinear}) {
        for (const double Null : {0.0, 17.0}) {
          SCOPED_TRACE(testing::Message()
                       << C.Name << ", " << FusionMethodName(M.Method)
                       << (M.Weights.empty() ? "" : " weighted") << ", "
                       << (Resample == rmBilinear ? "bilinear" : "nearest") << ", null " << Null);
          ASSERT_EQ(RunMethod(Dir, M.Method, Resample, Null, M.Weights), "Successful Finish");
          std::string Weights;
          for (const double W : M.Weights)
            Weights += (Weights.empty() ? "" : ",") + std::to_string(W);
          std::string Out;
          const int Status = test::RunCommand(
              Python + " " + test::Quote(Helper) + " " + FusionMethodName(M.Method) + " " +
                  test::Quote(Dir.File("hi.bmp")) + " " + test::Quote(Dir.File("colour.bmp")) +
                  " " + test::Quote(Dir.File("out.bmp")) + " " + std::to_string(Null) + " " +
                  std::to_string(Resample == rmBilinear ? 1 : 0) + " " + Weights + " 2>&1",
              Out);
          EXPECT_EQ(Status, 0) << Out;
        }
      }
    }
  }
}

// An 8-bit ENVI image of Bands bands (band-sequential) with its header: cells of Cell, the corner
// of the top-left cell at (X, Y).
void WriteEnvi(const std::string& Name, int Cols, int Rows, int Bands, double Cell, double X,
               double Y, const std::vector<uint8_t>& Cells) {
  test::WriteBytes(Name + ".raw", Cells);
  test::WriteText(Name + ".hdr",
                  "ENVI\nsamples = " + std::to_string(Cols) + "\nlines = " + std::to_string(Rows) +
                      "\nbands = " + std::to_string(Bands) +
                      "\nheader offset = 0\nfile type = ENVI Standard\n"
                      "data type = 1\ninterleave = bsq\nbyte order = 0\n"
                      "map info = {UTM, 1, 1, " +
                      FormatGeneral(X) + ", " + FormatGeneral(Y) + ", " + FormatGeneral(Cell) +
                      ", " + FormatGeneral(Cell) + ", 33, North, WGS-84}\n");
}

// A colour image of four bands (a near-infrared band among them) and a hi-res image that sees red
// and near-infrared, as ERS files made by GDAL: brovey, ihs and gsa fuse all four into four
// output bands, which GDAL reads from the ERS and TIFF outputs as numpy computes them, and the
// OSD output holds the same cells; formats of three bands at most are refused before anything is
// created.
TEST(FusionReference, FourBandsIntoErsOsdAndTiff) {
  const std::string Python = NumpyPython();
  if (Python.empty() || !test::HaveProgram("gdal_translate"))
    GTEST_SKIP() << "python3 with numpy, or the GDAL tools, are not installed";
  const std::string Helper = std::string(BLENDRA_SOURCE_DIR) + "/tests/engine/fusion_reference.py";
  TempDir Dir;
  const int Cols = 14, Rows = 11, Ratio = 4;
  std::vector<uint8_t> Colour;
  for (int Band = 0; Band < 4; ++Band)
    for (int y = 0; y < Rows; ++y)
      for (int x = 0; x < Cols; ++x)
        Colour.push_back(static_cast<uint8_t>(30 + 35 * Band + 5 * x + 3 * y +
                                              (static_cast<uint32_t>(x * 13 + y * 7 + Band) % 11)));
  Colour[2 * Cols * Rows + 3 * Cols + 5] = 0; // a null in the third band
  std::vector<uint8_t> Hi;
  for (int y = 0; y < Rows * Ratio; ++y)
    for (int x = 0; x < Cols * Ratio; ++x) {
      const size_t At = static_cast<size_t>(y / Ratio) * Cols + static_cast<size_t>(x / Ratio);
      const int Mean = (Colour[2 * Cols * Rows + At] + Colour[3 * Cols * Rows + At]) / 2;
      Hi.push_back(static_cast<uint8_t>(std::max(1, Mean + (x * 7 + y * 3) % 13 - 6)));
    }
  WriteEnvi(Dir.File("colour"), Cols, Rows, 4, 10.0, 500000.0, 4200000.0, Colour);
  WriteEnvi(Dir.File("hi"), Cols * Ratio, Rows * Ratio, 1, 2.5, 500002.5, 4199997.5, Hi);
  std::string Out;
  for (const char* Name : {"colour", "hi"})
    ASSERT_EQ(test::RunCommand("gdal_translate -q -of ERS " + test::Quote(Dir.File(Name) + ".raw") +
                                   " " + test::Quote(Dir.File(Name) + ".ers") + " 2>&1",
                               Out),
              0)
        << Out;
  for (const uint8_t Method : {fmBrovey, fmIhs, fmGsa}) {
    SCOPED_TRACE(FusionMethodName(Method));
    TRunOptions Options;
    Options.Method = Method;
    Options.Resample = rmBilinear;
    std::atomic<bool> Cancel{false};
    for (const char* Output : {"out.ers", "second.osd"})
      ASSERT_EQ(RunPanSharpenJob(Dir.File("hi.ers"), Dir.File("colour.ers"), Dir.File(Output),
                                 Options, Cancel)
                    .Text,
                "Successful Finish");
    EXPECT_NE(test::ReadText(Dir.File("out.ers")).find("NrOfBands = 4"), std::string::npos);
    EXPECT_NE(test::ReadText(Dir.File("second.osd")).find("NrOfBands = 4"), std::string::npos);
    ASSERT_EQ(test::RunCommand("gdal_translate -q -of ENVI " + test::Quote(Dir.File("out.ers")) +
                                   " " + test::Quote(Dir.File("gdal.raw")) + " 2>&1",
                               Out),
              0)
        << Out;
    EXPECT_EQ(test::RunCommand(Python + " " + test::Quote(Helper) + " " + FusionMethodName(Method) +
                                   " " + test::Quote(Dir.File("hi.raw")) + " " +
                                   test::Quote(Dir.File("colour.raw")) + " " +
                                   test::Quote(Dir.File("gdal.raw")) + " 0 1 2>&1",
                               Out),
              0)
        << Out;
    EXPECT_TRUE(test::ReadBytes(Dir.File("out")) == test::ReadBytes(Dir.File("second")));
    // GDAL reads the TIFF output (grey with extra samples) as numpy computes it too.
    ASSERT_EQ(RunPanSharpenJob(Dir.File("hi.ers"), Dir.File("colour.ers"), Dir.File("out.tif"),
                               Options, Cancel)
                  .Text,
              "Successful Finish");
    ASSERT_EQ(test::RunCommand("gdal_translate -q -of ENVI " + test::Quote(Dir.File("out.tif")) +
                                   " " + test::Quote(Dir.File("tif.raw")) + " 2>&1",
                               Out),
              0)
        << Out;
    EXPECT_EQ(test::RunCommand(Python + " " + test::Quote(Helper) + " " + FusionMethodName(Method) +
                                   " " + test::Quote(Dir.File("hi.raw")) + " " +
                                   test::Quote(Dir.File("colour.raw")) + " " +
                                   test::Quote(Dir.File("tif.raw")) + " 0 1 2>&1",
                               Out),
              0)
        << Out;
    for (const char* Refused : {"out.bmp", "out.jpg", "out.rsw"}) {
      const TJobResult Result = RunPanSharpenJob(Dir.File("hi.ers"), Dir.File("colour.ers"),
                                                 Dir.File(Refused), Options, Cancel);
      EXPECT_EQ(Result.Outcome, TJobResult::TOutcome::Failed);
      EXPECT_NE(Result.Text.find(" cannot hold 4 bands: " + Dir.File(Refused)), std::string::npos)
          << Result.Text;
      EXPECT_FALSE(std::filesystem::exists(Dir.File(Refused))) << Refused;
    }
  }
}

TEST(FusionReference, BroveyAsGdalComputesIt) {
  if (!test::HaveProgram("gdal_pansharpen.py") || !test::HaveProgram("gdal_translate"))
    GTEST_SKIP() << "the GDAL tools are not installed";
  // GDAL's Brovey has no null value here. Where the extents differ, GDAL moves the colour image by
  // a fraction of a cell to fit (its -spat_adjust): a pair corner on corner is sampled alike.
  const PairCase& C = kPairs[2];
  TempDir Dir;
  WritePair(C, Dir.File("hi.bmp"), Dir.File("colour.bmp"));
  const struct {
    uint8_t Resample;
    const char* Gdal;
    std::vector<double> Weights;
  } Cases[] = {{rmBilinear, "bilinear", {}},
               {rmNearest, "nearest", {}},
               {rmBilinear, "bilinear", {0.25, 0.5, 0.25}}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(testing::Message() << K.Gdal << (K.Weights.empty() ? "" : ", weighted"));
    ASSERT_EQ(RunMethod(Dir, fmBrovey, K.Resample, 0.0, K.Weights), "Successful Finish");
    std::string Weights;
    for (int Band = 0; Band < 3; ++Band)
      Weights += " -w " + std::to_string(K.Weights.empty() ? 1.0 / 3 : K.Weights[Band]);
    std::string Out;
    ASSERT_EQ(test::RunCommand("gdal_pansharpen.py -q -r " + std::string(K.Gdal) + Weights + " " +
                                   test::Quote(Dir.File("hi.bmp")) + " " +
                                   test::Quote(Dir.File("colour.bmp")) + " " +
                                   test::Quote(Dir.File("gdal.tif")) +
                                   " 2>&1 && gdal_translate -q -of BMP -co WORLDFILE=YES " +
                                   test::Quote(Dir.File("gdal.tif")) + " " +
                                   test::Quote(Dir.File("gdal.bmp")) + " 2>&1",
                               Out),
              0)
        << Out;
    const test::ColourImage Ours = test::ReadColourBmp(Dir.File("out.bmp"));
    const test::ColourImage Theirs = test::ReadColourBmp(Dir.File("gdal.bmp"));
    ASSERT_TRUE(Ours.Ok && Theirs.Ok);
    const std::vector<double> OurWorld = test::ReadWorldFile(Dir.File("out.bmpw"));
    const std::vector<double> TheirWorld = test::ReadWorldFile(Dir.File("gdal.wld"));
    ASSERT_EQ(OurWorld.size(), 6u);
    ASSERT_EQ(TheirWorld.size(), 6u);
    ASSERT_NEAR(OurWorld[0], TheirWorld[0], 1e-9);
    // GDAL's grid is the hi-res image's; ours starts ShiftX, ShiftY cells into it.
    const double ShiftX = (OurWorld[4] - TheirWorld[4]) / OurWorld[0];
    const double ShiftY = (TheirWorld[5] - OurWorld[5]) / OurWorld[0];
    const int Dx = static_cast<int>(std::lround(ShiftX)),
              Dy = static_cast<int>(std::lround(ShiftY));
    ASSERT_NEAR(ShiftX, Dx, 1e-6);
    ASSERT_NEAR(ShiftY, Dy, 1e-6);
    // Interior cells: a colour cell away from the colour image's edges.
    const int Margin = static_cast<int>(std::ceil(C.Cell / C.HiCell)) + 1;
    int Compared = 0, Worst = 0;
    for (int y = Margin; y < Ours.Rows - Margin; ++y) {
      for (int x = Margin; x < Ours.Cols - Margin; ++x) {
        const int Gx = x + Dx, Gy = y + Dy;
        if (Gx < 0 || Gy < 0 || Gx >= Theirs.Cols || Gy >= Theirs.Rows) continue;
        const Rgb A = Ours.At(x, y), B = Theirs.At(Gx, Gy);
        const int Difference =
            std::max({std::abs(A.R - B.R), std::abs(A.G - B.G), std::abs(A.B - B.B)});
        Worst = std::max(Worst, Difference);
        EXPECT_LE(Difference, 1) << "cell (" << x << ", " << y << ")";
        ++Compared;
      }
    }
    EXPECT_GT(Compared, 200);
    std::printf("%s: %d cells compared with GDAL, largest difference %d\n", K.Gdal, Compared,
                Worst);
  }
}

} // namespace
} // namespace blendra
