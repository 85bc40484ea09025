// The run settings: three file names, the run options and the unattended flag. Loaded from the
// settings file, overridden by the command line, saved back by the window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/RunOptions.h"

namespace blendra {

extern std::array<std::string, 3> RunFileNames; // 0 hi-res input, 1 colour input, 2 output
extern TRunOptions RunOptions;
extern bool AutoStart;
// blendra-cli --assess: the quality figures of the methods instead of a run; --json prints them
// as JSON.
extern bool AssessRequested;
extern bool AssessJson;
// The methods named with -A, in the order given (a run takes the last, an assessment each).
extern std::vector<uint8_t> NamedMethods;

// The settings file: the program's own file name with ".ini", beside the program when that
// folder is writable, else in $XDG_CONFIG_HOME/blendra (default ~/.config/blendra).
std::string SettingsFileName();
// The same rule for a given program file.
std::string SettingsFileNameFor(const std::string& ProgramFile);
// The program's own file name (/proc/self/exe).
std::string ProgramFileName();

// Sets RunOptions to zero and AutoStart to false.
void ResetRunSettings();
void ReadIni(const std::string& FileName = SettingsFileName());
bool WriteIni(const std::string& FileName = SettingsFileName());
// Arguments without the program name. Returns what makes the command line unusable (an option
// whose value cannot be taken), empty when nothing does; the other options still apply.
std::string ParseCommandLine(const std::vector<std::string>& Args);
std::string ParseCommandLine(int argc, char** argv);

// The largest thread count the command line and the settings file take.
constexpr uint32_t kMaxThreads = 256;
// A thread count as the user writes it: a number from 1 to kMaxThreads. False for anything else.
bool ParseThreadCount(const std::string& Text, uint32_t& Threads);

// The colour bands as the user writes them: three band numbers from 1, separated by commas
// ("4,3,2"). False for anything else.
bool ParseColorBands(const std::string& Text, TColorBands& Bands);
std::string FormatColorBands(const TColorBands& Bands);
// Any number of band numbers from 1, separated by commas ("1,2,3,4"), as counted from 0. False
// for anything else.
bool ParseBandList(const std::string& Text, std::vector<uint32_t>& Bands);
std::string FormatBandList(const std::vector<uint32_t>& Bands);

// Brovey's weights as the user writes them: finite numbers separated by commas ("0.3,0.3,0.4"),
// with "." as the decimal separator. False for anything else (and for no number at all).
bool ParseWeights(const std::string& Text, std::vector<double>& Weights);
// The shortest text of each weight that reads back the same, separated by commas.
std::string FormatWeights(const std::vector<double>& Weights);

} // namespace blendra
