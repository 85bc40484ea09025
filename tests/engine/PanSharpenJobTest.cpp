#include "engine/PanSharpenJob.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

// As a front end does at start-up: the job opens its files through the formats registered here.
const bool Registered = (RegisterFormats(), true);

using test::ColourImage;
using test::Rgb;
using test::TempDir;

// High-resolution image: 6 x 6 cells of 0.1 with its origin at (500, 300). All grey levels are
// multiples of 4, so that the colours below scale to whole numbers.
constexpr int kHiSize = 6;
int HiValue(int Col, int Row) {
  return 100 + 4 * (Col + kHiSize * Row);
}

// Colour image: 2 x 2 cells of 0.3 with its origin at (500.1, 300), one hi-res cell to the east.
// Each colour's bands are its largest band times 1, 1/2 or 1/4.
const std::vector<std::vector<Rgb>> kColours = {
    {{200, 100, 50}, {60, 120, 240}},
    {{90, 180, 45}, {100, 100, 100}},
};

// The output takes the cell 0.1 and the origin (500.1, 300). Its extent is 2 x 0.3, stored just
// below 0.6, which holds 6 - 5.6e-16 cells of 0.1; stored as a double that quotient stays below 6
// (the double under 6 is 6 - 8.9e-16, and the quotient lies nearer to it): 5 whole cells plus
// one, 6 x 6 cells.
constexpr int kOutSize = 6;
constexpr double kNull = 40.0;

// Output cell x lies at 500.1 + 0.1 x: hi-res column x + 1 (none for x = 5) and, at the nearest,
// colour column x / 3 rounded (0, 0, 1, 1, 1, and 2 beyond the image). Lines likewise, without
// the shift.
const int kColourCell[kOutSize] = {0, 0, 1, 1, 1, -1};

// Swapping the value of an HSV colour for a grey level scales the colour so that its largest band
// becomes the grey level; without a colour, or without saturation, the cell is plain grey.
Rgb ExpectedPixel(int x, int y) {
  const int Grey = x + 1 < kHiSize ? HiValue(x + 1, y) : static_cast<int>(kNull);
  const int Col = kColourCell[x], Row = kColourCell[y];
  if (Col < 0 || Row < 0) return {Grey, Grey, Grey};
  const Rgb& C = kColours[Row][Col];
  const int Max = std::max(C.R, std::max(C.G, C.B));
  return {C.R * Grey / Max, C.G * Grey / Max, C.B * Grey / Max};
}

class PanSharpenJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    HiName = Dir.File("pan.bmp");
    ColourName = Dir.File("colour.bmp");
    OutName = Dir.File("out.bmp");
    std::vector<std::vector<int>> Hi(kHiSize, std::vector<int>(kHiSize));
    for (int r = 0; r < kHiSize; ++r)
      for (int c = 0; c < kHiSize; ++c)
        Hi[r][c] = HiValue(c, r);
    test::WriteGreyBmp(HiName, Hi, 0.1, 500.0, 300.0);
    test::WriteColourBmp(ColourName, kColours, 0.3, 500.1, 300.0);
  }

  // Runs the job on this thread and returns how it ended; every file it named is closed after.
  TJobResult Run(const std::string& HiRes, const std::string& Colour, const std::string& Out,
                 const TLineDone& OnLine = {}) {
    const TJobResult Result =
        RunPanSharpenJob(HiRes, Colour, Out, {rmNearest, kNull}, Cancel, OnLine);
    for (const std::string& Name : {HiRes, Colour, Out})
      if (!Name.empty()) {
        EXPECT_EQ(test::OpenReferences(Name), 0) << Name << " still open";
      }
    return Result;
  }

  // The output holds the expected cells on its first LinesWritten lines and the zeros of the new
  // file below them.
  void ExpectLines(int LinesWritten) {
    const ColourImage Image = test::ReadColourBmp(OutName);
    ASSERT_TRUE(Image.Ok);
    ASSERT_EQ(Image.Cols, kOutSize);
    ASSERT_EQ(Image.Rows, kOutSize);
    for (int y = 0; y < kOutSize; ++y)
      for (int x = 0; x < kOutSize; ++x) {
        const Rgb Want = y < LinesWritten ? ExpectedPixel(x, y) : Rgb{0, 0, 0};
        EXPECT_EQ(Image.At(x, y), Want) << "cell (" << x << ", " << y << ")";
      }
  }

  TempDir Dir;
  std::string HiName, ColourName, OutName;
  std::atomic<bool> Cancel{false};
};

TEST_F(PanSharpenJobTest, DecimalCellsAndOffsetOrigin) {
  std::vector<std::pair<int32_t, int32_t>> Lines;
  const TJobResult Result = Run(HiName, ColourName, OutName, [&](int32_t Line, int32_t LastLine) {
    Lines.emplace_back(Line, LastLine);
  });
  ASSERT_EQ(Result.Text, "Successful Finish");
  EXPECT_TRUE(Result.Succeeded());
  // Every line reported once, in order, with the index of the last line.
  EXPECT_EQ(Lines, (std::vector<std::pair<int32_t, int32_t>>{
                       {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
  EXPECT_EQ(test::ReadWorldFile(Dir.File("out.bmpw")),
            (std::vector<double>{0.1, 0.0, 0.0, -0.1, 500.1, 300.0}));

  // Cells worked out one by one: (x, y), grey level, colour, result.
  const struct {
    int x, y;
    Rgb Want;
  } Cells[] = {
      {0, 0, {104, 52, 26}},   // grey 104, colour (200, 100, 50)
      {2, 0, {28, 56, 112}},   // grey 112, colour (60, 120, 240)
      {1, 2, {78, 156, 39}},   // grey 156, colour (90, 180, 45)
      {4, 4, {216, 216, 216}}, // grey 216, colour (100, 100, 100) without saturation
      {3, 5, {236, 236, 236}}, // grey 236, below the colour image
      {5, 0, {40, 40, 40}},    // east of both images: the null value
  };
  const ColourImage Image = test::ReadColourBmp(OutName);
  ASSERT_TRUE(Image.Ok);
  for (const auto& C : Cells)
    EXPECT_TRUE(Image.At(C.x, C.y) == C.Want) << "cell (" << C.x << ", " << C.y << ")";
  ExpectLines(kOutSize);
}

// A colour image of N x N blocks of a 16 x 16 hi-res image whose cells all differ (column + 16 x
// line), both from the same corner. The colour is grey, so every output cell is the grey level
// of the hi-res cell it reads: output cell (x, y) must show hi-res cell (x + Shift, y + Shift),
// each hi-res cell once, and the null value 0 beyond the hi-res image.
TEST(PanSharpenJobGrid, OutputCellsLieOnTheHiResCells) {
  const struct {
    const char* Name;
    double HiCell, ColourCell, CornerX, CornerY;
    int Block, Shift;
    double OriginX, OriginY; // of the output, worked out by hand
  } Cases[] = {
      // The first colour centre lies 1.5 hi-res cells in: the grid starts 2 cells in.
      {"blocks of 4, cells of 0.5 and 2", 0.5, 2.0, 1000.0, 2000.0, 4, 2, 1001.25, 1998.75},
      {"blocks of 4, cells of 0.3 and 1.2", 0.3, 1.2, 500000.0, 4200000.0, 4, 2, 500000.75,
       4199999.25},
      // A block of 3 has a hi-res cell at its centre: the grid starts there, as it always did.
      {"blocks of 3, cells of 0.4 and 1.2", 0.4, 1.2, 0.0, 120.0, 3, 1, 0.6, 119.4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    std::vector<std::vector<int>> Hi(16, std::vector<int>(16));
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        Hi[r][c] = c + 16 * r;
    test::WriteGreyBmp(Dir.File("pan.bmp"), Hi, C.HiCell, C.CornerX + C.HiCell / 2,
                       C.CornerY - C.HiCell / 2);
    const int ColourCells = 16 / C.Block;
    test::WriteColourBmp(
        Dir.File("colour.bmp"),
        std::vector<std::vector<Rgb>>(ColourCells, std::vector<Rgb>(ColourCells, {90, 90, 90})),
        C.ColourCell, C.CornerX + C.ColourCell / 2, C.CornerY - C.ColourCell / 2);
    const std::atomic<bool> Cancel{false};
    for (const TJobPath Path : {TJobPath::ByLine, TJobPath::ByCell}) {
      const std::string Out = Dir.File(Path == TJobPath::ByLine ? "lines.bmp" : "cells.bmp");
      ASSERT_EQ(RunPanSharpenJob(Dir.File("pan.bmp"), Dir.File("colour.bmp"), Out, {rmNearest, 0},
                                 Cancel, {}, Path)
                    .Text,
                "Successful Finish");
      const std::vector<double> World = test::ReadWorldFile(Out + "w");
      ASSERT_EQ(World.size(), 6u);
      EXPECT_EQ(World[4], C.OriginX);
      EXPECT_EQ(World[5], C.OriginY);
      const ColourImage Image = test::ReadColourBmp(Out);
      ASSERT_TRUE(Image.Ok);
      std::vector<int> Seen(256, 0);
      for (int y = 0; y < Image.Rows; ++y)
        for (int x = 0; x < Image.Cols; ++x) {
          const int c = x + C.Shift, r = y + C.Shift;
          const int Grey = c < 16 && r < 16 ? Hi[r][c] : 0;
          ASSERT_EQ(Image.At(x, y), (Rgb{Grey, Grey, Grey})) << "cell (" << x << ", " << y << ")";
          if (c < 16 && r < 16) ++Seen[static_cast<size_t>(Grey)];
        }
      for (int r = C.Shift; r < 16; ++r)
        for (int c = C.Shift; c < 16; ++c)
          EXPECT_EQ(Seen[static_cast<size_t>(Hi[r][c])], 1) << "hi-res cell " << c << ", " << r;
    }
  }
}

TEST_F(PanSharpenJobTest, StopRequestEndsTheJobAfterTheNextLine) {
  // A request made while line k is reported is seen once line k + 1 is finished: that line stays
  // written and is not reported. A request after the last line comes too late to stop anything.
  using TOutcome = TJobResult::TOutcome;
  const struct {
    int StopAt; // line whose report sets the request; -1: set before the start
    std::vector<int32_t> Reported;
    int LinesWritten;
    const char* Status;
    TOutcome Outcome;
  } Cases[] = {
      {-1, {}, 1, "User Abort", TOutcome::Stopped},
      {0, {0}, 2, "User Abort", TOutcome::Stopped},
      {3, {0, 1, 2, 3}, 5, "User Abort", TOutcome::Stopped},
      {5, {0, 1, 2, 3, 4, 5}, 6, "Successful Finish", TOutcome::Success},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.StopAt);
    Cancel.store(C.StopAt < 0);
    std::vector<int32_t> Reported;
    const TJobResult Result = Run(HiName, ColourName, OutName, [&](int32_t Line, int32_t) {
      Reported.push_back(Line);
      if (Line == C.StopAt) Cancel.store(true);
    });
    EXPECT_EQ(Result.Text, C.Status);
    EXPECT_EQ(Result.Outcome, C.Outcome);
    EXPECT_EQ(Reported, C.Reported);
    ExpectLines(C.LinesWritten);
  }
}

// A stop asked for before a method with a first pass starts ends the run during that pass, on the
// calling thread as on the workers: no line is reported and the output holds no line.
TEST_F(PanSharpenJobTest, StopDuringTheFirstPass) {
  for (const uint8_t Method : {fmGsa, fmHsvm}) {
    for (const unsigned Threads : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << FusionMethodName(Method) << ", " << Threads << " threads");
      TRunOptions Options{rmBilinear, kNull};
      Options.Method = Method;
      Cancel.store(true);
      std::vector<int32_t> Reported;
      const TJobResult Result = RunPanSharpenJob(
          HiName, ColourName, OutName, Options, Cancel,
          [&](int32_t Line, int32_t) { Reported.push_back(Line); }, TJobPath::ByLine, Threads);
      EXPECT_EQ(Result.Text, "User Abort");
      EXPECT_EQ(Result.Outcome, TJobResult::TOutcome::Stopped);
      EXPECT_TRUE(Reported.empty());
      ExpectLines(0);
    }
  }
  Cancel.store(false);
}

// Whatever its text, an exception is a failure: a message that reads like a stop or a success
// does not make one.
TEST_F(PanSharpenJobTest, ExceptionsFromTheLineReportBecomeTheStatus) {
  const struct {
    std::function<void()> Throw;
    const char* Status;
  } Cases[] = {
      {[] { throw std::runtime_error("display failed"); }, "display failed"},
      {[] { throw 42; }, "Unexpected error"},
      {[] { throw std::runtime_error("User Abort"); }, "User Abort"},
      {[] { throw std::runtime_error("Successful Finish"); }, "Successful Finish"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Status);
    const TJobResult Result =
        Run(HiName, ColourName, OutName, [&](int32_t, int32_t) { C.Throw(); });
    EXPECT_EQ(Result.Text, C.Status);
    EXPECT_EQ(Result.Outcome, TJobResult::TOutcome::Failed);
    ExpectLines(1); // the output is completed with the line written before the failure
  }
}

TEST_F(PanSharpenJobTest, FailuresBeforeTheFirstLine) {
  const std::string Missing = Dir.File("missing.bmp");
  const std::string Coarse = Dir.File("coarse.bmp");
  test::WriteGreyBmp(Coarse, {{1, 2}, {3, 4}}, 0.6, 500.0, 300.0);
  const struct {
    std::string HiRes, Colour, Out;
    std::string Status;
  } Cases[] = {
      {Missing, ColourName, OutName, "No file: " + Missing},
      {HiName, Missing, OutName, "No file: " + Missing},
      {"", ColourName, OutName, "No file name"},
      {Coarse, ColourName, OutName, "Hi-Res image step greater than Color step!"},
      {HiName, ColourName, "", "No output file name"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Status);
    int Reports = 0;
    const TJobResult Result = Run(C.HiRes, C.Colour, C.Out, [&](int32_t, int32_t) { ++Reports; });
    EXPECT_EQ(Result.Text, C.Status);
    EXPECT_EQ(Result.Outcome, TJobResult::TOutcome::Failed);
    EXPECT_EQ(Reports, 0);
    EXPECT_FALSE(std::filesystem::exists(OutName));
  }
}

// Brovey's weights must be as many as the bands fused: otherwise the run ends before it creates
// the output, with a text that names the colour image.
TEST_F(PanSharpenJobTest, WeightsForAnotherNumberOfBands) {
  for (const std::vector<double>& Weights :
       {std::vector<double>{0.5, 0.5}, std::vector<double>{0.25, 0.25, 0.25, 0.25}}) {
    TRunOptions Options{rmNearest, kNull};
    Options.Method = fmBrovey;
    Options.Weights = Weights;
    const TJobResult Result = RunPanSharpenJob(HiName, ColourName, OutName, Options, Cancel);
    EXPECT_EQ(Result.Text, kJobWeightCount + std::to_string(Weights.size()) +
                               " weights for 3 bands of " + ColourName);
    EXPECT_EQ(Result.Outcome, TJobResult::TOutcome::Failed);
    EXPECT_FALSE(std::filesystem::exists(OutName));
  }
  // Other methods take no weights.
  TRunOptions Options{rmNearest, kNull};
  Options.Method = fmIhs;
  Options.Weights = {1, 2};
  EXPECT_TRUE(RunPanSharpenJob(HiName, ColourName, OutName, Options, Cancel).Succeeded());
}

// Another program cuts the high-resolution input short while the job reads it: its pages beyond
// the new end read as zeros instead of ending the process, and the run ends with a status that
// names the file.
TEST(PanSharpenJobShrinkingInput, EndsTheRunWithTheFilesName) {
  TempDir Dir;
  const std::string Hi = Dir.File("hi.bmp"), Colour = Dir.File("colour.bmp");
  // Rows of 16384 bytes: the lines are read a window of 16 rows at a time, so most of the image
  // is read after the cut below.
  constexpr int Cols = 16384;
  const auto WriteHi = [&] {
    test::WriteGreyBmp(Hi, std::vector<std::vector<int>>(64, std::vector<int>(Cols, 120)), 1.0, 0.0,
                       64.0);
  };
  WriteHi();
  test::WriteColourBmp(Colour,
                       std::vector<std::vector<Rgb>>(16, std::vector<Rgb>(Cols / 4, {9, 8, 7})),
                       4.0, 0.0, 64.0);
  const std::vector<uint8_t> ColourBefore = test::ReadBytes(Colour);
  std::atomic<bool> Cancel{false};
  std::vector<int32_t> Lines;
  // On the calling thread alone, so that no worker has read ahead before the cut.
  const auto CutAfterFirstLine = [&](int32_t Line, int32_t) {
    Lines.push_back(Line);
    if (Line == 0) {
      ASSERT_EQ(truncate(Hi.c_str(), 100), 0);
    }
  };
  const std::string Status = RunPanSharpenJob(Hi, Colour, Dir.File("out.bmp"), TRunOptions{},
                                              Cancel, CutAfterFirstLine, TJobPath::ByLine, 1)
                                 .Text;
  // The lines whose rows were read before the cut are written; the first line read after it
  // ends the run.
  EXPECT_EQ(Status, "File changed while it was being read: " + Hi);
  ASSERT_FALSE(Lines.empty());
  EXPECT_LE(Lines.size(), 16u);
  for (size_t i = 0; i < Lines.size(); ++i)
    EXPECT_EQ(Lines[i], static_cast<int32_t>(i));
  EXPECT_EQ(test::ReadBytes(Colour), ColourBefore);

  // The next run in the same process starts with a clean slate.
  WriteHi();
  EXPECT_EQ(RunPanSharpenJob(Hi, Colour, Dir.File("out2.bmp"), TRunOptions{}, Cancel, {}).Text,
            "Successful Finish");
}

// A window of the output worked out into memory holds the bytes the whole run writes to the file
// for the same cells, on every path and for both samplings, also every third cell and when the
// window reaches beyond the grid. The pair has decimal cells, origins off the cell raster and a
// null value among the colours.
TEST(PanSharpenJobInMemory, WindowsHoldTheWholeRunsBytes) {
  TempDir Dir;
  const std::string Hi = Dir.File("hi.bmp"), Colour = Dir.File("colour.bmp");
  std::vector<std::vector<int>> Grey(33, std::vector<int>(41));
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 41; ++x)
      Grey[y][x] = (x * 37 + y * 91 + x * y) % 256;
  std::vector<std::vector<Rgb>> Colours(12, std::vector<Rgb>(15));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x)
      Colours[y][x] = {(x * 53 + y * 11) % 256, (x * 7 + y * 67) % 256, (x * y * 29 + 40) % 256};
  test::WriteGreyBmp(Hi, Grey, 0.1, 500.03, 300.07);
  test::WriteColourBmp(Colour, Colours, 0.3, 500.13, 299.98);

  const TGridWindow Windows[] = {
      {0, 1000, 0, 1000, 1}, // the whole grid
      {5, 17, 3, 20, 1},     {2, 38, 1, 30, 3}, {-4, 8, 25, 99, 2},
      {10, 10, 7, 7, 1},     {12, 30, 0, 0, 0}, // a Step of 0 is taken as 1
  };
  for (const uint8_t Method : {rmNearest, rmBilinear}) {
    const TRunOptions Options{Method, 40.0};
    std::atomic<bool> Cancel{false};
    const std::string Out = Dir.File("out.bmp");
    ASSERT_EQ(RunPanSharpenJob(Hi, Colour, Out, Options, Cancel).Text, kJobSuccess);
    const ColourImage Whole = test::ReadColourBmp(Out);
    ASSERT_TRUE(Whole.Ok);
    for (const TJobPath Path : {TJobPath::ByLine, TJobPath::ByCell}) {
      for (const TGridWindow& W : Windows) {
        SCOPED_TRACE(testing::Message()
                     << "method " << int{Method} << " by cell " << (Path == TJobPath::ByCell)
                     << " window " << W.FirstCol << ".." << W.LastCol << " x " << W.FirstLine
                     << ".." << W.LastLine << " step " << W.Step);
        TMemoryOutput Memory;
        Memory.Window = W;
        ASSERT_EQ(RunPanSharpenJob(Hi, Colour, Memory, Options, Cancel, {}, Path).Text,
                  kJobSuccess);
        EXPECT_EQ(test::OpenReferences(Hi) + test::OpenReferences(Colour), 0);
        ASSERT_EQ(Memory.Grid.Cols, Whole.Cols);
        ASSERT_EQ(Memory.Grid.Rows, Whole.Rows);
        EXPECT_EQ(Memory.CellType, ctUnsigned8);
        const int Step = std::max(W.Step, 1);
        const int First = std::max(W.FirstCol, 0), Top = std::max(W.FirstLine, 0);
        EXPECT_EQ(Memory.Cols, (std::min(W.LastCol, Whole.Cols - 1) - First) / Step + 1);
        EXPECT_EQ(Memory.Rows, (std::min(W.LastLine, Whole.Rows - 1) - Top) / Step + 1);
        EXPECT_EQ(Memory.LinesDone, Memory.Rows);
        ASSERT_TRUE(Memory.ByteCells());
        int Differing = 0;
        for (int r = 0; r < Memory.Rows; ++r)
          for (int c = 0; c < Memory.Cols; ++c) {
            const Rgb Expected = Whole.At(First + c * Step, Top + r * Step);
            const size_t At = static_cast<size_t>(r * Memory.Cols + c);
            const Rgb Got{Memory.Bytes[0][At], Memory.Bytes[1][At], Memory.Bytes[2][At]};
            if (!(Got.R == Expected.R && Got.G == Expected.G && Got.B == Expected.B) &&
                ++Differing < 4)
              ADD_FAILURE() << "cell " << First + c * Step << ", " << Top + r * Step << ": " << Got
                            << " instead of " << Expected;
          }
        EXPECT_EQ(Differing, 0);
      }
    }
  }
}

// A stop request ends a run into memory after the line it was found on; a window beside the grid
// is an empty success; an input that cannot be opened gives the facade's text.
TEST_F(PanSharpenJobTest, RunsIntoMemoryStopMissAndFail) {
  TMemoryOutput Memory;
  Memory.Window = {1, 4, 0, 5, 1};
  EXPECT_EQ(RunPanSharpenJob(HiName, ColourName, Memory, {rmNearest, kNull}, Cancel,
                             [&](int32_t Line, int32_t Last) {
                               EXPECT_EQ(Last, 5);
                               if (Line == 1) Cancel.store(true);
                             })
                .Text,
            kJobUserAbort);
  EXPECT_EQ(Memory.LinesDone, 3);
  for (int x = 1; x <= 4; ++x) {
    const Rgb E = ExpectedPixel(x, 2);
    EXPECT_EQ(Memory.Value(x - 1, 2, 0), E.R);
    EXPECT_EQ(Memory.Value(x - 1, 2, 2), E.B);
    EXPECT_EQ(Memory.Value(x - 1, 3, 0), 0.0f); // not reached
  }
  Cancel.store(false);

  Memory.Window = {6, 9, 0, 5, 1};
  EXPECT_EQ(RunPanSharpenJob(HiName, ColourName, Memory, {rmNearest, kNull}, Cancel).Text,
            kJobSuccess);
  EXPECT_EQ(Memory.Cols * Memory.Rows, 0);
  EXPECT_FALSE(std::filesystem::exists(OutName));

  const std::string Missing = Dir.File("missing.bmp");
  EXPECT_EQ(RunPanSharpenJob(Missing, ColourName, Memory, {rmNearest, kNull}, Cancel).Text,
            "No file: " + Missing);
}

// Hi-res images of other cell types: the planes hold floats as the output file keeps them, the
// 16-bit output's cells rounded, the float output's cells to the bit.
TEST(PanSharpenJobInMemory, FloatPlanesHoldWhatTheOutputFileKeeps) {
  RegisterFormats();
  for (const uint8_t Type : {ctSigned16, ctFloat32}) {
    SCOPED_TRACE(CellTypeName(Type));
    TempDir Dir;
    const std::string Hi = Dir.File("hi.ers"), Colour = Dir.File("colour.bmp");
    {
      TDataSet2 Grid;
      ASSERT_TRUE(Grid.Open(Hi, 23, 17, Type, 1, omCreate)) << Grid.GetErrorText();
      for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 23; ++x)
          Grid.SetCell(x, y, 0, static_cast<float>((x * 41 + y * 13) % 300) - 20.25f);
      Grid.SetGeoInfo("WGS84", "WGS84", 0.1, 0.1, 0.0, 0.0, 700.05, 90.02, "NUTM33");
    }
    std::vector<std::vector<Rgb>> Colours(6, std::vector<Rgb>(8));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        Colours[y][x] = {(x * 53 + y * 11) % 256, (x * 7 + y * 67) % 256, 30 + x * y};
    test::WriteColourBmp(Colour, Colours, 0.3, 700.11, 89.99);

    for (const uint8_t Method : {rmNearest, rmBilinear}) {
      std::atomic<bool> Cancel{false};
      const std::string Out = Dir.File("out.ers");
      ASSERT_EQ(RunPanSharpenJob(Hi, Colour, Out, {Method, -5.0}, Cancel).Text, kJobSuccess);
      TDataSet2 Whole;
      ASSERT_TRUE(Whole.Open(Out, 0, 0, ctUnsigned8, 1, omRead)) << Whole.GetErrorText();
      ASSERT_EQ(Whole.GetCellType(), Type);
      TMemoryOutput Memory;
      Memory.Window = {1, 30, 2, 14, 2};
      ASSERT_EQ(RunPanSharpenJob(Hi, Colour, Memory, {Method, -5.0}, Cancel).Text, kJobSuccess);
      ASSERT_FALSE(Memory.ByteCells());
      EXPECT_EQ(Memory.CellType, Type);
      int Differing = 0;
      for (int r = 0; r < Memory.Rows; ++r)
        for (int c = 0; c < Memory.Cols; ++c)
          for (int Band = 0; Band < 3; ++Band) {
            float Expected = 0.0f;
            ASSERT_TRUE(Whole.GetCell(static_cast<uint32_t>(1 + 2 * c),
                                      static_cast<uint32_t>(2 + 2 * r), static_cast<uint32_t>(Band),
                                      Expected));
            const float Got = Memory.Value(c, r, Band);
            Differing += std::memcmp(&Got, &Expected, sizeof Got) != 0;
          }
      EXPECT_EQ(Differing, 0);
    }
  }
}

// Options compare equal when a run would do the same with them: every field, the null value to
// the bit (0 and -0 are written differently; a NaN is the same NaN).
TEST(PanSharpenJobOptions, EqualWhenARunWouldDoTheSame) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const auto With = [](const std::function<void(TRunOptions&)>& Change) {
    TRunOptions Options;
    Change(Options);
    return Options;
  };
  const struct {
    const char* Name;
    TRunOptions A, B;
    bool Equal;
  } Cases[] = {
      {"defaults", TRunOptions{}, TRunOptions{}, true},
      {"sampling", TRunOptions{}, With([](TRunOptions& O) { O.Resample = rmBilinear; }), false},
      {"null value", TRunOptions{}, With([](TRunOptions& O) { O.NullValue = 0.5; }), false},
      {"null value -0", TRunOptions{}, With([](TRunOptions& O) { O.NullValue = -0.0; }), false},
      {"null value NaN", With([&](TRunOptions& O) { O.NullValue = NaN; }),
       With([&](TRunOptions& O) { O.NullValue = NaN; }), true},
      {"bands", TRunOptions{}, With([](TRunOptions& O) {
         O.ColorBands = {2, 1, 0};
       }),
       false},
      {"threads", TRunOptions{}, With([](TRunOptions& O) { O.Threads = 2; }), false},
      {"method", TRunOptions{}, With([](TRunOptions& O) { O.Method = fmGsa; }), false},
      {"weights", TRunOptions{}, With([](TRunOptions& O) {
         O.Weights = {0.2, 0.3, 0.5};
       }),
       false},
      {"same weights", With([](TRunOptions& O) {
         O.Weights = {0.2, 0.3, 0.5};
       }),
       With([](TRunOptions& O) {
         O.Weights = {0.2, 0.3, 0.5};
       }),
       true},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(C.A == C.B, C.Equal) << C.Name;
    EXPECT_EQ(C.A != C.B, !C.Equal) << C.Name;
  }
}

} // namespace
} // namespace blendra
