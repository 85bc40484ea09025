/*
 * Measures how well each fusion method sharpens a colour image with a hi-res image, and how good
 * an optional fused product is. Assess opens both images, derives the whole cell-size ratio and,
 * for a large hi-res image, cuts a central window into scratch ERS files. It then writes both
 * images degraded by that ratio, runs every method on the degraded pair (ERGAS, SAM, Q, Q2n
 * against the colour image) and on the full pair (D_lambda, D_s, QNR, detail). Every failure or
 * stop is thrown as TAssessFailure through Fail or Stopped and turned into the result by
 * RunAssessment or WriteBlockMeanImage. AssessmentTable and AssessmentJson render the rows, with
 * figures that were not computed left blank or null.
 */
#include "engine/Assessment.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "engine/OutputGrid.h"
#include "engine/QualityFigures.h"

namespace blendra {

namespace {

// Marks figures a row cannot have, such as the reduced figures of a product; Figure, JsonFigure
// and BestRow all treat non-finite values as absent.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A private folder under $TMPDIR (or /tmp), removed with what it holds when the object goes.
class TScratchFolder {
public:
  // mkdtemp replaces the six X's with a unique suffix and creates the folder; on failure FPath
  // stays empty and FError holds the reason, so callers must check Error before asking for File
  // names.
  TScratchFolder() {
    const char* Base = std::getenv("TMPDIR");
    std::string Pattern = (Base != nullptr && Base[0] != '\0') ? Base : "/tmp";
    // A TMPDIR without a trailing slash gets one, so the pattern names a folder inside it rather
    // than a sibling.
    if (Pattern.back() != '/') Pattern += '/';
    Pattern += "blendra-assess-XXXXXX";
    if (mkdtemp(Pattern.data()) != nullptr)
      FPath = Pattern;
    else
      FError = std::string("Cannot create a temporary folder (") + std::strerror(errno) +
               "): " + Pattern;
  }
  ~TScratchFolder() {
    // Nothing to remove when the folder was never created.
    if (FPath.empty()) return;
    // The jobs create plain files only (the outputs, their side files, their temporary names).
    if (DIR* Folder = opendir(FPath.c_str())) {
      // Names are gathered first and removed only after closedir, so unlinking does not change the
      // folder while readdir is still walking it.
      std::vector<std::string> Names;
      while (const dirent* Entry = readdir(Folder)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..") Names.push_back(Name);
      }
      closedir(Folder);
      for (const std::string& Name : Names)
        unlink((FPath + "/" + Name).c_str());
    }
    rmdir(FPath.c_str());
  }
  // A copy would remove the same folder a second time from its own destructor.
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Error() const { return FError; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath, FError;
};

// Ends the assessment with a failure's text.
struct TAssessFailure {
  // A whole TJobResult travels, so a stop (outcome Stopped) and a failure leave Assess the same
  // way and reach the caller unchanged.
  TJobResult Result;
};
// Never returns, so callers can use it as a guard without an else branch.
[[noreturn]] void Fail(std::string Text) {
  throw TAssessFailure{TJobResult::Failure(std::move(Text))};
}

// An image opened for reading, with where it lies.
struct TImage {
  std::string Name;
  // OpenImage replaces this object, so reopening a TImage under a new name destroys the dataset
  // object it held before.
  std::unique_ptr<TDataSet2> Data = std::make_unique<TDataSet2>();
  TImageGeometry Geometry;
  std::string Spheroid, Datum, Projection;
};

// Copies size, cell size, origin and georeference out of the dataset, so the later geometry works
// on plain numbers; an open failure ends the assessment with the dataset's own error text.
void OpenImage(const std::string& Name, TImage& Image) {
  Image.Name = Name;
  Image.Data = std::make_unique<TDataSet2>();
  if (!Image.Data->Open(Name, 0, 0, ctUnsigned8, 1, omRead)) Fail(Image.Data->GetErrorText());
  Image.Geometry.Cols = Image.Data->GetCols();
  Image.Geometry.Rows = Image.Data->GetRows();
  Image.Geometry.CellSize = Image.Data->GetCellSize();
  Image.Geometry.OriginX = Image.Data->GetOriginX();
  Image.Geometry.OriginY = Image.Data->GetOriginY();
  Image.Data->GetSpheroid(Image.Spheroid);
  Image.Data->GetDatum(Image.Datum);
  Image.Data->GetProjection(Image.Projection);
}

// Whole lines of one band, or the failure's text naming the file.
void ReadLine(TImage& Image, uint32_t Row, uint32_t Band, std::vector<float>& Values) {
  // Sized to the image's columns on each call, so one buffer can be reused across images and
  // bands.
  Values.resize(Image.Geometry.Cols);
  if (!Image.Data->ReadRow(Row, Band, Values.data())) {
    std::string Text = Image.Data->GetErrorText();
    // A dataset that reports no text still yields a message naming the line and the file.
    if (Text.empty()) Text = "Cannot read line " + std::to_string(Row) + ": " + Image.Name;
    Fail(Text);
  }
}

// The cell type an image made from Type's cells is written with: the same where the ERS format
// holds it, else 32-bit floats.
uint8_t ScratchCellType(uint8_t Type) {
  // The six listed types are kept as they are; any other type is written as 32-bit floats, which
  // WriteBlockMeans then averages without rounding.
  switch (Type) {
  case ctUnsigned8:
  case ctSigned8:
  case ctSigned16:
  case ctUnsigned16:
  case ctSigned32:
  case ctFloat32:
    return Type;
  default:
    return ctFloat32;
  }
}

// Writes Cols x Rows cells of Factor x Factor blocks of Source, the first block's upper-left cell
// at (FirstCol, FirstRow), each cell the mean of its block (integer cells rounded, halves to
// even), as an ERS image of Source's bands and cell type placed where the blocks lie. A block
// with a null cell in a band is null there. Factor 1 copies a window.
void WriteBlockMeans(TImage& Source, const std::string& Name, uint32_t FirstCol, uint32_t FirstRow,
                     uint32_t Cols, uint32_t Rows, uint32_t Factor, float Null,
                     const std::atomic<bool>& Cancel) {
  const uint32_t Bands = Source.Data->GetBands();
  const uint8_t Type = ScratchCellType(Source.Data->GetCellType());
  // The bounds are checked in 64 bits so Cols times Factor cannot wrap; with FirstCol 10, Cols 100
  // and Factor 4 the source needs at least 410 columns.
  if (Factor == 0 || Cols == 0 || Rows == 0 ||
      FirstCol + uint64_t{Cols} * Factor > Source.Geometry.Cols ||
      FirstRow + uint64_t{Rows} * Factor > Source.Geometry.Rows)
    Fail("The blocks lie outside the image: " + Source.Name);
  TDataSet2 Out;
  if (!Out.Open(Name, Cols, Rows, Type, Bands, omCreate)) Fail(Out.GetErrorText());
  const long double Size = Source.Geometry.CellSize;
  // The output origin is the centre of the first block: Factor 4 gives Centre 1.5, so the first
  // cell centre lies 1.5 source cells right of, and below, the centre of the block's upper-left
  // cell.
  const long double Centre = (static_cast<long double>(Factor) - 1.0L) / 2.0L;
  Out.SetGeoInfo(Source.Spheroid, Source.Datum, static_cast<double>(Size * Factor),
                 static_cast<double>(Size * Factor), 0.0, 0.0,
                 static_cast<double>(Source.Geometry.OriginX + (FirstCol + Centre) * Size),
                 static_cast<double>(Source.Geometry.OriginY - (FirstRow + Centre) * Size),
                 Source.Projection);
  // SetGeoInfo is judged by its error text, since it reports nothing else here.
  if (!Out.GetErrorText().empty()) Fail(Out.GetErrorText());
  // ScratchCellType keeps only ctFloat32 as a float type, so every other kept type is an integer
  // type whose means are rounded.
  const bool Integer = Type != ctFloat32;
  std::vector<float> Line, Values(Cols);
  std::vector<double> Sums(Cols);
  std::vector<uint8_t> Nulls(Cols);
  for (uint32_t Row = 0; Row < Rows; ++Row) {
    // Cancellation is checked once per output line; the file is left as far as it got and the
    // callers follow with Stopped to end the assessment.
    if (Cancel.load()) return;
    for (uint32_t Band = 0; Band < Bands; ++Band) {
      std::fill(Sums.begin(), Sums.end(), 0.0);
      std::fill(Nulls.begin(), Nulls.end(), 0);
      // Each of the Factor source lines of a block row is read for this band and added into
      // per-column sums; nulls are still summed, but the flag replaces the mean by Null below.
      for (uint32_t Dy = 0; Dy < Factor; ++Dy) {
        ReadLine(Source, FirstRow + Row * Factor + Dy, Band, Line);
        for (uint32_t Col = 0; Col < Cols; ++Col) {
          for (uint32_t Dx = 0; Dx < Factor; ++Dx) {
            const float Value = Line[FirstCol + Col * Factor + Dx];
            if (Value == Null) Nulls[Col] = 1;
            Sums[Col] += Value;
          }
        }
      }
      const double Count = static_cast<double>(Factor) * Factor;
      for (uint32_t Col = 0; Col < Cols; ++Col) {
        const double Mean = Sums[Col] / Count;
        // nearbyint rounds in the default mode, halves to even: a 2 x 2 block of 1, 2, 3, 4 has
        // mean 2.5 and becomes 2, while a mean of 3.5 becomes 4.
        Values[Col] = Nulls[Col] ? Null : static_cast<float>(Integer ? std::nearbyint(Mean) : Mean);
      }
      if (!Out.WriteRow(Row, Band, Values.data())) Fail(Out.GetErrorText());
    }
  }
  // FinishFile completes the written file only when the dataset exposes one.
  if (Out.DataSet() && !Out.DataSet()->FinishFile()) Fail(Out.GetErrorText());
}

// The colour bands a method fuses, as the job chooses them (counted from 0).
std::vector<uint32_t> FusedBands(const TRunOptions& Options, uint8_t Method, uint32_t Count) {
  // Three-band methods take ColorBands; the others take the explicit FusedBands, else a
  // non-default ColorBands choice, else every band of the image, and at least band 0 when Count is
  // 0.
  std::vector<uint32_t> Bands(Options.ColorBands.begin(), Options.ColorBands.end());
  if (FusesThreeBands(Method)) return Bands;
  if (!Options.FusedBands.empty()) return Options.FusedBands;
  if (Options.ColorBands != kDefaultColorBands) return Bands;
  Bands.clear();
  for (uint32_t Band = 0; Band < std::max<uint32_t>(Count, 1); ++Band)
    Bands.push_back(Band);
  return Bands;
}

// The cells of Bands of Image at the centres of Grid's cells (the nearest cell of the image),
// into Out; Mask loses the cells the image does not cover and those null in any band.
void SampleOnGrid(TImage& Image, const std::vector<uint32_t>& Bands, const TOutputGrid& Grid,
                  float Null, TBandStack& Out, TCellMask& Mask) {
  // Nearest-cell sampling: the image column of each grid column is worked out once, and each image
  // line is read only for the grid lines that fall on it.
  Out.Cols = Grid.Cols;
  Out.Rows = Grid.Rows;
  Out.Bands.assign(Bands.size(), std::vector<float>(Out.Cells(), Null));
  Mask.assign(Out.Cells(), 1);
  const TImageGeometry& G = Image.Geometry;
  const long double Size = G.CellSize;
  // The image's column of each grid column, or -1 outside it.
  std::vector<int64_t> Columns(static_cast<size_t>(Grid.Cols));
  for (int32_t x = 0; x < Grid.Cols; ++x) {
    // With grid OriginX 105, grid cell 10 and image OriginX 100, cell 10, grid column 0 gives 0.5,
    // which rounds half to even to image column 0.
    const long double Col = std::nearbyint(
        (Grid.OriginX + x * static_cast<long double>(Grid.CellSize) - G.OriginX) / Size);
    Columns[static_cast<size_t>(x)] =
        Col >= 0.0L && Col < static_cast<long double>(G.Cols) ? static_cast<int64_t>(Col) : -1;
  }
  std::vector<float> Line;
  for (int32_t y = 0; y < Grid.Rows; ++y) {
    const size_t First = static_cast<size_t>(y) * static_cast<size_t>(Grid.Cols);
    // Y decreases downward, so the image line grows as the grid centre's Y falls below the image
    // origin.
    const long double Row = std::nearbyint(
        (G.OriginY - (Grid.OriginY - y * static_cast<long double>(Grid.CellSize))) / Size);
    if (!(Row >= 0.0L && Row < static_cast<long double>(G.Rows))) {
      // A grid line outside the image clears its whole line of the mask and leaves its values at
      // Null.
      std::fill(Mask.begin() + static_cast<std::ptrdiff_t>(First),
                Mask.begin() + static_cast<std::ptrdiff_t>(First + static_cast<size_t>(Grid.Cols)),
                0);
      continue;
    }
    for (size_t K = 0; K < Bands.size(); ++K) {
      // Band numbers are checked against the image before reading; the message counts bands from
      // 1.
      if (Bands[K] >= Image.Data->GetBands())
        Fail("No colour band " + std::to_string(uint64_t{Bands[K]} + 1) + " in " + Image.Name);
      ReadLine(Image, static_cast<uint32_t>(Row), Bands[K], Line);
      for (int32_t x = 0; x < Grid.Cols; ++x) {
        const size_t Cell = First + static_cast<size_t>(x);
        const int64_t Col = Columns[static_cast<size_t>(x)];
        if (Col < 0) {
          Mask[Cell] = 0;
          continue;
        }
        const float Value = Line[static_cast<size_t>(Col)];
        Out.Bands[K][Cell] = Value;
        // The mask is only ever cleared here, so a cell stays valid only when it is inside the
        // image and non-null in every band.
        if (Value == Null) Mask[Cell] = 0;
      }
    }
  }
}

// A fused image read whole, its grid, and the cells where it is not null in every band.
struct TFused {
  TOutputGrid Grid;
  TBandStack Cells;
  TCellMask Mask;
};

// Sampling the image on its own grid maps each grid cell to the image cell under it, so the stack
// holds the image as it is.
void ReadFused(const std::string& Name, float Null, TFused& Fused) {
  TImage Image;
  OpenImage(Name, Image);
  Fused.Grid.Cols = static_cast<int32_t>(Image.Geometry.Cols);
  Fused.Grid.Rows = static_cast<int32_t>(Image.Geometry.Rows);
  Fused.Grid.CellSize = Image.Geometry.CellSize;
  Fused.Grid.OriginX = Image.Geometry.OriginX;
  Fused.Grid.OriginY = Image.Geometry.OriginY;
  std::vector<uint32_t> Bands;
  for (uint32_t Band = 0; Band < Image.Data->GetBands(); ++Band)
    Bands.push_back(Band);
  SampleOnGrid(Image, Bands, Fused.Grid, Null, Fused.Cells, Fused.Mask);
  // A cell is null where the job wrote the null value into every band.
  std::fill(Fused.Mask.begin(), Fused.Mask.end(), 1);
  for (size_t Cell = 0; Cell < Fused.Cells.Cells(); ++Cell) {
    bool AllNull = true;
    for (const std::vector<float>& Band : Fused.Cells.Bands)
      AllNull = AllNull && Band[Cell] == Null;
    if (AllNull) Fused.Mask[Cell] = 0;
  }
}

// Combines the masks cell by cell; B must have at least as many cells as A, and the result takes
// A's size.
TCellMask Both(const TCellMask& A, const TCellMask& B) {
  TCellMask Out(A.size());
  for (size_t Cell = 0; Cell < A.size(); ++Cell)
    Out[Cell] = A[Cell] && B[Cell];
  return Out;
}

// The pair as the figures at full resolution see it on one output grid: the hi-res band on the
// grid, the colour cells that whole blocks of Ratio x Ratio grid cells make up, and the hi-res
// band degraded to them.
struct TFullResInputs {
  TOutputGrid Grid;
  std::vector<float> HiRes;
  TCellMask HiMask;
  TBandStack Colour; // the bands fused, on the colour cells under the grid
  std::vector<float> HiLow;
  TCellMask ColourMask;
};

// The colour cells kept are exactly those whose Ratio x Ratio block of grid cells lies wholly on
// the grid; HiLow is the mean of the hi-res grid cells of each such block.
void PrepareFullRes(TImage& Hi, TImage& Colour, const std::vector<uint32_t>& Bands,
                    const TOutputGrid& Grid, int32_t Ratio, float Null, TFullResInputs& In) {
  In.Grid = Grid;
  TBandStack HiStack;
  SampleOnGrid(Hi, {0}, Grid, Null, HiStack, In.HiMask);
  In.HiRes = std::move(HiStack.Bands[0]);
  // The grid column of the left edge of each colour column, the grid line of the top edge of each
  // colour line; the colour cells whose blocks lie on the grid whole.
  const TImageGeometry& C = Colour.Geometry;
  const long double Cell = Grid.CellSize;
  std::vector<int64_t> Cols, Rows;
  std::vector<uint32_t> ColourCols, ColourRows;
  for (uint32_t i = 0; i < C.Cols; ++i) {
    const long double Left = C.OriginX + (i - 0.5L) * static_cast<long double>(C.CellSize);
    // Grid origins are cell centres, so adding 0.5 measures from the left edge of grid column 0:
    // grid OriginX 0.5, grid cell 1, a colour centre at 2 with cell size 4 gives Left 0 and First
    // 0, covering grid columns 0 to 3 at Ratio 4.
    const long double First = std::nearbyint((Left - Grid.OriginX) / Cell + 0.5L);
    if (First >= 0.0L && First + Ratio <= Grid.Cols) {
      Cols.push_back(static_cast<int64_t>(First));
      ColourCols.push_back(i);
    }
  }
  for (uint32_t j = 0; j < C.Rows; ++j) {
    // The top edge is the centre plus half a cell, since Y decreases with the line number.
    const long double Top = C.OriginY - (j - 0.5L) * static_cast<long double>(C.CellSize);
    const long double First = std::nearbyint((Grid.OriginY - Top) / Cell + 0.5L);
    if (First >= 0.0L && First + Ratio <= Grid.Rows) {
      Rows.push_back(static_cast<int64_t>(First));
      ColourRows.push_back(j);
    }
  }
  In.Colour.Cols = static_cast<int32_t>(Cols.size());
  In.Colour.Rows = static_cast<int32_t>(Rows.size());
  In.Colour.Bands.assign(Bands.size(), std::vector<float>(In.Colour.Cells(), 0.0f));
  In.HiLow.assign(In.Colour.Cells(), 0.0f);
  // Every colour cell starts valid; null colour values or an invalid hi-res cell under the block
  // clear it below.
  In.ColourMask.assign(In.Colour.Cells(), 1);
  std::vector<float> Line;
  for (size_t y = 0; y < Rows.size(); ++y) {
    const size_t First = y * Cols.size();
    for (size_t K = 0; K < Bands.size(); ++K) {
      if (Bands[K] >= Colour.Data->GetBands())
        Fail("No colour band " + std::to_string(uint64_t{Bands[K]} + 1) + " in " + Colour.Name);
      ReadLine(Colour, ColourRows[y], Bands[K], Line);
      for (size_t x = 0; x < Cols.size(); ++x) {
        const float Value = Line[ColourCols[x]];
        In.Colour.Bands[K][First + x] = Value;
        if (Value == Null) In.ColourMask[First + x] = 0;
      }
    }
    for (size_t x = 0; x < Cols.size(); ++x) {
      double Sum = 0.0;
      for (int32_t Dy = 0; Dy < Ratio; ++Dy) {
        for (int32_t Dx = 0; Dx < Ratio; ++Dx) {
          const size_t GridCell =
              static_cast<size_t>(Rows[y] + Dy) * static_cast<size_t>(Grid.Cols) +
              static_cast<size_t>(Cols[x] + Dx);
          // One hi-res cell off the image or null under a block drops that colour cell, although
          // its value still enters the sum.
          if (!In.HiMask[GridCell]) In.ColourMask[First + x] = 0;
          Sum += In.HiRes[GridCell];
        }
      }
      In.HiLow[First + x] = static_cast<float>(Sum / (static_cast<double>(Ratio) * Ratio));
    }
  }
}

// The full-resolution figures of a fused image on the inputs' grid.
void FullResFigures(const TFused& Fused, const TFullResInputs& In, TAssessmentRow& Row) {
  // Fused.Mask and In.HiMask are combined cell by cell, so the fused image is taken to lie on
  // In.Grid; a band count other than the colour bands fused ends the assessment.
  const TBandStack& Result = Fused.Cells;
  if (Result.Bands.size() != In.Colour.Bands.size())
    Fail("The fused image has " + std::to_string(Result.Bands.size()) + " bands, not the " +
         std::to_string(In.Colour.Bands.size()) + " of the colour bands fused: " + Row.Name);
  const TCellMask Mask = Both(Fused.Mask, In.HiMask);
  Row.DLambda = DLambda(Result, Mask, In.Colour, In.ColourMask);
  Row.DSpatial = DSpatial(Result, In.HiRes, Mask, In.Colour, In.HiLow, In.ColourMask);
  // QNR is derived from the two distortions just computed, so their order matters.
  Row.Qnr = Qnr(Row.DLambda, Row.DSpatial);
  Row.Detail = DetailCorrelation(Result, In.HiRes, Mask);
}

// Runs one job; a stop or a failure ends the assessment with the job's result.
void RunJob(const std::string& Hi, const std::string& Colour, const std::string& Out,
            const TRunOptions& Options, const std::atomic<bool>& Cancel,
            const TJobNotice& OnNotice) {
  // A result that did not succeed, whether stopped or failed, is thrown as it is and ends the
  // assessment with that job's outcome.
  const TJobResult Result =
      RunPanSharpenJob(Hi, Colour, Out, Options, Cancel, {}, TJobPath::ByLine, 0, OnNotice);
  if (!Result.Succeeded()) throw TAssessFailure{Result};
}

// C++ % truncates toward zero; adding B makes the result lie in 0 to B - 1 for a positive B:
// FloorMod(-3, 4) is ((-3) + 4) % 4 = 1.
int64_t FloorMod(int64_t A, int64_t B) {
  return ((A % B) + B) % B;
}
// Rounds toward minus infinity: FloorDiv(-3, 4) is (-3 - 1) / 4 = -1, where plain division gives
// 0.
int64_t FloorDiv(int64_t A, int64_t B) {
  return (A - FloorMod(A, B)) / B;
}

void Assess(const TAssessmentRequest& Request, const std::atomic<bool>& Cancel,
            const TJobNotice& OnStep, const TJobNotice& OnNotice, TAssessment& Out) {
  const auto Step = [&](const std::string& Text) {
    if (OnStep) OnStep(Text);
  };
  const auto Stopped = [&] {
    // A stop is reported with the user-abort text rather than as a failure.
    if (Cancel.load()) throw TAssessFailure{{TJobResult::TOutcome::Stopped, kJobUserAbort}};
  };
  // Cells are read as floats, so the null value is compared in float to match them exactly.
  const float Null = static_cast<float>(Request.Options.NullValue);
  const std::string Pair = ": " + Request.HiResName + ", " + Request.ColorName;

  TImage Hi, Colour;
  OpenImage(Request.HiResName, Hi);
  OpenImage(Request.ColorName, Colour);
  // A missing product fails before any work starts rather than after all the methods have run.
  if (!Request.ProductName.empty() && !FileExists(Request.ProductName))
    Fail("File not Exists: " + Request.ProductName);
  // Colour cells of 10 over hi-res cells of 2.5 give 4; the negated comparison also rejects a NaN
  // ratio.
  const double Exact = Colour.Geometry.CellSize / Hi.Geometry.CellSize;
  if (!(Exact >= 2.0 - 1e-6) || !std::isfinite(Exact))
    Fail("The colour cells must be at least twice the hi-res cells for an assessment (here " +
         FormatGeneral(Exact) + " times)" + Pair);
  if (Exact > 1e6) Fail("The colour cells are too large for an assessment" + Pair);
  const int32_t Ratio = static_cast<int32_t>(std::nearbyint(Exact));
  Out.Ratio = Ratio;
  // A ratio such as 2.6 is degraded by 3 and leaves a note saying so.
  if (std::fabs(Exact - Ratio) > 1e-6)
    Out.Notes.push_back("The colour cells are " + FormatGeneral(Exact) +
                        " hi-res cells wide: degraded by " + std::to_string(Ratio) +
                        ", the nearest whole ratio");

  // The methods: those named, else every one that fits the colour image.
  std::vector<uint8_t> Methods = Request.Methods;
  if (Methods.empty()) {
    // Three-band methods are tried only when no explicit FusedBands are given and the colour image
    // has three bands or its colour bands were chosen.
    const bool Three =
        Request.Options.FusedBands.empty() &&
        (Colour.Data->GetBands() == 3 || Request.Options.ColorBands != kDefaultColorBands);
    for (uint8_t Method = 0; Method < kFusionMethodCount; ++Method)
      if (Three || !FusesThreeBands(Method)) Methods.push_back(Method);
  }

  // Declared here so every scratch file goes when Assess returns or throws.
  TScratchFolder Scratch;
  if (!Scratch.Error().empty()) Fail(Scratch.Error());

  // The hi-res column and line at the colour image's upper-left corner: the degraded hi-res
  // cells start there, modulo the ratio, so that they cover the colour cells as the hi-res cells
  // do.
  const long double HiSize = Hi.Geometry.CellSize;
  // The offset in hi-res cells between the left edges of the two images: hi-res OriginX 100.5 with
  // cell 1 has its edge at 100, colour OriginX 106 with cell 4 at 104, giving 4.
  const long double CornerCol =
      std::nearbyint(((Colour.Geometry.OriginX - Colour.Geometry.CellSize / 2.0L) -
                      (Hi.Geometry.OriginX - HiSize / 2)) /
                     HiSize);
  const long double CornerRow =
      std::nearbyint(((Hi.Geometry.OriginY + HiSize / 2) -
                      (Colour.Geometry.OriginY + Colour.Geometry.CellSize / 2.0L)) /
                     HiSize);
  // These bounds keep the later int64 conversions meaningful; a non-finite corner fails here too.
  if (!(std::fabs(CornerCol) < 1e15L && std::fabs(CornerRow) < 1e15L))
    Fail(std::string(kJobNoOverlap) + Pair);

  // A large hi-res image: a central window, and the colour cells over it.
  std::string HiName = Request.HiResName, ColourName = Request.ColorName;
  if (Hi.Geometry.Cols > static_cast<uint32_t>(kAssessWindow) ||
      Hi.Geometry.Rows > static_cast<uint32_t>(kAssessWindow)) {
    // The window starts centred, then moves left until (Start - Corner) is a multiple of Ratio, so
    // it begins on a colour cell edge: Count 10, window 6, Corner 1, Ratio 4 gives Start 2, then
    // 1, colour cells 0 to 1.
    const auto Window = [&](uint32_t Count, long double Corner, uint32_t ColourCount,
                            uint32_t& First, uint32_t& Cells, uint32_t& ColourFirst,
                            uint32_t& ColourCells) {
      Cells = std::min<uint32_t>(Count, kAssessWindow);
      int64_t Start = (static_cast<int64_t>(Count) - Cells) / 2;
      Start -= FloorMod(Start - static_cast<int64_t>(Corner), Ratio);
      Start = std::max<int64_t>(Start, 0);
      First = static_cast<uint32_t>(Start);
      int64_t ColourStart = FloorDiv(Start - static_cast<int64_t>(Corner), Ratio);
      // The colour cells span the window rounded up to whole colour cells, clamped to the colour
      // image.
      int64_t ColourEnd = ColourStart + (Cells + Ratio - 1) / Ratio;
      ColourStart = std::clamp<int64_t>(ColourStart, 0, ColourCount);
      ColourEnd = std::clamp<int64_t>(ColourEnd, ColourStart, ColourCount);
      ColourFirst = static_cast<uint32_t>(ColourStart);
      ColourCells = static_cast<uint32_t>(ColourEnd - ColourStart);
    };
    uint32_t Col = 0, Cols = 0, Row = 0, Rows = 0, CCol = 0, CCols = 0, CRow = 0, CRows = 0;
    Window(Hi.Geometry.Cols, CornerCol, Colour.Geometry.Cols, Col, Cols, CCol, CCols);
    Window(Hi.Geometry.Rows, CornerRow, Colour.Geometry.Rows, Row, Rows, CRow, CRows);
    // A window with no colour cells under it means the images do not overlap there.
    if (CCols == 0 || CRows == 0) Fail(std::string(kJobNoOverlap) + Pair);
    Out.Notes.push_back("Assessed on the central window of " + std::to_string(Cols) + " x " +
                        std::to_string(Rows) + " hi-res cells (columns " + std::to_string(Col) +
                        " to " + std::to_string(Col + Cols - 1) + ", lines " + std::to_string(Row) +
                        " to " + std::to_string(Row + Rows - 1) + ")");
    Step("cutting the central window");
    HiName = Scratch.File("window-hires.ers");
    ColourName = Scratch.File("window-colour.ers");
    // Factor 1 copies the windows into the scratch folder; reopening them makes every later
    // geometry refer to the windows.
    WriteBlockMeans(Hi, HiName, Col, Row, Cols, Rows, 1, Null, Cancel);
    Stopped();
    WriteBlockMeans(Colour, ColourName, CCol, CRow, CCols, CRows, 1, Null, Cancel);
    Stopped();
    OpenImage(HiName, Hi);
    OpenImage(ColourName, Colour);
  }
  // The corner is worked out again for the possibly windowed pair; without a window it equals the
  // first one.
  const long double WinCornerCol =
      std::nearbyint(((Colour.Geometry.OriginX - Colour.Geometry.CellSize / 2.0L) -
                      (Hi.Geometry.OriginX - HiSize / 2)) /
                     HiSize);
  const long double WinCornerRow =
      std::nearbyint(((Hi.Geometry.OriginY + HiSize / 2) -
                      (Colour.Geometry.OriginY + Colour.Geometry.CellSize / 2.0L)) /
                     HiSize);

  // The degraded pair: Ratio x Ratio blocks of hi-res cells lined up with the colour cells, and
  // Ratio x Ratio blocks of the colour cells over the hi-res image.
  const int64_t HiCol0 = FloorMod(static_cast<int64_t>(WinCornerCol), Ratio);
  const int64_t HiRow0 = FloorMod(static_cast<int64_t>(WinCornerRow), Ratio);
  const int64_t LowHiCols = (static_cast<int64_t>(Hi.Geometry.Cols) - HiCol0) / Ratio;
  const int64_t LowHiRows = (static_cast<int64_t>(Hi.Geometry.Rows) - HiRow0) / Ratio;
  // The colour cells over the hi-res image (a colour image may reach far beyond it): blocks of
  // them from the first one.
  const auto Over = [Ratio](int64_t Corner, int64_t HiCount, int64_t Count, int64_t& First) {
    // First is the colour column at hi-res column 0, End the first past the hi-res image's right
    // edge (a ceiling via FloorDiv); the result counts whole blocks of Ratio colour cells between
    // them.
    First = std::clamp<int64_t>(FloorDiv(-Corner, Ratio), 0, Count);
    const int64_t End = std::clamp<int64_t>(-FloorDiv(Corner - HiCount, Ratio), First, Count);
    return (End - First) / Ratio;
  };
  int64_t ColourCol0 = 0, ColourRow0 = 0;
  const int64_t LowCols =
      Over(static_cast<int64_t>(WinCornerCol), Hi.Geometry.Cols, Colour.Geometry.Cols, ColourCol0);
  const int64_t LowRows =
      Over(static_cast<int64_t>(WinCornerRow), Hi.Geometry.Rows, Colour.Geometry.Rows, ColourRow0);
  const auto TooSmall = [&] {
    Fail("The images are too small for the figures at reduced resolution: degraded by " +
         std::to_string(Ratio) + " they must leave at least " + std::to_string(kQualityBlock) +
         " x " + std::to_string(kQualityBlock) + " colour cells and hi-res cells of the " +
         "colour's size" + Pair);
  };
  // At least two degraded hi-res cells and one degraded colour cell each way; the grid check below
  // asks for kQualityBlock cells.
  if (LowHiCols < 2 || LowHiRows < 2 || LowCols < 1 || LowRows < 1) TooSmall();
  TImageGeometry LowHi, LowColour;
  LowHi.Cols = static_cast<uint32_t>(LowHiCols);
  LowHi.Rows = static_cast<uint32_t>(LowHiRows);
  // The same cell size and block-centre origin that WriteBlockMeans writes, so the grid is
  // computed before the files exist.
  LowHi.CellSize = static_cast<double>(HiSize * Ratio);
  LowHi.OriginX = static_cast<double>(Hi.Geometry.OriginX + (HiCol0 + (Ratio - 1) / 2.0L) * HiSize);
  LowHi.OriginY = static_cast<double>(Hi.Geometry.OriginY - (HiRow0 + (Ratio - 1) / 2.0L) * HiSize);
  LowColour.Cols = static_cast<uint32_t>(LowCols);
  LowColour.Rows = static_cast<uint32_t>(LowRows);
  LowColour.CellSize = Colour.Geometry.CellSize * Ratio;
  const long double ColourSize = Colour.Geometry.CellSize;
  LowColour.OriginX =
      static_cast<double>(Colour.Geometry.OriginX + (ColourCol0 + (Ratio - 1) / 2.0L) * ColourSize);
  LowColour.OriginY =
      static_cast<double>(Colour.Geometry.OriginY - (ColourRow0 + (Ratio - 1) / 2.0L) * ColourSize);
  // This grid serves only to check the degraded pair's size; the methods' reduced outputs carry
  // their own grids.
  const TOutputGridResult LowGrid = ComputeOutputGrid(LowHi, LowColour);
  if (!LowGrid.Ok()) Fail(LowGrid.Failure + Pair);
  if (LowGrid.Grid.Cols < kQualityBlock || LowGrid.Grid.Rows < kQualityBlock) TooSmall();

  const TImageGeometry& HiG = Hi.Geometry;
  // The full-resolution grid of the possibly windowed pair, on which the full figures and the
  // product are measured.
  const TOutputGridResult FullGrid = ComputeOutputGrid(HiG, Colour.Geometry);
  if (!FullGrid.Ok()) Fail(FullGrid.Failure + Pair);

  Step("degrading the images by " + std::to_string(Ratio));
  const std::string LowHiName = Scratch.File("reduced-hires.ers");
  const std::string LowColourName = Scratch.File("reduced-colour.ers");
  WriteBlockMeans(Hi, LowHiName, static_cast<uint32_t>(HiCol0), static_cast<uint32_t>(HiRow0),
                  LowHi.Cols, LowHi.Rows, static_cast<uint32_t>(Ratio), Null, Cancel);
  Stopped();
  WriteBlockMeans(Colour, LowColourName, static_cast<uint32_t>(ColourCol0),
                  static_cast<uint32_t>(ColourRow0), LowColour.Cols, LowColour.Rows,
                  static_cast<uint32_t>(Ratio), Null, Cancel);
  Stopped();

  // Hi-res over colour cell size, such as 2.5 / 10 = 0.25, as ERGAS takes it.
  const double HiOverLow = static_cast<double>(HiSize) / Colour.Geometry.CellSize;
  std::vector<uint32_t> PreparedBands;
  TFullResInputs Full;
  bool Prepared = false;
  // The full-resolution inputs are rebuilt only when the band list changes, for instance between a
  // three-band method and one fusing every band.
  const auto PrepareFor = [&](const std::vector<uint32_t>& Bands) {
    if (Prepared && Bands == PreparedBands) return;
    PrepareFullRes(Hi, Colour, Bands, FullGrid.Grid, Ratio, Null, Full);
    PreparedBands = Bands;
    Prepared = true;
  };

  // The caller's notices go only to the first full run and are then cleared, so they appear once.
  TJobNotice Notices = OnNotice;
  for (const uint8_t Method : Methods) {
    TRunOptions Options = Request.Options;
    Options.Method = Method;
    TAssessmentRow Row;
    Row.Name = FusionMethodName(Method);
    const std::vector<uint32_t> Bands = FusedBands(Options, Method, Colour.Data->GetBands());

    Step(Row.Name + ": reduced resolution");
    const std::string LowOut = Scratch.File("reduced-" + Row.Name + ".ers");
    // The degraded pair is fused and the result compared with the colour image itself, sampled on
    // the fused grid.
    RunJob(LowHiName, LowColourName, LowOut, Options, Cancel, {});
    {
      TFused Fused;
      ReadFused(LowOut, Null, Fused);
      TBandStack Reference;
      TCellMask ReferenceMask;
      SampleOnGrid(Colour, Bands, Fused.Grid, Null, Reference, ReferenceMask);
      if (Reference.Bands.size() != Fused.Cells.Bands.size())
        Fail("The fused image has " + std::to_string(Fused.Cells.Bands.size()) +
             " bands, not the " + std::to_string(Reference.Bands.size()) + " fused: " + LowOut);
      const TCellMask Mask = Both(Fused.Mask, ReferenceMask);
      Row.Reduced = true;
      Row.Ergas = Ergas(Fused.Cells, Reference, Mask, HiOverLow);
      Row.Sam = SamDegrees(Fused.Cells, Reference, Mask);
      Row.Q = QMean(Fused.Cells, Reference, Mask);
      Row.Q2n = Q2n(Fused.Cells, Reference, Mask);
    }
    // Each output is removed as soon as its figures are taken, so the scratch folder holds at most
    // one at a time.
    unlink(LowOut.c_str());
    Stopped();

    Step(Row.Name + ": full resolution");
    const std::string FullOut = Scratch.File("full-" + Row.Name + ".ers");
    // The inputs' notices (which reader takes them, which bands) once, from the full run.
    RunJob(HiName, ColourName, FullOut, Options, Cancel, Notices);
    Notices = {};
    {
      TFused Fused;
      ReadFused(FullOut, Null, Fused);
      PrepareFor(Bands);
      FullResFigures(Fused, Full, Row);
    }
    unlink(FullOut.c_str());
    Out.Rows.push_back(std::move(Row));
    Stopped();
  }

  if (!Request.ProductName.empty()) {
    Step(Request.ProductName + ": full resolution");
    TImage Product;
    OpenImage(Request.ProductName, Product);
    // The product must have the hi-res cell size within one part in a million.
    if (std::fabs(Product.Geometry.CellSize - HiG.CellSize) > 1e-6 * HiG.CellSize)
      Fail("The fused image's cells are " + FormatGeneral(Product.Geometry.CellSize) +
           " wide, not the hi-res image's " + FormatGeneral(HiG.CellSize) + ": " +
           Request.ProductName);
    TFused Fused;
    // The product is sampled onto the full grid, so FullResFigures sees it cell for cell as it
    // sees the methods' outputs.
    Fused.Grid = FullGrid.Grid;
    std::vector<uint32_t> Bands;
    for (uint32_t Band = 0; Band < Product.Data->GetBands(); ++Band)
      Bands.push_back(Band);
    SampleOnGrid(Product, Bands, Fused.Grid, Null, Fused.Cells, Fused.Mask);
    // Null where every band is null, as for the methods' outputs; outside the image likewise.
    TCellMask Inside = Fused.Mask;
    for (size_t Cell = 0; Cell < Fused.Cells.Cells(); ++Cell) {
      bool AllNull = true;
      for (const std::vector<float>& Band : Fused.Cells.Bands)
        AllNull = AllNull && Band[Cell] == Null;
      Inside[Cell] = AllNull ? 0 : 1;
    }
    Fused.Mask = Inside;
    TAssessmentRow Row;
    Row.Name = Request.ProductName;
    // A product has no degraded run, so its reduced figures stay absent.
    Row.Ergas = Row.Sam = Row.Q = Row.Q2n = kNaN;
    // The colour bands it holds: as many as the fused bands of the methods other than HSV's.
    std::vector<uint32_t> ColourBands = FusedBands(Request.Options, fmGsa, Colour.Data->GetBands());
    if (ColourBands.size() != Bands.size())
      ColourBands = FusedBands(Request.Options, fmHsv, Colour.Data->GetBands());
    PrepareFor(ColourBands);
    FullResFigures(Fused, Full, Row);
    Out.Rows.push_back(std::move(Row));
  }
}

// A figure as the table and the JSON object show it.
std::string Figure(double Value) {
  // Four decimals, or empty for an absent figure, which the table shows as "-" and JSON as null.
  return std::isfinite(Value) ? FormatDecimals(Value, 4) : std::string();
}

// The best row by a figure (Lower: the lowest is best), or -1.
int BestRow(const TAssessment& A, double TAssessmentRow::*Field, bool Lower) {
  // Absent figures are skipped; the comparison is strict, so a tie keeps the earlier row; no
  // finite figure gives -1.
  int Best = -1;
  for (size_t I = 0; I < A.Rows.size(); ++I) {
    const double Value = A.Rows[I].*Field;
    if (!std::isfinite(Value)) continue;
    if (Best < 0 || (Lower ? Value < A.Rows[static_cast<size_t>(Best)].*Field
                           : Value > A.Rows[static_cast<size_t>(Best)].*Field))
      Best = static_cast<int>(I);
  }
  return Best;
}

std::string JsonText(const std::string& Text) {
  std::string Out = "\"";
  for (const char C : Text) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += C;
    } else if (U < 0x20) {
      static const char Hex[] = "0123456789abcdef";
      Out += "\\u00";
      Out += Hex[U >> 4];
      Out += Hex[U & 15];
    } else {
      Out += C;
    }
  }
  return Out + "\"";
}

std::string JsonFigure(double Value) {
  const std::string Text = Figure(Value);
  return Text.empty() ? "null" : Text;
}

} // namespace

// Opens SourceName and writes the block means to Name without any cancellation; returns empty on
// success, else the failure's text.
std::string WriteBlockMeanImage(const std::string& SourceName, const std::string& Name,
                                uint32_t FirstCol, uint32_t FirstRow, uint32_t Cols, uint32_t Rows,
                                uint32_t Factor, double Null) {
  try {
    TImage Source;
    OpenImage(SourceName, Source);
    const std::atomic<bool> Never{false};
    WriteBlockMeans(Source, Name, FirstCol, FirstRow, Cols, Rows, Factor, static_cast<float>(Null),
                    Never);
  } catch (const TAssessFailure& Failure) {
    return Failure.Result.Text;
  } catch (const std::exception& Error) {
    return Error.what()[0] ? Error.what() : kJobUnknownFailure;
  }
  return {};
}

// Any failure, stop or other exception leaves the result set and the rows cleared, while the notes
// gathered so far are kept.
TAssessment RunAssessment(const TAssessmentRequest& Request, const std::atomic<bool>& Cancel,
                          const TJobNotice& OnStep, const TJobNotice& OnNotice) {
  TAssessment Out;
  Out.HiResName = Request.HiResName;
  Out.ColorName = Request.ColorName;
  try {
    Assess(Request, Cancel, OnStep, OnNotice, Out);
  } catch (const TAssessFailure& Failure) {
    Out.Result = Failure.Result;
  } catch (const std::exception& Error) {
    Out.Result = TJobResult::Failure(Error.what()[0] ? Error.what() : kJobUnknownFailure);
  }
  if (!Out.Result.Succeeded()) Out.Rows.clear();
  return Out;
}

std::string AssessmentTable(const TAssessment& A) {
  std::string Text;
  for (const std::string& Note : A.Notes)
    Text += Note + "\n";
  if (A.Rows.empty()) return Text;
  // The name column is at least as wide as "method" and as the longest row name; each figure is
  // right-aligned in 9 characters.
  size_t Width = 6;
  for (const TAssessmentRow& Row : A.Rows)
    Width = std::max(Width, Row.Name.size());
  const auto Cell = [](const std::string& Value) {
    return PadLeft(Value.empty() ? "-" : Value, 9);
  };
  std::string Head = "method";
  // resize pads the name with blanks to the column width.
  Head.resize(Width, ' ');
  Text += Head;
  for (const char* Column : {"ERGAS", "SAM", "Q", "Q2n", "D_lambda", "D_s", "QNR", "detail"})
    Text += Cell(Column);
  Text += "\n";
  for (const TAssessmentRow& Row : A.Rows) {
    std::string Line = Row.Name;
    Line.resize(Width, ' ');
    for (const double Value :
         {Row.Ergas, Row.Sam, Row.Q, Row.Q2n, Row.DLambda, Row.DSpatial, Row.Qnr, Row.Detail})
      Line += Cell(Figure(Value));
    Text += Line + "\n";
  }
  const int Ergas = BestRow(A, &TAssessmentRow::Ergas, true);
  const int Qnr = BestRow(A, &TAssessmentRow::Qnr, false);
  Text += "Best ERGAS: ";
  Text += Ergas < 0 ? "-" : A.Rows[static_cast<size_t>(Ergas)].Name;
  Text += "; best QNR: ";
  Text += Qnr < 0 ? "-" : A.Rows[static_cast<size_t>(Qnr)].Name;
  return Text + "\n";
}

// The same rows as a JSON object; with no rows the list closes on the same line, and status
// carries the result's text.
std::string AssessmentJson(const TAssessment& A) {
  std::string Text = "{\n  \"hires\": " + JsonText(A.HiResName) +
                     ",\n  \"colour\": " + JsonText(A.ColorName) +
                     ",\n  \"ratio\": " + std::to_string(A.Ratio) + ",\n  \"notes\": [";
  for (size_t I = 0; I < A.Notes.size(); ++I)
    Text += (I ? ", " : "") + JsonText(A.Notes[I]);
  Text += "],\n  \"rows\": [";
  for (size_t I = 0; I < A.Rows.size(); ++I) {
    const TAssessmentRow& Row = A.Rows[I];
    Text += I ? ",\n    {" : "\n    {";
    Text += "\"method\": " + JsonText(Row.Name);
    Text += ", \"ergas\": " + JsonFigure(Row.Ergas);
    Text += ", \"sam\": " + JsonFigure(Row.Sam);
    Text += ", \"q\": " + JsonFigure(Row.Q);
    Text += ", \"q2n\": " + JsonFigure(Row.Q2n);
    Text += ", \"d_lambda\": " + JsonFigure(Row.DLambda);
    Text += ", \"d_s\": " + JsonFigure(Row.DSpatial);
    Text += ", \"qnr\": " + JsonFigure(Row.Qnr);
    Text += ", \"detail\": " + JsonFigure(Row.Detail) + "}";
  }
  Text += A.Rows.empty() ? "],\n" : "\n  ],\n";
  const int Ergas = BestRow(A, &TAssessmentRow::Ergas, true);
  const int Qnr = BestRow(A, &TAssessmentRow::Qnr, false);
  Text += "  \"best_ergas\": " +
          (Ergas < 0 ? std::string("null") : JsonText(A.Rows[static_cast<size_t>(Ergas)].Name));
  Text += ",\n  \"best_qnr\": " +
          (Qnr < 0 ? std::string("null") : JsonText(A.Rows[static_cast<size_t>(Qnr)].Name));
  Text += ",\n  \"status\": " + JsonText(A.Result.Text) + "\n}\n";
  return Text;
}

} // namespace blendra
