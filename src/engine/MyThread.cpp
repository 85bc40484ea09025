#include "engine/MyThread.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "engine/FloatNarrow.h"
#include "engine/RgbHsv.h"

namespace blendra {

std::atomic<bool> JobRunning{false};
std::atomic<bool> CancelRequested{false};

namespace {

const char* const kSuccess = "Successful Finish";
const char* const kUserAbort = "User Abort";
const char* const kNoOutputName = "No output file name";
const char* const kHiResCoarser = "Hi-Res image step greater than Color step!";
const char* const kBadGrid = "Output grid size out of range";
const char* const kUnknownFailure = "Unexpected error";

// Only differences of this clock are used: a monotonic clock keeps the elapsed time honest when
// the wall clock is set or changes to summer time during a run.
double NowDays() {
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  return std::chrono::duration_cast<Days>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Cells along one axis of the output grid: one more than whole cells of CellSize fit Extent.
// False when that count is not a positive 32-bit number (negative or unusable cell sizes).
bool GridCount(double Extent, double CellSize, int32_t& Count) {
  const long double Cells =
      std::trunc(static_cast<long double>(Extent) / static_cast<long double>(CellSize)) + 1.0L;
  if (!(Cells >= 1.0L && Cells <= static_cast<long double>(std::numeric_limits<int32_t>::max())))
    return false;
  Count = static_cast<int32_t>(Cells);
  return true;
}

// The rounded cell index Position if it lies in [0, Count), for the hi-res lookup.
inline bool CellIndex(long double Position, uint32_t Count, uint32_t& Index) {
  const long double Rounded = std::nearbyint(Position);
  if (!(Rounded >= 0.0L && Rounded < static_cast<long double>(Count))) return false;
  Index = static_cast<uint32_t>(Rounded);
  return true;
}

void AppendInt(std::string& Text, long long Value) {
  char Buffer[24];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  Text.append(Buffer, Result.ptr);
}

} // namespace

TMyThread::TMyThread(const std::string& InName1, const std::string& InName2,
                     const std::string& OutName, const TRunOptions& Options,
                     TProgressDisplay Display, TDoneHandler OnDone)
    : FInName1(InName1), FInName2(InName2), FOutName(OutName), FOptions(Options),
      FDisplay(std::move(Display)), FOnDone(std::move(OnDone)) {
  FStatusText.clear();
  OnTerminate = [this] {
    if (FOnDone) FOnDone(*this);
  };
  Start();
}

TMyThread::~TMyThread() {
  // The worker uses this object's members, which are gone before the base destructor runs.
  WaitFor();
}

std::string TMyThread::FormatDuration(double Days) {
  long double Seconds = std::nearbyint(static_cast<long double>(Days) * 60.0L * 60.0L * 24.0L);
  // Far beyond any run, but kept inside the integer range so the conversion stays defined.
  constexpr long double kLimit = 4611686018427387904.0L; // 2^62
  if (std::isnan(Seconds)) Seconds = 0.0L;
  Seconds = std::clamp(Seconds, -kLimit, kLimit);
  const long long Total = static_cast<long long>(Seconds);
  const long long Hours = Total / 3600;
  const long long Minutes = (Total - Hours * 3600) / 60;
  const long long Secs = Total - Hours * 3600 - Minutes * 60;
  std::string Text;
  AppendInt(Text, Hours);
  Text += ':';
  AppendInt(Text, Minutes);
  Text += ':';
  AppendInt(Text, Secs);
  return Text;
}

std::optional<TJobProgress> TMyThread::ComputeProgress(int32_t CurrentLine, int32_t LastLine,
                                                       double ElapsedDays) {
  if (LastLine <= 0 || CurrentLine < 0 || CurrentLine > LastLine) return std::nullopt;
  TJobProgress Progress;
  const long double Fraction =
      static_cast<long double>(CurrentLine) / static_cast<long double>(LastLine);
  Progress.Percent = static_cast<int>(std::nearbyint(Fraction * 100.0L));
  Progress.ElapsedText = "Elapsed Time " + FormatDuration(ElapsedDays);
  // The mean time per finished line times the lines still to do.
  const long double Remaining = static_cast<long double>(LastLine - CurrentLine) * ElapsedDays /
                                (static_cast<long double>(CurrentLine) + 1.0L);
  Progress.RemainingText = "Remaining Time " + FormatDuration(ToDouble(Remaining));
  return Progress;
}

void TMyThread::Execute() {
  FStartTime = NowDays();
  FStatusText = kSuccess;
  try {
    if (OpenInputs() && OpenOutput()) {
      // Registration cell (0, 0) lies at the output origin.
      FOutput->SetGeoInfo(FOutSpheroid, FOutDatum, FCellSize, FCellSize, 0.0, 0.0, FOriginX,
                          FOriginY, FOutProjection);
      ProcessLines();
    }
  } catch (const std::exception& E) {
    FStatusText = E.what();
  } catch (...) {
    FStatusText = kUnknownFailure;
  }
  // Releasing the output completes its file, also after a stop or a failure.
  FOutput.reset();
  FColor.reset();
  FHiRes.reset();
  JobRunning.store(false);
}

bool TMyThread::OpenInputs() {
  FHiRes = std::make_unique<TDataSet2>();
  if (!FHiRes->Open(FInName1, 0, 0, 1, 1, 0)) {
    FStatusText = FHiRes->GetErrorText();
    return false;
  }
  FHiCols = FHiRes->GetCols();
  FHiRows = FHiRes->GetRows();
  FHiCellSize = FHiRes->GetCellSize();
  FHiOriginX = FHiRes->GetOriginX();
  FHiOriginY = FHiRes->GetOriginY();

  FColor = std::make_unique<TDataSet2>();
  if (!FColor->Open(FInName2, 0, 0, 1, 1, 0)) {
    FStatusText = FColor->GetErrorText();
    return false;
  }
  FColCols = FColor->GetCols();
  FColRows = FColor->GetRows();
  FColCellSize = FColor->GetCellSize();
  FColOriginX = FColor->GetOriginX();
  FColOriginY = FColor->GetOriginY();

  // The output takes the finer cell, starts at the later left edge and the lower top edge and
  // keeps the smaller extent. Cells are taken to be square, so the line extents use the X size.
  FCellSize = std::min(FHiCellSize, FColCellSize);
  FOriginX = std::max(FHiOriginX, FColOriginX);
  FOriginY = std::min(FHiOriginY, FColOriginY);
  const double ExtentX = std::min(static_cast<double>(FHiCols) * FHiCellSize,
                                  static_cast<double>(FColCols) * FColCellSize);
  const double ExtentY = std::fabs(std::min(static_cast<double>(FHiRows) * FHiCellSize,
                                            static_cast<double>(FColRows) * FColCellSize));
  const bool GridOk =
      GridCount(ExtentX, FCellSize, FOutCols) && GridCount(ExtentY, FCellSize, FOutRows);

  if (FHiCellSize > FColCellSize) {
    FStatusText = kHiResCoarser;
    return false;
  }
  if (!GridOk) {
    FStatusText = kBadGrid;
    return false;
  }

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

bool TMyThread::OpenOutput() {
  if (FOutName.empty()) {
    FStatusText = kNoOutputName;
    return false;
  }
  FOutput = std::make_unique<TDataSet2>();
  if (!FOutput->Open(FOutName, static_cast<uint32_t>(FOutCols), static_cast<uint32_t>(FOutRows),
                     FHiRes->GetCellType(), 3, 1)) {
    FStatusText = FOutput->GetErrorText();
    return false;
  }
  return true;
}

void TMyThread::ProcessLines() {
  FLastLine = FOutRows - 1;
  TDataSet2& HiRes = *FHiRes;
  TDataSet2& Color = *FColor;
  TDataSet2& Output = *FOutput;
  const uint8_t Method = FOptions.Resample;
  const float Null = ToSingle(FOptions.NullValue);
  const long double CellSize = FCellSize;

  for (int32_t y = 0; y < FOutRows; ++y) {
    const double Y = ToDouble(FOriginY - y * CellSize);
    uint32_t HiRow = 0;
    const bool HiRowInside =
        CellIndex((FHiOriginY - static_cast<long double>(Y)) / CellSize, FHiRows, HiRow);
    for (int32_t x = 0; x < FOutCols; ++x) {
      const double X = ToDouble(x * CellSize + FOriginX);
      uint32_t HiCol = 0;
      float Grey = Null;
      if (!HiRowInside ||
          !CellIndex((static_cast<long double>(X) - FHiOriginX) / CellSize, FHiCols, HiCol) ||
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

    if (CancelRequested.load()) {
      FStatusText = kUserAbort; // the line just finished stays written
      break;
    }
    FCurrentLine = y;
    if (FDisplay) Synchronize([this] { ShowProgress(); });
  }
}

void TMyThread::ShowProgress() {
  if (!FDisplay) return;
  if (const auto Progress = ComputeProgress(FCurrentLine, FLastLine, NowDays() - FStartTime))
    FDisplay(*Progress);
}

} // namespace blendra
