#include "engine/PanSharpenJob.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "dataset/TextUtils.h"
#include "engine/FloatNarrow.h"
#include "engine/FusionStep.h"
#include "engine/LineSampler.h"
#include "engine/LineWorkers.h"
#include "engine/OutputGrid.h"
#include "platform/FileIo.h"
#include "platform/Rounding.h"
#include "platform/Thread.h"
#include "platform/ViewGuard.h"

namespace blendra {

namespace {

TImageGeometry GeometryOf(TDataSet2& Image) {
  TImageGeometry Geometry;
  Geometry.Cols = Image.GetCols();
  Geometry.Rows = Image.GetRows();
  Geometry.CellSize = Image.GetCellSize();
  Geometry.OriginX = Image.GetOriginX();
  Geometry.OriginY = Image.GetOriginY();
  return Geometry;
}

// A computed value as a cell of Type keeps it: integer cells take it rounded, half to even, and
// keep the low bits of the two's complement number; float cells keep it as it is.
float KeptValue(float Value, uint8_t Type) {
  const uint32_t Low = RoundToLowBits(Value);
  switch (Type) {
  case ctSigned8:
    return static_cast<float>(static_cast<int32_t>(Low & 0xFFu) - ((Low & 0x80u) ? 256 : 0));
  case ctUnsigned8:
    return static_cast<float>(Low & 0xFFu);
  case ctSigned16:
    return static_cast<float>(static_cast<int32_t>(Low & 0xFFFFu) - ((Low & 0x8000u) ? 65536 : 0));
  case ctUnsigned16:
    return static_cast<float>(Low & 0xFFFFu);
  case ctSigned32:
    return static_cast<float>(static_cast<int64_t>(Low) - ((Low & 0x80000000u) ? 4294967296 : 0));
  default:
    return Value;
  }
}

// Whether a projection name says that no coordinate system is known.
bool NamesNoSystem(const std::string& Projection) {
  const std::string Name = UpperCase(UnquoteText(Projection));
  return Name.empty() || Name == "RAW" || Name == "UNKNOWN";
}

// The per-cell sampling of one output line, the reference the line sampler is checked against:
// each cell read on its own through the facades' cell access.
class TCellSampling {
public:
  TCellSampling(TDataSet2& Hi, TDataSet2& Color, const TOutputGrid& Grid,
                const TImageGeometry& HiGeometry, const TRunOptions& Options, int32_t y)
      : FHi(Hi), FColor(Color), FGrid(Grid), FHiGeometry(HiGeometry), FMethod(Options.Resample),
        FNull(ToSingle(Options.NullValue)),
        FBands(Options.FusedBands.empty()
                   ? std::vector<uint32_t>(Options.ColorBands.begin(), Options.ColorBands.end())
                   : Options.FusedBands) {
    // Positions are worked out in extended precision and stored as doubles, the precision the
    // datasets take them in.
    FY = ToDouble(Grid.OriginY - y * static_cast<long double>(Grid.CellSize));
    FHiRowInside = HiResCellIndex((HiGeometry.OriginY - static_cast<long double>(FY)) /
                                      static_cast<long double>(Grid.CellSize),
                                  HiGeometry.Rows, FHiRow);
  }

  // Cell x of the line: its hi-res value and its colour bands (those of the options, in order).
  void Sample(int32_t x, float& Grey, float* Bands) const {
    const long double CellSize = FGrid.CellSize;
    const double X = ToDouble(x * CellSize + FGrid.OriginX);
    uint32_t HiCol = 0;
    Grey = FNull;
    if (!FHiRowInside ||
        !HiResCellIndex((static_cast<long double>(X) - FHiGeometry.OriginX) / CellSize,
                        FHiGeometry.Cols, HiCol) ||
        !FHi.GetCell(HiCol, FHiRow, 0, Grey))
      Grey = FNull;
    // Every band starts at the null value so that a colour image without some of them gives the
    // same result in every cell rather than whatever the previous cell left behind. The first
    // band decides whether the colour is there at all.
    const size_t Count = FBands.size();
    for (size_t Band = 0; Band < Count; ++Band)
      Bands[Band] = FNull;
    if (FColor.GetCellAtXY(FBands[0], Bands[0], X, FY, FMethod, FNull)) {
      for (size_t Band = 1; Band < Count; ++Band)
        FColor.GetCellAtXY(FBands[Band], Bands[Band], X, FY, FMethod, FNull);
    } else {
      for (size_t Band = 0; Band < Count; ++Band)
        Bands[Band] = FNull;
    }
  }

private:
  TDataSet2& FHi;
  TDataSet2& FColor;
  const TOutputGrid& FGrid;
  const TImageGeometry& FHiGeometry;
  uint8_t FMethod;
  float FNull;
  const std::vector<uint32_t> FBands;
  double FY = 0.0;
  bool FHiRowInside = false;
  uint32_t FHiRow = 0;
};

// The datasets and working values of one run. Each step returns false with FResult set when the
// run cannot go on; exceptions are left to the caller.
class TPanSharpenRun {
public:
  TPanSharpenRun(const TRunOptions& Options, const std::atomic<bool>& Cancel,
                 const TLineDone& OnLine, TJobPath Path, unsigned Workers)
      : FOptions(Options), FCancel(Cancel), FOnLine(OnLine), FPath(Path), FWorkers(Workers) {}

  void Run(const std::string& HiResName, const std::string& ColorName, const std::string& OutName) {
    if (!OpenInputs(HiResName, ColorName) || !OutputSparesInputs(OutName, HiResName, ColorName) ||
        !OpenOutput(OutName))
      return;
    // Registration cell (0, 0) lies at the output origin. An image without its georeferencing
    // is no result: a failure to write it ends the run with the dataset's text.
    FOutput->SetGeoInfo(FOutSpheroid, FOutDatum, FGrid.CellSize, FGrid.CellSize, 0.0, 0.0,
                        FGrid.OriginX, FGrid.OriginY, FOutProjection);
    const std::string GeoError = FOutput->GetErrorText();
    if (!GeoError.empty()) {
      Fail(GeoError);
      return;
    }
    FCols = FGrid.Cols;
    FLines = FGrid.Rows;
    ProcessLines();
  }

  // The cells of Memory.Window into Memory's planes instead of an output file.
  void RunInMemory(const std::string& HiResName, const std::string& ColorName,
                   TMemoryOutput& Memory);

  // Releasing the output completes its file; the inputs go after it. An output whose header or
  // encoding cannot be written is no result: the run ends with its text, unless it had already
  // ended with another.
  void Release() {
    if (FOutput && FOutput->DataSet() && !FOutput->DataSet()->FinishFile() && FResult.Succeeded())
      Fail(FOutput->GetErrorText());
    FOutput.reset();
    FColor.reset();
    FHiRes.reset();
  }

  // Ends the run as a failure with Reason as its text.
  void Fail(std::string Reason) { FResult = TJobResult::Failure(std::move(Reason)); }

  TJobResult FResult;
  TJobNotice FOnNotice;

private:
  bool ColorBandsUsable(const std::string& ColorName);
  bool OpenInputs(const std::string& HiResName, const std::string& ColorName);
  bool OutputSparesInputs(const std::string& OutName, const std::string& HiResName,
                          const std::string& ColorName);
  bool OpenOutput(const std::string& OutName);
  void ProcessLines();
  bool ProcessLineByCell(int32_t Line, int32_t y);
  // The fusion step's first pass over the grid, by line where ByLine says so, else cell by cell;
  // false with the run stopped when a stop was asked for during it.
  bool OverlapPass(bool ByLine);
  bool OverlapPassOnWorkers(TLineSpan Span, const TSampleLineByCell& ByCell);
  bool StoreLine(int32_t Line, int32_t y, const float* const* Bands);
  // A write to the output failed: the run ends with the output's text. Returns false.
  bool WriteFailed();
  bool WriteFailed(const std::string& Reason); // the write's own reason

  TRunOptions FOptions; // with FusedBands set to the bands fused, for the methods other than HSV's
  const std::atomic<bool>& FCancel;
  const TLineDone& FOnLine;
  TJobPath FPath;
  unsigned FWorkers; // threads that work out lines ahead; 0: this thread does
  std::string FOutName;
  std::unique_ptr<TDataSet2> FHiRes;
  std::unique_ptr<TDataSet2> FColor;
  std::unique_ptr<TDataSet2> FOutput;
  TImageGeometry FHiGeometry;
  TOutputGrid FGrid;
  std::unique_ptr<TFusionStep> FFusion; // of the cells worked out here
  TMemoryOutput* FMemory = nullptr;     // the planes the cells go to instead of FOutput
  uint8_t FCellType = 0;                // of the output's cells
  uint32_t FOutBands = 3;               // the output's bands
  // The output band a plane of the memory output shows: the first three, the last one again
  // for an output of fewer.
  uint32_t MemoryBand(uint32_t Plane) const { return std::min(Plane, FOutBands - 1); }
  // The cells worked out: FCols columns from FFirstCol and FLines lines from FFirstLine, every
  // FStep-th; the whole grid for an output file.
  int32_t FFirstCol = 0, FFirstLine = 0, FStep = 1, FCols = 0, FLines = 0;
  std::string FOutSpheroid, FOutDatum, FOutProjection;
};

bool TPanSharpenRun::OpenInputs(const std::string& HiResName, const std::string& ColorName) {
  FHiRes = std::make_unique<TDataSet2>();
  if (!FHiRes->Open(HiResName, 0, 0, ctUnsigned8, 1, omRead)) {
    Fail(FHiRes->GetErrorText());
    return false;
  }
  FHiGeometry = GeometryOf(*FHiRes);

  FColor = std::make_unique<TDataSet2>();
  if (!FColor->Open(ColorName, 0, 0, ctUnsigned8, 1, omRead)) {
    Fail(FColor->GetErrorText());
    return false;
  }
  if (!ColorBandsUsable(ColorName)) return false;
  // Which inputs an outside library reads (the others are read by this program's own code).
  for (const TDataSet2* Input : {FHiRes.get(), FColor.get()}) {
    const std::string Reader = Input->GetReaderName();
    if (!Reader.empty() && FOnNotice)
      FOnNotice((Input == FHiRes.get() ? HiResName : ColorName) + kJobReadThrough + Reader);
  }
  const TImageGeometry ColorGeometry = GeometryOf(*FColor);

  const TOutputGridResult Grid = ComputeOutputGrid(FHiGeometry, ColorGeometry);
  if (!Grid.Ok()) {
    std::string Reason = Grid.Failure;
    if (Reason == kJobNoOverlap) Reason += ": " + HiResName + ", " + ColorName;
    Fail(std::move(Reason));
    return false;
  }
  FGrid = Grid.Grid;

  // The hi-res image names the output's geography; the colour image fills what it leaves open,
  // and names it whole when the hi-res image knows no coordinate system of its own (a bitmap
  // with a world file beside a GeoTIFF keeps the GeoTIFF's).
  std::string HiProjection, ColorProjection;
  FHiRes->GetProjection(HiProjection);
  FColor->GetProjection(ColorProjection);
  TDataSet2* Namer = FHiRes.get();
  if (NamesNoSystem(HiProjection) && !NamesNoSystem(ColorProjection)) Namer = FColor.get();
  const auto Name = [this, Namer](void (TDataSet2::*Get)(std::string&), std::string& Out) {
    Out.clear();
    (Namer->*Get)(Out);
    if (Out.empty()) (FColor.get()->*Get)(Out);
    if (Out == "RAW") Out = "Unknown";
  };
  Name(&TDataSet2::GetSpheroid, FOutSpheroid);
  Name(&TDataSet2::GetDatum, FOutDatum);
  Name(&TDataSet2::GetProjection, FOutProjection);
  return true;
}

// The bands chosen as red, green and blue must be in the colour image. The usual choice, its
// first three, keeps reading an image of fewer bands as before: the missing ones are null.
// The other methods fuse the bands named (FusedBands, or ColorBands when not the first three),
// else every band of the image: FOptions.FusedBands says which from here on.
bool TPanSharpenRun::ColorBandsUsable(const std::string& ColorName) {
  const uint32_t Count = FColor->GetBands();
  const bool Three = FusesThreeBands(FOptions.Method);
  if (Three && !FOptions.FusedBands.empty()) {
    Fail(kJobThreeBands + std::string(FusionMethodName(FOptions.Method)) + ", " +
         std::to_string(FOptions.FusedBands.size()) + " named");
    return false;
  }
  std::vector<uint32_t> Bands(FOptions.ColorBands.begin(), FOptions.ColorBands.end());
  bool Named = FOptions.ColorBands != kDefaultColorBands;
  if (!Three) {
    if (!FOptions.FusedBands.empty()) {
      Bands = FOptions.FusedBands;
      Named = true;
    } else if (!Named) {
      Bands.clear();
      for (uint32_t Band = 0; Band < std::max<uint32_t>(Count, 1); ++Band)
        Bands.push_back(Band);
    }
  }
  if (Named) {
    for (const uint32_t Band : Bands) {
      if (Band >= Count) {
        Fail(kJobNoSuchBand + std::to_string(uint64_t{Band} + 1) + " in " + ColorName +
             " (it has " + std::to_string(Count) + ")");
        return false;
      }
    }
  }
  if (FOptions.Method == fmBrovey && !FOptions.Weights.empty() &&
      FOptions.Weights.size() != Bands.size()) {
    Fail(kJobWeightCount + std::to_string(FOptions.Weights.size()) + " weights for " +
         std::to_string(Bands.size()) + " bands of " + ColorName);
    return false;
  }
  if (!Three) FOptions.FusedBands = Bands;
  if (Count > 3 && FOnNotice && Three)
    FOnNotice(ColorName + " has " + std::to_string(Count) + " bands: bands " +
              std::to_string(uint64_t{Bands[0]} + 1) + ", " +
              std::to_string(uint64_t{Bands[1]} + 1) + " and " +
              std::to_string(uint64_t{Bands[2]} + 1) + " are taken as red, green and blue");
  else if (Count > 3 && FOnNotice && !Named)
    FOnNotice(ColorName + " has " + std::to_string(Count) + " bands: all " + std::to_string(Count) +
              " are fused, and the output has as many");
  return true;
}

// Creating the output replaces its file and writes its side files: none of them may be a file of
// an input (whatever name leads to it), nor may a side file of the output be the output itself.
bool TPanSharpenRun::OutputSparesInputs(const std::string& OutName, const std::string& HiResName,
                                        const std::string& ColorName) {
  if (OutName.empty()) return true; // refused when the output is opened
  const std::vector<std::string> OutFiles = DataSetFiles(OutName, DetectByExtension(OutName), true);
  std::vector<std::string> InFiles = DataSetFiles(HiResName, FHiRes->GetKind());
  for (const std::string& File : DataSetFiles(ColorName, FColor->GetKind()))
    InFiles.push_back(File);
  for (size_t I = 0; I < OutFiles.size(); ++I) {
    for (const std::string& InFile : InFiles) {
      if (SameFile(OutFiles[I], InFile)) {
        Fail(kJobOutputIsInput + InFile);
        return false;
      }
    }
    if (I > 0 && SameFile(OutFiles[I], OutName)) {
      Fail(kJobSideFileIsOutput + OutName);
      return false;
    }
  }
  return true;
}

bool TPanSharpenRun::OpenOutput(const std::string& OutName) {
  FOutName = OutName;
  if (OutName.empty()) {
    Fail(kJobNoOutputName);
    return false;
  }
  // A format that cannot hold the output's bands is refused before anything is created.
  FOutBands = MakeFusionStep(FOptions, FHiRes->GetCellType())
                  ->OutputBands(static_cast<uint32_t>(SampledBandCount(FOptions)));
  if (FOutBands != 3) {
    const TFormatRow* Row = FormatTable().Find(DetectByExtension(OutName));
    if (Row && (Row->Creates.BandCounts & BandCountBit(FOutBands)) == 0) {
      Fail(std::string(Row->LongName) + kJobBandsNotHeld + std::to_string(FOutBands) +
           " bands: " + OutName);
      return false;
    }
  }
  FOutput = std::make_unique<TDataSet2>();
  if (!FOutput->Open(OutName, static_cast<uint32_t>(FGrid.Cols), static_cast<uint32_t>(FGrid.Rows),
                     FHiRes->GetCellType(), FOutBands, omCreate)) {
    Fail(FOutput->GetErrorText());
    return false;
  }
  FCellType = FOutput->GetCellType();
  return true;
}

void TPanSharpenRun::RunInMemory(const std::string& HiResName, const std::string& ColorName,
                                 TMemoryOutput& Memory) {
  Memory.Cols = Memory.Rows = Memory.LinesDone = 0;
  for (int Band = 0; Band < 3; ++Band) {
    Memory.Bytes[Band].clear();
    Memory.Floats[Band].clear();
  }
  if (!OpenInputs(HiResName, ColorName)) return;
  FMemory = &Memory;
  FCellType = FHiRes->GetCellType(); // the type an output file would be created with
  FOutBands = MakeFusionStep(FOptions, FCellType)
                  ->OutputBands(static_cast<uint32_t>(SampledBandCount(FOptions)));
  Memory.Grid = FGrid;
  Memory.CellType = FCellType;
  TGridWindow W = Memory.Window;
  W.Step = std::max(W.Step, 1);
  W.FirstCol = std::max(W.FirstCol, 0);
  W.FirstLine = std::max(W.FirstLine, 0);
  W.LastCol = std::min(W.LastCol, FGrid.Cols - 1);
  W.LastLine = std::min(W.LastLine, FGrid.Rows - 1);
  if (W.FirstCol > W.LastCol || W.FirstLine > W.LastLine) {
    Memory.Clipped = W;
    return;
  }
  // Both ends lie in the grid, so their distance is a 32-bit number.
  FCols = (W.LastCol - W.FirstCol) / W.Step + 1;
  FLines = (W.LastLine - W.FirstLine) / W.Step + 1;
  W.LastCol = W.FirstCol + (FCols - 1) * W.Step;
  W.LastLine = W.FirstLine + (FLines - 1) * W.Step;
  Memory.Clipped = W;
  FFirstCol = W.FirstCol;
  FFirstLine = W.FirstLine;
  FStep = W.Step;
  const size_t Cells = static_cast<size_t>(FCols) * static_cast<size_t>(FLines);
  for (int Band = 0; Band < 3; ++Band) {
    if (FCellType == ctUnsigned8)
      Memory.Bytes[Band].assign(Cells, 0);
    else
      Memory.Floats[Band].assign(Cells, 0.0f);
  }
  Memory.Cols = FCols;
  Memory.Rows = FLines;
  ProcessLines();
}

// Line Line of the cells worked out (output line y): to the output file whole, or to the planes
// as the file would keep it.
bool TPanSharpenRun::StoreLine(int32_t Line, int32_t y, const float* const* Bands) {
  if (!FMemory) {
    return FOutput->WriteRowBands(static_cast<uint32_t>(y), Bands) || WriteFailed();
  }
  const size_t Cols = static_cast<size_t>(FCols);
  const size_t Start = static_cast<size_t>(Line) * Cols;
  for (uint32_t Band = 0; Band < 3; ++Band) {
    const float* From = Bands[MemoryBand(Band)];
    if (FCellType == ctUnsigned8) {
      RoundToLowBytes(From, Cols, FMemory->Bytes[Band].data() + Start, 1);
    } else {
      float* Out = FMemory->Floats[Band].data() + Start;
      for (size_t i = 0; i < Cols; ++i)
        Out[i] = KeptValue(From[i], FCellType);
    }
  }
  return true;
}

bool TPanSharpenRun::WriteFailed() {
  return WriteFailed(FOutput->GetErrorText());
}

bool TPanSharpenRun::WriteFailed(const std::string& Reason) {
  // A file that another program cut short says so; any other failure has its own text.
  TDataSetRoot2* Output = FOutput->DataSet();
  if (Output && Output->FMode == omCreate && !Output->FileKeptItsSize()) {
    Fail(Output->FErrorText);
    return false;
  }
  Fail(Reason.empty() ? kJobWriteFailed + FOutName : Reason);
  return false;
}

// The reference: every cell on its own, read and written through the facades' cell access.
bool TPanSharpenRun::ProcessLineByCell(int32_t Line, int32_t y) {
  TFusionStep& Fusion = *FFusion;
  const TCellSampling Sampling(*FHiRes, *FColor, FGrid, FHiGeometry, FOptions, y);
  const uint32_t Sampled = static_cast<uint32_t>(SampledBandCount(FOptions));
  std::vector<float> Rgb(std::max<uint32_t>(Sampled, 3));
  for (int32_t i = 0; i < FCols; ++i) {
    const int32_t x = FFirstCol + i * FStep;
    float Grey = 0.0f;
    Sampling.Sample(x, Grey, Rgb.data());
    Fusion.FuseCell(Grey, Rgb.data(), Sampled);
    for (uint32_t Band = 0; Band < (FMemory ? 3 : FOutBands); ++Band) {
      if (!FMemory) {
        if (!FOutput->SetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), Band, Rgb[Band]))
          return WriteFailed();
      } else {
        const size_t At =
            static_cast<size_t>(Line) * static_cast<size_t>(FCols) + static_cast<size_t>(i);
        const float Value = Rgb[MemoryBand(Band)];
        if (FCellType == ctUnsigned8)
          FMemory->Bytes[Band][At] = RoundToLowByte(Value);
        else
          FMemory->Floats[Band][At] = KeptValue(Value, FCellType);
      }
    }
  }
  return true;
}

// English ordinal suffix of N ("st" of 1, 21, 101; "th" of 11 to 13).
const char* Ordinal(int32_t N) {
  if (N % 100 >= 11 && N % 100 <= 13) return "th";
  switch (N % 10) {
  case 1:
    return "st";
  case 2:
    return "nd";
  case 3:
    return "rd";
  default:
    return "th";
  }
}

// Over the whole grid (every n-th line of a tall one), also for a window into memory: the
// statistics, and so the cells, are those of the run that writes the output.
bool TPanSharpenRun::OverlapPass(bool ByLine) {
  TLineSampler Sampler(*FHiRes, *FColor, FGrid, FHiGeometry, FOptions);
  const auto ByCell = [this](int32_t y, float* Hi, float* const* Bands) {
    const TCellSampling Sampling(*FHiRes, *FColor, FGrid, FHiGeometry, FOptions, y);
    std::vector<float> Cell(SampledBandCount(FOptions));
    for (int32_t x = 0; x < FGrid.Cols; ++x) {
      Sampling.Sample(x, Hi[x], Cell.data());
      for (size_t Band = 0; Band < Cell.size(); ++Band)
        Bands[Band][x] = Cell[Band];
    }
  };
  // A tall grid: every n-th line, from the middle of the first n.
  const int32_t Step = (FGrid.Rows - 1) / kMaxStatisticsLines + 1;
  const int32_t First = Step / 2;
  const int32_t Lines = (FGrid.Rows - First - 1) / Step + 1;
  if (Step > 1 && FOnNotice)
    FOnNotice(std::string(FusionMethodName(FOptions.Method)) + kJobStatisticsFrom +
              std::to_string(Step) + Ordinal(Step) + " line of the output grid (" +
              std::to_string(Lines) + " of " + std::to_string(FGrid.Rows) + " lines)");
  if (ByLine && FWorkers > 0 && !FMemory) {
    if (OverlapPassOnWorkers({First, Step, Lines}, ByCell)) return true;
  } else if (RunOverlapPass(Sampler, *FFusion, First, Step, Lines, ByLine, ByCell, FCancel)) {
    return true;
  }
  FResult = {TJobResult::TOutcome::Stopped, kJobUserAbort};
  return false;
}

// The lines of the pass sampled on the workers, which work out the step's figures of each line
// too, added to the step here in line order: the same statistics, bit for bit, as RunOverlapPass
// gathers, on any number of threads.
bool TPanSharpenRun::OverlapPassOnWorkers(TLineSpan Span, const TSampleLineByCell& ByCell) {
  TLineWorkers Workers(FWorkers, *FHiRes, *FColor, FGrid, FHiGeometry, FOptions, *FFusion, Span,
                       false);
  const size_t Cols = static_cast<size_t>(FGrid.Cols);
  const uint32_t Count = static_cast<uint32_t>(SampledBandCount(FOptions));
  std::vector<std::vector<float>> Values(Count, std::vector<float>(Cols));
  std::vector<float*> Bands;
  for (std::vector<float>& Band : Values)
    Bands.push_back(Band.data());
  std::vector<float> Hi(Cols);
  for (int32_t Index = 0; Index < Span.Count; ++Index) {
    const TLineWorkers::TLine Line = Workers.Take(Index);
    if (Line.Figures) {
      FFusion->AddLineFigures(*Line.Figures);
    } else {
      ByCell(Span.First + Index * Span.Step, Hi.data(), Bands.data());
      FFusion->Observe({Hi.data(), Bands.data(), Count, Cols});
    }
    Workers.Release(Index);
    if (FCancel.load()) return false;
  }
  FFusion->EndOverlapPass();
  return true;
}

void TPanSharpenRun::ProcessLines() {
  const int32_t LastLine = FLines - 1;
  // Whole lines where the output takes them, worked out ahead on the workers or here; the
  // reference path cell by cell otherwise, and for any line whose rows cannot be read whole.
  const bool ByLine = FPath == TJobPath::ByLine &&
                      (FMemory || FOutput->GetCols() == static_cast<uint32_t>(FGrid.Cols));
  std::unique_ptr<TLineWorkers> Workers;
  std::unique_ptr<TLineSampler> Sampler;
  std::vector<std::vector<float>> Rgb(std::max<size_t>(SampledBandCount(FOptions), 3));
  // Byte cells are rounded to whole numbers: the fusion may take its faster paths.
  FFusion = MakeFusionStep(FOptions, FCellType);
  if (FFusion->NeedsOverlapPass() && !OverlapPass(ByLine)) return;
  if (ByLine && FWorkers > 0 && !FMemory) {
    Workers =
        std::make_unique<TLineWorkers>(FWorkers, *FHiRes, *FColor, FGrid, FHiGeometry, FOptions,
                                       *FFusion, TLineSpan{0, 1, FGrid.Rows}, true, FOutput.get());
  } else if (ByLine) {
    Sampler = std::make_unique<TLineSampler>(*FHiRes, *FColor, FGrid, FHiGeometry, FOptions,
                                             FFirstCol, FStep, FCols);
    for (std::vector<float>& Band : Rgb)
      Band.resize(static_cast<size_t>(FCols));
  }
  std::vector<float*> Lines;
  for (std::vector<float>& Band : Rgb)
    Lines.push_back(Band.data());

  for (int32_t Line = 0; Line < FLines; ++Line) {
    const int32_t y = FFirstLine + Line * FStep;
    TLineWorkers::TLine Worked;
    if (Workers) {
      Worked = Workers->Take(y);
    } else if (Sampler && Sampler->Compute(y, Lines.data(), FFusion.get())) {
      Worked.Bands = Lines.data();
    }
    const bool Stored = Worked.WriteFailure ? WriteFailed(*Worked.WriteFailure)
                        : Worked.Written    ? true
                        : Worked.Bands      ? StoreLine(Line, y, Worked.Bands)
                                            : ProcessLineByCell(Line, y);
    if (Workers) Workers->Release(y);
    if (!Stored) return;
    // Cells an input holds but its reader could not decode end the run rather than pass for
    // cells without data (the workers' lines fall back to these datasets and meet the failure).
    for (const TDataSet2* Input : {FHiRes.get(), FColor.get()}) {
      const std::string Failure = Input->GetReadFailure();
      if (!Failure.empty()) {
        Fail(Failure);
        return;
      }
    }

    if (FMemory) {
      FMemory->LinesDone = Line + 1;
    } else {
      // Pages of a file that shrank under us read as zeros: the run cannot be trusted any more.
      // (A run into memory leaves the record alone: it belongs to the run that writes a file,
      // which may be going on at the same time.)
      std::string Shrunk;
      if (MappedViewFault(Shrunk)) {
        Fail((Shrunk == FOutName ? kJobOutputChanged : kJobFileShrank) + Shrunk);
        return;
      }
    }
    if (FCancel.load()) {
      FResult = {TJobResult::TOutcome::Stopped, kJobUserAbort}; // the line stays written
      return;
    }
    if (FOnLine) FOnLine(Line, LastLine);
  }
}

// Runs Work on Job: an exception ends the job as a failure with its message. Also after a stop
// or a failure, the output's file is completed here.
template <class TWork> TJobResult Finish(TPanSharpenRun& Job, const TWork& Work) {
  try {
    Work();
  } catch (const std::exception& E) {
    Job.Fail(E.what());
  } catch (...) {
    Job.Fail(kJobUnknownFailure);
  }
  Job.Release();
  return Job.FResult;
}

} // namespace

TJobResult RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                            const std::string& OutName, const TRunOptions& Options,
                            const std::atomic<bool>& Cancel, const TLineDone& OnLine, TJobPath Path,
                            unsigned Threads, const TJobNotice& OnNotice) {
  // One worker per core; one thread means the lines are worked out here, without workers.
  if (Threads == 0) Threads = Options.Threads;
  if (Threads == 0) Threads = UsableProcessorCount();
  ClearMappedViewFaults(); // what an earlier run met is not this one's
  TPanSharpenRun Job(Options, Cancel, OnLine, Path, Threads > 1 ? Threads : 0);
  Job.FOnNotice = OnNotice;
  return Finish(Job, [&] { Job.Run(HiResName, ColorName, OutName); });
}

TJobResult RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                            TMemoryOutput& Output, const TRunOptions& Options,
                            const std::atomic<bool>& Cancel, const TLineDone& OnLine,
                            TJobPath Path) {
  TPanSharpenRun Job(Options, Cancel, OnLine, Path, 0);
  return Finish(Job, [&] { Job.RunInMemory(HiResName, ColorName, Output); });
}

float TMemoryOutput::Value(int32_t Col, int32_t Row, int Band) const {
  const size_t At = static_cast<size_t>(Row) * static_cast<size_t>(Cols) + static_cast<size_t>(Col);
  return ByteCells() ? static_cast<float>(Bytes[Band][At]) : Floats[Band][At];
}

} // namespace blendra
