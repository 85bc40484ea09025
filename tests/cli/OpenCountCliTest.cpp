// How often one run opens its files, seen by strace (skipped where strace is not installed): each
// input at most once for the job and once for each worker, each side file (world file, control
// points) once. Outputs are the business of the other suites.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadText;
using test::TempDir;
using test::WriteText;

const bool Registered = (RegisterFormats(), true);

// How many openat or open calls of the log name File, whether or not they succeeded.
int Opens(const std::string& Log, const std::string& File) {
  int Count = 0;
  size_t At = 0;
  const std::string Quoted = "\"" + File + "\"";
  while ((At = Log.find(Quoted, At)) != std::string::npos) {
    const size_t LineStart = Log.rfind('\n', At) + 1;
    const std::string Call = Log.substr(LineStart, At - LineStart);
    if (Call.find("open(") != std::string::npos || Call.find("openat(") != std::string::npos)
      ++Count;
    At += Quoted.size();
  }
  return Count;
}

// The sample's hi-res image in another format with its world file, written through the formats.
void CopyImage(const std::string& From, const std::string& To) {
  TDataSet2 In, Out;
  ASSERT_TRUE(In.Open(From, 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
  ASSERT_TRUE(Out.Open(To, In.GetCols(), In.GetRows(), ctUnsigned8, 1, omCreate))
      << Out.GetErrorText();
  std::vector<float> Row(In.GetCols());
  for (uint32_t R = 0; R < In.GetRows(); ++R) {
    ASSERT_TRUE(In.ReadRow(R, 0, Row.data()));
    ASSERT_TRUE(Out.WriteRow(R, 0, Row.data()));
  }
  const TDataSetRoot2& Source = *In.DataSet();
  Out.SetGeoInfo("UNKNOWN", "UNKNOWN", Source.FCellSizeX, Source.FCellSizeY, 0, 0, Source.FEastings,
                 Source.FNorthings, "UNKNOWN");
  ASSERT_TRUE(Out.DataSet()->FinishFile()) << Out.GetErrorText();
}

TEST(OpenCountCliTest, EachInputOncePerWorkerAndEachSideFileOnce) {
  if (!test::HaveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
  struct Case {
    const char* Hi;
    const char* Colour;
  } Cases[] = {
      {"pan.bmp", "colour.bmp"}, // the sample pair, world files ".bmpw"
      {"pan.tif", "colour.bmp"}, // a TIFF hi-res image with a ".tfw"
      {"pan.jpg", "colour.bmp"}, // a JPEG one with a ".jgw", decoded in memory
  };
  for (const Case& C : Cases) {
    for (const int Workers : {1, 2}) {
      SCOPED_TRACE(std::string(C.Hi) + " -T" + std::to_string(Workers));
      TempDir Dir;
      namespace fs = std::filesystem;
      fs::copy_file(Samples + "aero1_colour.bmp", Dir.File("colour.bmp"));
      fs::copy_file(Samples + "aero1_colour.bmpw", Dir.File("colour.bmpw"));
      WriteText(Dir.File("colour.gcp"), ";D=WGS84\nA Yes 1.5 2.5 100 200 3\n");
      std::string Output;
      const std::string Hi = Dir.File(C.Hi);
      if (std::string(C.Hi) == "pan.bmp") {
        fs::copy_file(Samples + "aero1_pan.bmp", Hi);
        fs::copy_file(Samples + "aero1_pan.bmpw", Dir.File("pan.bmpw"));
      } else {
        CopyImage(Samples + "aero1_pan.bmp", Hi);
      }
      WriteText(Dir.File("pan.gcp"), ";D=WGS84\nA Yes 1.5 2.5 100 200 3\n");

      // The leak checker of a sanitizer build cannot work under a tracer: it is left out there.
      const std::string Log = Dir.File("trace.log");
      const int Code = test::RunCommand(
          "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -e "
          "trace=open,openat -o " +
              Quote(Log) + " " + Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " +
              Quote(Dir.File("colour.bmp")) + " " + Quote(Dir.File("out.bmp")) + " -M1 -T" +
              std::to_string(Workers) + " 2>/dev/null",
          Output);
      ASSERT_EQ(Code, 0) << Output;
      ASSERT_EQ(LastLine(Output), "Successful Finish");
      const std::string Trace = ReadText(Log);

      EXPECT_LE(Opens(Trace, Hi), Workers + 1);
      EXPECT_GE(Opens(Trace, Hi), 1);
      EXPECT_LE(Opens(Trace, Dir.File("colour.bmp")), Workers + 1);
      const std::string HiWorld = std::string(C.Hi) == "pan.tif"   ? "pan.tfw"
                                  : std::string(C.Hi) == "pan.jpg" ? "pan.jgw"
                                                                   : "pan.bmpw";
      for (const std::string& Side :
           {HiWorld, std::string("colour.bmpw"), std::string("colour.gcp")})
        EXPECT_EQ(Opens(Trace, Dir.File(Side)), 1) << Side;
      // JPEG images have no control points.
      EXPECT_EQ(Opens(Trace, Dir.File("pan.gcp")), HiWorld == "pan.jgw" ? 0 : 1);
    }
  }
}

} // namespace
} // namespace blendra
