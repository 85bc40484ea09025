#include "settings/RunSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "dataset/TextUtils.h"
#include "settings/IniAdd.h"

namespace blendra {

std::array<std::string, 3> RunFileNames;
TRunOptions RunOptions;
bool AutoStart = false;
bool AssessRequested = false;
bool AssessJson = false;
std::vector<uint8_t> NamedMethods;

namespace {

const char* const SectionNames = "Names";
const char* const SectionOptions = "Options";
const char* const FileNameKeys[3] = {"InName1", "InName2", "OutName"};

// Creates Folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& Folder) {
  if (Folder.empty() || PathExists(Folder)) return true;
  std::string Path = Folder;
  while (Path.size() > 1 && Path.back() == '/')
    Path.pop_back();
  const std::string Parent = ExtractFilePath(Path);
  if (!Parent.empty() && Parent != Path && !ForceDirectories(Parent)) return false;
  return mkdir(Path.c_str(), 0777) == 0 || errno == EEXIST;
}

// On Linux an absolute path starts with "/" like an option; it is a file name when it holds
// another "/" or names something that exists. A lone "/" or "-" is an empty option: the root
// folder is never an image.
bool IsOption(const std::string& Arg) {
  // An empty argument is a file name that names nothing: it keeps its place among the names, and
  // the run ends with that name's error.
  if (Arg.empty()) return false;
  if (Arg[0] == '-' || Arg == "/") return true;
  if (Arg[0] != '/') return false;
  return Arg.find('/', 1) == std::string::npos && !PathExists(Arg);
}

// The last -B with more than three bands, for the check of the method once all options are read.
std::string ManyBandsArg;

void ApplyOption(const std::string& Arg, std::string& Problem) {
  if (Arg.size() < 2) return;
  const std::string Value = Arg.substr(2);
  switch (Arg[1]) {
  case 'N':
  case 'n':
    RunOptions.NullValue = ParseFloatDef(Value, 0.0);
    break;
  case 'M':
  case 'm':
    RunOptions.Resample = Value == "0" ? rmNearest : rmBilinear;
    break;
  case 'F':
  case 'f':
    AutoStart = true;
    break;
  case 'T':
  case 't':
    if (!ParseThreadCount(Value, RunOptions.Threads) && Problem.empty())
      Problem = "Threads must be a number from 1 to " + std::to_string(kMaxThreads) +
                ", such as -T2: " + Arg;
    break;
  case 'B':
  case 'b': {
    // A list of one or two bands is refused whole: it leaves the bands as they were.
    std::vector<uint32_t> Many;
    if (ParseColorBands(Value, RunOptions.ColorBands)) {
      RunOptions.FusedBands.clear();
    } else if (ParseBandList(Value, Many) && Many.size() > 3) {
      RunOptions.FusedBands = std::move(Many);
      ManyBandsArg = Arg;
    } else if (Problem.empty()) {
      Problem = "Bands must be three band numbers from 1, such as -B4,3,2 (or more for brovey, "
                "ihs and gsa): " +
                Arg;
    }
    break;
  }
  case 'A':
  case 'a':
    if (ParseFusionMethod(Value, RunOptions.Method))
      NamedMethods.push_back(RunOptions.Method);
    else if (Problem.empty())
      Problem = "The method must be one of hsv, hsvm, brovey, ihs and gsa, such as -Agsa: " + Arg;
    break;
  case 'W':
  case 'w':
    if (!ParseWeights(Value, RunOptions.Weights) && Problem.empty())
      Problem = "Weights must be numbers separated by commas, one per band, such as "
                "-W0.3,0.3,0.4: " +
                Arg;
    break;
  default:
    break;
  }
}

// The null value in fixed notation with 5 decimals, as the settings file has always held it, when
// that text reads back as the same value; otherwise the shortest text that does (0.123456,
// 1E-10, the largest doubles), so that a saved run starts again with its own null value.
void WriteNullValue(TIniAdd& Ini, double Value) {
  Ini.WriteFloatFixed(SectionOptions, "NullVal", Value, 15, 5);
  double Back = 0.0;
  if (!TryParseFloat(Ini.ReadString(SectionOptions, "NullVal", ""), Back) || Back != Value)
    Ini.WriteString(SectionOptions, "NullVal", FormatGeneral(Value));
}

} // namespace

std::string ProgramFileName() {
  std::string Buffer(256, '\0');
  for (;;) {
    const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (Length < 0) return std::string();
    if (static_cast<size_t>(Length) < Buffer.size()) {
      Buffer.resize(static_cast<size_t>(Length));
      return Buffer;
    }
    Buffer.resize(Buffer.size() * 2); // the name may have been cut: try again with more room
  }
}

std::string SettingsFileName() {
  return SettingsFileNameFor(ProgramFileName());
}

std::string SettingsFileNameFor(const std::string& ProgramFile) {
  const std::string BesideProgram = ChangeFileExt(ProgramFile, ".ini");
  const std::string ProgramFolder = ExtractFilePath(BesideProgram);
  if (!ProgramFolder.empty() && access(ProgramFolder.c_str(), W_OK) == 0) return BesideProgram;
  std::string ConfigHome;
  const char* Xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the base directory convention says.
  if (Xdg != nullptr && Xdg[0] == '/') {
    ConfigHome = Xdg;
  } else {
    const char* Home = std::getenv("HOME");
    if (Home == nullptr || Home[0] == '\0') return BesideProgram;
    ConfigHome = std::string(Home) + "/.config";
  }
  if (ConfigHome.back() != '/') ConfigHome += '/';
  const std::string Name = ExtractFileName(BesideProgram);
  return ConfigHome + "blendra/" + (Name.empty() ? "blendra.ini" : Name);
}

void ResetRunSettings() {
  RunOptions = TRunOptions{};
  AutoStart = false;
}

void ReadIni(const std::string& FileName) {
  const TIniAdd Ini(FileName);
  for (size_t I = 0; I < RunFileNames.size(); ++I)
    RunFileNames[I] = Ini.ReadString(SectionNames, FileNameKeys[I], std::string());
  RunOptions.NullValue = Ini.ReadFloatAny(SectionOptions, "NullVal", 0.0);
  // The low 8 bits of the stored integer, as the option is a byte.
  RunOptions.Resample = static_cast<uint8_t>(Ini.ReadInteger(SectionOptions, "Resample", 1));
  // Bands that cannot be read leave the first three.
  RunOptions.ColorBands = kDefaultColorBands;
  RunOptions.FusedBands.clear();
  const std::string Bands = Ini.ReadString(SectionOptions, "Bands", "");
  if (!ParseColorBands(Bands, RunOptions.ColorBands) &&
      (!ParseBandList(Bands, RunOptions.FusedBands) || RunOptions.FusedBands.size() <= 3))
    RunOptions.FusedBands.clear();
  // A count that cannot be read leaves the choice to the machine.
  RunOptions.Threads = 0;
  ParseThreadCount(Ini.ReadString(SectionOptions, "Threads", ""), RunOptions.Threads);
  // An unknown method leaves HSV, weights that cannot be read the equal ones.
  RunOptions.Method = fmHsv;
  ParseFusionMethod(Ini.ReadString(SectionOptions, "Method", ""), RunOptions.Method);
  RunOptions.Weights.clear();
  ParseWeights(Ini.ReadString(SectionOptions, "Weights", ""), RunOptions.Weights);
}

bool WriteIni(const std::string& FileName) {
  ForceDirectories(ExtractFilePath(FileName));
  TIniAdd Ini(FileName);
  for (size_t I = 0; I < RunFileNames.size(); ++I)
    Ini.WriteString(SectionNames, FileNameKeys[I], RunFileNames[I]);
  WriteNullValue(Ini, RunOptions.NullValue);
  Ini.WriteInteger(SectionOptions, "Resample", RunOptions.Resample);
  // The usual first three bands add nothing to a file that never named others.
  if (!RunOptions.FusedBands.empty())
    Ini.WriteString(SectionOptions, "Bands", FormatBandList(RunOptions.FusedBands));
  else if (RunOptions.ColorBands != kDefaultColorBands ||
           !Ini.ReadString(SectionOptions, "Bands", "").empty())
    Ini.WriteString(SectionOptions, "Bands", FormatColorBands(RunOptions.ColorBands));
  // Likewise the thread count, once one is set (0: one per processor).
  if (RunOptions.Threads != 0 || !Ini.ReadString(SectionOptions, "Threads", "").empty())
    Ini.WriteString(SectionOptions, "Threads",
                    RunOptions.Threads ? std::to_string(RunOptions.Threads) : std::string());
  // Likewise the method and the weights.
  if (RunOptions.Method != fmHsv || !Ini.ReadString(SectionOptions, "Method", "").empty())
    Ini.WriteString(SectionOptions, "Method", FusionMethodName(RunOptions.Method));
  if (!RunOptions.Weights.empty() || !Ini.ReadString(SectionOptions, "Weights", "").empty())
    Ini.WriteString(SectionOptions, "Weights", FormatWeights(RunOptions.Weights));
  return Ini.UpdateFile();
}

bool ParseThreadCount(const std::string& Text, uint32_t& Threads) {
  uint32_t Number = 0;
  const char* const End = Text.data() + Text.size();
  const auto [Next, Error] = std::from_chars(Text.data(), End, Number);
  if (Error != std::errc() || Next != End || Number == 0 || Number > kMaxThreads) return false;
  Threads = Number;
  return true;
}

bool ParseColorBands(const std::string& Text, TColorBands& Bands) {
  TColorBands Read{};
  const char* At = Text.data();
  const char* const End = At + Text.size();
  for (size_t I = 0; I < Read.size(); ++I) {
    if (I > 0 && (At == End || *At++ != ',')) return false;
    uint32_t Number = 0;
    const auto [Next, Error] = std::from_chars(At, End, Number);
    if (Error != std::errc() || Number == 0) return false;
    Read[I] = Number - 1;
    At = Next;
  }
  if (At != End) return false;
  Bands = Read;
  return true;
}

bool ParseBandList(const std::string& Text, std::vector<uint32_t>& Bands) {
  std::vector<uint32_t> Read;
  const char* At = Text.data();
  const char* const End = At + Text.size();
  do {
    if (!Read.empty() && *At++ != ',') return false;
    uint32_t Number = 0;
    const auto [Next, Error] = std::from_chars(At, End, Number);
    if (Error != std::errc() || Number == 0) return false;
    Read.push_back(Number - 1);
    At = Next;
  } while (At != End);
  Bands = std::move(Read);
  return true;
}

std::string FormatBandList(const std::vector<uint32_t>& Bands) {
  std::string Text;
  for (const uint32_t Band : Bands)
    Text += (Text.empty() ? "" : ",") + std::to_string(uint64_t{Band} + 1);
  return Text;
}

std::string FormatColorBands(const TColorBands& Bands) {
  std::string Text;
  for (const uint32_t Band : Bands)
    Text += (Text.empty() ? "" : ",") + std::to_string(uint64_t{Band} + 1);
  return Text;
}

bool ParseWeights(const std::string& Text, std::vector<double>& Weights) {
  std::vector<double> Read;
  size_t Start = 0;
  for (;;) {
    const size_t Comma = Text.find(',', Start);
    const std::string Piece =
        Text.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
    double Value = 0.0;
    if (!TryParseFloat(Piece, Value) || !std::isfinite(Value)) return false;
    Read.push_back(Value);
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
  Weights = std::move(Read);
  return true;
}

std::string FormatWeights(const std::vector<double>& Weights) {
  std::string Text;
  for (size_t I = 0; I < Weights.size(); ++I)
    Text += (I ? "," : "") + FormatGeneral(Weights[I]);
  return Text;
}

std::string ParseCommandLine(const std::vector<std::string>& Args) {
  std::string Problem;
  size_t FileCount = 0;
  ManyBandsArg.clear();
  AssessRequested = AssessJson = false;
  NamedMethods.clear();
  for (const std::string& Arg : Args) {
    if (Arg == "--assess") {
      AssessRequested = true;
    } else if (Arg == "--json") {
      AssessJson = true;
    } else if (IsOption(Arg)) {
      ApplyOption(Arg, Problem);
    } else {
      if (FileCount < RunFileNames.size()) RunFileNames[FileCount] = Arg;
      ++FileCount;
    }
  }
  // More than three bands are for the methods other than HSV's, whatever the order of the options.
  // A refused list does not apply; one taken replaces three bands named before it whole.
  // An assessment of every method leaves HSV's methods out instead.
  const bool ThreeBandMethod =
      AssessRequested ? std::any_of(NamedMethods.begin(), NamedMethods.end(), FusesThreeBands)
                      : FusesThreeBands(RunOptions.Method);
  if (!RunOptions.FusedBands.empty() && !ManyBandsArg.empty()) {
    if (ThreeBandMethod) {
      if (Problem.empty())
        Problem = "HSV fuses three bands; more (" + ManyBandsArg + ") are for brovey, ihs and gsa";
      RunOptions.FusedBands.clear();
    } else {
      RunOptions.ColorBands = kDefaultColorBands;
    }
  }
  if (AssessJson && !AssessRequested && Problem.empty())
    Problem = "--json prints the figures of --assess, and goes with it";
  return Problem;
}

std::string ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> Args;
  for (int I = 1; I < argc; ++I)
    if (argv[I] != nullptr) Args.emplace_back(argv[I]);
  return ParseCommandLine(Args);
}

} // namespace blendra
