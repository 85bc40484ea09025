#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "engine/MyThread.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

// As a front end does at start-up: the job opens its files through the formats registered here.
const bool Registered = (RegisterFormats(), true);

using test::LastLine;
using test::Quote;
using test::Rgb;
using test::TempDir;

class CliTest : public ::testing::Test {
protected:
  void SetUp() override {
    HiName = Dir.File("pan.bmp");
    ColourName = Dir.File("colour.bmp");
    OutName = Dir.File("out.bmp");
    // 4 x 4 grey cells of size 1 and 2 x 2 colour cells of size 2 over the same ground.
    test::WriteGreyBmp(
        HiName, {{16, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}},
        1.0, 500.0, 800.0);
    test::WriteColourBmp(ColourName,
                         {{{200, 100, 50}, {50, 200, 100}}, {{100, 50, 200}, {180, 180, 0}}}, 2.0,
                         500.0, 800.0);
  }

  // Runs blendra-cli with Args; returns its exit status, standard output in Out and standard
  // error in Err.
  int Cli(const std::string& Args, std::string& Out, std::string& Err) {
    const std::string ErrName = Dir.File("stderr.txt");
    const int Status =
        test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Args + " 2>" + Quote(ErrName), Out);
    Err = test::ReadText(ErrName);
    return Status;
  }

  // The same run through the job in this process, for comparison.
  std::vector<uint8_t> JobOutput(const TRunOptions& Options) {
    const std::string Name = Dir.File("job.bmp");
    JobRunning.store(true);
    CancelRequested.store(false);
    std::string Status;
    {
      TMyThread Job(HiName, ColourName, Name, Options);
      Job.WaitFor();
      Status = Job.StatusText();
    }
    EXPECT_EQ(Status, "Successful Finish");
    return test::ReadBytes(Name);
  }

  // An N x N grey image and an N/4 x N/4 colour image of the same ground: hundreds of lines, so
  // that a run is still at its start when its first progress line appears.
  // A pair whose run lasts long enough for a signal or another program to act on it once its
  // first progress line has appeared, even on a busy machine: 2400 lines of 2400 cells.
  static constexpr int LargeN = 2400;
  void WriteLargePair(int N = LargeN) {
    test::WriteBytes(HiName, test::MakeBmp(N, N, 1, [](int x, int y) {
                       return std::vector<uint8_t>{static_cast<uint8_t>(x ^ y)};
                     }));
    test::WriteWorldFile(HiName, 1.0, 0.0, 0.0);
    test::WriteBytes(
        ColourName, test::MakeBmp(N / 4, N / 4, 3, [](int x, int y) {
          return std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200};
        }));
    test::WriteWorldFile(ColourName, 4.0, 0.0, 0.0);
  }

  // Runs blendra-cli on the three files (nearest sampling) and calls Act with its process once
  // its first progress line has appeared. Returns the exit status (-1 when it did not exit),
  // standard error in Err and the status line in Status.
  int RunUntilProgress(const std::function<void(pid_t)>& Act, std::string& Err,
                       std::string& Status) {
    int ErrPipe[2];
    if (pipe(ErrPipe) != 0) return -1;
    const std::string OutText = Dir.File("stdout.txt");
    const pid_t Child = fork();
    if (Child < 0) return -1;
    if (Child == 0) {
      const int OutFile = open(OutText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(OutFile, STDOUT_FILENO);
      dup2(ErrPipe[1], STDERR_FILENO);
      close(ErrPipe[0]);
      execl(BLENDRA_CLI_PATH, BLENDRA_CLI_PATH, HiName.c_str(), ColourName.c_str(), OutName.c_str(),
            "-M0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ErrPipe[1]);
    bool Acted = false;
    char Buffer[512];
    ssize_t Got;
    while ((Got = read(ErrPipe[0], Buffer, sizeof Buffer)) > 0) {
      Err.append(Buffer, static_cast<size_t>(Got));
      if (!Acted && Err.find(" %") != std::string::npos) {
        // The run is held while the test acts, so that it cannot end before the act on a busy
        // machine; a signal sent to it meanwhile is taken when it goes on.
        int Stopped = 0;
        kill(Child, SIGSTOP);
        waitpid(Child, &Stopped, WUNTRACED);
        Act(Child);
        kill(Child, SIGCONT);
        Acted = true;
      }
    }
    close(ErrPipe[0]);
    int WaitStatus = 0;
    if (waitpid(Child, &WaitStatus, 0) != Child) return -1;
    EXPECT_TRUE(Acted) << Err;
    Status = LastLine(test::ReadText(OutText));
    return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
  }

  TempDir Dir;
  std::string HiName, ColourName, OutName;
};

TEST_F(CliTest, SuccessfulRunWithDefaults) {
  std::string Out, Err;
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName), Out, Err), 0)
      << Out << Err;
  EXPECT_EQ(LastLine(Out), "Successful Finish");
  // Progress on standard error: per cent and both times.
  EXPECT_NE(Err.find("100 %"), std::string::npos) << Err;
  EXPECT_NE(Err.find("Elapsed Time "), std::string::npos) << Err;
  EXPECT_NE(Err.find("Remaining Time "), std::string::npos) << Err;

  // The output grid: 5 x 5 cells of size 1 at the common origin, with its world file.
  const test::ColourImage Image = test::ReadColourBmp(OutName);
  ASSERT_TRUE(Image.Ok);
  EXPECT_EQ(Image.Cols, 5);
  EXPECT_EQ(Image.Rows, 5);
  EXPECT_EQ(test::ReadWorldFile(Dir.File("out.bmpw")),
            (std::vector<double>{1.0, 0.0, 0.0, -1.0, 500.0, 800.0}));
  // Without options: bilinear sampling and the null value 0, as with no settings file.
  EXPECT_EQ(test::ReadBytes(OutName), JobOutput({rmBilinear, 0.0}));
  EXPECT_NE(test::ReadBytes(OutName), JobOutput({rmNearest, 0.0}));
  EXPECT_TRUE((Image.At(4, 4) == Rgb{0, 0, 0}));
  EXPECT_TRUE((Image.At(0, 0) == Rgb{16, 8, 4})); // colour (200, 100, 50), grey 16
}

// Every thread count gives the same bytes; a count that is no number from 1 up is refused.
TEST_F(CliTest, ThreadCountsGiveTheSameOutput) {
  WriteLargePair(200);
  std::string Out, Err;
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName), Out, Err), 0);
  const std::vector<uint8_t> Default = test::ReadBytes(OutName);
  for (const char* Threads : {"-T1", "-T2", "-T3"}) {
    SCOPED_TRACE(Threads);
    const std::string Name = Dir.File(std::string("t") + (Threads + 2) + ".bmp");
    ASSERT_EQ(
        Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(Name) + " " + Threads, Out, Err),
        0);
    EXPECT_EQ(test::ReadBytes(Name), Default);
  }
  EXPECT_EQ(Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName) + " -T0", Out, Err),
            2);
  EXPECT_NE(Err.find("-T0"), std::string::npos) << Err;
}

TEST_F(CliTest, OptionsAnywhereAndFAccepted) {
  std::string Out, Err;
  ASSERT_EQ(Cli("-M0 " + Quote(HiName) + " /N40 " + Quote(ColourName) + " -F " + Quote(OutName),
                Out, Err),
            0)
      << Out << Err;
  EXPECT_EQ(LastLine(Out), "Successful Finish");
  EXPECT_EQ(test::ReadBytes(OutName), JobOutput({rmNearest, 40.0}));
  EXPECT_TRUE((test::ReadColourBmp(OutName).At(4, 4) == Rgb{40, 40, 40}));
}

TEST_F(CliTest, FailuresGiveTheirStatusAndExitOne) {
  const std::string Missing = Dir.File("missing.bmp");
  const std::string Coarse = Dir.File("coarse.bmp");
  test::WriteGreyBmp(Coarse, {{1, 2}, {3, 4}}, 4.0, 500.0, 800.0);
  // East of the colour image, whose cells reach to 503 (the centre of the last one is 502).
  const std::string Apart = Dir.File("apart.bmp");
  test::WriteGreyBmp(Apart, {{1, 2}, {3, 4}}, 1.0, 503.5, 800.0);
  const struct {
    std::string Args;
    std::string Status;
  } Cases[] = {
      {Quote(Missing) + " " + Quote(ColourName) + " " + Quote(OutName), "No file: " + Missing},
      {Quote(HiName) + " " + Quote(ColourName), "No output file name"},
      {Quote(HiName) + " " + Quote(ColourName) + " ''", "No output file name"},
      // An empty name keeps its place: the colour image does not move up to be the hi-res one.
      {"'' " + Quote(ColourName) + " " + Quote(OutName), "No file name"},
      {Quote(HiName) + " '' " + Quote(OutName), "No file name"},
      {Quote(Coarse) + " " + Quote(ColourName) + " " + Quote(OutName),
       "Hi-Res image step greater than Color step!"},
      {Quote(Apart) + " " + Quote(ColourName) + " " + Quote(OutName),
       "The hi-res and colour images do not overlap: " + Apart + ", " + ColourName},
  };
  for (const auto& C : Cases) {
    std::string Out, Err;
    EXPECT_EQ(Cli(C.Args, Out, Err), 1) << C.Args;
    EXPECT_EQ(LastLine(Out), C.Status) << C.Args;
  }
  EXPECT_FALSE(std::filesystem::exists(OutName));
}

TEST_F(CliTest, HelpVersionAndUnusableCommandLines) {
  for (const char* Help : {"--help", "-h", "a b --help"}) {
    SCOPED_TRACE(Help);
    std::string Out, Err;
    EXPECT_EQ(Cli(Help, Out, Err), 0);
    EXPECT_EQ(Out.rfind("Usage: blendra-cli", 0), 0u) << Out;
    for (const char* Text : {"-M0", "-B", "Ctrl-C", "3 a stopped run"})
      EXPECT_NE(Out.find(Text), std::string::npos) << Text;
    EXPECT_EQ(Err, "");
  }
  // The output formats, from the format table: a line for each with its extensions and name.
  std::string Help, Err;
  ASSERT_EQ(Cli("--help", Help, Err), 0);
  for (const std::string Line : {"  .tif .tiff    GeoTIFF / TIFF\n",
                                 "  .jpg .jpeg    JPEG (JFIF)\n", "  .rsw          RSW"}) {
    EXPECT_NE(Help.find(Line), std::string::npos) << Line;
  }
  for (const TFormatRow* Row : ColourOutputRows(FormatTable()))
    for (const std::string& Extension : Row->ExtensionList())
      EXPECT_NE(Help.find(" " + Extension + " "), std::string::npos) << Extension;
  EXPECT_EQ(Help.find(".dtm"), std::string::npos); // a one-band format is no output of a run
  std::string Out;
  EXPECT_EQ(Cli("--version", Out, Err), 0);
  EXPECT_EQ(Out.rfind("blendra-cli 0.", 0), 0u) << Out;

  // Nothing to do, and options that cannot be taken: exit status 2, a text on standard error,
  // nothing on standard output and no run.
  EXPECT_EQ(Cli("", Out, Err), 2);
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err.rfind("Usage: blendra-cli", 0), 0u) << Err;
  for (const char* Bands : {"-B1,2", "-B0,1,2", "/Bred", "-Agram", "-W1,,2"}) {
    SCOPED_TRACE(Bands);
    EXPECT_EQ(
        Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName) + " " + Bands, Out, Err),
        2);
    EXPECT_EQ(Out, "");
    EXPECT_NE(Err.find(Bands), std::string::npos) << Err;
    EXPECT_FALSE(std::filesystem::exists(OutName));
  }
}

// -A chooses the fusion method: -Ahsv is the default, the others give other bytes, each the same
// on 1, 2 and 3 threads; the help lists them.
TEST_F(CliTest, FusionMethodsChosenWithA) {
  WriteLargePair(200);
  std::string Out, Err;
  const std::string Files = Quote(HiName) + " " + Quote(ColourName) + " ";
  ASSERT_EQ(Cli(Files + Quote(OutName), Out, Err), 0);
  const std::vector<uint8_t> Default = test::ReadBytes(OutName);
  for (const char* Method : {"hsv", "hsvm", "brovey", "ihs", "gsa"}) {
    SCOPED_TRACE(Method);
    std::vector<uint8_t> First;
    for (const char* Threads : {"-T1", "-T2", "-T3"}) {
      const std::string Name = Dir.File(std::string(Method) + (Threads + 2) + ".bmp");
      ASSERT_EQ(Cli(Files + Quote(Name) + " -A" + Method + " " + Threads, Out, Err), 0) << Err;
      EXPECT_EQ(test::LastLine(Out), "Successful Finish");
      if (First.empty())
        First = test::ReadBytes(Name);
      else
        EXPECT_TRUE(test::ReadBytes(Name) == First) << Threads;
    }
    EXPECT_EQ(First == Default, std::string(Method) == "hsv");
  }
  // A grid of more than 1024 lines: the statistics of gsa and hsvm come from every n-th line, and
  // the run says so.
  WriteLargePair(1100); // 1101 lines
  for (const char* Method : {"hsv", "gsa", "hsvm"}) {
    SCOPED_TRACE(Method);
    ASSERT_EQ(Cli(Files + Quote(OutName) + " -A" + Method, Out, Err), 0) << Err;
    EXPECT_EQ(
        Err.find(std::string(Method) +
                 " statistics from every 2nd line of the output grid (550 of 1101 lines)\n") !=
            std::string::npos,
        std::string(Method) != "hsv")
        << Err;
  }
  ASSERT_EQ(Cli("--help", Out, Err), 0);
  for (const char* Text : {"-Aname", "hsvm", "brovey", "ihs", "gsa", "-Ww,w,w"})
    EXPECT_NE(Out.find(Text), std::string::npos) << Text;
}

// Off a terminal the progress is one line for each tenth of the run, each with its per cent.
TEST_F(CliTest, ProgressIntoAFileIsALineEveryTenPerCent) {
  WriteLargePair(400); // 401 lines
  std::string Out, Err;
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName), Out, Err), 0)
      << Err;
  std::vector<std::string> Lines;
  for (size_t At = 0; At < Err.size();) {
    const size_t End = Err.find('\n', At);
    ASSERT_NE(End, std::string::npos) << "a line without its end: " << Err;
    Lines.push_back(Err.substr(At, End - At));
    At = End + 1;
  }
  ASSERT_EQ(Lines.size(), 10u) << Err;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const std::string Percent = std::to_string(10 * (I + 1)) + " %";
    EXPECT_NE(Lines[I].find(Percent), std::string::npos) << Lines[I];
    EXPECT_NE(Lines[I].find("Remaining Time "), std::string::npos) << Lines[I];
  }
}

// A colour image of four bands stored blue, green, red, near-infrared: -B3,2,1 takes them in the
// order of the three-band bitmap and gives its run's bytes; without -B the first three are taken
// and standard error says so; a band the image lacks ends the run before the output exists.
TEST_F(CliTest, ColourBandsChosenWithB) {
  RegisterFormats();
  const std::string Four = Dir.File("four.osd");
  const test::ColourImage Colour = test::ReadColourBmp(ColourName);
  ASSERT_TRUE(Colour.Ok);
  {
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Four, 2, 2, ctUnsigned8, 4, omCreate)) << Image.GetErrorText();
    Image.SetGeoInfo("", "", 2.0, 2.0, 0.0, 0.0, 500.0, 800.0, "");
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x) {
        const Rgb C = Colour.At(static_cast<int>(x), static_cast<int>(y));
        const int Bands[4] = {C.B, C.G, C.R, 255};
        for (uint32_t Band = 0; Band < 4; ++Band)
          ASSERT_TRUE(Image.SetCell(x, y, Band, static_cast<float>(Bands[Band])));
      }
  }
  std::string Out, Err;
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(ColourName) + " " + Quote(OutName), Out, Err), 0);
  const std::vector<uint8_t> FromBitmap = test::ReadBytes(OutName);
  const std::string Chosen = Dir.File("chosen.bmp");
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(Four) + " " + Quote(Chosen) + " -B3,2,1", Out, Err), 0)
      << Out;
  EXPECT_EQ(test::ReadBytes(Chosen), FromBitmap);
  EXPECT_EQ(Err.find("bands"), std::string::npos) << Err;

  const std::string First = Dir.File("first.bmp");
  ASSERT_EQ(Cli(Quote(HiName) + " " + Quote(Four) + " " + Quote(First), Out, Err), 0) << Out;
  EXPECT_NE(Err.find(Four + " has 4 bands: bands 1, 2 and 3 are taken as red, green and blue"),
            std::string::npos)
      << Err;
  EXPECT_NE(test::ReadBytes(First), FromBitmap);

  const std::string Never = Dir.File("never.bmp");
  EXPECT_EQ(Cli(Quote(HiName) + " " + Quote(Four) + " " + Quote(Never) + " -B5,2,1", Out, Err), 1);
  EXPECT_EQ(LastLine(Out), "No colour band 5 in " + Four + " (it has 4)");
  EXPECT_FALSE(std::filesystem::exists(Never));
}

// Ctrl-C, and the signals a system or a closing session sends to end a program, stop the run
// after the current line: the status is "User Abort", the exit status 3, and the output file is
// complete (headers, full size) with its world file. The signal is sent once the first progress
// line has appeared, with hundreds of lines still to do.
TEST_F(CliTest, StopSignalsEndTheRunAndCompleteTheOutput) {
  const int N = LargeN;
  WriteLargePair(N);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(Signal));
    std::string Err, Status;
    const int Code = RunUntilProgress([Signal](pid_t Child) { kill(Child, Signal); }, Err, Status);
    EXPECT_EQ(Code, 3) << Err;
    EXPECT_EQ(Status, "User Abort");
    EXPECT_EQ(Err.find("100 %"), std::string::npos) << "the run went to its end";

    const int OutCells = N + 1; // one more cell than the smaller extent holds whole cells
    const std::vector<uint8_t> Bytes = test::ReadBytes(OutName);
    ASSERT_GE(Bytes.size(), 54u);
    EXPECT_EQ(Bytes[0], 'B');
    EXPECT_EQ(test::GetU32(Bytes, 18), static_cast<uint32_t>(OutCells));
    EXPECT_EQ(Bytes.size(), 54 + test::BmpStride(OutCells, 3) * OutCells);
    EXPECT_EQ(test::ReadWorldFile(OutName + "w").size(), 6u);
  }
}

// ---------------------------------------------------------------------------------------------
// Nothing lost: runs that must fail end with their status text and exit status 1, and leave
// every input byte for byte as it was.

class CliSafetyTest : public CliTest {
protected:
  void SetUp() override {
    CliTest::SetUp();
    for (const std::string& Name : InputFiles())
      Before.push_back(test::ReadBytes(Name));
  }

  std::vector<std::string> InputFiles() const {
    return {HiName, HiName + "w", ColourName, ColourName + "w"};
  }

  // Whether this machine lets a test mount a small tmpfs in a mount namespace of its own.
  static bool HaveMountNamespaces() {
    std::string Probe;
    return test::RunCommand("unshare --mount --propagation private true 2>/dev/null", Probe) == 0;
  }

  // Inputs of 200 x 200 grey cells (a colour output of 201 x 201 cells needs about 120 KiB) and
  // an empty folder for the tmpfs, whose name is returned.
  std::string PrepareFullDisk() {
    test::WriteGreyBmp(HiName, std::vector<std::vector<int>>(200, std::vector<int>(200, 99)), 1.0,
                       500.0, 800.0);
    test::WriteColourBmp(ColourName, std::vector<std::vector<Rgb>>(50, std::vector<Rgb>(50)), 4.0,
                         500.0, 800.0);
    Before.clear();
    for (const std::string& Name : InputFiles())
      Before.push_back(test::ReadBytes(Name));
    const std::string Disk = Dir.File("disk");
    EXPECT_EQ(mkdir(Disk.c_str(), 0755), 0);
    return Disk;
  }

  void ExpectInputsUnchanged() {
    const std::vector<std::string> Names = InputFiles();
    for (size_t I = 0; I < Names.size(); ++I)
      EXPECT_EQ(test::ReadBytes(Names[I]), Before[I]) << Names[I];
  }

  // Runs blendra-cli in the test's folder (so that relative names work), with a time limit that
  // turns a hang into a failure; returns the exit status and the status line.
  int Run(const std::string& Hi, const std::string& Colour, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand("cd " + Quote(Dir.Path()) + " && timeout 60 " +
                                          Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " +
                                          Quote(Colour) + " " + Quote(Out) + " 2>/dev/null",
                                      Output);
    Status = LastLine(Output);
    return Code;
  }

  std::vector<std::vector<uint8_t>> Before;
};

TEST_F(CliSafetyTest, AnOutputThatIsAnInputIsRefused) {
  ASSERT_EQ(symlink(HiName.c_str(), Dir.File("link.bmp").c_str()), 0);
  ASSERT_EQ(link(HiName.c_str(), Dir.File("hard.bmp").c_str()), 0);
  ASSERT_EQ(mkdir(Dir.File("sub").c_str(), 0755), 0);
  const std::string OverHi = "The output would overwrite an input file: ";
  const struct {
    std::string Out;
    std::string Status;
  } Cases[] = {
      {HiName, OverHi + HiName},
      {"pan.bmp", OverHi + HiName},
      {"./pan.bmp", OverHi + HiName},
      {Dir.Path() + "//pan.bmp", OverHi + HiName},
      {"sub/../pan.bmp", OverHi + HiName},
      {Dir.File("link.bmp"), OverHi + HiName},
      {Dir.File("hard.bmp"), OverHi + HiName},
      {ColourName, OverHi + ColourName},
      // Its world file would be the colour image's.
      {Dir.File("colour.BMP"), OverHi + ColourName + "w"},
      {Dir.File("colour.bmpx"), OverHi + ColourName + "w"},
      // Its world file would be the output itself.
      {Dir.File("x.bmpw"), "A side file of the output would be the output: " + Dir.File("x.bmpw")},
  };
  for (const auto& C : Cases) {
    std::string Status;
    EXPECT_EQ(Run(HiName, ColourName, C.Out, Status), 1) << C.Out;
    EXPECT_EQ(Status, C.Status) << C.Out;
    ExpectInputsUnchanged();
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.File("x.bmpw")));
}

TEST_F(CliSafetyTest, FifosAreRefusedWithoutWaiting) {
  const std::string Fifo = Dir.File("pipe.bmp");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  std::string Status;
  EXPECT_EQ(Run(Fifo, ColourName, OutName, Status), 1);
  EXPECT_EQ(Status, "Not a regular file: " + Fifo);

  // Where the world file of an input is looked for.
  ASSERT_EQ(std::rename((HiName + "w").c_str(), Dir.File("saved.bmpw").c_str()), 0);
  ASSERT_EQ(mkfifo((HiName + "w").c_str(), 0600), 0);
  EXPECT_EQ(Run(HiName, ColourName, OutName, Status), 1);
  EXPECT_EQ(Status, "Not a regular file: " + HiName + "w");
  ASSERT_EQ(unlink((HiName + "w").c_str()), 0);
  ASSERT_EQ(std::rename(Dir.File("saved.bmpw").c_str(), (HiName + "w").c_str()), 0);
  ExpectInputsUnchanged();

  // A JPEG's world file likewise: a JPEG colour image made by a first run, its ".jgw" a FIFO.
  const std::string Jpeg = Dir.File("colour.jpg");
  ASSERT_EQ(Run(HiName, ColourName, Jpeg, Status), 0) << Status;
  ASSERT_EQ(unlink((ChangeFileExt(Jpeg, ".jgw")).c_str()), 0);
  ASSERT_EQ(mkfifo(ChangeFileExt(Jpeg, ".jgw").c_str(), 0600), 0);
  EXPECT_EQ(Run(HiName, Jpeg, OutName, Status), 1);
  EXPECT_EQ(Status, "Not a regular file: " + ChangeFileExt(Jpeg, ".jgw"));
}

// Another program cuts the high-resolution input short during the run: the run ends with a status
// that names it instead of dying of SIGBUS, and the colour input is untouched.
TEST_F(CliSafetyTest, AnInputCutShortDuringTheRunEndsIt) {
  WriteLargePair();
  const std::vector<uint8_t> ColourBefore = test::ReadBytes(ColourName);
  std::string Err, Status;
  const int Code =
      RunUntilProgress([this](pid_t) { ASSERT_EQ(truncate(HiName.c_str(), 100), 0); }, Err, Status);
  EXPECT_EQ(Code, 1) << Err;
  EXPECT_EQ(Status, "File changed while it was being read: " + HiName);
  EXPECT_EQ(test::ReadBytes(ColourName), ColourBefore);
}

TEST_F(CliSafetyTest, AnOutputWithoutItsWorldFileIsNoSuccess) {
  ASSERT_EQ(mkdir((OutName + "w").c_str(), 0755), 0); // a folder where the world file goes
  std::string Status;
  EXPECT_EQ(Run(HiName, ColourName, OutName, Status), 1);
  // Refused when the output is created, before any line is worked out: no image is left.
  EXPECT_EQ(Status, "Open write error 21 Not a regular file: " + OutName + "w");
  EXPECT_FALSE(std::filesystem::exists(OutName));
  ExpectInputsUnchanged();
}

// Two runs writing one output at once, for every output format: the second fails when it creates
// the output, naming the file the first one holds, and the first ends whole.
TEST_F(CliSafetyTest, TwoRunsWritingOneOutputAtOnce) {
  RegisterFormats();
  WriteLargePair();
  const int OutCells = LargeN + 1;
  for (const char* Extension : {".bmp", ".tif", ".ers", ".osd", ".rsw", ".jpg", ".ecw"}) {
    SCOPED_TRACE(Extension);
    OutName = Dir.File(std::string("both") + Extension);
    std::string Err, Status, Second;
    int SecondCode = -1;
    const int Code = RunUntilProgress(
        [&](pid_t) { SecondCode = Run(HiName, ColourName, OutName, Second); }, Err, Status);
    EXPECT_EQ(Code, 0) << Err;
    EXPECT_EQ(Status, "Successful Finish");
    EXPECT_EQ(SecondCode, 1);
    EXPECT_EQ(Second, "File in use: " + OutName);
    TDataSet2 Output;
    ASSERT_TRUE(Output.Open(OutName, 0, 0, ctUnsigned8, 1, omRead)) << Output.GetErrorText();
    EXPECT_EQ(Output.GetCols(), static_cast<uint32_t>(OutCells));
    EXPECT_EQ(Output.GetRows(), static_cast<uint32_t>(OutCells));
    EXPECT_EQ(Output.GetOriginX(), 0.0);
  }
}

// The output's own name with other extensions is no input: nothing of pan.bmp is written by a
// TIFF output, which writes pan.tif and pan.tfw only.
TEST_F(CliSafetyTest, AnOutputBesideAnInputOfAnotherFormat) {
  std::string Status;
  EXPECT_EQ(Run(HiName, ColourName, ChangeFileExt(HiName, ".tif"), Status), 0) << Status;
  EXPECT_EQ(Status, "Successful Finish");
  ExpectInputsUnchanged();
}

// A program that cuts the output short while the run writes it: the run ends with the output's
// name, whatever the format.
TEST_F(CliSafetyTest, AnOutputCutShortDuringTheRunEndsIt) {
  WriteLargePair();
  for (const auto& [Output, Data] : std::vector<std::pair<std::string, std::string>>{
           {"cut.bmp", "cut.bmp"}, {"cut.tif", "cut.tif"}, {"cut.ers", "cut"}}) {
    SCOPED_TRACE(Output);
    OutName = Dir.File(Output);
    const std::string DataName = Dir.File(Data);
    std::string Err, Status;
    const int Code = RunUntilProgress([&](pid_t) { ASSERT_EQ(truncate(DataName.c_str(), 100), 0); },
                                      Err, Status);
    EXPECT_EQ(Code, 1) << Err;
    EXPECT_EQ(Status, "File changed while it was being written: " + DataName);
  }
}

// A closed pipe on standard output and a limit on file sizes are write errors like others: the
// run is not killed half-way by a signal.
TEST_F(CliSafetyTest, ClosedPipesAndFileSizeLimits) {
  std::string Output;
  test::RunCommand("sh -c " + Quote("(" + std::string(BLENDRA_CLI_PATH) + " " + HiName + " " +
                                    ColourName + " " + OutName + " 2>/dev/null | true); echo $?"),
                   Output);
  EXPECT_EQ(Output, "0\n");
  EXPECT_TRUE(test::ReadColourBmp(OutName).Ok);

  WriteLargePair(400); // an output of 401 x 401 x 3 bytes, beyond a limit of 300 blocks
  const std::string Big = Dir.File("big.bmp");
  test::RunCommand("sh -c " +
                       Quote("ulimit -f 300; " + std::string(BLENDRA_CLI_PATH) + " " + HiName +
                             " " + ColourName + " " + Big + " 2>/dev/null; echo \"exit $?\""),
                   Output);
  EXPECT_EQ(Output, "Open write error 27 File too large: " + Big + "\nexit 1\n");
  EXPECT_FALSE(std::filesystem::exists(Big));
  EXPECT_FALSE(std::filesystem::exists(Big + "w"));
}

// A full disk, made with a small tmpfs in a mount namespace of its own, so that nothing stays
// mounted: creating the output fails at once with the system's text and leaves no file behind.
TEST_F(CliSafetyTest, AFullDiskFailsAtOpenAndLeavesNothing) {
  if (!HaveMountNamespaces()) GTEST_SKIP() << "no mount namespace can be made here";
  const std::string Disk = PrepareFullDisk();
  std::string Output;
  test::RunCommand("unshare --mount --propagation private sh -c " +
                       Quote("mount -t tmpfs -o size=64k tmpfs " + Disk + " && " +
                             std::string(BLENDRA_CLI_PATH) + " " + HiName + " " + ColourName + " " +
                             Disk + "/out.bmp 2>/dev/null; echo \"exit $?\"; ls -A " + Disk),
                   Output);
  EXPECT_EQ(Output, "Open write error 28 No space left on device: " + Disk + "/out.bmp\nexit 1\n");
  ExpectInputsUnchanged();
}

// Replacing existing outputs on a full disk, for every output format: the run fails when the
// output is created, and the old files (image, world file, header, data file) stay as they were,
// with nothing beside them.
TEST_F(CliSafetyTest, AFullDiskLeavesExistingOutputsAsTheyWere) {
  if (!HaveMountNamespaces()) GTEST_SKIP() << "no mount namespace can be made here";
  const std::string Disk = PrepareFullDisk();
  const struct {
    const char* Output;
    std::vector<std::string> Files;
  } Cases[] = {
      {"out.bmp", {"out.bmp", "out.bmpw"}},
      {"out.tif", {"out.tfw", "out.tif"}},
      {"out.ers", {"out", "out.ers"}},
      {"out.osd", {"out", "out.osd"}},
      {"out.rsw", {"out.rsw"}},
      {"out.jpg", {"out.jgw", "out.jpg"}},
      {"out.ecw", {"out.ecw"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Output);
    std::string Script = "mount -t tmpfs -o size=64k tmpfs " + Disk + " && cd " + Disk;
    std::string Listing, Contents;
    for (const std::string& File : C.Files) {
      Script += " && echo old " + File + " > " + File;
      Listing += File + "\n";
      Contents += "old " + File + "\n";
    }
    Script += " && { " + std::string(BLENDRA_CLI_PATH) + " " + HiName + " " + ColourName + " " +
              C.Output + " 2>/dev/null; echo \"exit $?\"; ls -A; cat " + Listing + "; }";
    for (char& Ch : Script)
      if (Ch == '\n') Ch = ' ';
    std::string Output;
    test::RunCommand("unshare --mount --propagation private sh -c " + Quote(Script), Output);
    EXPECT_NE(Output.find("No space left on device: out"), std::string::npos) << Output;
    EXPECT_NE(Output.find("\nexit 1\n" + Listing + Contents), std::string::npos) << Output;
  }
  ExpectInputsUnchanged();
}

} // namespace
} // namespace blendra
