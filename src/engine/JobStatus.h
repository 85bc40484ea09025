// How a pan-sharpening job ended, and the status texts it ends with besides the messages of the
// datasets and of exceptions. The front ends show the text as it is and decide on the outcome.
#pragma once

#include <string>
#include <utility>

namespace blendra {

inline constexpr char kJobSuccess[] = "Successful Finish";
inline constexpr char kJobUserAbort[] = "User Abort";
inline constexpr char kJobNoOutputName[] = "No output file name";
inline constexpr char kJobHiResCoarser[] = "Hi-Res image step greater than Color step!";
inline constexpr char kJobBadGrid[] = "Output grid size out of range";
inline constexpr char kJobNoOverlap[] = "The hi-res and colour images do not overlap";
inline constexpr char kJobNoSuchBand[] = "No colour band "; // the band, "in", the file
// These are followed by the name of the file concerned.
inline constexpr char kJobOutputIsInput[] = "The output would overwrite an input file: ";
inline constexpr char kJobSideFileIsOutput[] = "A side file of the output would be the output: ";
inline constexpr char kJobFileShrank[] = "File changed while it was being read: ";
inline constexpr char kJobOutputChanged[] = "File changed while it was being written: ";
inline constexpr char kJobWriteFailed[] = "Cannot write ";
inline constexpr char kJobUnknownFailure[] = "Unexpected error"; // a non-standard exception

// The end of a job: its outcome and the status text shown for it (kJobSuccess, kJobUserAbort,
// or the reason of the failure).
struct TJobResult {
  enum class TOutcome {
    Success, // the output is complete
    Stopped, // a stop was asked for and found after a line, which stays written
    Failed,
  };
  TOutcome Outcome = TOutcome::Success;
  std::string Text = kJobSuccess;

  bool Succeeded() const { return Outcome == TOutcome::Success; }
  bool Stopped() const { return Outcome == TOutcome::Stopped; }
  // A failure with Reason as its text.
  static TJobResult Failure(std::string Reason) { return {TOutcome::Failed, std::move(Reason)}; }
};

} // namespace blendra
