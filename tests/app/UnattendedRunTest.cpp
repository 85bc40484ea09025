// The window program started with F on the command line, as a separate process: it runs as soon
// as its window is shown and ends when the run has ended, whatever the outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "dataset/TextUtils.h"

namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;

std::string Join(const std::vector<std::string>& Args) {
  std::string Line;
  for (const std::string& Arg : Args)
    Line += " " + Quote(Arg);
  return Line;
}

// Runs the window program without a display, its settings in SettingsFile. The time limit only
// keeps a program that never ends from hanging the suite.
int RunWindowProgram(const std::string& SettingsFile, const std::vector<std::string>& Args) {
  std::string Output;
  return test::RunCommand("env QT_QPA_PLATFORM=offscreen BLENDRA_SETTINGS=" + Quote(SettingsFile) +
                              " timeout 600 " + Quote(BLENDRA_GUI_PATH) + Join(Args) +
                              " 2>/dev/null",
                          Output);
}

TEST(UnattendedRun, WritesWhatTheHeadlessRunWritesAndEnds) {
  TempDir Dir;
  const std::string HiRes = Dir.File("hi.bmp"), Colour = Dir.File("col.bmp");
  test::WriteInputPair(HiRes, Colour, 48, 40);
  const std::string Settings = Dir.File("window.ini");

  for (const char* Method : {"/M0", "-M1"}) {
    SCOPED_TRACE(Method);
    const std::string WindowOut = Dir.File(std::string("window") + Method[2] + ".bmp");
    const std::string CliOut = Dir.File(std::string("cli") + Method[2] + ".bmp");
    // Options and names mixed, the null value with a comma.
    EXPECT_EQ(RunWindowProgram(Settings, {HiRes, "/N7,5", Colour, Method, WindowOut, "/F"}), 0);
#ifdef BLENDRA_CLI_PATH
    std::string Output;
    EXPECT_EQ(test::RunCommand(Quote(BLENDRA_CLI_PATH) +
                                   Join({HiRes, "/N7,5", Colour, Method, CliOut}) + " 2>/dev/null",
                               Output),
              0)
        << Output;
    const std::vector<uint8_t> Expected = ReadBytes(CliOut);
    ASSERT_GT(Expected.size(), 54u);
    EXPECT_TRUE(ReadBytes(WindowOut) == Expected);
    EXPECT_EQ(ReadText(WindowOut + "w"), ReadText(CliOut + "w"));
#else
    EXPECT_GT(ReadBytes(WindowOut).size(), 54u);
#endif
    // The command line's values were kept for the next start.
    const std::string Saved = ReadText(Settings);
    EXPECT_NE(Saved.find("InName1=" + HiRes), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("OutName=" + WindowOut), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("NullVal=7.50000"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find(std::string("Resample=") + Method[2]), std::string::npos) << Saved;
  }
}

TEST(UnattendedRun, EndsAlsoWhenTheRunFails) {
  TempDir Dir;
  const std::string Settings = Dir.File("window.ini");
  // An input that does not exist, and a high-resolution image coarser than the colour image.
  const std::string Missing = Dir.File("missing.bmp");
  const std::string Fine = Dir.File("fine.bmp"), Coarse = Dir.File("coarse.bmp");
  test::WriteInputPair(Fine, Coarse, 16, 16);
  const std::vector<std::vector<std::string>> Runs = {
      {Missing, Coarse, Dir.File("out1.bmp"), "-f"},
      {Coarse, Fine, Dir.File("out2.bmp"), "/Fxyz"},
  };
  for (const auto& Args : Runs) {
    SCOPED_TRACE(Args[0]);
    EXPECT_EQ(RunWindowProgram(Settings, Args), 0);
    EXPECT_NE(ReadText(Settings).find("OutName=" + Args[2]), std::string::npos);
  }
  EXPECT_FALSE(FileExists(Dir.File("out2.bmp"))); // stopped before creating the output
}

} // namespace
} // namespace blendra

int main(int argc, char** argv) {
  return blendra::test::RunWindowTests(argc, argv);
}
