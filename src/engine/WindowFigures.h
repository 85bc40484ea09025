// The quality figures without a reference of a window of the output worked out in memory: how
// well the window's cells keep the colour image's spectra and the hi-res image's detail there, as
// the assessment works them out for a whole run at full resolution.
#pragma once

#include <atomic>
#include <string>

#include "engine/PanSharpenJob.h"
#include "engine/RunOptions.h"

namespace blendra {

struct TWindowFigures {
  bool Ok = false;
  std::string Why;                                               // why there are none, when not Ok
  double DLambda = 0.0, DSpatial = 0.0, Qnr = 0.0, Detail = 0.0; // NaN where there is none
};

// D_lambda, D_s, QNR and the detail correlation of Cells, a window of every cell (Step 1) that
// the job filled with Options (Options.Method the method it fused with), against the inputs under
// it: the hi-res cells of the window, and the colour cells whose blocks of hi-res cells lie in it
// whole, with the hi-res cells degraded to them by the mean of each block. The first three fused
// bands take part, as the window's planes hold them. Cells null in an input, or in every band of
// the result, take no part. None (with the reason) for a window of every n-th cell, one smaller
// than two colour cells either way, colour cells that are not a whole number (at least two) of
// hi-res cells, or files that cannot be read; none either when Cancel is set.
TWindowFigures WorkOutWindowFigures(const std::string& HiResName, const std::string& ColorName,
                                    const TRunOptions& Options, const TMemoryOutput& Cells,
                                    const std::atomic<bool>& Cancel);

} // namespace blendra
