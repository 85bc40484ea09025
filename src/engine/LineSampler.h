// The job's lines sampled a line at a time: the hi-res value and the colour bands of each output
// cell, the same as the per-cell path samples them, bit for bit, from whole rows of the images and
// from tables of what depends only on the column; the run's fusion step turns them into the
// output bands. The per-cell path stays the reference; a line whose rows cannot be read whole is
// left to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "dataset/DataSet2.h"
#include "engine/FusionStep.h"
#include "engine/OutputGrid.h"
#include "engine/RunOptions.h"

namespace blendra {

class TLineSampler {
public:
  // Hi and Color are open facades (the job's, or a worker's own) that outlive the sampler. The
  // line's columns are ColCount columns of the grid from FirstCol, every ColStep-th (all of the
  // grid's columns when ColCount is negative); each keeps the values it has in the whole line.
  // Options give the sampling method, the null value and the colour bands sampled.
  TLineSampler(TDataSet2& Hi, TDataSet2& Color, const TOutputGrid& Grid,
               const TImageGeometry& HiGeometry, const TRunOptions& Options, int32_t FirstCol = 0,
               int32_t ColStep = 1, int32_t ColCount = -1);

  // The number of colour bands sampled: those of Options.FusedBands, in their order, or when it
  // is empty those of Options.ColorBands.
  uint32_t BandCount() const { return FBandCount; }

  // Output line y: samples it into Bands (BandCount() arrays of the line's columns) and HiValues(),
  // and, a stretch of the line at a time while it is in the cache, has Fusion turn it into the
  // output bands, in place. Without Fusion the sampled values stay. False when a row it needs
  // could not be read whole; the caller then works the line out cell by cell.
  bool Compute(int32_t y, float* const* Bands, TFusionStep* Fusion);
  // The hi-res values of the last line computed.
  const float* HiValues() const { return FGrey.data(); }
  // The number of columns of a line.
  size_t Cols() const { return FColumns.size(); }

private:
  struct TColumn {
    uint32_t HiCol = 0;
    bool HiInside = false;
    bool Valid = false;   // the colour column position is not below zero (nor NaN)
    bool InRange = false; // bilinear: its floor is a usable cell index
    bool Exact = false;   // bilinear: within 0.0001 of that cell
    bool Found = false;   // nearest: the rounded column lies inside the colour image
    bool Quad = false;    // bilinear: Col and the column after it lie inside the image
    uint32_t Col = 0;     // nearest: the rounded column; bilinear: the floor
    double Fraction = 0.0;
  };

  // The bilinear terms of one band of one 2 x 2 neighbourhood of the two colour rows of a line:
  // the value at column fraction Fx is BilinearValue's sum, term for term and in its order, so
  // the same bits.
  struct TQuad {
    // V0, V3 - V0, V1 - V0, V2 - V3 - V1 + V0
    double A = 0.0, Bx = 0.0, Ey = 0.0, D = 0.0;
    bool Has = false; // no null neighbour in this band, nor in the first
    bool All = false; // the first band's quad: every band of the column has its quad
    float Value(double Fx, double Fy) const {
      return static_cast<float>(A + Bx * Fx + Ey * Fy + D * Fx * Fy);
    }
  };
  // The line's sampling state, as the stretches read it.
  struct TLineRows;

  // The quads of the colour rows Row and Row + 1 (in FUpper and FLower), once for the lines
  // between the same two rows.
  void PrepareQuads(uint32_t Row);
  // From the quads of a new pair of rows: the terms of each output column that lies in a quad
  // without null neighbours (FColumnTerms), and the columns that do not (FOtherColumns).
  void PrepareColumnTerms();
  template <uint32_t Count> void PrepareColumnTermsOf(); // Count bands, or FBandCount when 0
  // Nearest: the colour bands of every column from colour row Row (in FUpper) into FNearest, once
  // for the lines that take that row.
  void PrepareNearestLine(uint32_t Row);
  // Cells Start..End of a line that takes a colour row: its hi-res values and FNearest's colours.
  void SampleNearestStretch(const TLineRows& Line, size_t Start, size_t End, float* const* Bands);
  // Cells Start..End of a line between two colour rows from the columns' terms: the terms that
  // depend on the line alone are all that is left to work out per cell. The columns without
  // terms, and on a line at a colour row the columns at a colour cell, are left to SampleStretch.
  void SampleTermStretch(const TLineRows& Line, size_t Start, size_t End, float* const* Bands);
  // The line's hi-res values of cells Start..End.
  void SampleHiStretch(const TLineRows& Line, size_t Start, size_t End);
  // Colour row Row into Bands; Loaded is the row they hold (-1: none), which is not read again.
  bool ReadColourRow(uint32_t Row, std::vector<std::vector<float>>& Bands, int64_t& Loaded);
  // Cells Start..End of the line into Bands; Count is the number of bands when the compiler may
  // count on it, 0 when it is FBandCount.
  template <uint32_t Count>
  void SampleStretch(const TLineRows& Line, size_t Start, size_t End, float* const* Bands);

  TDataSet2& FHi;
  TDataSet2& FColor;
  TOutputGrid FGrid;
  TImageGeometry FHiGeometry;
  uint8_t FMethod;
  float FNull;
  std::vector<uint32_t> FBands; // the colour image's bands sampled
  uint32_t FBandCount = 0;
  double FColorOriginY = 0.0, FColorCellSizeY = 1.0;
  uint32_t FColorCols = 0, FColorRows = 0;
  uint32_t FQuadCols = 0, FQuadRows = 0; // a 2 x 2 neighbourhood must also lie inside these
  std::vector<TColumn> FColumns;
  std::vector<float> FHiRow;
  // Bilinear: per colour column with one after it, the quads of its bands side by side.
  std::vector<TQuad> FQuads;
  // Bilinear, per band and output column (band after band), for the current pair of rows: the
  // quad's A + Bx Fx, Ey and D Fx at the column's fraction Fx, so that a cell's value is
  // (A + Bx Fx + Ey Fy) + D Fx Fy, the quad's sum term for term. Where the quad has a null
  // neighbour, or the column none, FOtherColumns lists the column instead.
  std::vector<double> FColumnTerms;
  std::vector<uint32_t> FOtherColumns;
  std::vector<uint32_t> FExactColumns; // bilinear: columns within 0.0001 of a colour cell
  // Nearest, per band and output column (band after band): the colour of colour row FNearestRow
  // the column takes, the null value where it takes none.
  std::vector<float> FNearest;
  int64_t FNearestRow = -1;
  // Hi-res cells: every column inside the hi-res image takes cell HiCol = column + FHiShift,
  // those from FHiFirst to FHiEnd (FHiRun, else column by column).
  bool FHiRun = false;
  size_t FHiFirst = 0, FHiEnd = 0;
  int64_t FHiShift = 0;
  std::vector<float> FGrey;                       // the line's hi-res values
  std::vector<std::vector<float>> FUpper, FLower; // colour rows per band: at or above, below
  int64_t FUpperRow = -1, FLowerRow = -1;         // the rows they hold
  int64_t FQuadsRow = -1;                         // the upper row of FQuads
  int64_t FTermsRow = -1;                         // the upper row of FColumnTerms
  uint32_t FQuadLines = 0;                        // lines sampled between the rows of FQuads
  bool FTermsAhead = true;        // the terms are worked out on the first line of a pair of rows
  std::vector<float*> FStretched; // the bands of the stretch being fused
  std::vector<const float*> FUpperAt, FLowerAt; // the rows of FUpper and FLower
};

// Samples output line y cell by cell into Hi and Bands (the line's columns each), for a line whose
// rows the line sampler cannot read whole.
using TSampleLineByCell = std::function<void(int32_t y, float* Hi, float* const* Bands)>;

// The first pass of a fusion step that asks for one (TFusionStep::NeedsOverlapPass): Lines lines
// of the grid from FirstLine, every LineStep-th, sampled by Sampler (by ByCell where it cannot
// read a line whole, and every line when ByLine is false: the reference path) and handed to
// Step.Observe whole and in order; then Step.EndOverlapPass(). False, before EndOverlapPass, when
// Cancel was found set after a line.
bool RunOverlapPass(TLineSampler& Sampler, TFusionStep& Step, int32_t FirstLine, int32_t LineStep,
                    int32_t Lines, bool ByLine, const TSampleLineByCell& ByCell,
                    const std::atomic<bool>& Cancel);

} // namespace blendra
