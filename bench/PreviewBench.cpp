// Speed of the preview's live view: the job worked out into memory for one screen of the output
// grid (at 1:1 in the middle of the grid) and for the whole grid at the density that fits it on
// that screen, with nearest and bilinear sampling. The pair is given by name; blendra_bench N 1
// FOLDER leaves one in FOLDER (hires.bmp, colour.bmp).
//
// Usage: blendra_preview_bench HIRES COLOUR [screen width] [screen height] [repeats]
//   The screen defaults to 1280 x 800, repeats to 3 (best kept).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"

namespace {

using namespace blendra;

// Best seconds over Repeats runs of Window, or negative when the job failed.
double Time(const std::string& Hi, const std::string& Colour, uint8_t Method,
            const TGridWindow& Window, long Repeats, TMemoryOutput& Cells, std::string& Status) {
  const std::atomic<bool> Cancel{false};
  double Best = -1.0;
  for (long i = 0; i < Repeats; ++i) {
    Cells = TMemoryOutput();
    Cells.Window = Window;
    const auto Start = std::chrono::steady_clock::now();
    Status = RunPanSharpenJob(Hi, Colour, Cells, {Method, 0.0}, Cancel).Text;
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    if (Status != kJobSuccess) return -1.0;
    if (Best < 0 || Seconds < Best) Best = Seconds;
  }
  return Best;
}

} // namespace

int main(int argc, char** argv) {
  blendra::RegisterFormats();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HIRES COLOUR [width] [height] [repeats]\n", argv[0]);
    return 2;
  }
  const std::string Hi = argv[1], Colour = argv[2];
  const long Width = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1280;
  const long Height = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 800;
  const long Repeats = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 3;
  if (Width < 1 || Height < 1 || Width > 100000 || Height > 100000 || Repeats < 1) {
    std::fprintf(stderr, "bad screen size or repeat count\n");
    return 2;
  }
  // The grid's size, from a window of one cell.
  TMemoryOutput Probe;
  std::string Status;
  if (Time(Hi, Colour, rmNearest, TGridWindow{}, 1, Probe, Status) < 0) {
    std::fprintf(stderr, "the job ended with \"%s\"\n", Status.c_str());
    return 1;
  }
  const TOutputGrid Grid = Probe.Grid;
  std::printf("output grid %d x %d, screen %ld x %ld\n", Grid.Cols, Grid.Rows, Width, Height);

  TGridWindow Screen;
  Screen.FirstCol = std::max<int32_t>(0, Grid.Cols / 2 - static_cast<int32_t>(Width / 2));
  Screen.FirstLine = std::max<int32_t>(0, Grid.Rows / 2 - static_cast<int32_t>(Height / 2));
  Screen.LastCol = Screen.FirstCol + static_cast<int32_t>(Width) - 1;
  Screen.LastLine = Screen.FirstLine + static_cast<int32_t>(Height) - 1;
  TGridWindow Whole;
  Whole.LastCol = Grid.Cols - 1;
  Whole.LastLine = Grid.Rows - 1;
  const double Fit = std::max(double(Grid.Cols) / Width, double(Grid.Rows) / Height);
  Whole.Step = std::max(1, static_cast<int32_t>(Fit + 0.999999));

  int Result = 0;
  for (const uint8_t Method : {rmNearest, rmBilinear}) {
    const char* Name = Method == rmBilinear ? "bilinear" : "nearest";
    for (const TGridWindow* W : {&Screen, &Whole}) {
      TMemoryOutput Cells;
      const double Seconds = Time(Hi, Colour, Method, *W, Repeats, Cells, Status);
      if (Seconds < 0) {
        std::fprintf(stderr, "%s: the job ended with \"%s\"\n", Name, Status.c_str());
        Result = 1;
        continue;
      }
      std::printf("%-8s  %s: %d x %d cells (every %d.) in %.3f s\n", Name,
                  W == &Screen ? "one screen at 1:1" : "whole grid     ", Cells.Cols, Cells.Rows,
                  W->Step, Seconds);
    }
  }
  return Result;
}
