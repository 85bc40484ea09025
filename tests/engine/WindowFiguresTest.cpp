// The quality figures of a window of the output worked out in memory (the Preview's), checked
// against the assessment of a whole run: over the whole grid, and over a window cut out of the
// hi-res image as an image of its own; and the windows that give none.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Assessment.h"
#include "engine/PanSharpenJob.h"
#include "engine/WindowFigures.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

const bool Registered = (RegisterFormats(), true);

using test::TempDir;

// A hi-res image of cells of 0.5 from an offset origin, and a colour image of cells of 1 over it
// whose cells are blocks of 2 x 2 hi-res cells (its first cell's centre a quarter of a metre in
// from the hi-res image's). Smooth ground with some texture, so that the figures are neither 0
// nor 1.
constexpr int HiCols = 200, HiRows = 180;
constexpr double HiSize = 0.5, HiX = 431000.25, HiY = 4650010.75;

int Ground(int x, int y) {
  return 100 + static_cast<int>(60.0 * std::sin(x / 9.0) * std::cos(y / 7.0)) + (x * y) % 13;
}

void WriteHiRes(const std::string& Name, int FirstCol, int FirstRow, int Cols, int Rows) {
  test::WriteBytes(Name, test::MakeBmp(Cols, Rows, 1, [&](int x, int y) {
                     return std::vector<uint8_t>{
                         static_cast<uint8_t>(Ground(FirstCol + x, FirstRow + y))};
                   }));
  test::WriteWorldFile(Name, HiSize, HiX + FirstCol * HiSize, HiY - FirstRow * HiSize);
}

void WriteColour(const std::string& Name, double CellSize) {
  const int Cols = HiCols / 2, Rows = HiRows / 2;
  test::WriteBytes(Name, test::MakeBmp(Cols, Rows, 3, [&](int x, int y) {
                     const int Mean = (Ground(2 * x, 2 * y) + Ground(2 * x + 1, 2 * y) +
                                       Ground(2 * x, 2 * y + 1) + Ground(2 * x + 1, 2 * y + 1)) /
                                      4;
                     // Stored blue, green, red.
                     return std::vector<uint8_t>{static_cast<uint8_t>(Mean / 2 + x % 7),
                                                 static_cast<uint8_t>(Mean * 3 / 4 + 20),
                                                 static_cast<uint8_t>(Mean + y % 5)};
                   }));
  test::WriteWorldFile(Name, CellSize, HiX + 0.25, HiY - 0.25);
}

class WindowFiguresTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteHiRes(Hi, 0, 0, HiCols, HiRows);
    WriteColour(Colour, 1.0);
    Options.Resample = rmNearest;
  }
  TMemoryOutput InMemory(const std::string& HiName, const std::string& ColourName,
                         const TGridWindow& Window) {
    TMemoryOutput Cells;
    Cells.Window = Window;
    const TJobResult Result = RunPanSharpenJob(HiName, ColourName, Cells, Options, Cancel);
    EXPECT_TRUE(Result.Succeeded()) << Result.Text;
    return Cells;
  }
  TAssessmentRow Assess(const std::string& HiName) {
    TAssessmentRequest Request;
    Request.HiResName = HiName;
    Request.ColorName = Colour;
    Request.Options = Options;
    Request.Methods = {Options.Method};
    const TAssessment A = RunAssessment(Request, Cancel);
    EXPECT_TRUE(A.Result.Succeeded()) << A.Result.Text;
    return A.Rows.empty() ? TAssessmentRow{} : A.Rows[0];
  }
  static void ExpectSame(const TWindowFigures& F, const TAssessmentRow& Row) {
    ASSERT_TRUE(F.Ok) << F.Why;
    EXPECT_NEAR(F.DLambda, Row.DLambda, 1e-12);
    EXPECT_NEAR(F.DSpatial, Row.DSpatial, 1e-12);
    EXPECT_NEAR(F.Qnr, Row.Qnr, 1e-12);
    EXPECT_NEAR(F.Detail, Row.Detail, 1e-12);
    EXPECT_GT(F.Qnr, 0.0);
    EXPECT_LT(F.Qnr, 1.0);
  }

  TempDir Dir;
  std::string Hi = Dir.File("hi.bmp"), Colour = Dir.File("colour.bmp");
  TRunOptions Options;
  const std::atomic<bool> Cancel{false};
};

// Over the whole grid, each method's figures are those the assessment gives the run.
TEST_F(WindowFiguresTest, WholeGridAsTheAssessmentOfTheRun) {
  for (const uint8_t Method : {fmHsv, fmHsvm, fmBrovey, fmIhs, fmGsa}) {
    SCOPED_TRACE(FusionMethodName(Method));
    Options.Method = Method;
    const TMemoryOutput Cells = InMemory(Hi, Colour, {0, HiCols, 0, HiRows, 1});
    ASSERT_GT(Cells.Cols, HiCols - 3);
    ExpectSame(WorkOutWindowFigures(Hi, Colour, Options, Cells, Cancel), Assess(Hi));
  }
}

// A window starting inside a colour cell: its figures are those of a run on the hi-res cells of
// the window alone (the colour cells cut by its edges take no part in either). The methods whose
// cells do not depend on statistics of the whole grid.
TEST_F(WindowFiguresTest, WindowAsTheAssessmentOfItsCellsAlone) {
  for (const uint8_t Method : {fmHsv, fmBrovey, fmIhs}) {
    SCOPED_TRACE(FusionMethodName(Method));
    Options.Method = Method;
    const TMemoryOutput Cells = InMemory(Hi, Colour, {21, 170, 15, 156, 1});
    ASSERT_EQ(Cells.Cols, 150);
    ASSERT_EQ(Cells.Rows, 142);
    // The window's hi-res cells as an image of their own, where they lie.
    const int FirstCol =
        static_cast<int>(std::lround((Cells.Grid.OriginX - HiX) / HiSize)) + Cells.Clipped.FirstCol;
    const int FirstRow = static_cast<int>(std::lround((HiY - Cells.Grid.OriginY) / HiSize)) +
                         Cells.Clipped.FirstLine;
    const std::string Cut = Dir.File("cut.bmp");
    WriteHiRes(Cut, FirstCol, FirstRow, Cells.Cols, Cells.Rows);
    ExpectSame(WorkOutWindowFigures(Hi, Colour, Options, Cells, Cancel), Assess(Cut));
  }
}

// Windows that give no figures, each with its reason.
TEST_F(WindowFiguresTest, NoFigures) {
  const std::string Uneven = Dir.File("uneven.bmp");
  WriteColour(Uneven, 1.25);
  struct Case {
    const char* Name;
    std::string ColourName;
    TGridWindow Window;
    const char* Why;
  } const Cases[] = {
      {"every second cell", Colour, {0, HiCols, 0, HiRows, 2}, "Zoom in to 1:1 for the figures"},
      {"three cells", Colour, {40, 42, 40, 42, 1}, "Too few colour cells in view for the figures"},
      {"colour cells of 2.5 hi-res cells",
       Uneven,
       {0, HiCols, 0, HiRows, 1},
       "No figures: the colour cells are not a whole number of hi-res cells"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TMemoryOutput Cells = InMemory(Hi, C.ColourName, C.Window);
    const TWindowFigures F = WorkOutWindowFigures(Hi, C.ColourName, Options, Cells, Cancel);
    EXPECT_FALSE(F.Ok);
    EXPECT_EQ(F.Why, C.Why);
  }
  // A stop gives none, and no reason to show.
  const TMemoryOutput Cells = InMemory(Hi, Colour, {0, HiCols, 0, HiRows, 1});
  const std::atomic<bool> Stop{true};
  const TWindowFigures F = WorkOutWindowFigures(Hi, Colour, Options, Cells, Stop);
  EXPECT_FALSE(F.Ok);
  EXPECT_EQ(F.Why, "");
}

} // namespace
} // namespace blendra
