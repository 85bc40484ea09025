// One pan-sharpening run on a worker thread: opens the high-resolution and the colour image,
// derives the output grid, creates the output and fills it line by line, reporting progress
// after every line and honouring a stop request between lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dataset/DataSet2.h"
#include "engine/RunOptions.h"
#include "platform/Thread.h"

namespace blendra {

// Shared with the front end: a job is in progress; the user asked the running job to stop.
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

  const std::string& StatusText() const { return FStatusText; }

  std::string FInName1;
  std::string FInName2;
  std::string FOutName;
  TRunOptions FOptions;
  std::unique_ptr<TDataSet2> FHiRes;
  std::unique_ptr<TDataSet2> FColor;
  std::unique_ptr<TDataSet2> FOutput;
  uint32_t FHiCols = 0, FHiRows = 0;
  uint32_t FColCols = 0, FColRows = 0;
  int32_t FOutRows = 0, FOutCols = 0;
  double FCellSize = 0.0;
  double FOriginX = 0.0, FOriginY = 0.0;
  std::string FOutSpheroid, FOutDatum, FOutProjection;
  double FHiCellSize = 0.0, FHiOriginX = 0.0, FHiOriginY = 0.0;
  double FColCellSize = 0.0, FColOriginX = 0.0, FColOriginY = 0.0;
  double FStartTime = 0.0; // start of the run in days, monotonic clock (only differences count)
  int32_t FLastLine = 0;
  int32_t FCurrentLine = -1;
  std::string FStatusText;

protected:
  void Execute() override;

private:
  bool OpenInputs();
  bool OpenOutput();
  void ProcessLines();
  void ShowProgress();

  TProgressDisplay FDisplay;
  TDoneHandler FOnDone;
};

} // namespace blendra
