// blendra-cli --assess: the quality figures of the methods on the bundled sample and on synthetic
// pairs, the JSON form, an existing fused image, the refusals, and the temporary folder that is
// left empty however the assessment ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::TempDir;

const std::string kSamplePan = std::string(BLENDRA_SOURCE_DIR) + "/samples/aero1_pan.bmp";
const std::string kSampleColour = std::string(BLENDRA_SOURCE_DIR) + "/samples/aero1_colour.bmp";
const char* const kColumns[] = {"ERGAS", "SAM", "Q", "Q2n", "D_lambda", "D_s", "QNR", "detail"};

// The rows of an assessment's table: the figures of each row by its name, as printed.
using TTable = std::map<std::string, std::vector<std::string>>;

TTable ParseTable(const std::string& Out) {
  TTable Table;
  std::istringstream Lines(Out);
  std::string Line;
  bool InTable = false;
  while (std::getline(Lines, Line)) {
    std::istringstream Words(Line);
    std::vector<std::string> Cells;
    std::string Word;
    while (Words >> Word)
      Cells.push_back(Word);
    if (!Cells.empty() && Cells[0] == "method") {
      InTable = true;
      continue;
    }
    if (!InTable || Cells.size() != 9) {
      InTable = false;
      continue;
    }
    Table[Cells[0]] = std::vector<std::string>(Cells.begin() + 1, Cells.end());
  }
  return Table;
}

double Number(const std::string& Text) {
  double Value = 0.0;
  EXPECT_TRUE(TryParseFloat(Text, Value)) << Text;
  return Value;
}

class AssessCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    Scratch = Dir.File("tmp");
    ASSERT_EQ(mkdir(Scratch.c_str(), 0700), 0);
  }

  // Runs blendra-cli with Args and TMPDIR set to the test's own folder; returns its exit status,
  // standard output in Out and standard error in Err.
  int Cli(const std::string& Args, std::string& Out, std::string& Err) {
    const std::string ErrName = Dir.File("stderr.txt");
    const int Status = test::RunCommand("TMPDIR=" + Quote(Scratch) + " " + Quote(BLENDRA_CLI_PATH) +
                                            " " + Args + " 2>" + Quote(ErrName),
                                        Out);
    Err = test::ReadText(ErrName);
    return Status;
  }

  // What the assessments left in the temporary folder.
  std::vector<std::string> ScratchLeft() const {
    std::vector<std::string> Names;
    if (DIR* Folder = opendir(Scratch.c_str())) {
      while (const dirent* Entry = readdir(Folder)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.push_back(Name);
      }
      closedir(Folder);
    }
    return Names;
  }

  // A grey bitmap of Cols x Rows cells of Cell with a texture, and a colour bitmap of the same
  // ground whose cells are Ratio times larger.
  void WriteBmpPair(int Cols, int Rows, double Cell, double Ratio) {
    test::WriteBytes(Dir.File("pan.bmp"), test::MakeBmp(Cols, Rows, 1, [](int x, int y) {
                       return std::vector<uint8_t>{static_cast<uint8_t>(60 + (x * 7 + y * 3) % 90)};
                     }));
    test::WriteWorldFile(Dir.File("pan.bmp"), Cell, 300.5, 900.5);
    const int ColourCols = static_cast<int>(Cols / Ratio),
              ColourRows = static_cast<int>(Rows / Ratio);
    test::WriteBytes(Dir.File("colour.bmp"),
                     test::MakeBmp(ColourCols, ColourRows, 3, [](int x, int y) {
                       return std::vector<uint8_t>{static_cast<uint8_t>(80 + x % 50),
                                                   static_cast<uint8_t>(90 + y % 60), 150};
                     }));
    const double Shift = (Ratio - 1) / 2 * Cell;
    test::WriteWorldFile(Dir.File("colour.bmp"), Cell * Ratio, 300.5 + Shift, 900.5 - Shift);
  }

  TempDir Dir;
  std::string Scratch;
};

// On the bundled sample every method has its row; gsa is closer to the colour image than hsv by
// ERGAS, hsvm keeps the colour's spectra better by QNR, and every method keeps the pan's detail.
TEST_F(AssessCliTest, SampleShowsEveryMethod) {
  std::string Out, Err;
  ASSERT_EQ(Cli("--assess " + Quote(kSamplePan) + " " + Quote(kSampleColour), Out, Err), 0)
      << Out << Err;
  EXPECT_EQ(LastLine(Out), "Successful Finish");
  const TTable Table = ParseTable(Out);
  ASSERT_EQ(Table.size(), 5u) << Out;
  for (const auto& [Method, Cells] : Table) {
    SCOPED_TRACE(Method);
    EXPECT_EQ(Cells[3], "-"); // Q2n: three bands
    EXPECT_GT(Number(Cells[7]), 0.95) << Out;
    EXPECT_GT(Number(Cells[2]), 0.9) << Out; // Q
    // QNR is the product of the distortions' complements, as printed to four decimals.
    EXPECT_NEAR(Number(Cells[6]), (1 - Number(Cells[4])) * (1 - Number(Cells[5])), 2e-4);
  }
  EXPECT_LT(Number(Table.at("gsa")[0]), Number(Table.at("hsv")[0])) << Out;
  EXPECT_GT(Number(Table.at("hsvm")[6]), Number(Table.at("hsv")[6])) << Out;
  EXPECT_NE(Out.find("Best ERGAS: "), std::string::npos) << Out;
  // Each step on standard error.
  EXPECT_NE(Err.find("gsa: reduced resolution"), std::string::npos) << Err;
  EXPECT_NE(Err.find("gsa: full resolution"), std::string::npos) << Err;
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// Named methods: each -A once, in the order given.
TEST_F(AssessCliTest, NamedMethodsOnly) {
  std::string Out, Err;
  ASSERT_EQ(Cli("--assess " + Quote(kSamplePan) + " " + Quote(kSampleColour) + " -Agsa -Ahsv -Agsa",
                Out, Err),
            0)
      << Out << Err;
  const TTable Table = ParseTable(Out);
  ASSERT_EQ(Table.size(), 2u) << Out;
  EXPECT_LT(Out.find("\ngsa "), Out.find("\nhsv ")) << Out;
}

// The JSON object parses and holds the numbers of the table.
TEST_F(AssessCliTest, JsonHoldsTheTablesFigures) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string Table, Json, Err;
  const std::string Args = "--assess " + Quote(kSamplePan) + " " + Quote(kSampleColour);
  ASSERT_EQ(Cli(Args, Table, Err), 0) << Table << Err;
  ASSERT_EQ(Cli(Args + " --json", Json, Err), 0) << Json << Err;
  test::WriteText(Dir.File("out.json"), Json);
  // Each row as the table prints it, from the parsed object.
  std::string Rows;
  ASSERT_EQ(
      test::RunCommand(
          "python3 -c 'import json, sys\n"
          "d = json.load(open(sys.argv[1]))\n"
          "assert d[\"status\"] == \"Successful Finish\" and d[\"ratio\"] == 4\n"
          "for r in d[\"rows\"]:\n"
          "    print(r[\"method\"], *(\"-\" if r[k] is None else \"%.4f\" % r[k] for k in "
          "(\"ergas\", \"sam\", \"q\", \"q2n\", \"d_lambda\", \"d_s\", \"qnr\", \"detail\")))\n"
          "print(d[\"best_ergas\"], d[\"best_qnr\"])' " +
              Quote(Dir.File("out.json")),
          Rows),
      0)
      << Json;
  const TTable FromJson = ParseTable("method\n" + Rows);
  EXPECT_EQ(FromJson, ParseTable(Table)) << Rows << Table;
  const std::string Best = LastLine(Rows);
  EXPECT_NE(Table.find("Best ERGAS: " + Best.substr(0, Best.find(' ')) +
                       "; best QNR: " + Best.substr(Best.find(' ') + 1)),
            std::string::npos)
      << Best << Table;
}

// A failure in JSON form is an object too: no rows, the status text naming the file.
TEST_F(AssessCliTest, JsonOfAFailure) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string Missing = Dir.File("missing \"file\".tif");
  std::string Json, Err;
  ASSERT_EQ(Cli("--assess --json " + Quote(kSamplePan) + " " + Quote(kSampleColour) + " " +
                    Quote(Missing),
                Json, Err),
            1)
      << Json << Err;
  test::WriteText(Dir.File("out.json"), Json);
  std::string Status;
  ASSERT_EQ(test::RunCommand("python3 -c 'import json, sys\n"
                             "d = json.load(open(sys.argv[1]))\n"
                             "assert d[\"rows\"] == [] and d[\"best_ergas\"] is None\n"
                             "print(d[\"status\"])' " +
                                 Quote(Dir.File("out.json")),
                             Status),
            0)
      << Json;
  EXPECT_EQ(LastLine(Status), "File not Exists: " + Missing);
}

// An existing fused image gets a row of its own with the full-resolution figures: a run's own
// output has those of its method, its reduced-resolution figures are "-".
TEST_F(AssessCliTest, ExistingFusedImage) {
  const std::string Fused = Dir.File("fused.tif");
  std::string Out, Err;
  ASSERT_EQ(
      Cli(Quote(kSamplePan) + " " + Quote(kSampleColour) + " " + Quote(Fused) + " -Agsa", Out, Err),
      0)
      << Out << Err;
  ASSERT_EQ(Cli("--assess " + Quote(kSamplePan) + " " + Quote(kSampleColour) + " " + Quote(Fused) +
                    " -Agsa",
                Out, Err),
            0)
      << Out << Err;
  const TTable Table = ParseTable(Out);
  ASSERT_EQ(Table.count(Fused), 1u) << Out;
  const std::vector<std::string>& Row = Table.at(Fused);
  const std::vector<std::string>& Gsa = Table.at("gsa");
  for (size_t I = 0; I < 8; ++I) {
    SCOPED_TRACE(kColumns[I]);
    EXPECT_EQ(Row[I], I < 4 ? "-" : Gsa[I]);
  }
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// What cannot be assessed: a command line that cannot be used (exit status 2, nothing run), and
// inputs that end the assessment with a text naming the files (exit status 1). The temporary
// folder is left empty every time.
TEST_F(AssessCliTest, Refusals) {
  WriteBmpPair(96, 96, 0.5, 1.5);
  const std::string Pan = Quote(Dir.File("pan.bmp")), Colour = Quote(Dir.File("colour.bmp"));
  const std::string Sample = Quote(kSamplePan) + " " + Quote(kSampleColour);
  struct Case {
    std::string Args;
    int Status;
    std::string Text; // in the last line of standard output, or else of standard error
  };
  const std::vector<Case> Cases = {
      {"--assess " + Quote(kSamplePan), 2, "--assess takes HIRES COLOR [OUTPUT]"},
      {Sample + " " + Quote(Dir.File("o.bmp")) + " --json", 2, "--json"},
      {"--assess " + Sample + " -Afoo", 2, "The method must be one of"},
      {"--assess " + Sample + " -Ahsv -B1,2,3,4", 2, "HSV fuses three bands"},
      {"--assess " + Sample + " " + Quote(Dir.File("missing.tif")), 1,
       "File not Exists: " + Dir.File("missing.tif")},
      {"--assess " + Quote(Dir.File("none.bmp")) + " " + Quote(kSampleColour), 1,
       Dir.File("none.bmp")},
      {"--assess " + Pan + " " + Colour, 1,
       "The colour cells must be at least twice the hi-res cells for an assessment (here 1.5 "
       "times): " +
           Dir.File("pan.bmp") + ", " + Dir.File("colour.bmp")},
      // Weights for two bands of three: the first job fails, after the folder was made.
      {"--assess " + Sample + " -Abrovey -W1,2", 1, "The weights must be as many"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args);
    std::string Out, Err;
    EXPECT_EQ(Cli(C.Args, Out, Err), C.Status) << Out << Err;
    const std::string Where = C.Status == 2 ? Err : LastLine(Out);
    EXPECT_NE(Where.find(C.Text), std::string::npos) << Out << Err;
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  }
}

// Images too small for blocks of 32 cells at reduced resolution are refused with their names.
TEST_F(AssessCliTest, TooSmallForReducedResolution) {
  WriteBmpPair(100, 100, 1.0, 4.0); // 25 x 25 colour cells
  std::string Out, Err;
  EXPECT_EQ(
      Cli("--assess " + Quote(Dir.File("pan.bmp")) + " " + Quote(Dir.File("colour.bmp")), Out, Err),
      1);
  EXPECT_EQ(LastLine(Out),
            "The images are too small for the figures at reduced resolution: degraded by 4 they "
            "must leave at least 32 x 32 colour cells and hi-res cells of the colour's size: " +
                Dir.File("pan.bmp") + ", " + Dir.File("colour.bmp"));
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// A ratio that is no whole number is rounded, and the output says so.
TEST_F(AssessCliTest, RoundedRatio) {
  WriteBmpPair(200, 180, 0.4, 2.5);
  std::string Out, Err;
  ASSERT_EQ(
      Cli("--assess " + Quote(Dir.File("pan.bmp")) + " " + Quote(Dir.File("colour.bmp")), Out, Err),
      0)
      << Out << Err;
  EXPECT_NE(Out.find("The colour cells are 2.5 hi-res cells wide: degraded by 2, the nearest "
                     "whole ratio"),
            std::string::npos)
      << Out;
  EXPECT_EQ(ParseTable(Out).size(), 5u) << Out;
}

// A hi-res image wider than the window is assessed on its central 4096 columns, with the figures
// of the same pair cut to that window beforehand.
TEST_F(AssessCliTest, LargeImagesAreAssessedOnACentralWindow) {
  const int Cols = 4200, Rows = 160, Ratio = 4;
  const auto Grey = [](int x, int y) {
    return std::vector<uint8_t>{static_cast<uint8_t>(40 + (x * 7 + y * 13) % 150 + (x / 50) % 3)};
  };
  const auto Colour = [](int x, int y) {
    return std::vector<uint8_t>{static_cast<uint8_t>(60 + (x * 3) % 100),
                                static_cast<uint8_t>(70 + (y * 5) % 90),
                                static_cast<uint8_t>(90 + (x + y) % 80)};
  };
  test::WriteBytes(Dir.File("pan.bmp"), test::MakeBmp(Cols, Rows, 1, Grey));
  test::WriteWorldFile(Dir.File("pan.bmp"), 0.5, 1000.25, 2000.25);
  test::WriteBytes(Dir.File("colour.bmp"), test::MakeBmp(Cols / Ratio, Rows / Ratio, 3, Colour));
  test::WriteWorldFile(Dir.File("colour.bmp"), 2.0, 1001.0, 1999.5);
  // The window: columns 52 to 4147 (13 colour cells in), every line.
  const int First = 52;
  test::WriteBytes(Dir.File("cut-pan.bmp"),
                   test::MakeBmp(4096, Rows, 1, [&](int x, int y) { return Grey(x + First, y); }));
  test::WriteWorldFile(Dir.File("cut-pan.bmp"), 0.5, 1000.25 + First * 0.5, 2000.25);
  test::WriteBytes(Dir.File("cut-colour.bmp"),
                   test::MakeBmp(1024, Rows / Ratio, 3,
                                 [&](int x, int y) { return Colour(x + First / Ratio, y); }));
  test::WriteWorldFile(Dir.File("cut-colour.bmp"), 2.0, 1001.0 + First * 0.5, 1999.5);

  std::string Out, Cut, Err;
  ASSERT_EQ(Cli("--assess " + Quote(Dir.File("pan.bmp")) + " " + Quote(Dir.File("colour.bmp")) +
                    " -Agsa -Aihs",
                Out, Err),
            0)
      << Out << Err;
  EXPECT_NE(Out.find("Assessed on the central window of 4096 x 160 hi-res cells (columns 52 to "
                     "4147, lines 0 to 159)"),
            std::string::npos)
      << Out;
  ASSERT_EQ(Cli("--assess " + Quote(Dir.File("cut-pan.bmp")) + " " +
                    Quote(Dir.File("cut-colour.bmp")) + " -Agsa -Aihs",
                Cut, Err),
            0)
      << Cut << Err;
  EXPECT_EQ(ParseTable(Out), ParseTable(Cut)) << Out << Cut;
  EXPECT_EQ(ParseTable(Out).size(), 2u) << Out;
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

// A colour image that reaches beyond the hi-res image on every side is degraded over the hi-res
// image only: the reduced-resolution figures are those of the colour image cut to that ground.
TEST_F(AssessCliTest, ColourBeyondTheHiResImage) {
  const int Cols = 192, Rows = 160, Ratio = 4, Margin = 6; // colour cells beyond each side
  const auto Colour = [](int x, int y) {
    return std::vector<uint8_t>{static_cast<uint8_t>(60 + (x * 5) % 100),
                                static_cast<uint8_t>(70 + (y * 7) % 90),
                                static_cast<uint8_t>(90 + (x * y) % 80)};
  };
  test::WriteBytes(Dir.File("pan.bmp"), test::MakeBmp(Cols, Rows, 1, [](int x, int y) {
                     return std::vector<uint8_t>{static_cast<uint8_t>(40 + (x * 3 + y * 11) % 170)};
                   }));
  test::WriteWorldFile(Dir.File("pan.bmp"), 0.25, 7000.125, 3000.125);
  // Colour cells of 1: the first one's centre 1.5 hi-res cells in from the pan's first corner.
  test::WriteBytes(Dir.File("wide.bmp"),
                   test::MakeBmp(Cols / Ratio + 2 * Margin, Rows / Ratio + 2 * Margin, 3, Colour));
  test::WriteWorldFile(Dir.File("wide.bmp"), 1.0, 7000.5 - Margin, 2999.75 + Margin);
  test::WriteBytes(Dir.File("cut.bmp"),
                   test::MakeBmp(Cols / Ratio, Rows / Ratio, 3,
                                 [&](int x, int y) { return Colour(x + Margin, y + Margin); }));
  test::WriteWorldFile(Dir.File("cut.bmp"), 1.0, 7000.5, 2999.75);
  std::string Wide, Cut, Err;
  const std::string Pan = Quote(Dir.File("pan.bmp"));
  ASSERT_EQ(Cli("--assess " + Pan + " " + Quote(Dir.File("wide.bmp")), Wide, Err), 0)
      << Wide << Err;
  ASSERT_EQ(Cli("--assess " + Pan + " " + Quote(Dir.File("cut.bmp")), Cut, Err), 0) << Cut << Err;
  const TTable WideTable = ParseTable(Wide), CutTable = ParseTable(Cut);
  ASSERT_EQ(WideTable.size(), 5u) << Wide;
  for (const auto& [Method, Cells] : CutTable) {
    SCOPED_TRACE(Method);
    for (size_t I = 0; I < 4; ++I)
      EXPECT_EQ(WideTable.at(Method)[I], Cells[I]) << kColumns[I] << "\n" << Wide << Cut;
  }
}

// Ctrl-C (and the other stop signals) stop the assessment as they stop a run: "User Abort", exit
// status 3, and the temporary folder removed.
TEST_F(AssessCliTest, StopSignalRemovesTheTemporaryFolder) {
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    int ErrPipe[2];
    ASSERT_EQ(pipe(ErrPipe), 0);
    const std::string OutText = Dir.File("stdout.txt");
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      const int OutFile = open(OutText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(OutFile, STDOUT_FILENO);
      dup2(ErrPipe[1], STDERR_FILENO);
      close(ErrPipe[0]);
      setenv("TMPDIR", Scratch.c_str(), 1);
      execl(BLENDRA_CLI_PATH, BLENDRA_CLI_PATH, "--assess", kSamplePan.c_str(),
            kSampleColour.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ErrPipe[1]);
    std::string Err;
    bool Acted = false;
    char Buffer[512];
    ssize_t Got;
    while ((Got = read(ErrPipe[0], Buffer, sizeof Buffer)) > 0) {
      Err.append(Buffer, static_cast<size_t>(Got));
      if (!Acted && Err.find("degrading the images") != std::string::npos) {
        // Held while the signal is sent, so that it cannot finish first on a busy machine.
        int Stopped = 0;
        kill(Child, SIGSTOP);
        waitpid(Child, &Stopped, WUNTRACED);
        kill(Child, Signal);
        kill(Child, SIGCONT);
        Acted = true;
      }
    }
    close(ErrPipe[0]);
    int WaitStatus = 0;
    ASSERT_EQ(waitpid(Child, &WaitStatus, 0), Child);
    EXPECT_TRUE(Acted) << Err;
    ASSERT_TRUE(WIFEXITED(WaitStatus));
    EXPECT_EQ(WEXITSTATUS(WaitStatus), 3) << Err;
    EXPECT_EQ(LastLine(test::ReadText(OutText)), "User Abort");
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
  }
}

// A Python with numpy, or empty when there is none.
std::string NumpyPython() {
  for (const char* Python : {"python3", "/usr/bin/python3"}) {
    std::string Out;
    if (test::RunCommand(std::string(Python) + " -c 'import numpy' >/dev/null 2>&1", Out) == 0)
      return Python;
  }
  return {};
}

// A Landsat-like pair (pan covering green and red, 15 m and 30 m cells, 16-bit): hsvm and gsa are
// closer to the colour image than hsv, and the pan's detail is kept. A four-band pair whose pan
// covers red and near-infrared: Q2n for every method, HSV's methods left out.
TEST_F(AssessCliTest, SyntheticPairs) {
  const std::string Python = NumpyPython();
  if (Python.empty()) GTEST_SKIP() << "python3 with numpy is not installed";
  const std::string Maker =
      Python + " " + Quote(std::string(BLENDRA_SOURCE_DIR) + "/tests/cli/make_assess_pair.py");
  std::string Out, Err;
  ASSERT_EQ(test::RunCommand(Maker + " landsat " + Quote(Dir.File("landsat")) + " 256", Out), 0);
  ASSERT_EQ(test::RunCommand(Maker + " ms4 " + Quote(Dir.File("ms4")) + " 256", Out), 0);

  ASSERT_EQ(Cli("--assess " + Quote(Dir.File("landsat/pan.ers")) + " " +
                    Quote(Dir.File("landsat/colour.ers")),
                Out, Err),
            0)
      << Out << Err;
  TTable Table = ParseTable(Out);
  ASSERT_EQ(Table.size(), 5u) << Out;
  EXPECT_LT(Number(Table.at("hsvm")[0]), Number(Table.at("hsv")[0])) << Out;
  EXPECT_LT(Number(Table.at("gsa")[0]), Number(Table.at("hsv")[0])) << Out;
  for (const auto& [Method, Cells] : Table)
    EXPECT_GT(Number(Cells[7]), 0.95) << Method << "\n" << Out;

  ASSERT_EQ(
      Cli("--assess " + Quote(Dir.File("ms4/pan.ers")) + " " + Quote(Dir.File("ms4/colour.ers")),
          Out, Err),
      0)
      << Out << Err;
  Table = ParseTable(Out);
  ASSERT_EQ(Table.size(), 3u) << Out; // brovey, ihs, gsa
  for (const auto& [Method, Cells] : Table) {
    SCOPED_TRACE(Method);
    EXPECT_NE(Cells[3], "-") << Out;
    EXPECT_GT(Number(Cells[3]), 0.0);
    EXPECT_LE(Number(Cells[3]), 1.0);
  }
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());
}

} // namespace
} // namespace blendra
