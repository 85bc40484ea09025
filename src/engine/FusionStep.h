// The fusion step of a run: what turns the hi-res values and the colour bands sampled on the
// output grid into the output's bands. The sampling (engine/LineSampler.h, and the job's per-cell
// reference path) knows nothing of how the bands are fused; a step knows nothing of the images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/RunOptions.h"

namespace blendra {

// A stretch of output cells as the sampling gives them: the hi-res value of each cell and, per
// colour band, the sampled value (the null value where the colour image has none). A step
// writes the output's bands over the colour bands, in place.
struct TFusionCells {
  const float* Hi = nullptr;
  float* const* Bands = nullptr; // BandCount arrays of Count values
  uint32_t BandCount = 0;
  size_t Count = 0;
};

class TFusionStep {
public:
  virtual ~TFusionStep() = default;

  // The number of output bands made of BandCount sampled colour bands.
  virtual uint32_t OutputBands(uint32_t BandCount) const = 0;

  // Statistics from a first pass over the overlap, for steps whose result depends on the whole
  // image (a gain and offset, a regression): when NeedsOverlapPass() is true, the run samples
  // every line it works out once before it fuses any (RunOverlapPass, engine/LineSampler.h) and
  // hands each whole line, as sampled, to Observe, in order; then EndOverlapPass. The workers'
  // copies are made after it, with what it gathered.
  virtual bool NeedsOverlapPass() const { return false; }
  // A line's share: LineFigures works out the figures of one whole line without changing the
  // step (so any thread may, with any copy of it), and AddLineFigures adds them to the step's;
  // added in line order, the statistics are the same bits however many threads worked them out.
  virtual void LineFigures(const TFusionCells& /*Cells*/, std::vector<double>& Figures) const {
    Figures.clear();
  }
  virtual void AddLineFigures(const std::vector<double>& /*Figures*/) {}
  // LineFigures and AddLineFigures of one line.
  void Observe(const TFusionCells& Cells) {
    std::vector<double> Figures;
    LineFigures(Cells, Figures);
    AddLineFigures(Figures);
  }
  virtual void EndOverlapPass() {}

  // The output bands of a stretch of a line: one call per stretch, the loop over its cells is
  // the step's own. Every cell must be what FuseCell gives it, bit for bit, as far as the
  // output's cells keep it.
  virtual void FuseCells(const TFusionCells& Cells) = 0;
  // One cell, the reference the line path is checked against: Bands holds the sampled bands and
  // receives the output bands.
  virtual void FuseCell(float Hi, float* Bands, uint32_t BandCount) = 0;

  // A step of its own for another thread, with what the overlap pass gathered.
  virtual std::unique_ptr<TFusionStep> Clone() const = 0;
};

// The step of the run's method (Options.Method). CellType: the output's cells, whose range the
// results are kept in (for the methods beyond HSV); byte cells are rounded to whole bytes, so a
// step may take faster paths that give the same bytes (the floats may differ in their last bits).
std::unique_ptr<TFusionStep> MakeFusionStep(const TRunOptions& Options, uint8_t CellType);

} // namespace blendra
