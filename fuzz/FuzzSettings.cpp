// The settings file and the command line. The input holds a settings file, a section, a key and
// a value, and the arguments of a command line. The file is read as the program reads its
// settings, the command line is applied on top, and the settings are written back into the same
// file and read again; a key written into the file must read back as written.
//
// Input: the settings file (empty: there is none), the section, the key and the value as
// length-prefixed chunks, then the arguments, separated by NUL bytes.
//
// Only the settings file in the scratch folder is read and written: the parser keeps the file
// names of the arguments without opening them, and of an argument starting with "/" it only asks
// whether it names an existing path. (The process stays in its working folder: libFuzzer reads
// its corpus and writes its findings by relative names.)
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dataset/TextUtils.h"
#include "settings/IniAdd.h"
#include "settings/RunSettings.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

// A text the settings file keeps as it is: one line, no blanks at its ends (they are trimmed
// when read), and no CR at its end (taken for a line end).
bool KeepsAsWritten(const std::string& Text) {
  if (Text.find('\n') != std::string::npos) return false;
  if (Text.empty()) return true;
  return !IsBlank(Text.front()) && !IsBlank(Text.back()) && Text.back() != '\r';
}

bool UsableSection(const std::string& Section) {
  return KeepsAsWritten(Section) && Section.find(']') == std::string::npos;
}

bool UsableKey(const std::string& Key) {
  return !Key.empty() && KeepsAsWritten(Key) && Key.find('=') == std::string::npos &&
         Key[0] != ';' && Key[0] != '#' && Key[0] != '[';
}

void CheckKeyRoundTrip(const std::string& FileName, const std::string& Section,
                       const std::string& Key, const std::string& Value) {
  TIniAdd Ini(FileName);
  (void)Ini.ReadString(Section, Key, "none");
  (void)Ini.ReadInteger(Section, Key, 3);
  (void)Ini.ReadFloatAny(Section, Key, 0.5);
  if (!UsableSection(Section) || !UsableKey(Key) || !KeepsAsWritten(Value)) return;

  Ini.WriteString(Section, Key, Value);
  FUZZ_CHECK(Ini.ReadString(Section, Key, "\x01") == Value,
             "[" + Section + "] " + Key + "=" + Value + " did not read back before saving");
  FUZZ_CHECK(Ini.UpdateFile(), "the settings file could not be written: " + Ini.ErrorText);
  const TIniAdd Saved(FileName);
  FUZZ_CHECK(Saved.ReadString(Section, Key, "\x01") == Value,
             "[" + Section + "] " + Key + "=" + Value + " did not read back after saving");
}

void CheckRunSettingsRoundTrip(const std::string& FileName) {
  const std::array<std::string, 3> Names = RunFileNames;
  const TRunOptions Options = RunOptions;
  FUZZ_CHECK(WriteIni(FileName), "the run settings could not be written");
  RunFileNames = {};
  ResetRunSettings();
  ReadIni(FileName);

  for (size_t I = 0; I < Names.size(); ++I)
    if (KeepsAsWritten(Names[I]))
      FUZZ_CHECK(RunFileNames[I] == Names[I],
                 "file name \"" + Names[I] + "\" read back as \"" + RunFileNames[I] + "\"");
  FUZZ_CHECK(RunOptions.Resample == Options.Resample, "the resampling method changed");
  FUZZ_CHECK(RunOptions.Method == Options.Method, "the fusion method changed");
  FUZZ_CHECK(RunOptions.Weights == Options.Weights, "the weights changed");
  FUZZ_CHECK(RunOptions.ColorBands == Options.ColorBands &&
                 RunOptions.FusedBands == Options.FusedBands,
             "the colour bands changed");
  // The null value is kept with 15 significant digits and 5 decimals.
  const double Null = Options.NullValue;
  const double Tolerance =
      (0.5 * std::fabs(Null) * 1e-14 + 0.5e-5) * (1 + 1e-9) + std::ldexp(std::fabs(Null), -51);
  FUZZ_CHECK(std::fabs(RunOptions.NullValue - Null) <= Tolerance,
             "null value " + FormatGeneral(Null) + " read back as " +
                 FormatGeneral(RunOptions.NullValue));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string FileName = ScratchPath("blendra.ini");

  TInputSplitter Input(Data, Size);
  const std::string_view Settings = Input.Chunk();
  PutOrDropFile(FileName, !Settings.empty(), Settings);
  const std::string Section(Input.Chunk());
  const std::string Key(Input.Chunk());
  const std::string Value(Input.Chunk());
  std::vector<std::string> Args;
  const std::string_view Rest = Input.Rest();
  for (size_t Start = 0; Start <= Rest.size();) {
    size_t End = Rest.find('\0', Start);
    if (End == std::string_view::npos) End = Rest.size();
    Args.emplace_back(Rest.substr(Start, End - Start));
    Start = End + 1;
  }

  CheckKeyRoundTrip(FileName, Section, Key, Value);

  // As a front end starts: the settings file, then the command line over it.
  RunFileNames = {};
  ResetRunSettings();
  ReadIni(FileName);
  ParseCommandLine(Args);
  CheckRunSettingsRoundTrip(FileName);

  // The same arguments as the program gets them, after its own name.
  std::vector<char*> Argv{const_cast<char*>("blendra")};
  for (std::string& Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  ParseCommandLine(static_cast<int>(Argv.size() - 1), Argv.data());
  if (!Args.empty()) (void)SettingsFileNameFor(Args[0]);
  return 0;
}
