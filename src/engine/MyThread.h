// The window's way of running a pan-sharpening job: the job function on a worker thread, with
// the progress shown on the front end's thread after every line and a completion handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/JobStatus.h"
#include "engine/RunOptions.h"
#include "platform/Thread.h"

namespace blendra {

// Shared with the front ends: a job is in progress; the user asked the running job to stop.
extern std::atomic<bool> JobRunning;
extern std::atomic<bool> CancelRequested;

// What the front end shows after a line: gauge per cent and the two time texts
// ("Elapsed Time 0:0:3", "Remaining Time 0:1:7").
struct TJobProgress {
  int Percent = 0;
  std::string ElapsedText;
  std::string RemainingText;
};

// Final: the worker starts in the constructor, so no derived part may be left to construct.
class TMyThread final : public TThread {
public:
  // Runs on the front end's thread (through the dispatcher) after every line.
  using TProgressDisplay = std::function<void(const TJobProgress& Progress)>;
  // Runs on the front end's thread when the job has ended.
  using TDoneHandler = std::function<void(TMyThread& Job)>;

  // Stores the arguments and starts the worker at once. The front end sets JobRunning before and
  // clears CancelRequested; the worker clears JobRunning as its last step. Display and OnDone
  // run through the thread's dispatcher (see platform/Thread.h for waiting on a job).
  TMyThread(const std::string& InName1, const std::string& InName2, const std::string& OutName,
            const TRunOptions& Options, TProgressDisplay Display = {}, TDoneHandler OnDone = {});
  ~TMyThread() override; // waits for the worker

  static std::string FormatDuration(double Days);
  // The progress shown after line CurrentLine of an output whose last line is LastLine, when
  // ElapsedDays have passed; nothing for a one-line output or before the first line.
  static std::optional<TJobProgress> ComputeProgress(int32_t CurrentLine, int32_t LastLine,
                                                     double ElapsedDays);

  // How the job ended, once it has ended (before: an empty text).
  const TJobResult& Result() const { return FResult; }
  // The job's status text, once the job has ended (empty before).
  const std::string& StatusText() const { return FResult.Text; }
  const TRunOptions& Options() const { return FOptions; }
  // The last line the job reported as done (-1 before the first) and the output's last line
  // (0 before the first report). Safe to read while the job runs.
  int32_t CurrentLine() const { return FCurrentLine.load(); }
  int32_t LastLine() const { return FLastLine.load(); }

protected:
  void Execute() override;

private:
  void LineDone(int32_t Line, int32_t Last);

  const std::string FInName1;
  const std::string FInName2;
  const std::string FOutName;
  const TRunOptions FOptions;
  TProgressDisplay FDisplay;
  TDoneHandler FOnDone;
  double FStartTime = 0.0; // start of the run in days, monotonic clock (only differences count)
  std::atomic<int32_t> FCurrentLine{-1};
  std::atomic<int32_t> FLastLine{0};
  TJobProgress FShown; // what the display shows now (worker thread only)
  bool FHaveShown = false;
  TJobResult FResult{TJobResult::TOutcome::Failed, std::string()};
};

} // namespace blendra
