// The whole pan-sharpening job on two fuzzed bitmaps with their world files, writing its output
// into the scratch folder. Bitmaps whose headers give more cells than MaxCells are skipped
// before the job sees them: the job's time grows with the cells of its output, and a grid that
// large only tells that the job is slow.
//
// Input: an options byte (bit 0: bilinear sampling, bit 1: null value 255 instead of 0, bit 2:
// no world file for the high-resolution image, bit 3: none for the colour image, bit 4: stop
// after the first line, bits 5 to 7: the fusion method), the two world files and the
// high-resolution bitmap as length-prefixed chunks, then the colour bitmap. A finished job is
// worked out again into memory, and the quality figures of that window (the Preview's) are
// worked out against the same inputs.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "engine/JobStatus.h"
#include "engine/PanSharpenJob.h"
#include "engine/WindowFigures.h"
#include "formats/Formats.h"
#include "platform/ByteOrder.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr int64_t MaxCells = 1 << 14;
constexpr int64_t MaxSide = 1 << 12;

// The width and height a bitmap's header gives, read as the reader reads them (the 40-byte
// header with signed 32-bit fields, the 12-byte one with unsigned 16-bit fields). Anything that
// is not a bitmap header is left to the reader to refuse.
bool SmallEnough(std::string_view Bitmap) {
  if (Bitmap.size() < 26) return true;
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Bitmap.data());
  int64_t Width = 0, Height = 0;
  switch (Load32LE(Bytes + 14)) {
  case 40:
    Width = AsSigned32(Load32LE(Bytes + 18));
    Height = AsSigned32(Load32LE(Bytes + 22));
    break;
  case 12:
    Width = Load16LE(Bytes + 18);
    Height = Load16LE(Bytes + 20);
    break;
  default:
    return true;
  }
  Width = std::llabs(Width);
  Height = std::llabs(Height);
  return Width <= MaxSide && Height <= MaxSide && Width * Height <= MaxCells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string HiResName = ScratchPath("pan.bmp");
  static const std::string ColorName = ScratchPath("colour.bmp");
  static const std::string OutName = ScratchPath("out.bmp");
  static const std::string OutWorldName = ScratchPath("out.bmpw");
  RegisterFormats();

  TInputSplitter Input(Data, Size);
  const uint8_t Flags = Input.Byte();
  const std::string_view HiResWorld = Input.Chunk();
  const std::string_view ColorWorld = Input.Chunk();
  const std::string_view HiRes = Input.Chunk();
  const std::string_view Color = Input.Rest();
  if (!SmallEnough(HiRes) || !SmallEnough(Color)) return -1; // not kept in the corpus

  PutOrDropFile(ScratchPath("pan.bmpw"), !(Flags & 4), HiResWorld);
  PutOrDropFile(ScratchPath("colour.bmpw"), !(Flags & 8), ColorWorld);
  PutFile(HiResName, HiRes);
  PutFile(ColorName, Color);
  DropFile(OutName);
  DropFile(OutWorldName);

  TRunOptions Options;
  Options.Resample = Flags & 1 ? rmBilinear : rmNearest;
  Options.NullValue = Flags & 2 ? 255.0 : 0.0;
  // The fusion method from the high bits: those with statistics of the whole overlap (a least
  // squares fit, a gain and offset) meet every kind of input too.
  Options.Method = static_cast<uint8_t>((Flags >> 5) % kFusionMethodCount);
  const bool Stop = Flags & 16;
  std::atomic<bool> Cancel{false};
  int32_t Lines = 0;
  const TJobResult Result = RunPanSharpenJob(
      HiResName, ColorName, OutName, Options, Cancel,
      [&Lines, &Cancel, Stop](int32_t CurrentLine, int32_t LastLine) {
        FUZZ_CHECK(CurrentLine == Lines && CurrentLine <= LastLine,
                   "line " + std::to_string(CurrentLine) + " reported out of turn");
        ++Lines;
        if (Stop) Cancel = true;
      });
  FUZZ_CHECK(!Result.Text.empty(), "the job ended without a status");
  const bool Stopped = Result.Stopped();
  FUZZ_CHECK(Result.Text == (Stopped ? kJobUserAbort : kJobSuccess) ||
                 !(Stopped || Result.Succeeded()),
             "the text does not say how the job ended");
  if (!Result.Succeeded() && !Stopped) return 0;
  FUZZ_CHECK(!Stopped || (Stop && Lines == 1), "the job stopped unasked or late");

  // A finished or a stopped job leaves a complete colour bitmap, of as many lines as a finished
  // job reports.
  TDataSet2 Output;
  FUZZ_CHECK(Output.Open(OutName, 0, 0, ctUnsigned8, 1, omRead),
             "the output cannot be read: " + Output.GetErrorText());
  if (!Stopped)
    FUZZ_CHECK(static_cast<int32_t>(Output.GetRows()) == Lines,
               "the output has " + std::to_string(Output.GetRows()) + " lines, the job reported " +
                   std::to_string(Lines));
  FUZZ_CHECK(Output.DataSet()->GetBands() == 3, "the output is not a colour image");
  if (Stopped) return 0;

  TMemoryOutput Cells;
  Cells.Window = {0, static_cast<int32_t>(MaxSide), 0, static_cast<int32_t>(MaxSide), 1};
  const TJobResult InMemory = RunPanSharpenJob(HiResName, ColorName, Cells, Options, Cancel);
  FUZZ_CHECK(InMemory.Succeeded(), "the job into memory failed: " + InMemory.Text);
  const TWindowFigures Figures = WorkOutWindowFigures(HiResName, ColorName, Options, Cells, Cancel);
  FUZZ_CHECK(Figures.Ok || !Figures.Why.empty(), "no figures and no reason");
  return 0;
}
