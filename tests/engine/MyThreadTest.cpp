#include "engine/MyThread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// Durations and progress

TEST(MyThreadFormatTest, DurationsAsHoursMinutesSeconds) {
  const double Second = 1.0 / 86400.0;
  const struct {
    double Days;
    const char* Text;
  } Cases[] = {
      {0.0, "0:0:0"},
      {307 * Second, "0:5:7"},
      {(27 * 3600 + 45) * Second, "27:0:45"}, // hours do not wrap at 24
      {3600 * Second, "1:0:0"},
      {59.4 * Second, "0:0:59"},
      {59.6 * Second, "0:1:0"},
      // Seconds round half to even: 1/256 day is 337.5 s, 3/256 day is 1012.5 s.
      {1.0 / 256.0, "0:5:38"},
      {3.0 / 256.0, "0:16:52"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TMyThread::FormatDuration(C.Days), C.Text) << C.Days;
}

TEST(MyThreadFormatTest, UnusableDurationsStayDefined) {
  EXPECT_EQ(TMyThread::FormatDuration(std::nan("")), "0:0:0");
  EXPECT_FALSE(TMyThread::FormatDuration(1e300).empty());
  EXPECT_FALSE(TMyThread::FormatDuration(-1e300).empty());
}

TEST(MyThreadFormatTest, ProgressPercentAndTimes) {
  const double Second = 1.0 / 86400.0;
  const struct {
    int32_t Current, Last;
    int Percent;
  } Cases[] = {
      {0, 4, 0},  {1, 4, 25}, {4, 4, 100},
      {1, 3, 33}, {2, 3, 67}, {1, 8, 12}, // 12.5 rounds to the even 12
      {3, 8, 38},                         // 37.5 rounds to the even 38
      {5, 8, 62},                         // 62.5 rounds to the even 62
  };
  for (const auto& C : Cases) {
    const auto P = TMyThread::ComputeProgress(C.Current, C.Last, 10 * Second);
    ASSERT_TRUE(P.has_value());
    EXPECT_EQ(P->Percent, C.Percent) << C.Current << "/" << C.Last;
    EXPECT_EQ(P->ElapsedText, "Elapsed Time 0:0:10");
  }

  // After the first line of n lines the rest takes (n - 1) times the time so far.
  auto P = TMyThread::ComputeProgress(0, 99, 7 * Second);
  ASSERT_TRUE(P.has_value());
  EXPECT_EQ(P->RemainingText, "Remaining Time 0:11:33"); // 99 x 7 s
  // The mean time per finished line times the lines still to do: 4 lines in 20 s, 6 to go.
  P = TMyThread::ComputeProgress(3, 9, 20 * Second);
  ASSERT_TRUE(P.has_value());
  EXPECT_EQ(P->RemainingText, "Remaining Time 0:0:30");
  P = TMyThread::ComputeProgress(9, 9, 20 * Second);
  ASSERT_TRUE(P.has_value());
  EXPECT_EQ(P->RemainingText, "Remaining Time 0:0:0");
}

TEST(MyThreadFormatTest, NoProgressForOneLineOrBeforeTheFirstLine) {
  EXPECT_FALSE(TMyThread::ComputeProgress(0, 0, 0.5).has_value());
  EXPECT_FALSE(TMyThread::ComputeProgress(-1, 10, 0.5).has_value());
}

// ---------------------------------------------------------------------------------------------
// The job on small bitmaps

// High-resolution image: 4 x 4 cells of size 1 with its origin at (1000, 2000).
int HiValue(int Col, int Row) {
  return 8 + 16 * (Col + 4 * Row);
}

// Colour image: 3 x 2 cells of size 2 with its origin at (1001, 2000), one cell to the east.
const std::vector<std::vector<Rgb>> kColours = {
    {{200, 100, 50}, {50, 200, 100}, {100, 50, 200}},
    {{130, 130, 130}, {0, 80, 160}, {250, 0, 125}},
};

// The output takes the finer cell (1), the larger X origin (1001) and the smaller extent (4),
// plus one cell in each direction: 5 x 5 cells. Output column x is high-resolution column
// x + 1, so columns 3 and 4 have no grey level; line 4 has none either.
constexpr int kOutSize = 5;

// The colour cells sampled at each output cell, by hand from the cell positions x / 2, y / 2.
using Sample = std::vector<std::pair<int, int>>; // colour cells (col, row) averaged
using SampleTable = std::vector<std::vector<Sample>>;

// Nearest: x / 2 rounds half to even (0.5 -> 0, 1.5 -> 2); lines 3 and 4 fall below the image.
const SampleTable kNearest = {
    {{{0, 0}}, {{0, 0}}, {{1, 0}}, {{2, 0}}, {{2, 0}}},
    {{{0, 0}}, {{0, 0}}, {{1, 0}}, {{2, 0}}, {{2, 0}}},
    {{{0, 1}}, {{0, 1}}, {{1, 1}}, {{2, 1}}, {{2, 1}}},
    {{}, {}, {}, {}, {}},
    {{}, {}, {}, {}, {}},
};

// Bilinear: a whole cell position reads that cell; between cells the 2 x 2 neighbourhood must
// lie inside the image (so nothing at half positions in the last column or on the last line).
const SampleTable kBilinear = {
    {{{0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}}, {{1, 0}, {2, 0}}, {{2, 0}}},
    {{{0, 0}, {0, 1}},
     {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
     {{1, 0}, {1, 1}},
     {{1, 0}, {2, 0}, {1, 1}, {2, 1}},
     {}},
    {{{0, 1}}, {}, {{1, 1}}, {}, {{2, 1}}},
    {{}, {}, {}, {}, {}},
    {{}, {}, {}, {}, {}},
};

// With the null value 0 the colour cell (1, 1) holds a null in band 0: every bilinear
// neighbourhood that contains it fails and the output there is grey, even where the cell has no
// weight. Nearest sampling and a whole-cell bilinear read use it as an ordinary colour.
SampleTable WithoutNullNeighbourhoods(SampleTable Table) {
  for (auto& Line : Table)
    for (auto& Cell : Line) {
      if (Cell.size() < 2) continue;
      // The 2 x 2 neighbourhood starts at the smallest column and line of the weighted cells.
      int Col = Cell[0].first, Row = Cell[0].second;
      for (const auto& C : Cell) {
        Col = std::min(Col, C.first);
        Row = std::min(Row, C.second);
      }
      for (int r = Row; r <= Row + 1; ++r)
        for (int c = Col; c <= Col + 1; ++c)
          if (kColours[r][c].R == 0) Cell.clear();
    }
  return Table;
}

// Swapping the value of an HSV colour for a grey level scales the colour so that its largest
// channel becomes the grey level; a colour without saturation becomes plain grey.
Rgb ExpectedPixel(const Sample& Cells, double Grey) {
  const auto Byte = [](double V) {
    const double Rounded = std::nearbyint(V);
    EXPECT_GT(std::fabs(V - std::floor(V) - 0.5), 1e-3) << "fixture value near a tie: " << V;
    return static_cast<int>(static_cast<int64_t>(Rounded) & 0xFF);
  };
  if (Cells.empty()) return {Byte(Grey), Byte(Grey), Byte(Grey)};
  double R = 0, G = 0, B = 0;
  for (const auto& C : Cells) {
    const Rgb& Colour = kColours[C.second][C.first];
    R += Colour.R;
    G += Colour.G;
    B += Colour.B;
  }
  R /= Cells.size();
  G /= Cells.size();
  B /= Cells.size();
  const double Max = std::max(R, std::max(G, B));
  if (Max == std::min(R, std::min(G, B))) return {Byte(Grey), Byte(Grey), Byte(Grey)};
  return {Byte(R * Grey / Max), Byte(G * Grey / Max), Byte(B * Grey / Max)};
}

double ExpectedGrey(int x, int y, double NullValue) {
  const int HiCol = x + 1, HiRow = y;
  return HiCol < 4 && HiRow < 4 ? HiValue(HiCol, HiRow) : NullValue;
}

class MyThreadJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    HiName = Dir.File("pan.bmp");
    ColourName = Dir.File("colour.bmp");
    OutName = Dir.File("out.bmp");
    std::vector<std::vector<int>> Hi(4, std::vector<int>(4));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        Hi[r][c] = HiValue(c, r);
    test::WriteGreyBmp(HiName, Hi, 1.0, 1000.0, 2000.0);
    test::WriteColourBmp(ColourName, kColours, 2.0, 1001.0, 2000.0);
  }
  void TearDown() override { CancelRequested.store(false); }

  // Runs one job to its end and returns its status text; checks what every way out shares.
  std::string Run(const std::string& In1, const std::string& In2, const std::string& Out,
                  TRunOptions Options, TMyThread::TProgressDisplay Display = {}) {
    JobRunning.store(true);
    CancelRequested.store(false);
    int DoneCalls = 0;
    bool RunningWhenDone = true;
    std::string Status;
    {
      TMyThread Job(In1, In2, Out, Options, std::move(Display), [&](TMyThread& Ended) {
        ++DoneCalls;
        RunningWhenDone = JobRunning.load();
        Status = Ended.StatusText();
        Reported = {Ended.CurrentLine(), Ended.LastLine()};
        EXPECT_EQ(Ended.Options().NullValue, Options.NullValue);
      });
      Job.WaitFor();
      EXPECT_EQ(Job.StatusText(), Status);
    }
    EXPECT_EQ(DoneCalls, 1);
    EXPECT_FALSE(RunningWhenDone);
    EXPECT_FALSE(JobRunning.load());
    for (const std::string& Name : {In1, In2, Out}) {
      if (!Name.empty()) {
        EXPECT_EQ(test::OpenReferences(Name), 0) << Name << " still open";
      }
    }
    return Status;
  }

  void ExpectOutput(const ColourImage& Image, const SampleTable& Samples, double NullValue,
                    int LinesWritten = kOutSize) {
    ASSERT_TRUE(Image.Ok);
    ASSERT_EQ(Image.Cols, kOutSize);
    ASSERT_EQ(Image.Rows, kOutSize);
    for (int y = 0; y < kOutSize; ++y)
      for (int x = 0; x < kOutSize; ++x) {
        const Rgb Want = y < LinesWritten
                             ? ExpectedPixel(Samples[y][x], ExpectedGrey(x, y, NullValue))
                             : Rgb{0, 0, 0};
        EXPECT_EQ(Image.At(x, y), Want) << "cell (" << x << ", " << y << ")";
      }
  }

  TempDir Dir;
  std::string HiName, ColourName, OutName;
  // The last line the job reported and the output's last line, as the job gives them at its end.
  std::pair<int32_t, int32_t> Reported;
};

TEST_F(MyThreadJobTest, OutputGridAndGeoreferencing) {
  ASSERT_EQ(Run(HiName, ColourName, OutName, {0, 40.0}), "Successful Finish");
  const std::vector<uint8_t> Bytes = test::ReadBytes(OutName);
  // A 24-bit bitmap of 5 x 5 pixels: rows of 15 bytes padded to 16.
  ASSERT_EQ(Bytes.size(), 54u + 16u * 5u);
  EXPECT_EQ(test::GetU32(Bytes, 18), 5u);
  EXPECT_EQ(test::GetU32(Bytes, 22), 5u);
  // Cell size 1; the origin is the larger X (colour image) and the smaller Y.
  const std::vector<double> World = test::ReadWorldFile(Dir.File("out.bmpw"));
  EXPECT_EQ(World, (std::vector<double>{1.0, 0.0, 0.0, -1.0, 1001.0, 2000.0}));
}

TEST_F(MyThreadJobTest, NearestSamplingAndNullRules) {
  // Null value 40: where the grey level is missing the colour is scaled to 40; where the colour
  // is missing all three bands are the grey level; where both are missing all bands are 40.
  for (const double NullValue : {40.0, 0.0}) {
    SCOPED_TRACE(NullValue);
    ASSERT_EQ(Run(HiName, ColourName, OutName, {rmNearest, NullValue}), "Successful Finish");
    ExpectOutput(test::ReadColourBmp(OutName), kNearest, NullValue);
  }
  // Spot checks by hand. Cell (0, 0): colour (200, 100, 50) with grey 24 -> (24, 12, 6).
  // Cell (2, 2): colour (0, 80, 160) holds the null value 0 in red yet is used; grey 184 ->
  // (0, 92, 184).
  const ColourImage Image = test::ReadColourBmp(OutName);
  EXPECT_TRUE((Image.At(0, 0) == Rgb{24, 12, 6}));
  EXPECT_TRUE((Image.At(2, 2) == Rgb{0, 92, 184}));
  EXPECT_TRUE((Image.At(4, 4) == Rgb{0, 0, 0})); // no cell anywhere, null value 0: black
}

TEST_F(MyThreadJobTest, BilinearSamplingAndNullNeighbourhoods) {
  ASSERT_EQ(Run(HiName, ColourName, OutName, {rmBilinear, 40.0}), "Successful Finish");
  ExpectOutput(test::ReadColourBmp(OutName), kBilinear, 40.0);

  ASSERT_EQ(Run(HiName, ColourName, OutName, {rmBilinear, 0.0}), "Successful Finish");
  ExpectOutput(test::ReadColourBmp(OutName), WithoutNullNeighbourhoods(kBilinear), 0.0);
  // Cell (1, 1) would average four colour cells, one of which has red 0: grey 104 throughout.
  EXPECT_TRUE((test::ReadColourBmp(OutName).At(1, 1) == Rgb{104, 104, 104}));
}

TEST_F(MyThreadJobTest, ProgressAfterEveryLine) {
  std::vector<int> Percents;
  const std::string Status =
      Run(HiName, ColourName, OutName, {rmNearest, 0.0}, [&](const TJobProgress& P) {
        Percents.push_back(P.Percent);
        EXPECT_EQ(P.ElapsedText.rfind("Elapsed Time ", 0), 0u);
        EXPECT_EQ(P.RemainingText.rfind("Remaining Time ", 0), 0u);
      });
  EXPECT_EQ(Status, "Successful Finish");
  EXPECT_EQ(Percents, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_EQ(Reported, (std::pair<int32_t, int32_t>{4, 4}));
}

TEST_F(MyThreadJobTest, StopAfterALineKeepsThatLine) {
  // The display asks to stop while showing line 1; line 2 is finished, stays written and shows
  // no progress; lines 3 and 4 stay as the new file left them.
  int Shown = 0;
  const std::string Status =
      Run(HiName, ColourName, OutName, {rmNearest, 40.0}, [&](const TJobProgress&) {
        if (++Shown == 2) CancelRequested.store(true);
      });
  EXPECT_EQ(Status, "User Abort");
  EXPECT_EQ(Shown, 2);
  EXPECT_EQ(Reported, (std::pair<int32_t, int32_t>{1, 4})); // line 2 was written, not reported
  ExpectOutput(test::ReadColourBmp(OutName), kNearest, 40.0, 3);
}

TEST_F(MyThreadJobTest, FailureTexts) {
  const std::string Missing = Dir.File("missing.bmp");
  EXPECT_EQ(Run(Missing, ColourName, OutName, {}), "No file: " + Missing);
  EXPECT_EQ(Run(HiName, Missing, OutName, {}), "No file: " + Missing);
  EXPECT_EQ(Run("", ColourName, OutName, {}), "No file name");
  EXPECT_FALSE(std::filesystem::exists(OutName));

  EXPECT_EQ(Run(HiName, ColourName, "", {}), "No output file name");

  const std::string Status = Run(HiName, ColourName, Dir.File("no/such/folder/out.bmp"), {});
  EXPECT_EQ(Status.rfind("Open write error", 0), 0u) << Status;

  // A hi-res cell coarser than the colour cell stops before the output is created.
  const std::string Coarse = Dir.File("coarse.bmp");
  test::WriteGreyBmp(Coarse, {{1, 2}, {3, 4}}, 4.0, 1000.0, 2000.0);
  EXPECT_EQ(Run(Coarse, ColourName, OutName, {}), "Hi-Res image step greater than Color step!");
  EXPECT_FALSE(std::filesystem::exists(OutName));
}

TEST_F(MyThreadJobTest, NegativeCellSizeGivesNoHugeOutput) {
  // A world file with a negative cell width turns the line count negative; the job must not
  // create a file of billions of lines from it.
  const std::string Flipped = Dir.File("flipped.bmp");
  test::WriteGreyBmp(Flipped, {{1, 2}, {3, 4}}, -1.0, 1000.0, 2000.0);
  EXPECT_EQ(Run(Flipped, ColourName, OutName, {}), "Output grid size out of range");
  EXPECT_FALSE(std::filesystem::exists(OutName));
}

TEST_F(MyThreadJobTest, AnExceptionBecomesTheStatusText) {
  EXPECT_EQ(Run(HiName, ColourName, OutName, {rmNearest, 40.0},
                [](const TJobProgress&) { throw std::runtime_error("display failed"); }),
            "display failed");
  // The output is completed with the line written before the failure.
  ExpectOutput(test::ReadColourBmp(OutName), kNearest, 40.0, 1);

  EXPECT_EQ(
      Run(HiName, ColourName, OutName, {rmNearest, 40.0}, [](const TJobProgress&) { throw 42; }),
      "Unexpected error");
}

} // namespace
} // namespace blendra
