#include "settings/RunSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "dataset/TextUtils.h"
#include "settings/IniAdd.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

// Every test starts from the state of a fresh program.
class RunSettings : public ::testing::Test {
protected:
  void SetUp() override {
    RunFileNames = {};
    ResetRunSettings();
  }
  test::TempDir Dir;
};

const char* const ExampleFile = "[Names]\n"
                                "InName1=/scenes/pan.tif\n"
                                "InName2=/scenes/colour.ers\n"
                                "OutName=/scenes/merged.osd\n"
                                "[Options]\n"
                                "NullVal=0.00000\n"
                                "Resample=1\n";

TEST_F(RunSettings, WrittenFileHasTheDocumentedLines) {
  RunFileNames = {"/scenes/pan.tif", "/scenes/colour.ers", "/scenes/merged.osd"};
  RunOptions.Resample = 1;
  RunOptions.NullValue = 0.0;
  ASSERT_TRUE(WriteIni(Dir.File("blendra.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("blendra.ini")), ExampleFile);

  RunOptions.NullValue = -9999.0;
  RunOptions.Resample = 0;
  ASSERT_TRUE(WriteIni(Dir.File("blendra.ini")));
  const std::string Text = test::ReadText(Dir.File("blendra.ini"));
  EXPECT_NE(Text.find("\nNullVal=-9999.00000\nResample=0\n"), std::string::npos) << Text;
}

TEST_F(RunSettings, ReadsTheDocumentedFile) {
  test::WriteText(Dir.File("blendra.ini"), ExampleFile);
  RunOptions.NullValue = 5.0;
  ReadIni(Dir.File("blendra.ini"));
  EXPECT_EQ(RunFileNames[0], "/scenes/pan.tif");
  EXPECT_EQ(RunFileNames[1], "/scenes/colour.ers");
  EXPECT_EQ(RunFileNames[2], "/scenes/merged.osd");
  EXPECT_EQ(RunOptions.NullValue, 0.0);
  EXPECT_EQ(RunOptions.Resample, 1);
}

TEST_F(RunSettings, WriteThenReadKeepsTheValues) {
  RunFileNames = {"/a b/pan.tif", "colour.ers", ""};
  RunOptions.NullValue = -32768.125;
  RunOptions.Resample = 0;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  RunFileNames = {"x", "y", "z"};
  RunOptions = TRunOptions{};
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunFileNames[0], "/a b/pan.tif");
  EXPECT_EQ(RunFileNames[1], "colour.ers");
  EXPECT_EQ(RunFileNames[2], "");
  EXPECT_EQ(RunOptions.NullValue, -32768.125);
  EXPECT_EQ(RunOptions.Resample, 0);
}

// Every null value reads back as itself: in the usual fixed notation where that holds, otherwise
// in the shortest text that does.
TEST_F(RunSettings, NullValuesReadBackAsThemselves) {
  const struct {
    double Value;
    const char* Text;
  } Cases[] = {
      {-9999.0, "NullVal=-9999.00000"},
      {-12.25, "NullVal=-12.25000"},
      {0.123456, "NullVal=0.123456"},
      {1e-10, "NullVal=1E-10"},
      {123456789012345678.0, "NullVal=1.2345678901234568E17"},
      {1.7976931348623157e308, "NullVal=1.7976931348623157E308"},
      {-1.7976931348623157e308, "NullVal=-1.7976931348623157E308"},
      {4.9e-324, "NullVal=5E-324"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    RunOptions.NullValue = C.Value;
    ASSERT_TRUE(WriteIni(Dir.File("n.ini")));
    EXPECT_NE(test::ReadText(Dir.File("n.ini")).find(C.Text), std::string::npos)
        << test::ReadText(Dir.File("n.ini"));
    RunOptions.NullValue = 0.5;
    ReadIni(Dir.File("n.ini"));
    EXPECT_EQ(RunOptions.NullValue, C.Value);
  }
}

// A value is one line of the file: a line break in a file name must not add keys or sections that
// change the other settings.
TEST_F(RunSettings, LineBreaksInNamesDoNotChangeOtherSettings) {
  RunFileNames = {"pan.bmp\r\nInName2=evil.bmp\n[Options]\nNullVal=99", "colour.bmp", "out.bmp"};
  RunOptions.NullValue = 7;
  RunOptions.Resample = 1;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  RunFileNames = {};
  RunOptions = TRunOptions{};
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunFileNames[0], "pan.bmp");
  EXPECT_EQ(RunFileNames[1], "colour.bmp");
  EXPECT_EQ(RunFileNames[2], "out.bmp");
  EXPECT_EQ(RunOptions.NullValue, 7.0);
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")).find("evil"), std::string::npos);
}

TEST_F(RunSettings, DefaultsForMissingFileKeysAndMalformedValues) {
  RunFileNames = {"x", "y", "z"};
  ReadIni(Dir.File("missing.ini"));
  EXPECT_EQ(RunFileNames, (std::array<std::string, 3>{"", "", ""}));
  EXPECT_EQ(RunOptions.Resample, 1);
  EXPECT_EQ(RunOptions.NullValue, 0.0);

  struct {
    const char* Options;
    double NullValue;
    uint8_t Resample;
  } Cases[] = {
      {"", 0.0, 1},
      {"NullVal=abc\nResample=x\n", 0.0, 1},
      {"NullVal=-9999,5\nResample=0\n", -9999.5, 0},
      {"NullVal = 12.25 \nResample = 0 \n", 12.25, 0},
      {"nullval=3\nRESAMPLE=0\n", 3.0, 0},
      {"Resample=256\n", 0.0, 0}, // the low 8 bits
      {"Resample=$101\n", 0.0, 1},
      {"Resample=\n", 0.0, 1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Options);
    test::WriteText(Dir.File("case.ini"), std::string("[options]\n") + Case.Options);
    RunOptions.NullValue = 77.0;
    ReadIni(Dir.File("case.ini"));
    EXPECT_EQ(RunOptions.NullValue, Case.NullValue);
    EXPECT_EQ(RunOptions.Resample, Case.Resample);
  }
}

TEST_F(RunSettings, WritingKeepsOtherSectionsAndComments) {
  test::WriteText(Dir.File("s.ini"), "; settings of a test\n"
                                     "[Other]\n"
                                     "InName1=belongs to another section\n"
                                     "\n"
                                     "[names]\n"
                                     "inname1=/old/pan.tif\n"
                                     "Extra=keep me\n"
                                     "\n"
                                     "[Options]\n"
                                     "# a note\n"
                                     "Resample=0\n"
                                     "\n"
                                     "[Last]\n"
                                     "Key=Value\n");
  RunFileNames = {"/new/pan.tif", "/new/colour.ers", "/new/out.osd"};
  RunOptions.Resample = 1;
  RunOptions.NullValue = 1.5;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")), "; settings of a test\n"
                                               "[Other]\n"
                                               "InName1=belongs to another section\n"
                                               "\n"
                                               "[names]\n"
                                               "InName1=/new/pan.tif\n"
                                               "Extra=keep me\n"
                                               "InName2=/new/colour.ers\n"
                                               "OutName=/new/out.osd\n"
                                               "\n"
                                               "[Options]\n"
                                               "# a note\n"
                                               "Resample=1\n"
                                               "NullVal=1.50000\n"
                                               "\n"
                                               "[Last]\n"
                                               "Key=Value\n");
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunFileNames[0], "/new/pan.tif");
}

TEST_F(RunSettings, WritingKeepsCrLfLineEnds) {
  test::WriteText(Dir.File("s.ini"), "[Names]\r\nInName1=/old\r\n");
  RunFileNames = {"/a", "/b", "/c"};
  RunOptions.Resample = 1;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")),
            "[Names]\r\nInName1=/a\r\nInName2=/b\r\nOutName=/c\r\n"
            "[Options]\r\nNullVal=0.00000\r\nResample=1\r\n");
  RunFileNames = {};
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunFileNames[0], "/a"); // no CR left on the value
  EXPECT_EQ(RunFileNames[2], "/c");
}

TEST_F(RunSettings, WriteCreatesTheSettingsFolderAndReportsFailure) {
  const std::string Name = Dir.File("config/blendra/blendra.ini");
  ASSERT_TRUE(WriteIni(Name));
  EXPECT_TRUE(FileExists(Name));

  test::WriteText(Dir.File("plain"), "x");
  EXPECT_FALSE(WriteIni(Dir.File("plain/blendra.ini")));
  TIniAdd Ini(Dir.File("plain/blendra.ini"));
  Ini.WriteString("A", "B", "C");
  EXPECT_FALSE(Ini.UpdateFile());
  EXPECT_EQ(Ini.ErrorText, "Not a directory");
}

TEST(IniAdd, FloatsAreWrittenWithAPointAndReadWithEither) {
  test::TempDir Dir;
  TIniAdd Ini(Dir.File("f.ini"));
  Ini.WriteFloatFixed("S", "A", 2.5, 15, 5);
  Ini.WriteFloatFixed("S", "B", 1e20, 15, 5);
  Ini.WriteString("S", "C", "3,75");
  Ini.WriteString("S", "D", "three");
  ASSERT_TRUE(Ini.UpdateFile());
  EXPECT_EQ(test::ReadText(Dir.File("f.ini")), "[S]\nA=2.50000\nB=1E20\nC=3,75\nD=three\n");
  const TIniAdd Back(Dir.File("f.ini"));
  EXPECT_EQ(Back.ReadFloatAny("s", "a", -1), 2.5);
  EXPECT_EQ(Back.ReadFloatAny("S", "B", -1), 1e20);
  EXPECT_EQ(Back.ReadFloatAny("S", "C", -1), 3.75);
  EXPECT_EQ(Back.ReadFloatAny("S", "D", -1), -1);
  EXPECT_EQ(Back.ReadFloatAny("S", "E", -1), -1);
  EXPECT_EQ(Back.ReadFloatAny("T", "A", -1), -1);
}

// Sets an environment variable for the scope of one test and restores it.
class ScopedEnv {
public:
  ScopedEnv(const char* Name, const char* Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    if (Value != nullptr)
      setenv(Name, Value, 1);
    else
      unsetenv(Name);
  }
  ~ScopedEnv() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }

private:
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(SettingsFile, BesideTheProgramOrInTheUserConfigFolder) {
  test::TempDir Dir;
  // A writable program folder holds the settings.
  EXPECT_EQ(SettingsFileNameFor(Dir.File("blendra")), Dir.File("blendra.ini"));
  EXPECT_EQ(SettingsFileNameFor(Dir.File("blendra.bin")), Dir.File("blendra.ini"));
  // This test program's own settings file lies beside it in the (writable) build folder.
  const std::string Program = ProgramFileName();
  EXPECT_EQ(ExtractFileName(Program), "RunSettingsTest");
  EXPECT_EQ(SettingsFileName(), Program + ".ini");

  // A folder that cannot be written (here: does not exist) sends it to the config folder.
  const std::string Unwritable = Dir.File("missing/bin/blendra");
  {
    ScopedEnv Xdg("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(SettingsFileNameFor(Unwritable), "/xdg/config/blendra/blendra.ini");
  }
  ScopedEnv Home("HOME", "/home/user");
  {
    ScopedEnv Xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsFileNameFor(Unwritable), "/home/user/.config/blendra/blendra.ini");
  }
  {
    ScopedEnv Xdg("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(SettingsFileNameFor(Unwritable), "/home/user/.config/blendra/blendra.ini");
  }
}

TEST_F(RunSettings, CommandLineOptions) {
  ASSERT_FALSE(PathExists("/F")) << "a file /F would be taken as a file name";
  struct Case {
    std::vector<std::string> Args;
    double NullValue;
    uint8_t Resample;
    bool AutoStart;
  };
  const Case Cases[] = {
      {{"/N"}, 0.0, 9, false},
      {{"/N1,5"}, 1.5, 9, false},
      {{"/N1.5"}, 1.5, 9, false},
      {{"-N-9999"}, -9999.0, 9, false},
      {{"/n2"}, 2.0, 9, false},
      {{"/Nabc"}, 0.0, 9, false},
      {{"/M0"}, 5.0, 0, false},
      {{"-m0"}, 5.0, 0, false},
      {{"/M"}, 5.0, 1, false},
      {{"/M1"}, 5.0, 1, false},
      {{"/M00"}, 5.0, 1, false},
      {{"/F"}, 5.0, 9, true},
      {{"-f"}, 5.0, 9, true},
      {{"/Fxyz"}, 5.0, 9, true},
      {{"-x", "/Q1", "-", ""}, 5.0, 9, false},
      {{"/M0", "/M"}, 5.0, 1, false}, // the last one wins
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    RunFileNames = {};
    RunOptions.NullValue = 5.0;
    RunOptions.Resample = 9;
    AutoStart = false;
    ParseCommandLine(C.Args);
    EXPECT_EQ(RunOptions.NullValue, C.NullValue);
    EXPECT_EQ(RunOptions.Resample, C.Resample);
    EXPECT_EQ(AutoStart, C.AutoStart);
    EXPECT_EQ(RunFileNames, (std::array<std::string, 3>{"", "", ""}));
  }
}

// -B takes three band numbers from 1; anything else leaves the bands as they were and makes the
// command line unusable, while the other options still apply.
TEST_F(RunSettings, ColourBandsOnTheCommandLine) {
  const struct {
    std::vector<std::string> Args;
    TColorBands Bands;
    bool Usable;
  } Cases[] = {
      {{"-B4,3,2"}, {3, 2, 1}, true},
      {{"/b1,1,1"}, {0, 0, 0}, true},
      {{"-B3,2,1", "-B2,3,4"}, {1, 2, 3}, true}, // the last one wins
      {{"-B65536,2,1"}, {65535, 1, 0}, true},
      {{"-B"}, {7, 8, 9}, false},
      {{"-B1,2"}, {7, 8, 9}, false},
      {{"-B1,2,3,4"}, {7, 8, 9}, false},
      {{"-B0,1,2"}, {7, 8, 9}, false},
      {{"-B1,-2,3"}, {7, 8, 9}, false},
      {{"-B1;2;3"}, {7, 8, 9}, false},
      {{"-B 1,2,3"}, {7, 8, 9}, false},
      {{"-B1,2,3x"}, {7, 8, 9}, false},
      {{"-B4294967297,1,1"}, {7, 8, 9}, false},
      {{"-Bx", "-M0"}, {7, 8, 9}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    RunOptions.ColorBands = {7, 8, 9};
    RunOptions.Resample = 1;
    const std::string Problem = ParseCommandLine(C.Args);
    EXPECT_EQ(RunOptions.ColorBands, C.Bands);
    EXPECT_EQ(Problem.empty(), C.Usable) << Problem;
    if (!C.Usable) {
      EXPECT_NE(Problem.find(C.Args[0]), std::string::npos) << Problem;
    }
  }
  EXPECT_EQ(RunOptions.Resample, 0); // -M0 after the bad -B
}

// The settings file names the bands only once they are not the first three; a file that names
// them is kept up to date, and what cannot be read gives the first three.
TEST_F(RunSettings, ColourBandsInTheSettingsFile) {
  test::WriteText(Dir.File("s.ini"), ExampleFile);
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")).find("Bands"), std::string::npos);

  RunOptions.ColorBands = {3, 2, 1};
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_NE(test::ReadText(Dir.File("s.ini")).find("\nBands=4,3,2\n"), std::string::npos);
  RunOptions.ColorBands = kDefaultColorBands;
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunOptions.ColorBands, (TColorBands{3, 2, 1}));

  RunOptions.ColorBands = kDefaultColorBands;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_NE(test::ReadText(Dir.File("s.ini")).find("\nBands=1,2,3\n"), std::string::npos);

  test::WriteText(Dir.File("bad.ini"), "[Options]\nBands=4,3\n");
  RunOptions.ColorBands = {3, 2, 1};
  ReadIni(Dir.File("bad.ini"));
  EXPECT_EQ(RunOptions.ColorBands, kDefaultColorBands);
}

// -T takes a thread count from 1 to 256; the settings file keeps one once it is set.
TEST_F(RunSettings, ThreadCount) {
  const struct {
    const char* Arg;
    uint32_t Threads;
    bool Usable;
  } Cases[] = {{"-T1", 1, true},    {"/t4", 4, true}, {"-T256", 256, true}, {"-T0", 9, false},
               {"-T257", 9, false}, {"-T", 9, false}, {"-T2x", 9, false},   {"-T-1", 9, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Arg);
    RunOptions.Threads = 9;
    EXPECT_EQ(ParseCommandLine({C.Arg}).empty(), C.Usable);
    EXPECT_EQ(RunOptions.Threads, C.Threads);
  }
  test::WriteText(Dir.File("s.ini"), ExampleFile);
  RunOptions.Threads = 0;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")).find("Threads"), std::string::npos);
  RunOptions.Threads = 2;
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  RunOptions.Threads = 0;
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunOptions.Threads, 2u);
}

// -A names the fusion method in any case, -W Brovey's weights (numbers with a point, separated by
// commas); anything else makes the command line unusable with a text that quotes the option, and
// leaves what was set before.
TEST_F(RunSettings, FusionMethodAndWeights) {
  const struct {
    std::vector<std::string> Args;
    uint8_t Method;
    std::vector<double> Weights;
    bool Usable;
  } Cases[] = {
      {{"-Ahsv"}, fmHsv, {9}, true},
      {{"-Ahsvm"}, fmHsvm, {9}, true},
      {{"/aBrovey"}, fmBrovey, {9}, true},
      {{"-AIHS"}, fmIhs, {9}, true},
      {{"-Agsa", "-Ahsv"}, fmHsv, {9}, true}, // the last one wins
      {{"-Agram"}, fmGsa, {9}, false},
      {{"-A"}, fmGsa, {9}, false},
      {{"-A gsa"}, fmGsa, {9}, false},
      {{"-W0.25,0.5,0.25"}, fmGsa, {0.25, 0.5, 0.25}, true},
      {{"/w1,2,3,4.5"}, fmGsa, {1, 2, 3, 4.5}, true},
      {{"-W-1,1e-3,2"}, fmGsa, {-1, 0.001, 2}, true},
      {{"-W0.3"}, fmGsa, {0.3}, true},
      {{"-W"}, fmGsa, {9}, false},
      {{"-W0,5;0,5"}, fmGsa, {9}, false},
      {{"-W1,,2"}, fmGsa, {9}, false},
      {{"-W1,2,"}, fmGsa, {9}, false},
      {{"-W1,x,2"}, fmGsa, {9}, false},
      {{"-W1,inf,2"}, fmGsa, {9}, false},
      {{"-Wnan"}, fmGsa, {9}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    RunOptions.Method = fmGsa;
    RunOptions.Weights = {9};
    const std::string Problem = ParseCommandLine(C.Args);
    EXPECT_EQ(RunOptions.Method, C.Method);
    EXPECT_EQ(RunOptions.Weights, C.Weights);
    EXPECT_EQ(Problem.empty(), C.Usable) << Problem;
    if (!C.Usable) {
      EXPECT_NE(Problem.find(C.Args[0]), std::string::npos) << Problem;
    }
  }
}

// The settings file names the method and the weights once they are not the defaults, and keeps a
// file that names them up to date; what cannot be read gives HSV and equal weights.
// -B with more than three bands is for brovey, ihs and gsa, whichever option comes first; HSV's
// methods refuse it. The settings file keeps such a list as it keeps three bands.
TEST_F(RunSettings, MoreThanThreeBands) {
  const struct {
    std::vector<std::string> Args;
    std::vector<uint32_t> Fused;
    bool Usable;
  } Cases[] = {
      {{"-B1,2,3,4", "-Agsa"}, {0, 1, 2, 3}, true},
      {{"-Abrovey", "-B4,3,2,1,5"}, {3, 2, 1, 0, 4}, true},
      {{"-Aihs", "-B1,2,3,4", "-B3,2,1"}, {}, true}, // three again: those of ColorBands
      {{"-B1,2,3,4"}, {}, false},                    // refused: not applied
      {{"-B1,2,3,4", "-Ahsvm"}, {}, false},
      {{"-Agsa", "-B1,2,0,4"}, {}, false},
      {{"-Agsa", "-B2"}, {}, false}, // one or two bands: refused, not applied
      {{"-Aihs", "-B1,2,3,4", "-B1,2"}, {0, 1, 2, 3}, false},
  };
  for (const auto& C : Cases) {
    std::string Trace;
    for (const std::string& Arg : C.Args)
      Trace += Arg + " ";
    SCOPED_TRACE(Trace);
    ResetRunSettings();
    const std::string Problem = ParseCommandLine(C.Args);
    EXPECT_EQ(RunOptions.FusedBands, C.Fused);
    EXPECT_EQ(Problem.empty(), C.Usable) << Problem;
  }
  ResetRunSettings();
  RunOptions.Method = fmGsa;
  RunOptions.FusedBands = {3, 2, 1, 0};
  test::WriteText(Dir.File("s.ini"), ExampleFile);
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_NE(test::ReadText(Dir.File("s.ini")).find("\nBands=4,3,2,1\n"), std::string::npos);
  ResetRunSettings();
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunOptions.FusedBands, (std::vector<uint32_t>{3, 2, 1, 0}));
  EXPECT_EQ(RunOptions.ColorBands, kDefaultColorBands);
  // A longer list after three bands replaces them whole, so that the file keeps the run.
  ASSERT_EQ(ParseCommandLine({"-B3,2,1", "-B1,2,3,4,5", "-Aihs"}), "");
  EXPECT_EQ(RunOptions.ColorBands, kDefaultColorBands);
  EXPECT_EQ(RunOptions.FusedBands, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

// --assess and --json, and the methods named for an assessment: each -A in the order given. An
// assessment of every method takes more than three bands (HSV's methods are then left out), one
// that names HSV's methods does not.
TEST_F(RunSettings, AssessmentOptions) {
  const struct {
    std::vector<std::string> Args;
    bool Assess, Json;
    std::vector<uint8_t> Methods;
    std::vector<uint32_t> Fused;
    bool Usable;
  } Cases[] = {
      {{"a.bmp", "b.bmp"}, false, false, {}, {}, true},
      {{"--assess", "a.bmp", "b.bmp"}, true, false, {}, {}, true},
      {{"a.bmp", "--json", "b.bmp", "--assess"}, true, true, {}, {}, true},
      {{"--json", "a.bmp", "b.bmp"}, false, true, {}, {}, false},
      {{"--assess", "-Agsa", "-Ahsvm", "-Agsa"}, true, false, {fmGsa, fmHsvm, fmGsa}, {}, true},
      {{"--assess", "-B1,2,3,4"}, true, false, {}, {0, 1, 2, 3}, true},
      {{"--assess", "-B1,2,3,4", "-Abrovey"}, true, false, {fmBrovey}, {0, 1, 2, 3}, true},
      {{"--assess", "-B1,2,3,4", "-Agsa", "-Ahsv"}, true, false, {fmGsa, fmHsv}, {}, false},
      {{"--assess", "-Aall"}, true, false, {}, {}, false},
  };
  for (const auto& C : Cases) {
    std::string Trace;
    for (const std::string& Arg : C.Args)
      Trace += Arg + " ";
    SCOPED_TRACE(Trace);
    ResetRunSettings();
    const std::string Problem = ParseCommandLine(C.Args);
    EXPECT_EQ(Problem.empty(), C.Usable) << Problem;
    EXPECT_EQ(AssessRequested, C.Assess);
    EXPECT_EQ(AssessJson, C.Json);
    EXPECT_EQ(NamedMethods, C.Methods);
    EXPECT_EQ(RunOptions.FusedBands, C.Fused);
  }
  // A run takes the last method named.
  ASSERT_EQ(ParseCommandLine({"-Agsa", "-Aihs"}), "");
  EXPECT_EQ(RunOptions.Method, fmIhs);
}

TEST_F(RunSettings, FusionMethodInTheSettingsFile) {
  test::WriteText(Dir.File("s.ini"), ExampleFile);
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")).find("Method"), std::string::npos);
  EXPECT_EQ(test::ReadText(Dir.File("s.ini")).find("Weights"), std::string::npos);

  RunOptions.Method = fmBrovey;
  RunOptions.Weights = {0.1, 0.25, 0.65};
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  const std::string Written = test::ReadText(Dir.File("s.ini"));
  EXPECT_NE(Written.find("\nMethod=brovey\n"), std::string::npos) << Written;
  EXPECT_NE(Written.find("\nWeights=0.1,0.25,0.65\n"), std::string::npos) << Written;
  RunOptions.Method = fmHsv;
  RunOptions.Weights.clear();
  ReadIni(Dir.File("s.ini"));
  EXPECT_EQ(RunOptions.Method, fmBrovey);
  EXPECT_EQ(RunOptions.Weights, (std::vector<double>{0.1, 0.25, 0.65}));

  RunOptions.Method = fmHsv;
  RunOptions.Weights.clear();
  ASSERT_TRUE(WriteIni(Dir.File("s.ini")));
  EXPECT_NE(test::ReadText(Dir.File("s.ini")).find("\nMethod=hsv\n"), std::string::npos);

  test::WriteText(Dir.File("bad.ini"), "[Options]\nMethod=pca\nWeights=1;2;3\n");
  RunOptions.Method = fmGsa;
  RunOptions.Weights = {1};
  ReadIni(Dir.File("bad.ini"));
  EXPECT_EQ(RunOptions.Method, fmHsv);
  EXPECT_TRUE(RunOptions.Weights.empty());
}

TEST_F(RunSettings, CommandLineFileNames) {
  ParseCommandLine({"/M0", "/home/u/pan.bmp", "/N0", "colour.ers", "/F", "out.osd", "fourth.tif"});
  EXPECT_EQ(RunFileNames[0], "/home/u/pan.bmp");
  EXPECT_EQ(RunFileNames[1], "colour.ers");
  EXPECT_EQ(RunFileNames[2], "out.osd");
  EXPECT_EQ(RunOptions.Resample, 0);
  EXPECT_TRUE(AutoStart);

  // A single-slash argument is a file name when it exists, an option otherwise.
  ASSERT_TRUE(PathExists("/tmp"));
  RunFileNames = {};
  ParseCommandLine({"/tmp", Dir.File("b.tif"), "/N5"});
  EXPECT_EQ(RunFileNames[0], "/tmp");
  EXPECT_EQ(RunFileNames[1], Dir.File("b.tif"));
  EXPECT_EQ(RunFileNames[2], "");
  EXPECT_EQ(RunOptions.NullValue, 5.0);

  // "-" or "/" alone is an empty option, not a file name.
  RunFileNames = {};
  ParseCommandLine({"-", "/", "a.bmp"});
  EXPECT_EQ(RunFileNames[0], "a.bmp");
  EXPECT_EQ(RunFileNames[1], "");

  // An empty argument is an empty name in its place: the names after it keep theirs, and the
  // settings file's name for that place is overridden.
  RunFileNames = {"old-hi.bmp", "old-col.bmp", "old-out.bmp"};
  ParseCommandLine({"", "col.bmp", "out.bmp"});
  EXPECT_EQ(RunFileNames, (std::array<std::string, 3>{"", "col.bmp", "out.bmp"}));
}

TEST_F(RunSettings, CommandLineOverridesTheSettingsFile) {
  test::WriteText(Dir.File("s.ini"), "[Names]\nInName1=/file/pan.tif\n"
                                     "[Options]\nResample=0\nNullVal=-1.00000\n");
  ReadIni(Dir.File("s.ini"));
  ASSERT_EQ(RunOptions.Resample, 0);
  ParseCommandLine({"/M", "/cli/pan.tif"});
  EXPECT_EQ(RunOptions.Resample, 1);
  EXPECT_EQ(RunOptions.NullValue, -1.0);
  EXPECT_EQ(RunFileNames[0], "/cli/pan.tif");
}

TEST_F(RunSettings, ArgvSkipsTheProgramName) {
  char Program[] = "/usr/bin/blendra";
  char Pan[] = "pan.tif";
  char Null[] = "-N7";
  char* Argv[] = {Program, Pan, Null, nullptr};
  ParseCommandLine(3, Argv);
  EXPECT_EQ(RunFileNames[0], "pan.tif");
  EXPECT_EQ(RunFileNames[1], "");
  EXPECT_EQ(RunOptions.NullValue, 7.0);
}

TEST_F(RunSettings, ResetClearsOptionsAndAutoStart) {
  RunOptions.Resample = 1;
  RunOptions.NullValue = 3.0;
  AutoStart = true;
  ResetRunSettings();
  EXPECT_EQ(RunOptions.Resample, 0);
  EXPECT_EQ(RunOptions.NullValue, 0.0);
  EXPECT_FALSE(AutoStart);
}

} // namespace
} // namespace blendra
