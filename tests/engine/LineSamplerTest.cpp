// The job's line path against its per-cell path, the reference: on one thread and on two, for a
// table of image pairs (aligned and offset origins, decimal cell sizes, cell ratios 3, 4 and 4.5,
// partial overlap, null values inside the colour image, a palette colour image, a one-band colour
// image), both sampling methods and two null values, every output byte and the world file must
// be the same, and so must the status; for every fusion method (those with statistics of the
// whole overlap gather them by line on the one path and cell by cell on the other).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/LineSampler.h"
#include "engine/OutputGrid.h"
#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

// As a front end does at start-up: the job opens its files through the formats registered here.
const bool Registered = (RegisterFormats(), true);

using test::Rgb;
using test::TempDir;

struct Image {
  int Cols, Rows;
  double CellSize, OriginX, OriginY;
};

struct PairCase {
  const char* Name;
  Image Hi, Colour;
  enum { Colour24, Palette, OneBand } Kind = Colour24;
};

// Deterministic values that also hit 0 and 17, the null values tried below.
int Value(int x, int y, int Band) {
  const uint32_t H = (static_cast<uint32_t>(x) * 73856093u) ^
                     (static_cast<uint32_t>(y) * 19349663u) ^
                     (static_cast<uint32_t>(Band) * 83492791u);
  const int V = static_cast<int>(H % 263u);
  return V >= 256 ? (V % 2 ? 17 : 0) : V;
}

void WritePair(const PairCase& C, const std::string& HiName, const std::string& ColourName) {
  std::vector<std::vector<int>> Grey(C.Hi.Rows, std::vector<int>(C.Hi.Cols));
  for (int y = 0; y < C.Hi.Rows; ++y)
    for (int x = 0; x < C.Hi.Cols; ++x)
      Grey[y][x] = Value(x, y, 7);
  test::WriteGreyBmp(HiName, Grey, C.Hi.CellSize, C.Hi.OriginX, C.Hi.OriginY);

  const Image& I = C.Colour;
  if (C.Kind == PairCase::Colour24) {
    std::vector<std::vector<Rgb>> Colours(I.Rows, std::vector<Rgb>(I.Cols));
    for (int y = 0; y < I.Rows; ++y)
      for (int x = 0; x < I.Cols; ++x)
        Colours[y][x] = {Value(x, y, 0), Value(x, y, 1), Value(x, y, 2)};
    test::WriteColourBmp(ColourName, Colours, I.CellSize, I.OriginX, I.OriginY);
  } else {
    test::BmpLayout Layout;
    Layout.Width = I.Cols;
    Layout.Height = I.Rows;
    if (C.Kind == PairCase::Palette) {
      for (int i = 0; i < 256; ++i)
        Layout.Table.push_back({uint8_t(Value(i, 0, 0)), uint8_t(Value(i, 1, 1)), uint8_t(i)});
    } else {
      Layout.Table = test::GreyRamp();
    }
    for (int y = 0; y < I.Rows; ++y) {
      std::vector<uint8_t> Row;
      for (int x = 0; x < I.Cols; ++x)
        Row.push_back(static_cast<uint8_t>(Value(x, y, 3)));
      Layout.Rows.push_back(Row);
    }
    test::WriteBytes(ColourName, test::MakeBmp(Layout));
    test::WriteWorldFile(ColourName, I.CellSize, I.OriginX, I.OriginY);
  }
}

const PairCase kPairs[] = {
    {"aligned, ratio 4", {37, 29, 1.0, 100.0, 200.0}, {10, 8, 4.0, 100.0, 200.0}},
    {"cells of 0.1 and 0.3, offset origins",
     {31, 23, 0.1, 500.05, 300.3},
     {11, 9, 0.3, 500.0, 300.35}},
    {"ratio 4.5, misaligned", {40, 30, 2.0, 0.0, 90.0}, {9, 7, 9.0, 1.3, 91.7}},
    {"arc seconds", {60, 45, 1.0 / 3600, 13.0001, 53.0}, {16, 12, 1.0 / 900, 13.0, 53.0003}},
    {"partial overlap", {30, 30, 1.0, 10.0, 40.0}, {6, 6, 4.0, 20.0, 30.0}},
    {"colour image on the cell positions", {12, 12, 1.0, 0.0, 12.0}, {12, 12, 1.0, 0.0, 12.0}},
    // Colour positions 0.00005 and 0.0005 of a cell off whole cells: the first within the
    // exact-position shortcut (no null test), the second outside it.
    {"within 0.0001 of the cell positions",
     {24, 24, 1.0, 0.0, 24.0},
     {7, 7, 4.0, -0.0002, 24.0002}},
    {"just outside 0.0001 of the cell positions",
     {24, 24, 1.0, 0.0, 24.0},
     {7, 7, 4.0, -0.002, 24.002}},
    {"palette colour image", {24, 20, 0.5, 7.25, 9.75}, {6, 5, 2.0, 7.0, 10.0}, PairCase::Palette},
    {"one-band colour image", {24, 20, 0.3, 1.0, 6.0}, {8, 7, 0.9, 1.0, 6.1}, PairCase::OneBand},
    // Lines are worked in stretches of 2048 cells: one that ends inside a stretch.
    {"lines longer than a stretch", {2101, 4, 0.1, 3.05, 2.0}, {602, 3, 0.35, 3.0, 2.01}},
};

struct Result {
  std::string Status;
  std::vector<uint8_t> Image, World;
};

Result RunJob(const TempDir& Dir, const std::string& Out, uint8_t Method, double Null,
              TJobPath Path, unsigned Threads, uint8_t Fusion = fmHsv) {
  TRunOptions Options;
  Options.Method = Fusion;
  Options.Resample = Method;
  Options.NullValue = Null;
  std::atomic<bool> Cancel{false};
  Result R;
  R.Status = RunPanSharpenJob(Dir.File("hi.bmp"), Dir.File("colour.bmp"), Dir.File(Out), Options,
                              Cancel, {}, Path, Threads)
                 .Text;
  // An ER Mapper output's cells lie in the data file beside its header (which names that file,
  // and so differs between outputs).
  const bool Ers = Out.size() > 4 && Out.compare(Out.size() - 4, 4, ".ers") == 0;
  R.Image = test::ReadBytes(Dir.File(Ers ? Out.substr(0, Out.size() - 4) : Out));
  if (!Ers) R.World = test::ReadBytes(Dir.File(Out) + "w");
  return R;
}

// Lines sampled every n-th or out of order (a first pass over a tall grid, a preview): a pair of
// colour rows met for one line after another such pair is sampled cell by cell from its quads,
// one met for a second line from the columns' terms; either way each line is the same bits as a
// sampler that has seen no line before gives it (which the job's bytes above tie to the
// per-cell path).
TEST(LineSampler, LinesInAnyOrderAsOnTheirOwn) {
  for (const PairCase& C : kPairs) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WritePair(C, Dir.File("hi.bmp"), Dir.File("colour.bmp"));
    TDataSet2 Hi, Colour;
    ASSERT_TRUE(Hi.Open(Dir.File("hi.bmp"), 0, 0, ctUnsigned8, 1, omRead));
    ASSERT_TRUE(Colour.Open(Dir.File("colour.bmp"), 0, 0, ctUnsigned8, 1, omRead));
    const TImageGeometry HiGeometry{Hi.GetCols(), Hi.GetRows(), Hi.GetCellSize(), Hi.GetOriginX(),
                                    Hi.GetOriginY()};
    const TOutputGridResult Grid =
        ComputeOutputGrid(HiGeometry, {Colour.GetCols(), Colour.GetRows(), Colour.GetCellSize(),
                                       Colour.GetOriginX(), Colour.GetOriginY()});
    ASSERT_TRUE(Grid.Ok()) << Grid.Failure;
    TRunOptions Options;
    Options.Resample = rmBilinear;
    Options.NullValue = 17.0;
    const size_t Cols = static_cast<size_t>(Grid.Grid.Cols);
    const auto Sample = [&](TLineSampler& Sampler, int32_t y) {
      std::vector<std::vector<float>> Line(4, std::vector<float>(Cols));
      float* const Bands[3] = {Line[1].data(), Line[2].data(), Line[3].data()};
      EXPECT_TRUE(Sampler.Compute(y, Bands, nullptr));
      Line[0].assign(Sampler.HiValues(), Sampler.HiValues() + Cols);
      return Line;
    };
    std::vector<int32_t> Order;
    for (const int32_t Step : {7, 5, 1})
      for (int32_t y = Step / 2; y < Grid.Grid.Rows; y += Step)
        Order.push_back(y);
    Order.push_back(0);
    TLineSampler Reused(Hi, Colour, Grid.Grid, HiGeometry, Options);
    for (const int32_t y : Order) {
      TLineSampler Fresh(Hi, Colour, Grid.Grid, HiGeometry, Options);
      ASSERT_TRUE(Sample(Reused, y) == Sample(Fresh, y)) << "line " << y;
    }
  }
}

TEST(LineSampler, SameBytesAsTheCellByCellPath) {
  for (const PairCase& C : kPairs) {
    TempDir Dir;
    WritePair(C, Dir.File("hi.bmp"), Dir.File("colour.bmp"));
    for (uint8_t Fusion = 0; Fusion < kFusionMethodCount; ++Fusion) {
      for (uint8_t Method : {uint8_t{0}, uint8_t{1}}) {
        // A bitmap, a TIFF and an ER Mapper file: formats whose lines the workers write
        // themselves.
        for (const auto& [Null, Extension] :
             {std::pair{0.0, ".bmp"}, std::pair{17.0, ".bmp"}, std::pair{0.0, ".tif"},
              std::pair{17.0, ".tif"}, std::pair{17.0, ".ers"}}) {
          SCOPED_TRACE(testing::Message()
                       << C.Name << ", " << FusionMethodName(Fusion) << ", method " << int(Method)
                       << ", null " << Null << ", " << Extension);
          const Result Cell = RunJob(Dir, std::string("cell") + Extension, Method, Null,
                                     TJobPath::ByCell, 1, Fusion);
          ASSERT_EQ(Cell.Status, "Successful Finish");
          ASSERT_GT(Cell.Image.size(), 54u);
          for (unsigned Threads : {1u, 2u, 3u}) {
            const Result Line = RunJob(Dir, std::string("line") + Extension, Method, Null,
                                       TJobPath::ByLine, Threads, Fusion);
            EXPECT_EQ(Line.Status, Cell.Status) << Threads << " threads";
            EXPECT_TRUE(Line.Image == Cell.Image) << Threads << " threads";
            EXPECT_EQ(Line.World, Cell.World) << Threads << " threads";
          }
        }
      }
    }
  }
}

// A stop ends the run after the same line on every path: the lines up to it are written, the
// rest of the file is as created, also where workers had written blocks of lines
// beyond it (a grid of several blocks, stops in its first, a middle and its last block).
TEST(LineSampler, AStopEndsAfterTheSameLine) {
  TempDir Dir;
  const PairCase Tall{"tall", {23, 150, 0.1, 500.05, 300.3}, {8, 51, 0.3, 500.0, 300.35}};
  WritePair(Tall, Dir.File("hi.bmp"), Dir.File("colour.bmp"));
  for (const int32_t StopAt : {4, 70, 140}) {
    std::vector<uint8_t> Reference;
    for (const auto& [Path, Threads] :
         {std::pair{TJobPath::ByCell, 1u}, std::pair{TJobPath::ByLine, 1u},
          std::pair{TJobPath::ByLine, 2u}, std::pair{TJobPath::ByLine, 3u}}) {
      SCOPED_TRACE(testing::Message() << "stop at " << StopAt << ", " << Threads << " threads");
      std::atomic<bool> Cancel{false};
      int32_t Reported = -1;
      const std::string Status = RunPanSharpenJob(
                                     Dir.File("hi.bmp"), Dir.File("colour.bmp"),
                                     Dir.File("out.bmp"), TRunOptions{}, Cancel,
                                     [&](int32_t Line, int32_t) {
                                       Reported = Line;
                                       if (Line == StopAt) Cancel = true;
                                     },
                                     Path, Threads)
                                     .Text;
      EXPECT_EQ(Status, "User Abort");
      EXPECT_EQ(Reported, StopAt);
      const std::vector<uint8_t> Bytes = test::ReadBytes(Dir.File("out.bmp"));
      if (Reference.empty()) {
        Reference = Bytes;
        // The reference holds its lines up to the one after the report that asked for the stop,
        // and zeros after them (a bottom-up file).
        ASSERT_GT(Bytes.size(), 54u);
        const int32_t Cols = Bytes[18] | Bytes[19] << 8, Rows = Bytes[22] | Bytes[23] << 8;
        ASSERT_GT(Rows, 140);
        const size_t Stride = (3 * size_t(Cols) + 3) / 4 * 4, Data = Bytes.size() - Rows * Stride;
        const auto Stored = [&](int32_t y) {
          return Bytes.begin() + Data + (Rows - 1 - y) * Stride;
        };
        EXPECT_TRUE(std::all_of(Stored(Rows - 1), Stored(StopAt + 2) + Stride,
                                [](uint8_t B) { return B == 0; }));
        EXPECT_FALSE(std::all_of(Stored(StopAt + 1), Stored(StopAt + 1) + Stride,
                                 [](uint8_t B) { return B == 0; }));
      } else {
        EXPECT_TRUE(Bytes == Reference);
      }
    }
  }
}

} // namespace
} // namespace blendra
