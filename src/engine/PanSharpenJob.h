// One pan-sharpening run as a plain function: opens the high-resolution and the colour image,
// derives the output grid, creates the output and fills it line by line, reporting each finished
// line and honouring a stop request between lines. The front ends decide where it runs (a worker
// thread for the window, the main thread for the command line) and how progress is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/JobStatus.h"
#include "engine/OutputGrid.h"
#include "engine/RunOptions.h"

namespace blendra {

// Called after output line CurrentLine (0-based) is written, unless a stop was requested;
// LastLine is the index of the output's last line. What it throws ends the job like any failure.
using TLineDone = std::function<void(int32_t CurrentLine, int32_t LastLine)>;

// Called with what the user may want to know about a run that goes ahead, such as which bands of
// a colour image of more than three are taken as red, green and blue.
using TJobNotice = std::function<void(const std::string& Text)>;
// The notice for an input that an outside library reads: its name, this text and the reader
// ("/data/x.jp2 is read through GDAL's JP2OpenJPEG driver").
constexpr const char* kJobReadThrough = " is read through ";
// A method's statistics taken from every n-th line of a tall grid: "gsa statistics from every
// 8th line of the output grid (1000 of 8000 lines)".
constexpr const char* kJobStatisticsFrom = " statistics from every ";
// The most lines of the output grid the first pass of a method with statistics samples: a taller
// grid gives them from every n-th line, n the smallest that keeps to it.
constexpr int32_t kMaxStatisticsLines = 1024;

// How the cells are worked out: whole lines (the default), or each cell on its own through the
// datasets' cell access, the reference the line path is checked against. Both give the same
// bytes.
enum class TJobPath { ByLine, ByCell };

// Threads (for whole lines): 0 those of Options (0 there: one per processor the process may run
// on), 1 the calling thread alone; more work lines out ahead on that many workers while the
// calling thread writes them in order. The output, the progress reports and where a stop ends
// are the same for every count.

// The files are opened through the dataset facade, which knows the formats that the program
// installed in the format table before (the front ends at start-up).
//
// Runs the job and returns how it ended: a success (kJobSuccess), stopped (kJobUserAbort) when
// Cancel was found set after a line (that line stays written), or failed with the reason as its
// text; an exception from the datasets or from OnLine ends the job as a failure with its message
// (kJobUnknownFailure when it has none).
// The output, when it was created, is complete on return, also after a stop or a failure; every
// file the job opened is closed.
TJobResult RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                            const std::string& OutName, const TRunOptions& Options,
                            const std::atomic<bool>& Cancel, const TLineDone& OnLine = {},
                            TJobPath Path = TJobPath::ByLine, unsigned Threads = 0,
                            const TJobNotice& OnNotice = {});

// A part of the output grid: columns FirstCol..LastCol and lines FirstLine..LastLine (both
// inclusive), every Step-th column and line from the first ones, so that a view of a large grid
// can be worked out at the density it is shown at. Each cell has the value the whole run gives it.
struct TGridWindow {
  int32_t FirstCol = 0, LastCol = 0, FirstLine = 0, LastLine = 0;
  int32_t Step = 1;
};

// The cells of a window of the output held in memory: three planes (red, green, blue) of Cols x
// Rows cells, line after line. A job fills it as it would fill the output file: byte planes when
// the output's cells are bytes (the hi-res image's cells are), float planes otherwise, each value
// as the output's cell type keeps it.
struct TMemoryOutput {
  TGridWindow Window; // asked for; the job clips it to the grid (and a Step below 1 to 1)
  // Set by the job:
  TOutputGrid Grid;           // the whole output grid
  uint8_t CellType = 0;       // the cell type the output file would have
  TGridWindow Clipped;        // the window the planes hold
  int32_t Cols = 0, Rows = 0; // cells per plane line, lines per plane
  int32_t LinesDone = 0;      // lines filled; the rest stay at zero after a stop or a failure
  std::vector<uint8_t> Bytes[3];
  std::vector<float> Floats[3];
  bool ByteCells() const { return !Bytes[0].empty(); }
  // The value of window cell (Col, Row) in Band as a number.
  float Value(int32_t Col, int32_t Row, int Band) const;
};

// The same job into memory: the inputs are opened and the grid worked out as above, and the cells
// of Output.Window are computed on the calling thread along the same paths, with the same stop
// requests and results; nothing is written to a file. A window that misses the grid ends the
// job as a success with empty planes. OnLine counts the window's lines.
TJobResult RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                            TMemoryOutput& Output, const TRunOptions& Options,
                            const std::atomic<bool>& Cancel, const TLineDone& OnLine = {},
                            TJobPath Path = TJobPath::ByLine);

} // namespace blendra
