// The quality figures against an independent numpy computation (quality_reference.py beside this
// file) on a table of cases, and a few values worked out by hand.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dataset/TextUtils.h"
#include "engine/QualityFigures.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A Python with numpy, or empty when there is none.
std::string NumpyPython() {
  for (const char* Python : {"python3", "/usr/bin/python3"}) {
    std::string Out;
    if (test::RunCommand(std::string(Python) + " -c 'import numpy' >/dev/null 2>&1", Out) == 0)
      return Python;
  }
  return {};
}

// Everything one case feeds the figures: the result F and the reference R on the full grid with
// its mask, the colour image M, the hi-res band P and P degraded to the colour grid with the
// colour grid's mask.
struct TFigureInputs {
  TBandStack F, R, M;
  TCellMask Mask, LowMask;
  std::vector<float> P, PLow;
  double HiOverLow = 0.25;
};

// The figures in the order the numpy helper prints them.
std::vector<double> Figures(const TFigureInputs& In) {
  return {Ergas(In.F, In.R, In.Mask, In.HiOverLow),
          SamDegrees(In.F, In.R, In.Mask),
          QMean(In.F, In.R, In.Mask),
          Q2n(In.F, In.R, In.Mask),
          DLambda(In.F, In.Mask, In.M, In.LowMask),
          DSpatial(In.F, In.P, In.Mask, In.M, In.PLow, In.LowMask),
          DetailCorrelation(In.F, In.P, In.Mask)};
}

const char* const kFigureNames[] = {"ERGAS", "SAM", "Q", "Q2n", "D_lambda", "D_s", "detail"};

void Append(std::string& Text, const std::vector<float>& Values) {
  for (const float Value : Values)
    Text += FormatGeneral(Value) + " ";
  Text += "\n";
}
void Append(std::string& Text, const TCellMask& Mask, size_t Cells) {
  for (size_t Cell = 0; Cell < Cells; ++Cell)
    Text += Mask.empty() || Mask[Cell] ? "1 " : "0 ";
  Text += "\n";
}

// The numpy helper's figures for the case.
std::vector<double> Reference(const std::string& Python, const TFigureInputs& In,
                              const TempDir& Dir) {
  std::string Text = std::to_string(In.F.Cols) + " " + std::to_string(In.F.Rows) + " " +
                     std::to_string(In.F.Bands.size()) + " " + FormatGeneral(In.HiOverLow) + " " +
                     std::to_string(In.M.Cols) + " " + std::to_string(In.M.Rows) + "\n";
  for (const auto& Band : In.F.Bands)
    Append(Text, Band);
  for (const auto& Band : In.R.Bands)
    Append(Text, Band);
  Append(Text, In.Mask, In.F.Cells());
  for (const auto& Band : In.M.Bands)
    Append(Text, Band);
  Append(Text, In.P);
  Append(Text, In.PLow);
  Append(Text, In.LowMask, In.M.Cells());
  const std::string Name = Dir.File("case.txt");
  test::WriteText(Name, Text);
  std::string Out;
  const int Status = test::RunCommand(Python + " " + test::Quote(BLENDRA_SOURCE_DIR) +
                                          "/tests/engine/quality_reference.py " + test::Quote(Name),
                                      Out);
  EXPECT_EQ(Status, 0) << Out;
  std::vector<double> Values;
  const char* At = Out.data();
  const char* const End = At + Out.size();
  while (At < End) {
    while (At < End && (*At == ' ' || *At == '\n'))
      ++At;
    if (At == End) break;
    double Value = 0.0;
    const auto [Next, Error] = std::from_chars(At, End, Value);
    if (Error != std::errc()) break;
    Values.push_back(Value);
    At = Next;
  }
  return Values;
}

// A repeatable pseudo-random number in [0, 1) (the generator's output is fixed by the standard).
class TNumbers {
public:
  explicit TNumbers(uint32_t Seed) : FEngine(Seed) {}
  double Next() { return static_cast<double>(FEngine()) / 4294967296.0; }

private:
  std::mt19937 FEngine;
};

// A band with a smooth part and a texture, different for every band.
std::vector<float> Scene(int32_t Cols, int32_t Rows, size_t Band) {
  std::vector<float> Values(static_cast<size_t>(Cols) * static_cast<size_t>(Rows));
  TNumbers Noise(static_cast<uint32_t>(1000 + Band));
  for (int32_t y = 0; y < Rows; ++y)
    for (int32_t x = 0; x < Cols; ++x)
      Values[static_cast<size_t>(y) * static_cast<size_t>(Cols) + static_cast<size_t>(x)] =
          static_cast<float>(std::round(60.0 + 30.0 * Band + 40.0 * std::sin(x * 0.21 + Band) +
                                        25.0 * std::cos(y * 0.17 - 0.5 * Band) +
                                        20.0 * Noise.Next()));
  return Values;
}

// Means of 2 x 2 blocks.
std::vector<float> HalfSize(const std::vector<float>& Band, int32_t Cols, int32_t Rows) {
  const int32_t LowCols = Cols / 2, LowRows = Rows / 2;
  std::vector<float> Low(static_cast<size_t>(LowCols) * static_cast<size_t>(LowRows));
  const auto At = [&](int32_t x, int32_t y) {
    return Band[static_cast<size_t>(y) * static_cast<size_t>(Cols) + static_cast<size_t>(x)];
  };
  for (int32_t y = 0; y < LowRows; ++y)
    for (int32_t x = 0; x < LowCols; ++x)
      Low[static_cast<size_t>(y) * static_cast<size_t>(LowCols) + static_cast<size_t>(x)] =
          (At(2 * x, 2 * y) + At(2 * x + 1, 2 * y) + At(2 * x, 2 * y + 1) +
           At(2 * x + 1, 2 * y + 1)) /
          4.0f;
  return Low;
}

struct FigureCase {
  const char* Name;
  int32_t Cols, Rows;
  size_t Bands;
  // Changes the result (made equal to the reference before) and the masks.
  std::function<void(TFigureInputs&)> Change;
};

TFigureInputs MakeInputs(const FigureCase& C) {
  TFigureInputs In;
  In.R.Cols = In.F.Cols = C.Cols;
  In.R.Rows = In.F.Rows = C.Rows;
  In.M.Cols = C.Cols / 2;
  In.M.Rows = C.Rows / 2;
  In.P.assign(In.R.Cells(), 0.0f);
  for (size_t Band = 0; Band < C.Bands; ++Band) {
    In.R.Bands.push_back(Scene(C.Cols, C.Rows, Band));
    In.M.Bands.push_back(HalfSize(In.R.Bands.back(), C.Cols, C.Rows));
    for (size_t Cell = 0; Cell < In.P.size(); ++Cell)
      In.P[Cell] += In.R.Bands.back()[Cell] / static_cast<float>(C.Bands);
  }
  // The hi-res band has detail of its own besides the bands' mean.
  TNumbers Detail(7);
  for (float& Value : In.P)
    Value = std::round(Value + static_cast<float>(10.0 * Detail.Next()));
  In.PLow = HalfSize(In.P, C.Cols, C.Rows);
  In.F = In.R;
  In.HiOverLow = 0.5;
  C.Change(In);
  return In;
}

void Offset(TFigureInputs& In, float By) {
  for (auto& Band : In.F.Bands)
    for (float& Value : Band)
      Value += By;
}

const FigureCase kFigureCases[] = {
    {"identical, four bands", 70, 66, 4, [](TFigureInputs&) {}},
    {"identical, three bands", 40, 40, 3, [](TFigureInputs&) {}},
    {"constant offset", 64, 64, 4, [](TFigureInputs& In) { Offset(In, 12.5f); }},
    {"band swap", 64, 40, 4, [](TFigureInputs& In) { std::swap(In.F.Bands[0], In.F.Bands[2]); }},
    {"gain", 50, 70, 3,
     [](TFigureInputs& In) {
       for (auto& Band : In.F.Bands)
         for (float& Value : Band)
           Value *= 1.2f;
     }},
    {"noise with a fixed seed", 96, 66, 4,
     [](TFigureInputs& In) {
       TNumbers Noise(42);
       for (auto& Band : In.F.Bands)
         for (float& Value : Band)
           Value += static_cast<float>(30.0 * (Noise.Next() - 0.5));
     }},
    {"the hi-res band as every band", 48, 48, 4,
     [](TFigureInputs& In) {
       for (auto& Band : In.F.Bands)
         Band = In.P;
     }},
    {"nulls in both grids", 66, 70, 4,
     [](TFigureInputs& In) {
       Offset(In, -3.0f);
       In.Mask.assign(In.F.Cells(), 1);
       for (size_t Cell = 0; Cell < In.Mask.size(); ++Cell)
         if (Cell % 7 == 0 || (Cell / 66 > 20 && Cell / 66 < 25)) In.Mask[Cell] = 0;
       In.LowMask.assign(In.M.Cells(), 1);
       for (size_t Cell = 0; Cell < In.LowMask.size(); Cell += 5)
         In.LowMask[Cell] = 0;
     }},
    {"a whole block null", 64, 64, 4,
     [](TFigureInputs& In) {
       Offset(In, 1.0f);
       In.Mask.assign(In.F.Cells(), 1);
       for (int32_t y = 0; y < 32; ++y)
         for (int32_t x = 0; x < 32; ++x)
           In.Mask[static_cast<size_t>(y * 64 + x)] = 0;
     }},
    {"small and odd: 7 x 5", 7, 5, 4, [](TFigureInputs& In) { Offset(In, 2.0f); }},
    {"odd: 33 x 65, partial blocks left out", 33, 65, 3,
     [](TFigureInputs& In) { std::swap(In.F.Bands[0], In.F.Bands[1]); }},
    {"five bands, padded to eight", 40, 34, 5,
     [](TFigureInputs& In) { std::swap(In.F.Bands[1], In.F.Bands[4]); }},
    {"eight bands", 34, 34, 8,
     [](TFigureInputs& In) {
       TNumbers Noise(5);
       for (auto& Band : In.F.Bands)
         for (float& Value : Band)
           Value += static_cast<float>(8.0 * Noise.Next());
     }},
    {"constant blocks", 64, 32, 4,
     [](TFigureInputs& In) {
       for (size_t K = 0; K < In.F.Bands.size(); ++K) {
         std::fill(In.F.Bands[K].begin(), In.F.Bands[K].end(), 10.0f + K);
         std::fill(In.R.Bands[K].begin(), In.R.Bands[K].end(), 20.0f);
       }
     }},
    {"zero means", 32, 32, 4,
     [](TFigureInputs& In) {
       for (size_t K = 0; K < In.F.Bands.size(); ++K) {
         for (size_t Cell = 0; Cell < In.F.Cells(); ++Cell) {
           const float Sign = (Cell + Cell / 32) % 2 ? 1.0f : -1.0f;
           In.R.Bands[K][Cell] = Sign * (3.0f + K);
           In.F.Bands[K][Cell] = Sign * (1.0f + K) * (Cell % 3 ? 1.0f : 2.0f);
         }
       }
     }},
};

TEST(QualityFiguresTest, MatchTheNumpyComputation) {
  const std::string Python = NumpyPython();
  if (Python.empty()) GTEST_SKIP() << "python3 with numpy is not installed";
  TempDir Dir;
  for (const FigureCase& C : kFigureCases) {
    SCOPED_TRACE(C.Name);
    const TFigureInputs In = MakeInputs(C);
    const std::vector<double> Ours = Figures(In);
    const std::vector<double> Theirs = Reference(Python, In, Dir);
    ASSERT_EQ(Theirs.size(), Ours.size());
    for (size_t I = 0; I < Ours.size(); ++I) {
      SCOPED_TRACE(kFigureNames[I]);
      if (std::isnan(Theirs[I])) {
        EXPECT_TRUE(std::isnan(Ours[I])) << Ours[I];
      } else {
        EXPECT_NEAR(Ours[I], Theirs[I], 1e-9 * std::max(1.0, std::fabs(Theirs[I])));
      }
    }
  }
}

// Identical images: ERGAS 0, SAM 0, Q 1, Q2n 1; a band swap leaves Q2n below 1 but no distortion
// of the image against itself.
TEST(QualityFiguresTest, IdenticalImagesAreAPerfectMatch) {
  for (const size_t Bands : {3u, 4u, 6u}) {
    SCOPED_TRACE(Bands);
    const TFigureInputs In = MakeInputs({"", 45, 37, Bands, [](TFigureInputs&) {}});
    EXPECT_EQ(Ergas(In.F, In.R, In.Mask, 0.25), 0.0);
    EXPECT_EQ(SamDegrees(In.F, In.R, In.Mask), 0.0);
    EXPECT_NEAR(QMean(In.F, In.R, In.Mask), 1.0, 1e-12);
    if (Bands >= 4)
      EXPECT_NEAR(Q2n(In.F, In.R, In.Mask), 1.0, 1e-12);
    else
      EXPECT_TRUE(std::isnan(Q2n(In.F, In.R, In.Mask)));
    EXPECT_NEAR(DLambda(In.F, In.Mask, In.F, In.Mask), 0.0, 1e-12);
    EXPECT_NEAR(DSpatial(In.F, In.P, In.Mask, In.F, In.P, In.Mask), 0.0, 1e-12);
  }
}

TBandStack Stack(int32_t Cols, int32_t Rows, std::vector<std::vector<float>> Bands) {
  TBandStack S;
  S.Cols = Cols;
  S.Rows = Rows;
  S.Bands = std::move(Bands);
  return S;
}

// Values worked out by hand.
TEST(QualityFiguresTest, HandWorkedValues) {
  // Q of {1, 3} and {3, 5}: cov 1, variances 1 and 1, means 2 and 4: 4 * 1 * 2 * 4 / (2 * 20).
  EXPECT_DOUBLE_EQ(QIndex({1, 3}, {3, 5}, 2, 1, {}), 0.8);
  // Constant blocks: the mean term alone, 2 * 2 * 4 / (4 + 16); two blocks of zeros: 1.
  EXPECT_DOUBLE_EQ(QIndex({2, 2}, {4, 4}, 1, 2, {}), 0.8);
  EXPECT_DOUBLE_EQ(QIndex({0, 0}, {0, 0}, 2, 1, {}), 1.0);
  // Zero means: 0/0, taken as 1 as in Wang and Bovik's code, whatever the covariance.
  EXPECT_DOUBLE_EQ(QIndex({-1, 1}, {-2, 2}, 2, 1, {}), 1.0);
  EXPECT_DOUBLE_EQ(QIndex({-1, 1}, {2, -2}, 2, 1, {}), 1.0);
  // A masked cell takes no part: {1, x, 3} and {3, y, 5} as above.
  EXPECT_DOUBLE_EQ(QIndex({1, 100, 3}, {3, -7, 5}, 3, 1, {1, 0, 1}), 0.8);
  // Two blocks of 32 x 32 side by side (and a column left over): the mean of their indexes.
  std::vector<float> A(65 * 32), B(65 * 32);
  for (size_t Cell = 0; Cell < A.size(); ++Cell) {
    const size_t x = Cell % 65;
    A[Cell] = x < 32 ? 2.0f : 5.0f;
    B[Cell] = x < 32 ? 4.0f : (x == 64 ? 99.0f : 5.0f);
  }
  EXPECT_DOUBLE_EQ(QIndex(A, B, 65, 32, {}), (0.8 + 1.0) / 2);

  // ERGAS: band 1 off by 10 on a mean of 100, band 2 exact: 100 * 1/4 * sqrt((0.01 + 0) / 2).
  const TBandStack Reference = Stack(2, 1, {{100, 100}, {40, 60}});
  const TBandStack Result = Stack(2, 1, {{110, 90}, {40, 60}});
  EXPECT_NEAR(Ergas(Result, Reference, {}, 0.25), 25.0 * std::sqrt(0.005), 1e-12);
  // The same at a ratio of 2.5 (cells of 0.8 and 2): h / l = 0.4.
  EXPECT_NEAR(Ergas(Result, Reference, {}, 0.4), 40.0 * std::sqrt(0.005), 1e-12);

  // SAM: (1, 0) against (0, 1) is 90 degrees, (1, 0) against (1, 1) 45; a zero vector is left
  // out; the mean is 67.5.
  const TBandStack Vectors = Stack(3, 1, {{0, 1, 0}, {1, 0, 0}});
  const TBandStack Against = Stack(3, 1, {{1, 1, 5}, {0, 1, 5}});
  EXPECT_NEAR(SamDegrees(Vectors, Against, {}), 67.5, 1e-12);

  // Detail: a band that is the hi-res band with a gain and an offset correlates fully, one that
  // is its negative fully against it, one without detail not at all: (1 - 1 + 0) / 3.
  std::vector<float> P(5 * 4), Gain(P.size()), Negative(P.size()), Flat(P.size(), 7.0f);
  for (size_t Cell = 0; Cell < P.size(); ++Cell) {
    P[Cell] = static_cast<float>((Cell * 37) % 11);
    Gain[Cell] = 2.0f * P[Cell] + 5.0f;
    Negative[Cell] = -P[Cell];
  }
  EXPECT_NEAR(DetailCorrelation(Stack(5, 4, {Gain}), P, {}), 1.0, 1e-12);
  EXPECT_NEAR(DetailCorrelation(Stack(5, 4, {Gain, Negative, Flat}), P, {}), 0.0, 1e-12);

  // QNR from its distortions.
  EXPECT_DOUBLE_EQ(Qnr(0.1, 0.2), 0.9 * 0.8);
}

// Inputs that do not fit give no figure, never a read past a band.
TEST(QualityFiguresTest, MismatchedInputsGiveNoFigure) {
  const TBandStack Two = Stack(2, 1, {{1, 2}, {3, 4}});
  const TBandStack Short = Stack(2, 1, {{1, 2}, {3}});
  const TBandStack Other = Stack(1, 2, {{1, 2}, {3, 4}});
  EXPECT_TRUE(std::isnan(Ergas(Two, Short, {}, 0.25)));
  EXPECT_TRUE(std::isnan(SamDegrees(Two, Other, {}))); // another grid
  EXPECT_TRUE(std::isnan(QMean(Two, Two, {1})));       // a mask of another size
  EXPECT_TRUE(std::isnan(QIndex({1, 2}, {1}, 2, 1, {})));
  EXPECT_TRUE(std::isnan(DetailCorrelation(Short, {1, 2}, {})));
  EXPECT_TRUE(std::isnan(Ergas(Two, Two, {0, 0}, 0.25))); // no cell takes part
  EXPECT_TRUE(std::isnan(Ergas(Stack(2, 1, {{1, 1}}), Stack(2, 1, {{0, 0}}), {}, 0.25)));
}

} // namespace
} // namespace blendra
