// The fusion step on its own and as the line sampler feeds it. The HSV step's line path (the
// double-precision kernel with its extended fallback, and the plan reused while a colour repeats)
// must give every cell what its per-cell function gives, in stretches of any length and in a copy
// made for another thread: to the bit for outputs that keep floats, to the byte for byte outputs.
// The sampler hands a step each stretch of a line (at most 2048 cells) with the hi-res values and
// the colour bands it samples, and the line holds what the step made of them; a step that asks
// for a first pass over the overlap is shown every line as sampled before any is fused.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/FloatNarrow.h"
#include "engine/FusionStep.h"
#include "engine/HsvFusion.h"
#include "engine/LineSampler.h"
#include "engine/OutputGrid.h"
#include "formats/Formats.h"
#include "platform/Rounding.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

struct Cell {
  float Hi, R, G, B;
};

// Colours the kernel is sure of and colours it leaves to the extended transform: greys, byte
// colours and their bilinear mixtures, hues on a sector boundary and at the 360 degree wrap,
// null colours, negative and out-of-range values, NaN; and a long run of pseudo-random cells in
// which colours repeat.
std::vector<Cell> Cells() {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<Cell> List = {
      {100, 0, 0, 0},
      {100, 17, 17, 17},
      {200, 200, 100, 50},
      {17, 255, 255, 0},
      {128, 255, 0, 1},
      {0, 60, 120, 240},
      {255, 12.25f, 200.5f, 99.75f},
      {100.5f, 90, 180, 45},
      {-3, 10, 20, 30},
      {1000, 255, 0, 128},
      {100, -10, -20, -40},
      {100, 300, 10, 10},
      {100, NaN, 1, 2},
      {NaN, 10, 20, 30},
      {100, 0, 0, 17},
  };
  uint32_t State = 12345;
  const auto Next = [&State] {
    State = State * 1664525u + 1013904223u;
    return State >> 8;
  };
  for (int i = 0; i < 20000; ++i) {
    if (i > 0 && Next() % 4 == 0) { // the previous colour again, with another value
      Cell C = List.back();
      C.Hi = static_cast<float>(Next() % 256);
      List.push_back(C);
      continue;
    }
    // Bytes, or bilinear mixtures of them in quarters.
    const auto Value = [&] {
      return Next() % 2 ? static_cast<float>(Next() % 256) : static_cast<float>(Next() % 1021) / 4;
    };
    const float Hi = static_cast<float>(Next() % 256);
    const float R = Value(), G = Value(), B = Value();
    List.push_back({Hi, R, G, B});
  }
  return List;
}

bool SameBits(float A, float B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

TEST(HsvFusion, LinePathGivesWhatTheCellFunctionGives) {
  const std::vector<Cell> All = Cells();
  const size_t Stretches[] = {1, 3, 2048, 700, 5000, 17};
  for (const bool ByteOutput : {false, true}) {
    SCOPED_TRACE(ByteOutput ? "byte output" : "float output");
    THsvFusion Step(ByteOutput);
    const std::unique_ptr<TFusionStep> Copy = Step.Clone();
    for (TFusionStep* Fusion : {static_cast<TFusionStep*>(&Step), Copy.get()}) {
      EXPECT_EQ(Fusion->OutputBands(3), 3u);
      EXPECT_FALSE(Fusion->NeedsOverlapPass());
      size_t Start = 0, Differing = 0;
      for (size_t k = 0; Start < All.size(); ++k) {
        const size_t Count = std::min(Stretches[k % 6], All.size() - Start);
        std::vector<float> Hi, R, G, B;
        for (size_t i = Start; i < Start + Count; ++i) {
          Hi.push_back(All[i].Hi);
          R.push_back(All[i].R);
          G.push_back(All[i].G);
          B.push_back(All[i].B);
        }
        float* const Bands[3] = {R.data(), G.data(), B.data()};
        Fusion->FuseCells({Hi.data(), Bands, 3, Count});
        for (size_t i = 0; i < Count; ++i) {
          const Cell& C = All[Start + i];
          float Want[3] = {C.R, C.G, C.B};
          Step.FuseCell(C.Hi, Want, 3);
          const float Got[3] = {R[i], G[i], B[i]};
          for (int Band = 0; Band < 3; ++Band) {
            const bool Same = ByteOutput ? RoundToLowByte(Got[Band]) == RoundToLowByte(Want[Band])
                                         : SameBits(Got[Band], Want[Band]) ||
                                               (std::isnan(Got[Band]) && std::isnan(Want[Band]));
            if (!Same && ++Differing <= 5)
              ADD_FAILURE() << "cell " << Start + i << " band " << Band << ": " << Got[Band]
                            << " instead of " << Want[Band];
          }
        }
        Start += Count;
      }
      EXPECT_EQ(Differing, 0u);
    }
  }
}

// Every method's line path against its cell function, on the same cells, after the overlap pass
// over all of them for the methods that gather statistics; the copy a worker fuses with gives the
// same, and the results lie in the range of the output's cells.
TEST(FusionMethods, LinePathGivesWhatTheCellFunctionGives) {
  const std::vector<Cell> All = Cells();
  const size_t Stretches[] = {1, 3, 2048, 700, 5000, 17};
  for (uint8_t Method = 0; Method < kFusionMethodCount; ++Method) {
    for (const uint8_t CellType : {ctUnsigned8, ctSigned16, ctFloat32}) {
      for (const double Null : {0.0, 17.0}) {
        SCOPED_TRACE(testing::Message() << FusionMethodName(Method) << ", cell type "
                                        << int{CellType} << ", null " << Null);
        TRunOptions Options;
        Options.Method = Method;
        Options.NullValue = Null;
        const std::unique_ptr<TFusionStep> Step = MakeFusionStep(Options, CellType);
        EXPECT_EQ(Step->OutputBands(3), 3u);
        EXPECT_EQ(Step->NeedsOverlapPass(), Method == fmHsvm || Method == fmGsa);
        std::vector<float> Hi, R, G, B;
        for (const Cell& C : All) {
          Hi.push_back(C.Hi);
          R.push_back(C.R);
          G.push_back(C.G);
          B.push_back(C.B);
        }
        if (Step->NeedsOverlapPass()) {
          float* const Bands[3] = {R.data(), G.data(), B.data()};
          for (size_t Start = 0; Start < All.size(); Start += 1000) {
            const size_t Count = std::min<size_t>(1000, All.size() - Start);
            float* const Line[3] = {Bands[0] + Start, Bands[1] + Start, Bands[2] + Start};
            Step->Observe({Hi.data() + Start, Line, 3, Count});
          }
          Step->EndOverlapPass();
        }
        const std::unique_ptr<TFusionStep> Copy = Step->Clone();
        size_t Start = 0, Differing = 0;
        for (size_t k = 0; Start < All.size(); ++k) {
          const size_t Count = std::min(Stretches[k % 6], All.size() - Start);
          float* const Bands[3] = {R.data() + Start, G.data() + Start, B.data() + Start};
          Copy->FuseCells({Hi.data() + Start, Bands, 3, Count});
          for (size_t i = 0; i < Count; ++i) {
            const Cell& C = All[Start + i];
            float Want[3] = {C.R, C.G, C.B};
            Step->FuseCell(C.Hi, Want, 3);
            for (int Band = 0; Band < 3; ++Band) {
              const float Got = Bands[Band][i];
              const bool Same =
                  CellType == ctUnsigned8
                      ? RoundToLowByte(Got) == RoundToLowByte(Want[Band])
                      : SameBits(Got, Want[Band]) || (std::isnan(Got) && std::isnan(Want[Band]));
              const bool InRange = Method == fmHsv || std::isnan(Got) ||
                                   (CellType == ctUnsigned8 && Got >= 0 && Got <= 255) ||
                                   (CellType == ctSigned16 && Got >= -32768 && Got <= 32767) ||
                                   CellType == ctFloat32;
              if ((!Same || !InRange) && ++Differing <= 5)
                ADD_FAILURE() << "cell " << Start + i << " band " << Band << ": " << Got
                              << " instead of " << Want[Band];
            }
          }
          Start += Count;
        }
        EXPECT_EQ(Differing, 0u);
      }
    }
  }
}

// Doubles narrowed to floats: rounded to nearest, ties to even, and past the largest float by
// half its last place (the tie goes to infinity) an infinity; the values worked out by hand.
TEST(FloatNarrow, DoublesRoundToNearestFloats) {
  const float Inf = std::numeric_limits<float>::infinity();
  const float Max = std::numeric_limits<float>::max(); // 0x1.fffffep127
  const struct {
    double In;
    float Want;
  } Cases[] = {
      {0x1.fffffep127, Max},
      {0x1.ffffffp127, Inf},        // half a unit past the largest: the tie is even
      {0x1.fffffefffffffp127, Max}, // just below the tie
      {-0x1.ffffffp127, -Inf},
      {1e300, Inf},
      {0x1.000001p0, 1.0f},                 // a tie between 1 and its successor: even
      {0x1.000003p0, 0x1.000004p0f},        // a tie: to the even successor
      {0x1.0000010000001p0, 0x1.000002p0f}, // just past the tie
      {1e-50, 0.0f},
      {-0x1p-150, -0.0f},      // half the smallest subnormal: even, zero
      {0x1.8p-149, 0x1p-148f}, // a tie between two subnormals
  };
  for (const auto& C : Cases) {
    const float Got = ToSingle(C.In);
    EXPECT_TRUE(SameBits(Got, C.Want)) << std::hexfloat << C.In << " gives " << Got;
    EXPECT_TRUE(SameBits(Got, ToSingle(static_cast<long double>(C.In)))) << std::hexfloat << C.In;
  }
  EXPECT_TRUE(std::isnan(ToSingle(std::numeric_limits<double>::quiet_NaN())));
}

// The methods without statistics on cells worked out by hand: weighted Brovey (as GDAL computes
// it: a weighted sum of 0 gives 0), additive IHS, results kept in the byte range, and the null
// value (17) in the hi-res value or in a colour band making the whole cell null.
TEST(FusionMethods, CellsWorkedOutByHand) {
  const struct {
    uint8_t Method;
    std::vector<double> Weights;
    Cell In;
    float Want[3];
  } Cases[] = {
      {fmBrovey, {}, {100, 200, 100, 50}, {171.428571f, 85.714286f, 42.857143f}},
      {fmBrovey, {0.5, 0.25, 0.25}, {100, 200, 100, 50}, {145.454545f, 72.727273f, 36.363636f}},
      {fmBrovey, {0.5, 0.25, 0.25}, {12.5f, 1.5f, 2.25f, 0.75f}, {12.5f, 18.75f, 6.25f}},
      {fmBrovey, {}, {100, 0, 0, 0}, {0, 0, 0}},
      {fmBrovey, {1, -1, 0}, {100, 40, 40, 10}, {0, 0, 0}},
      {fmBrovey, {}, {250, 250, 10, 10}, {255, 250.0f / 9, 250.0f / 9}},
      {fmIhs, {}, {100, 200, 100, 50}, {183.333333f, 83.333333f, 33.333333f}},
      {fmIhs, {}, {0.5f, 10.25f, 20.5f, 30.75f}, {0, 0.5f, 10.75f}},
      {fmIhs, {}, {0, 10, 200, 200}, {0, 63.333333f, 63.333333f}},
      {fmIhs, {}, {255, 250, 240, 200}, {255, 255, 225}},
      {fmBrovey, {}, {17, 200, 100, 50}, {17, 17, 17}},
      {fmBrovey, {}, {100, 200, 17, 50}, {17, 17, 17}},
      {fmIhs, {}, {17, 200, 100, 50}, {17, 17, 17}},
      {fmIhs, {}, {100, 200, 100, 17}, {17, 17, 17}},
  };
  for (const auto& C : Cases) {
    TRunOptions Options;
    Options.Method = C.Method;
    Options.Weights = C.Weights;
    Options.NullValue = 17;
    const std::unique_ptr<TFusionStep> Step = MakeFusionStep(Options, ctUnsigned8);
    float Bands[3] = {C.In.R, C.In.G, C.In.B};
    Step->FuseCell(C.In.Hi, Bands, 3);
    for (int Band = 0; Band < 3; ++Band)
      EXPECT_NEAR(Bands[Band], C.Want[Band], 1e-4)
          << FusionMethodName(C.Method) << " of " << C.In.Hi << " (" << C.In.R << ", " << C.In.G
          << ", " << C.In.B << ") band " << Band;
  }
}

// A step that keeps what it was handed and makes band b of each cell its hi-res value plus b.
class TRecordingStep final : public TFusionStep {
public:
  uint32_t OutputBands(uint32_t BandCount) const override { return BandCount; }
  void FuseCells(const TFusionCells& Cells) override {
    Counts.push_back(Cells.Count);
    for (size_t i = 0; i < Cells.Count; ++i) {
      Hi.push_back(Cells.Hi[i]);
      for (uint32_t Band = 0; Band < Cells.BandCount; ++Band) {
        Bands[Band].push_back(Cells.Bands[Band][i]);
        Cells.Bands[Band][i] = Cells.Hi[i] + static_cast<float>(Band);
      }
    }
  }
  void FuseCell(float Value, float* Out, uint32_t BandCount) override {
    for (uint32_t Band = 0; Band < BandCount; ++Band)
      Out[Band] = Value + static_cast<float>(Band);
  }
  std::unique_ptr<TFusionStep> Clone() const override { return std::make_unique<TRecordingStep>(); }

  std::vector<size_t> Counts;
  std::vector<float> Hi, Bands[3];
};

// A pair whose lines are longer than a stretch: 2101 x 4 hi-res cells of 0.1 over a colour image
// of cells of 0.35, opened, with its output grid; bilinear sampling, null value 17.
class SampledPair : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFormats();
    std::vector<std::vector<int>> Grey(4, std::vector<int>(2101));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 2101; ++x)
        Grey[y][x] = (x * 7 + y * 13) % 256;
    std::vector<std::vector<test::Rgb>> Colours(3, std::vector<test::Rgb>(602));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 602; ++x)
        Colours[y][x] = {x % 256, (x * 3 + y) % 256, (x * 5 + 2 * y) % 256};
    test::WriteGreyBmp(Dir.File("hi.bmp"), Grey, 0.1, 3.05, 2.0);
    test::WriteColourBmp(Dir.File("colour.bmp"), Colours, 0.35, 3.0, 2.01);
    ASSERT_TRUE(Hi.Open(Dir.File("hi.bmp"), 0, 0, ctUnsigned8, 1, omRead)) << Hi.GetErrorText();
    ASSERT_TRUE(Colour.Open(Dir.File("colour.bmp"), 0, 0, ctUnsigned8, 1, omRead))
        << Colour.GetErrorText();
    HiGeometry = {Hi.GetCols(), Hi.GetRows(), Hi.GetCellSize(), Hi.GetOriginX(), Hi.GetOriginY()};
    const TOutputGridResult Result =
        ComputeOutputGrid(HiGeometry, {Colour.GetCols(), Colour.GetRows(), Colour.GetCellSize(),
                                       Colour.GetOriginX(), Colour.GetOriginY()});
    ASSERT_TRUE(Result.Ok()) << Result.Failure;
    Grid = Result.Grid;
    Cols = static_cast<size_t>(Grid.Cols);
    ASSERT_GT(Cols, 2048u);
    ASSERT_LT(Cols, 4096u);
    Options.Resample = rmBilinear;
    Options.NullValue = 17.0;
  }

  // Line y as the sampler gives it without a step: the hi-res values, then the bands.
  std::vector<std::vector<float>> SampleLine(int32_t y) {
    TLineSampler Sampler(Hi, Colour, Grid, HiGeometry, Options);
    std::vector<std::vector<float>> Line(4, std::vector<float>(Cols));
    float* const Bands[3] = {Line[1].data(), Line[2].data(), Line[3].data()};
    EXPECT_TRUE(Sampler.Compute(y, Bands, nullptr));
    Line[0].assign(Sampler.HiValues(), Sampler.HiValues() + Cols);
    return Line;
  }

  test::TempDir Dir;
  TDataSet2 Hi, Colour;
  TImageGeometry HiGeometry;
  TOutputGrid Grid;
  size_t Cols = 0;
  TRunOptions Options;
};

// The step gets a stretch of 2048 cells and one of the rest, with the values the sampler gives
// without a step, and the line holds the step's bands.
TEST_F(SampledPair, TheSamplerHandsEachStretchToTheStep) {
  TLineSampler Fused(Hi, Colour, Grid, HiGeometry, Options);
  for (int32_t y = 0; y < Grid.Rows; ++y) {
    SCOPED_TRACE(y);
    const std::vector<std::vector<float>> Plain = SampleLine(y);
    std::vector<float> Out[3];
    for (std::vector<float>& Band : Out)
      Band.resize(Cols);
    float* const OutBands[3] = {Out[0].data(), Out[1].data(), Out[2].data()};
    TRecordingStep Step;
    ASSERT_TRUE(Fused.Compute(y, OutBands, &Step));
    EXPECT_EQ(Step.Counts, (std::vector<size_t>{2048, Cols - 2048}));
    EXPECT_EQ(Step.Hi, Plain[0]);
    for (int Band = 0; Band < 3; ++Band) {
      EXPECT_EQ(Step.Bands[Band], Plain[Band + 1]) << "band " << Band;
      for (size_t x = 0; x < Cols; ++x)
        ASSERT_EQ(Out[Band][x], Plain[0][x] + static_cast<float>(Band)) << x;
    }
  }
}

// A step that asks for a first pass over the overlap and keeps what it was shown.
class TObservingStep final : public TFusionStep {
public:
  uint32_t OutputBands(uint32_t BandCount) const override { return BandCount; }
  bool NeedsOverlapPass() const override { return true; }
  // The line itself, its values as doubles (which keep every float): the hi-res values, then
  // each band.
  void LineFigures(const TFusionCells& Cells, std::vector<double>& Figures) const override {
    Figures.assign(Cells.Hi, Cells.Hi + Cells.Count);
    for (uint32_t Band = 0; Band < Cells.BandCount; ++Band)
      Figures.insert(Figures.end(), Cells.Bands[Band], Cells.Bands[Band] + Cells.Count);
    Figures.push_back(Cells.BandCount + 1.0);
  }
  void AddLineFigures(const std::vector<double>& Figures) override {
    const size_t Arrays = static_cast<size_t>(Figures.back());
    const size_t Count = (Figures.size() - 1) / Arrays;
    std::vector<std::vector<float>> Line;
    for (size_t Array = 0; Array < Arrays; ++Array)
      Line.emplace_back(Figures.begin() + Array * Count, Figures.begin() + (Array + 1) * Count);
    Lines.push_back(Line);
  }
  void EndOverlapPass() override { ++Ends; }
  void FuseCells(const TFusionCells&) override {}
  void FuseCell(float, float*, uint32_t) override {}
  std::unique_ptr<TFusionStep> Clone() const override {
    return std::make_unique<TObservingStep>(*this);
  }

  std::vector<std::vector<std::vector<float>>> Lines; // per line: hi-res values, then bands
  int Ends = 0;
};

// The first pass shows the step every line, whole and in order, as sampled, by line or (the
// reference path) by the per-cell sampling it is given; a stop ends it after the line it was
// found on, before its end.
TEST_F(SampledPair, TheOverlapPassShowsEveryLineInOrder) {
  const std::atomic<bool> Go{false}, Stop{true};
  for (const bool ByLine : {true, false}) {
    SCOPED_TRACE(ByLine ? "by line" : "by cell");
    TLineSampler Sampler(Hi, Colour, Grid, HiGeometry, Options);
    std::vector<int32_t> ByCellLines;
    // Stands in for the per-cell sampling: the line sampler's values, marked in the first cell.
    const auto ByCell = [&](int32_t y, float* HiValues, float* const* Bands) {
      ByCellLines.push_back(y);
      const std::vector<std::vector<float>> Line = SampleLine(y);
      for (size_t x = 0; x < Cols; ++x) {
        HiValues[x] = Line[0][x];
        for (int Band = 0; Band < 3; ++Band)
          Bands[Band][x] = Line[Band + 1][x];
      }
      HiValues[0] = -1.0f;
    };
    TObservingStep Step;
    ASSERT_TRUE(RunOverlapPass(Sampler, Step, 0, 1, Grid.Rows, ByLine, ByCell, Go));
    EXPECT_EQ(Step.Ends, 1);
    ASSERT_EQ(Step.Lines.size(), static_cast<size_t>(Grid.Rows));
    for (int32_t y = 0; y < Grid.Rows; ++y) {
      std::vector<std::vector<float>> Want = SampleLine(y);
      if (!ByLine) Want[0][0] = -1.0f;
      EXPECT_TRUE(Step.Lines[static_cast<size_t>(y)] == Want) << "line " << y;
    }
    EXPECT_EQ(ByCellLines.size(), ByLine ? 0u : static_cast<size_t>(Grid.Rows));

    TObservingStep Stopped;
    EXPECT_FALSE(RunOverlapPass(Sampler, Stopped, 1, 2, 2, ByLine, ByCell, Stop));
    EXPECT_EQ(Stopped.Ends, 0);
    ASSERT_EQ(Stopped.Lines.size(), 1u);
    std::vector<std::vector<float>> Want = SampleLine(1);
    if (!ByLine) Want[0][0] = -1.0f;
    EXPECT_TRUE(Stopped.Lines[0] == Want);
  }
}

} // namespace
} // namespace blendra
