#include "engine/MyThread.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "engine/FloatNarrow.h"
#include "engine/PanSharpenJob.h"

namespace blendra {

std::atomic<bool> JobRunning{false};
std::atomic<bool> CancelRequested{false};

namespace {

// Only differences of this clock are used: a monotonic clock keeps the elapsed time honest when
// the wall clock is set or changes to summer time during a run.
double NowDays() {
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  return std::chrono::duration_cast<Days>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
  FResult = RunPanSharpenJob(FInName1, FInName2, FOutName, FOptions, CancelRequested,
                             [this](int32_t Line, int32_t Last) { LineDone(Line, Last); });
  JobRunning.store(false);
}

// The display is called (and the job waits for it) only when what it shows would change: a line
// takes microseconds, the front end's repaint far longer.
void TMyThread::LineDone(int32_t Line, int32_t Last) {
  FLastLine.store(Last);
  FCurrentLine.store(Line);
  if (!FDisplay) return;
  const auto Progress = ComputeProgress(Line, Last, NowDays() - FStartTime);
  if (!Progress) return;
  if (FHaveShown && Progress->Percent == FShown.Percent &&
      Progress->ElapsedText == FShown.ElapsedText &&
      Progress->RemainingText == FShown.RemainingText)
    return;
  FShown = *Progress;
  FHaveShown = true;
  Synchronize([this] { FDisplay(FShown); });
}

} // namespace blendra
