// One pan-sharpening run as a plain function: opens the high-resolution and the colour image,
// derives the output grid, creates the output and fills it line by line, reporting each finished
// line and honouring a stop request between lines. The front ends decide where it runs (a worker
// thread for the window, the main thread for the command line) and how progress is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/JobStatus.h"
#include "engine/RunOptions.h"

namespace blendra {

// Called after output line CurrentLine (0-based) is written, unless a stop was requested;
// LastLine is the index of the output's last line. What it throws ends the job like any failure.
using TLineDone = std::function<void(int32_t CurrentLine, int32_t LastLine)>;

// How the cells are worked out: whole lines (the default), or each cell on its own through the
// datasets' cell access, the reference the line path is checked against. Both give the same
// bytes.
enum class TJobPath { ByLine, ByCell };

// Threads (for whole lines): 0 one per core, 1 the calling thread alone; more work lines out
// ahead on that many workers while the calling thread writes them in order. The output, the
// progress reports and where a stop ends are the same for every count.

// Runs the job and returns its status text: kJobSuccess, kJobUserAbort when Cancel was found set
// after a line (that line stays written), or the reason of a failure; an exception from the
// datasets or from OnLine ends the job with its message (kJobUnknownFailure when it has none).
// The output, when it was created, is complete on return, also after a stop or a failure; every
// file the job opened is closed.
std::string RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                             const std::string& OutName, const TRunOptions& Options,
                             const std::atomic<bool>& Cancel, const TLineDone& OnLine = {},
                             TJobPath Path = TJobPath::ByLine, unsigned Threads = 0);

} // namespace blendra
