#include "engine/LineSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/DataSetRoot2.h"
#include "engine/FloatNarrow.h"
#include "engine/RunOptions.h"

namespace blendra {

namespace {

constexpr double MaxIndex = 4294967295.0;    // the largest 32-bit cell index
constexpr double BeyondIndex = 4294967296.0; // the first position no 32-bit index reaches

} // namespace

TLineSampler::TLineSampler(TDataSet2& Hi, TDataSet2& Color, const TOutputGrid& Grid,
                           const TImageGeometry& HiGeometry, const TRunOptions& Options,
                           int32_t FirstCol, int32_t ColStep, int32_t ColCount)
    : FHi(Hi), FColor(Color), FGrid(Grid), FHiGeometry(HiGeometry), FMethod(Options.Resample),
      FNull(ToSingle(Options.NullValue)),
      FBands(Options.FusedBands.empty()
                 ? std::vector<uint32_t>(Options.ColorBands.begin(), Options.ColorBands.end())
                 : Options.FusedBands),
      FBandCount(static_cast<uint32_t>(FBands.size())) {
  const uint8_t Method = FMethod;
  TDataSetRoot2& ColorData = *Color.DataSet();
  // The colour image's geometry as its sampling at a world position reads it.
  const double ColorOriginX = ColorData.GetOriginX();
  const double ColorCellSizeX = ColorData.GetCellSizeX();
  FColorOriginY = ColorData.GetOriginY();
  FColorCellSizeY = ColorData.GetCellSizeY();
  FColorCols = ColorData.GetCols();
  FColorRows = ColorData.GetRows();
  FQuadCols = std::min(FColorCols, ColorData.FNrOfCellsPerLine);
  FQuadRows = std::min(FColorRows, ColorData.FNrOfLines);

  const long double CellSize = Grid.CellSize;
  if (ColCount < 0) ColCount = Grid.Cols;
  FColumns.resize(static_cast<size_t>(ColCount));
  for (int32_t i = 0; i < ColCount; ++i) {
    const int64_t x = FirstCol + int64_t{i} * ColStep;
    TColumn& C = FColumns[static_cast<size_t>(i)];
    const double X = ToDouble(x * CellSize + Grid.OriginX);
    C.HiInside = HiResCellIndex((static_cast<long double>(X) - HiGeometry.OriginX) / CellSize,
                                HiGeometry.Cols, C.HiCol);
    const double Col = (X - ColorOriginX) / ColorCellSizeX;
    C.Valid = Col >= 0.0;
    if (!C.Valid) continue;
    if (Method == rmBilinear) {
      const double Floor = std::floor(Col);
      C.InRange = Floor >= 0.0 && Floor <= MaxIndex;
      C.Exact = std::fabs(Floor - Col) < 0.0001;
      C.Fraction = Col - Floor;
      if (C.InRange) C.Col = static_cast<uint32_t>(Floor);
      C.Quad = C.InRange && uint64_t{C.Col} + 1 < FQuadCols;
    } else {
      const double Nearest = std::nearbyint(Col);
      C.Found = Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorCols;
      if (C.Found) C.Col = static_cast<uint32_t>(Nearest);
    }
  }
  // The columns at a colour cell, and whether the hi-res cells are one run.
  bool HiStarted = false;
  FHiRun = true;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TColumn& C = FColumns[i];
    if (C.Quad && C.Exact) FExactColumns.push_back(static_cast<uint32_t>(i));
    if (!C.HiInside) continue;
    if (!HiStarted) {
      HiStarted = true;
      FHiFirst = i;
      FHiShift = int64_t{C.HiCol} - static_cast<int64_t>(i);
    } else if (i != FHiEnd || int64_t{C.HiCol} != static_cast<int64_t>(i) + FHiShift) {
      FHiRun = false;
    }
    FHiEnd = i + 1;
  }
  FHiRow.resize(HiGeometry.Cols);
  FGrey.resize(FColumns.size());
  if (Method == rmBilinear && FQuadCols > 1) FQuads.resize(size_t{FQuadCols - 1} * FBandCount);
  if (Method != rmBilinear) FNearest.resize(FColumns.size() * FBandCount);
  FStretched.resize(FBandCount);
  FUpper.assign(FBandCount, std::vector<float>(FColorCols));
  FLower.assign(FBandCount, std::vector<float>(FColorCols));
  for (uint32_t B = 0; B < FBandCount; ++B) {
    FUpperAt.push_back(FUpper[B].data());
    FLowerAt.push_back(FLower[B].data());
  }
}

bool TLineSampler::ReadColourRow(uint32_t Row, std::vector<std::vector<float>>& Bands,
                                 int64_t& Loaded) {
  if (Loaded == Row) return true;
  Loaded = -1; // until every band is read
  for (uint32_t B = 0; B < FBandCount; ++B)
    if (!FColor.ReadRow(Row, FBands[B], Bands[B].data())) return false;
  Loaded = Row;
  return true;
}

// Each band on its own: a null neighbour makes that band null. A null in the first band makes
// every band null, as the first band (red) decides whether the colour is there at all.
void TLineSampler::PrepareQuads(uint32_t Row) {
  if (FQuadsRow == Row) return;
  const uint32_t N = FBandCount;
  const float Null = FNull;
  const float* const* Upper = FUpperAt.data();
  const float* const* Lower = FLowerAt.data();
  for (uint32_t k = 0; k + 1 < FQuadCols; ++k) {
    TQuad* Q = FQuads.data() + size_t{k} * N;
    bool All = true;
    for (uint32_t Band = 0; Band < N; ++Band) {
      const double V0 = Upper[Band][k], V3 = Upper[Band][k + 1];
      const double V1 = Lower[Band][k], V2 = Lower[Band][k + 1];
      Q[Band].Has =
          !(V0 == Null || V1 == Null || V2 == Null || V3 == Null) && (Band == 0 || Q[0].Has);
      if (!Q[Band].Has) {
        All = false;
        continue;
      }
      Q[Band].A = V0;
      Q[Band].Bx = V3 - V0;
      Q[Band].Ey = V1 - V0;
      Q[Band].D = V2 - V3 - V1 + V0;
    }
    Q[0].All = All;
  }
  FQuadsRow = Row;
}

void TLineSampler::PrepareColumnTerms() {
  if (FBandCount == 3)
    PrepareColumnTermsOf<3>();
  else
    PrepareColumnTermsOf<0>();
}

template <uint32_t Count> void TLineSampler::PrepareColumnTermsOf() {
  const uint32_t N = Count ? Count : FBandCount;
  const size_t Cols = FColumns.size();
  FColumnTerms.resize(size_t{3} * N * Cols);
  FOtherColumns.clear();
  double* const Terms = FColumnTerms.data();
  const TColumn* const Columns = FColumns.data();
  const TQuad* const Quads = FQuads.data();
  for (size_t x = 0; x < Cols; ++x) {
    const TColumn& C = Columns[x];
    const TQuad* Q = C.Quad ? Quads + size_t{C.Col} * N : nullptr;
    if (!Q || !Q[0].All) {
      FOtherColumns.push_back(static_cast<uint32_t>(x));
      for (uint32_t Term = 0; Term < 3 * N; ++Term) // their cells come from elsewhere
        Terms[Term * Cols + x] = 0.0;
      continue;
    }
    const double Fx = C.Fraction;
    for (uint32_t Band = 0; Band < N; ++Band) {
      double* const At = Terms + size_t{3} * Band * Cols + x;
      At[0] = Q[Band].A + Q[Band].Bx * Fx;
      At[Cols] = Q[Band].Ey;
      At[2 * Cols] = Q[Band].D * Fx;
    }
  }
}

void TLineSampler::PrepareNearestLine(uint32_t Row) {
  if (FNearestRow == Row) return;
  const size_t Cols = FColumns.size();
  const TColumn* Columns = FColumns.data();
  for (uint32_t Band = 0; Band < FBandCount; ++Band) {
    const float* Upper = FUpper[Band].data();
    float* Out = FNearest.data() + Band * Cols;
    for (size_t x = 0; x < Cols; ++x)
      Out[x] = Columns[x].Found ? Upper[Columns[x].Col] : FNull;
  }
  FNearestRow = Row;
}

// What the cells of a line share: where its rows lie in the colour image and which are read.
struct TLineSampler::TLineRows {
  bool HiRowInside = false;
  bool RowValid = false;             // the colour row position is not below zero (nor NaN)
  bool Upper = false, Lower = false; // rows read into FUpper, FLower
  bool RowInRange = false, RowExact = false;
  bool Quads = false; // bilinear between two rows: the quads are prepared
  double RowFraction = 0.0;
};

template <uint32_t Count>
void TLineSampler::SampleStretch(const TLineRows& Line, size_t Start, size_t End,
                                 float* const* Bands) {
  const uint32_t N = Count ? Count : FBandCount;
  // With a count known here, the bands' rows are taken into locals the loop keeps at hand.
  constexpr uint32_t Held = Count ? Count : 1;
  const float* UpperHeld[Held];
  float* OutHeld[Held];
  const float* const* Upper = FUpperAt.data();
  float* const* Out = Bands;
  if (Count) {
    for (uint32_t Band = 0; Band < Held; ++Band) {
      UpperHeld[Band] = FUpperAt[Band];
      OutHeld[Band] = Bands[Band];
    }
    Upper = UpperHeld;
    Out = OutHeld;
  }
  const TQuad* Quads = FQuads.data();
  const float Null = FNull;
  const TColumn* Columns = FColumns.data();
  const float* HiCells = FHiRow.data();
  float* Grey = FGrey.data();
  const bool Bilinear = FMethod == rmBilinear;
  const uint32_t ColorCols = FColorCols;
  const bool HiRowInside = Line.HiRowInside, RowValid = Line.RowValid, LineQuads = Line.Quads;
  const bool RowExact = Line.RowExact, RowInRange = Line.RowInRange, HaveUpper = Line.Upper;
  const double Fy = Line.RowFraction;
  for (size_t x = Start; x < End; ++x) {
    const TColumn& C = Columns[x];
    Grey[x] = HiRowInside && C.HiInside ? HiCells[C.HiCol] : Null;
    if (LineQuads && C.Quad && !(RowExact && C.Exact)) {
      const TQuad* Q = Quads + size_t{C.Col} * N;
      if (Q[0].All) { // no null neighbour: the common case, without a test per band
        for (uint32_t Band = 0; Band < N; ++Band)
          Out[Band][x] = Q[Band].Value(C.Fraction, Fy);
      } else {
        for (uint32_t Band = 0; Band < N; ++Band)
          Out[Band][x] = Q[Band].Has ? Q[Band].Value(C.Fraction, Fy) : Null;
      }
      continue;
    }
    bool OnCell = false;
    if (RowValid && C.Valid) {
      // Bilinear on a cell position: that cell, with no null test. Otherwise no 2 x 2
      // neighbourhood lies inside the image: no colour.
      OnCell = Bilinear ? RowInRange && C.InRange && RowExact && C.Exact && HaveUpper &&
                              C.Col < ColorCols
                        : HaveUpper && C.Found;
    }
    if (OnCell) {
      for (uint32_t Band = 0; Band < N; ++Band)
        Out[Band][x] = Upper[Band][C.Col];
    } else {
      for (uint32_t Band = 0; Band < N; ++Band)
        Out[Band][x] = Null;
    }
  }
}

void TLineSampler::SampleHiStretch(const TLineRows& Line, size_t Start, size_t End) {
  float* Grey = FGrey.data();
  const float Null = FNull;
  if (!Line.HiRowInside) {
    std::fill(Grey + Start, Grey + End, Null);
  } else if (FHiRun) {
    const size_t First = std::clamp(FHiFirst, Start, End), Last = std::clamp(FHiEnd, First, End);
    std::fill(Grey + Start, Grey + First, Null);
    if (First < Last)
      std::memcpy(Grey + First, FHiRow.data() + (static_cast<int64_t>(First) + FHiShift),
                  (Last - First) * sizeof(float));
    std::fill(Grey + Last, Grey + End, Null);
  } else {
    for (size_t x = Start; x < End; ++x) {
      const TColumn& C = FColumns[x];
      Grey[x] = C.HiInside ? FHiRow[C.HiCol] : Null;
    }
  }
}

void TLineSampler::SampleNearestStretch(const TLineRows& Line, size_t Start, size_t End,
                                        float* const* Bands) {
  SampleHiStretch(Line, Start, End);
  const size_t Cols = FColumns.size();
  for (uint32_t Band = 0; Band < FBandCount; ++Band)
    std::memcpy(Bands[Band] + Start, FNearest.data() + Band * Cols + Start,
                (End - Start) * sizeof(float));
}

void TLineSampler::SampleTermStretch(const TLineRows& Line, size_t Start, size_t End,
                                     float* const* Bands) {
  SampleHiStretch(Line, Start, End);
  const size_t Cols = FColumns.size();
  const double Fy = Line.RowFraction;
  for (uint32_t Band = 0; Band < FBandCount; ++Band) {
    const double* __restrict Ax = FColumnTerms.data() + size_t{3} * Band * Cols;
    const double* __restrict Ey = Ax + Cols;
    const double* __restrict Dx = Ey + Cols;
    float* __restrict Out = Bands[Band];
    for (size_t x = Start; x < End; ++x)
      Out[x] = static_cast<float>(Ax[x] + Ey[x] * Fy + Dx[x] * Fy);
  }
  // On a line at a colour row, the columns at a colour cell take that cell, with no null test
  // (every such column lies in a quad, so the cell is in the image).
  if (Line.RowExact) {
    for (auto At = std::lower_bound(FExactColumns.begin(), FExactColumns.end(), Start);
         At != FExactColumns.end() && *At < End; ++At) {
      const uint32_t Col = FColumns[*At].Col;
      for (uint32_t Band = 0; Band < FBandCount; ++Band)
        Bands[Band][*At] = FUpper[Band][Col];
    }
  }
  // The columns without terms, cell by cell, a run of neighbouring columns at a time (a quad with
  // a null neighbour leaves all the columns in it).
  const auto Others = FOtherColumns.end();
  for (auto At = std::lower_bound(FOtherColumns.begin(), Others, Start);
       At != Others && *At < End;) {
    auto Next = At + 1;
    while (Next != Others && *Next == *(Next - 1) + 1 && *Next < End)
      ++Next;
    const size_t From = *At, To = size_t{*(Next - 1)} + 1;
    if (FBandCount == 3)
      SampleStretch<3>(Line, From, To, Bands);
    else
      SampleStretch<0>(Line, From, To, Bands);
    At = Next;
  }
}

bool TLineSampler::Compute(int32_t y, float* const* Bands, TFusionStep* Fusion) {
  const long double CellSize = FGrid.CellSize;
  const double Y = ToDouble(FGrid.OriginY - y * CellSize);
  TLineRows Line;

  uint32_t HiRow = 0;
  Line.HiRowInside = HiResCellIndex((FHiGeometry.OriginY - static_cast<long double>(Y)) / CellSize,
                                    FHiGeometry.Rows, HiRow);
  if (Line.HiRowInside && !FHi.ReadRow(HiRow, 0, FHiRow.data())) return false;

  // The colour rows of this line, as the sampling at a world position finds them.
  const double Row = (FColorOriginY - Y) / FColorCellSizeY;
  Line.RowValid = Row >= 0.0;
  uint32_t RowIndex = 0;
  if (Line.RowValid && FMethod == rmBilinear) {
    const double Floor = std::floor(Row);
    Line.RowInRange = Floor >= 0.0 && Floor <= MaxIndex;
    Line.RowExact = std::fabs(Floor - Row) < 0.0001;
    Line.RowFraction = Row - Floor;
    if (Line.RowInRange) {
      RowIndex = static_cast<uint32_t>(Floor);
      if (RowIndex < FColorRows) {
        if (!ReadColourRow(RowIndex, FUpper, FUpperRow)) return false;
        Line.Upper = true;
      }
      if (uint64_t{RowIndex} + 1 < FQuadRows) {
        if (!ReadColourRow(RowIndex + 1, FLower, FLowerRow)) return false;
        Line.Lower = true;
      }
    }
  } else if (Line.RowValid) {
    const double Nearest = std::nearbyint(Row);
    if (Nearest < BeyondIndex && static_cast<uint32_t>(Nearest) < FColorRows) {
      RowIndex = static_cast<uint32_t>(Nearest);
      if (!ReadColourRow(RowIndex, FUpper, FUpperRow)) return false;
      Line.Upper = true;
    }
  }

  // Bilinear lines between two rows: the terms of every 2 x 2 neighbourhood once, not once for
  // each of the output cells that share it.
  Line.Quads = FMethod == rmBilinear && Line.RowValid && Line.RowInRange && Line.Lower;
  // The columns' terms pay for themselves on the second line between the same rows: they are
  // worked out at once where the last pair of rows had more than one line, else once a second
  // line comes (a pass over every n-th line meets each pair once, and samples its one line cell
  // by cell from the quads).
  bool Terms = false;
  if (Line.Quads) {
    if (FQuadsRow != RowIndex) {
      FTermsAhead = FQuadsRow < 0 || FQuadLines > 1;
      FQuadLines = 0;
      PrepareQuads(RowIndex);
    }
    ++FQuadLines;
    Terms = FTermsAhead || FQuadLines > 1;
    if (Terms && FTermsRow != RowIndex) {
      PrepareColumnTerms();
      FTermsRow = RowIndex;
    }
  }
  // Nearest lines that take a colour row: its colours in the line's columns once, not once for
  // each line that takes the same row.
  const bool Nearest = FMethod != rmBilinear && Line.Upper;
  if (Nearest) PrepareNearestLine(RowIndex);

  // A stretch of the line at a time, sampled and then fused while it is in the cache.
  constexpr size_t Stretch = 2048;
  const size_t Cols = FColumns.size();
  for (size_t Start = 0; Start < Cols; Start += Stretch) {
    const size_t End = std::min(Cols, Start + Stretch);
    if (Terms)
      SampleTermStretch(Line, Start, End, Bands);
    else if (Nearest)
      SampleNearestStretch(Line, Start, End, Bands);
    else if (FBandCount == 3)
      SampleStretch<3>(Line, Start, End, Bands);
    else
      SampleStretch<0>(Line, Start, End, Bands);
    if (Fusion) {
      for (uint32_t Band = 0; Band < FBandCount; ++Band)
        FStretched[Band] = Bands[Band] + Start;
      Fusion->FuseCells({FGrey.data() + Start, FStretched.data(), FBandCount, End - Start});
    }
  }
  return true;
}

bool RunOverlapPass(TLineSampler& Sampler, TFusionStep& Step, int32_t FirstLine, int32_t LineStep,
                    int32_t Lines, bool ByLine, const TSampleLineByCell& ByCell,
                    const std::atomic<bool>& Cancel) {
  const size_t Cols = Sampler.Cols();
  const uint32_t Count = Sampler.BandCount();
  std::vector<std::vector<float>> Values(Count, std::vector<float>(Cols));
  std::vector<float*> Bands(Count);
  for (uint32_t Band = 0; Band < Count; ++Band)
    Bands[Band] = Values[Band].data();
  std::vector<float> ByCellHi(Cols);
  for (int32_t Line = 0; Line < Lines; ++Line) {
    const int32_t y = FirstLine + Line * LineStep;
    const float* Hi = Sampler.HiValues();
    if (!ByLine || !Sampler.Compute(y, Bands.data(), nullptr)) {
      ByCell(y, ByCellHi.data(), Bands.data());
      Hi = ByCellHi.data();
    }
    Step.Observe({Hi, Bands.data(), Count, Cols});
    if (Cancel.load()) return false;
  }
  Step.EndOverlapPass();
  return true;
}

} // namespace blendra
