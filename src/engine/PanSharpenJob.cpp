#include "engine/PanSharpenJob.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "engine/FloatNarrow.h"
#include "engine/LineSampler.h"
#include "engine/LineWorkers.h"
#include "engine/OutputGrid.h"
#include "engine/RgbHsv.h"
#include "formats/Formats.h"
#include "platform/FileIo.h"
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

// The datasets and working values of one run. Each step returns false with FStatus set when the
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
      FStatus = GeoError;
      return;
    }
    ProcessLines();
  }

  // Releasing the output completes its file; the inputs go after it. An output whose header or
  // encoding cannot be written is no result: the run ends with its text, unless it had already
  // ended with another.
  void Release() {
    if (FOutput && FOutput->DataSet() && !FOutput->DataSet()->CompleteFile() &&
        FStatus == kJobSuccess)
      FStatus = FOutput->GetErrorText();
    FOutput.reset();
    FColor.reset();
    FHiRes.reset();
  }

  std::string FStatus = kJobSuccess;

private:
  bool OpenInputs(const std::string& HiResName, const std::string& ColorName);
  bool OutputSparesInputs(const std::string& OutName, const std::string& HiResName,
                          const std::string& ColorName);
  bool OpenOutput(const std::string& OutName);
  void ProcessLines();
  void ProcessLineByCell(int32_t y);

  const TRunOptions& FOptions;
  const std::atomic<bool>& FCancel;
  const TLineDone& FOnLine;
  TJobPath FPath;
  unsigned FWorkers; // threads that work out lines ahead; 0: this thread does
  std::string FHiName, FColorName;
  std::unique_ptr<TDataSet2> FHiRes;
  std::unique_ptr<TDataSet2> FColor;
  std::unique_ptr<TDataSet2> FOutput;
  TImageGeometry FHiGeometry;
  TOutputGrid FGrid;
  std::string FOutSpheroid, FOutDatum, FOutProjection;
};

bool TPanSharpenRun::OpenInputs(const std::string& HiResName, const std::string& ColorName) {
  FHiName = HiResName;
  FColorName = ColorName;
  FHiRes = std::make_unique<TDataSet2>();
  if (!FHiRes->Open(HiResName, 0, 0, ctUnsigned8, 1, omRead)) {
    FStatus = FHiRes->GetErrorText();
    return false;
  }
  FHiGeometry = GeometryOf(*FHiRes);

  FColor = std::make_unique<TDataSet2>();
  if (!FColor->Open(ColorName, 0, 0, ctUnsigned8, 1, omRead)) {
    FStatus = FColor->GetErrorText();
    return false;
  }
  const TImageGeometry ColorGeometry = GeometryOf(*FColor);

  const TOutputGridResult Grid = ComputeOutputGrid(FHiGeometry, ColorGeometry);
  if (!Grid.Ok()) {
    FStatus = Grid.Failure;
    return false;
  }
  FGrid = Grid.Grid;

  // The hi-res image names the output's geography; the colour image fills what it leaves open.
  const auto Name = [this](void (TDataSet2::*Get)(std::string&), std::string& Out) {
    Out.clear();
    (FHiRes.get()->*Get)(Out);
    if (Out.empty()) (FColor.get()->*Get)(Out);
    if (Out == "RAW") Out = "Unknown";
  };
  Name(&TDataSet2::GetSpheroid, FOutSpheroid);
  Name(&TDataSet2::GetDatum, FOutDatum);
  Name(&TDataSet2::GetProjection, FOutProjection);
  return true;
}

// Creating the output replaces its file and writes its side files: none of them may be a file of
// an input (whatever name leads to it), nor may a side file of the output be the output itself.
bool TPanSharpenRun::OutputSparesInputs(const std::string& OutName, const std::string& HiResName,
                                        const std::string& ColorName) {
  if (OutName.empty()) return true; // refused when the output is opened
  const std::vector<std::string> OutFiles = DataSetFiles(OutName, DetectByExtension(OutName));
  std::vector<std::string> InFiles = DataSetFiles(HiResName, FHiRes->GetKind());
  for (const std::string& File : DataSetFiles(ColorName, FColor->GetKind()))
    InFiles.push_back(File);
  for (size_t I = 0; I < OutFiles.size(); ++I) {
    for (const std::string& InFile : InFiles) {
      if (SameFile(OutFiles[I], InFile)) {
        FStatus = kJobOutputIsInput + InFile;
        return false;
      }
    }
    if (I > 0 && SameFile(OutFiles[I], OutName)) {
      FStatus = kJobSideFileIsOutput + OutName;
      return false;
    }
  }
  return true;
}

bool TPanSharpenRun::OpenOutput(const std::string& OutName) {
  if (OutName.empty()) {
    FStatus = kJobNoOutputName;
    return false;
  }
  FOutput = std::make_unique<TDataSet2>();
  if (!FOutput->Open(OutName, static_cast<uint32_t>(FGrid.Cols), static_cast<uint32_t>(FGrid.Rows),
                     FHiRes->GetCellType(), 3, omCreate)) {
    FStatus = FOutput->GetErrorText();
    return false;
  }
  return true;
}

// The reference: every cell on its own, read and written through the facades' cell access.
void TPanSharpenRun::ProcessLineByCell(int32_t y) {
  TDataSet2& HiRes = *FHiRes;
  TDataSet2& Color = *FColor;
  TDataSet2& Output = *FOutput;
  const uint8_t Method = FOptions.Resample;
  const float Null = ToSingle(FOptions.NullValue);
  // Positions are worked out in extended precision and stored as doubles, the precision the
  // datasets take them in.
  const long double CellSize = FGrid.CellSize;
  const double OriginX = FGrid.OriginX, OriginY = FGrid.OriginY;
  const double HiOriginX = FHiGeometry.OriginX, HiOriginY = FHiGeometry.OriginY;
  const uint32_t HiCols = FHiGeometry.Cols, HiRows = FHiGeometry.Rows;

  const double Y = ToDouble(OriginY - y * CellSize);
  uint32_t HiRow = 0;
  const bool HiRowInside =
      HiResCellIndex((HiOriginY - static_cast<long double>(Y)) / CellSize, HiRows, HiRow);
  for (int32_t x = 0; x < FGrid.Cols; ++x) {
    const double X = ToDouble(x * CellSize + OriginX);
    uint32_t HiCol = 0;
    float Grey = Null;
    if (!HiRowInside ||
        !HiResCellIndex((static_cast<long double>(X) - HiOriginX) / CellSize, HiCols, HiCol) ||
        !HiRes.GetCell(HiCol, HiRow, 0, Grey))
      Grey = Null;

    // G and B start at the null value so that a colour image without those bands gives the
    // same result in every cell rather than whatever the previous cell left behind.
    float R = Null, G = Null, B = Null;
    if (Color.GetCellAtXY(0, R, X, Y, Method, Null)) {
      Color.GetCellAtXY(1, G, X, Y, Method, Null);
      Color.GetCellAtXY(2, B, X, Y, Method, Null);
    } else {
      R = Null;
      G = Null;
      B = Null;
    }

    double V, H, S;
    RgbToHsv(V, H, S, R, G, B);
    HsvToRgb(R, G, B, Grey, H, S); // a negative saturation leaves the sampled colour
    Output.SetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, R);
    Output.SetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1, G);
    Output.SetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 2, B);
  }
}

void TPanSharpenRun::ProcessLines() {
  const int32_t LastLine = FGrid.Rows - 1;
  TDataSet2& Output = *FOutput;
  const float Null = ToSingle(FOptions.NullValue);
  // Whole lines where the output takes them, worked out ahead on the workers or here; the
  // reference path cell by cell otherwise, and for any line whose rows cannot be read whole.
  const bool ByLine =
      FPath == TJobPath::ByLine && Output.GetCols() == static_cast<uint32_t>(FGrid.Cols);
  std::unique_ptr<TLineWorkers> Workers;
  std::unique_ptr<TLineSampler> Sampler;
  std::vector<float> Rgb[3];
  // Byte cells are rounded to whole numbers: the transform may take its double-precision path.
  const bool ByteOutput = Output.GetCellType() == ctUnsigned8;
  if (ByLine && FWorkers > 0) {
    Workers = std::make_unique<TLineWorkers>(FWorkers, FHiName, FColorName, FGrid, FHiGeometry,
                                             FOptions.Resample, Null, ByteOutput);
  } else if (ByLine) {
    Sampler = std::make_unique<TLineSampler>(*FHiRes, *FColor, FGrid, FHiGeometry,
                                             FOptions.Resample, Null, ByteOutput);
    for (std::vector<float>& Band : Rgb)
      Band.resize(static_cast<size_t>(FGrid.Cols));
  }

  for (int32_t y = 0; y < FGrid.Rows; ++y) {
    const std::vector<float>* Line = nullptr;
    if (Workers)
      Line = Workers->Take(y);
    else if (Sampler && Sampler->Compute(y, Rgb[0].data(), Rgb[1].data(), Rgb[2].data()))
      Line = Rgb;
    if (Line) {
      for (uint32_t Band = 0; Band < 3; ++Band)
        Output.WriteRow(static_cast<uint32_t>(y), Band, Line[Band].data());
    } else {
      ProcessLineByCell(y);
    }
    if (Workers) Workers->Release(y);

    // Pages of a file that shrank under us read as zeros: the run cannot be trusted any more.
    std::string Shrunk;
    if (MappedViewFault(Shrunk)) {
      FStatus = kJobFileShrank + Shrunk;
      return;
    }
    if (FCancel.load()) {
      FStatus = kJobUserAbort; // the line just finished stays written
      return;
    }
    if (FOnLine) FOnLine(y, LastLine);
  }
}

} // namespace

std::string RunPanSharpenJob(const std::string& HiResName, const std::string& ColorName,
                             const std::string& OutName, const TRunOptions& Options,
                             const std::atomic<bool>& Cancel, const TLineDone& OnLine,
                             TJobPath Path, unsigned Threads) {
  // One worker per core; one thread means the lines are worked out here, without workers.
  if (Threads == 0) Threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  // The facade finds formats in the table this build registers.
  RegisterFormats();
  ClearMappedViewFaults(); // what an earlier run met is not this one's
  TPanSharpenRun Job(Options, Cancel, OnLine, Path, Threads > 1 ? Threads : 0);
  try {
    Job.Run(HiResName, ColorName, OutName);
  } catch (const std::exception& E) {
    Job.FStatus = E.what();
  } catch (...) {
    Job.FStatus = kJobUnknownFailure;
  }
  // Also after a stop or a failure: the output's file is completed here.
  Job.Release();
  return Job.FStatus;
}

} // namespace blendra
