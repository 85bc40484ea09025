// The status texts a pan-sharpening job ends with, besides the messages of the datasets and of
// exceptions. The front ends show them as they are; kJobSuccess is the one that means the output
// is complete, and the command-line program turns it into its exit status.
#pragma once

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

} // namespace blendra
