// blendra-cli: the pan-sharpening run without a window. Takes the same arguments as the window
// program, shows a progress bar on standard error, stops after the current line on Ctrl-C and
// prints the job's status text as the last line of standard output. Its exit status tells a
// success (0), a failed run (1), a command line it cannot use (2) and a stopped run (3) apart.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/FormatTable.h"
#include "engine/Assessment.h"
#include "engine/MyThread.h"
#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"
#include "settings/RunSettings.h"

namespace {

using namespace blendra;

// Exit statuses.
constexpr int kExitSuccess = 0, kExitFailed = 1, kExitUsage = 2, kExitStopped = 3;

const char* const kUsageStart =
    "Usage: blendra-cli HIRES COLOR OUTPUT [-N<null value>] [-M0|-M1] [-Bn,n,n] [-Aname]\n"
    "                  [-Ww,w,w] [-Tn] [-F]\n"
    "       blendra-cli --assess HIRES COLOR [OUTPUT] [-Aname ...] [--json] [options]\n"
    "\n"
    "Pan-sharpens a three-band colour image with a single-band high-resolution image of the\n"
    "same ground and writes a three-band image on the high-resolution grid.\n"
    "\n"
    "  HIRES    the high-resolution single-band image\n"
    "  COLOR    the three-band colour image\n"
    "  OUTPUT   the image to create; its format follows its extension:\n";

const char* const kUsageEnd =
    "  -N<v>    value written where an input has no data (default 0)\n"
    "  -M0      nearest-neighbour sampling of the colour image\n"
    "  -M1, -M  bilinear sampling (the default)\n"
    "  -Br,g,b  the colour image's bands taken as red, green and blue, counted from 1\n"
    "           (default 1,2,3; for example -B3,2,1 for an image stored blue, green, red)\n"
    "           brovey, ihs and gsa fuse every band, or any number -B names (-B1,2,3,4),\n"
    "           into as many output bands (ERS, OSD and TIFF outputs hold more than three)\n"
    "  -Aname   the fusion method:\n"
    "             hsv     the colour's HSV value replaced by the hi-res value (the default)\n"
    "             hsvm    the same, the hi-res values first matched to the mean and\n"
    "                     deviation of the colour's value over the overlap\n"
    "             brovey  weighted Brovey: each band times hi-res / weighted sum of the bands\n"
    "             ihs     fast additive IHS: each band plus (hi-res - mean of the bands)\n"
    "             gsa     adaptive Gram-Schmidt, from statistics of the whole overlap\n"
    "           results beyond the output's cell type are set to its nearest value\n"
    "  -Ww,w,w  brovey's weights of the bands, one per band (default 1/3 each)\n"
    "  -Tn      work with n threads (default: one per processor the program may run on)\n"
    "  -F       accepted for compatibility with the window program; has no effect here\n"
    "  --assess the quality figures of the methods (each -Aname, -A once per method, or\n"
    "           every method that fits the colour image) with the run's options, instead\n"
    "           of a run; OUTPUT, when given, is an existing fused image on the hi-res\n"
    "           grid, assessed at full resolution in a row of its own. Figures:\n"
    "             at reduced resolution (both images degraded by the ratio of their cell\n"
    "             sizes, rounded to a whole number, each cell the mean of its block: a box\n"
    "             filter; then fused and compared with the colour image): ERGAS (lower is\n"
    "             better), SAM in degrees (lower), Q (higher, up to 1), Q2n for four bands\n"
    "             or more (higher, up to 1);\n"
    "             at full resolution: D_lambda (lower), D_s (lower), QNR (higher, up to 1),\n"
    "             detail, the correlation of the result's high-pass with the hi-res image's\n"
    "             (higher, up to 1)\n"
    "           a hi-res image of more than 4096 x 4096 cells is assessed on a central window\n"
    "           of that size; the images made go to a temporary folder in $TMPDIR (or /tmp),\n"
    "           removed however the assessment ends\n"
    "  --json   prints the figures of --assess as one JSON object instead of a table\n"
    "  -h, --help  shows this text\n"
    "  --version   shows the program's version\n"
    "\n"
    "Options may also start with '/', and may stand anywhere; only the order of the three file\n"
    "names matters. The settings file of the window program is neither read nor written.\n"
    "\n"
    "Progress goes to standard error (a bar on a terminal, otherwise a line every 10 %);\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops the run after the current line. The last line on\n"
    "standard output is the run's status text. Exit status: 0 \"Successful Finish\", 1 a\n"
    "failed run, 2 a command line that cannot be used, 3 a stopped run (\"User Abort\").\n";

// The help text, with the output formats of the format table: one line each, its extensions and
// its long name.
std::string Usage() {
  std::string Text = kUsageStart;
  for (const TFormatRow* Row : ColourOutputRows(FormatTable())) {
    std::string Line = "             ";
    for (const std::string& Extension : Row->ExtensionList())
      Line += Extension + " ";
    Line.resize(std::max<size_t>(Line.size(), 27), ' ');
    Text += Line + Row->LongName + "\n";
  }
  return Text + kUsageEnd;
}

static_assert(std::atomic<bool>::is_always_lock_free,
              "the stop request is set from a signal handler");

// Only a lock-free atomic store: safe in a signal handler. SA_RESETHAND makes a second signal
// end the program the usual way.
void OnInterrupt(int) {
  CancelRequested.store(true);
}

// Ctrl-C, and the signals a system or a closing session sends to end a program: each stops the
// run after the current line, so that the output is complete and the status says why it ended.
void InstallInterruptHandler() {
  struct sigaction Action;
  std::memset(&Action, 0, sizeof Action);
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESETHAND | SA_RESTART; // the job's own system calls carry on
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(Signal, &Action, nullptr);
  // A closed pipe and a file-size limit are write errors like any other: the run ends with its
  // text (and removes what it had begun) instead of being killed half-way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Days passed since Start on a monotonic clock, which keeps the elapsed time honest when the
// wall clock is set during a run.
double DaysSince(std::chrono::steady_clock::time_point Start) {
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  return std::chrono::duration_cast<Days>(std::chrono::steady_clock::now() - Start).count();
}

// The progress bar. On a terminal one line is redrawn in place; into a file or pipe a line is
// written each time another tenth of the run is done, so logs stay short.
class TProgressBar {
public:
  TProgressBar() : FTerminal(isatty(STDERR_FILENO) == 1) {}

  void Show(const TJobProgress& Progress) {
    const int Percent = std::clamp(Progress.Percent, 0, 100);
    if (!FTerminal) {
      if (Percent / 10 <= FLastTenth) return;
      FLastTenth = Percent / 10;
    }
    const int Filled = Percent * kWidth / 100;
    std::string Line = FTerminal ? "\r[" : "[";
    Line.append(static_cast<size_t>(Filled), '#');
    Line.append(static_cast<size_t>(kWidth - Filled), '-');
    Line += "] ";
    char Number[8];
    const size_t Digits =
        static_cast<size_t>(std::to_chars(Number, Number + 8, Percent).ptr - Number);
    Line.append(3 - std::min<size_t>(3, Digits), ' ');
    Line.append(Number, Digits);
    Line += " %  " + Progress.ElapsedText + "  " + Progress.RemainingText;
    if (FTerminal) {
      if (Line == FLastLine) return; // redraw only what changed
      FLastLine = Line;
      // Blank out what a longer previous line left behind.
      const size_t Length = Line.size();
      if (Length < FLastLength) Line.append(FLastLength - Length, ' ');
      FLastLength = Length;
    } else {
      Line += '\n';
    }
    std::fputs(Line.c_str(), stderr);
    std::fflush(stderr);
    FShown = true;
  }

  // Ends the redrawn line so that what follows starts on a line of its own.
  void Finish() {
    if (FTerminal && FShown) std::fputs("\n", stderr);
  }

private:
  static constexpr int kWidth = 30;
  bool FTerminal;
  bool FShown = false;
  int FLastTenth = 0; // off a terminal: the tenths of the run shown so far
  size_t FLastLength = 0;
  std::string FLastLine;
};

// The exit status of a job's result.
int ExitStatus(const TJobResult& Result) {
  switch (Result.Outcome) {
  case TJobResult::TOutcome::Success:
    return kExitSuccess;
  case TJobResult::TOutcome::Stopped:
    return kExitStopped;
  default:
    return kExitFailed;
  }
}

// blendra-cli --assess: the figures as a table (its status text the last line) or as JSON.
int Assess() {
  if (RunFileNames[0].empty() || RunFileNames[1].empty()) {
    std::fputs("--assess takes HIRES COLOR [OUTPUT]\nSee blendra-cli --help.\n", stderr);
    return kExitUsage;
  }
  TAssessmentRequest Request;
  Request.HiResName = RunFileNames[0];
  Request.ColorName = RunFileNames[1];
  Request.ProductName = RunFileNames[2];
  Request.Options = RunOptions;
  // The same method named twice is assessed once.
  std::vector<uint8_t> Methods;
  for (const uint8_t Method : NamedMethods)
    if (std::find(Methods.begin(), Methods.end(), Method) == Methods.end())
      Methods.push_back(Method);
  Request.Methods = Methods;
  CancelRequested.store(false);
  const TAssessment Assessment = RunAssessment(
      Request, CancelRequested,
      [](const std::string& Step) { std::fprintf(stderr, "%s\n", Step.c_str()); },
      [](const std::string& Notice) { std::fprintf(stderr, "%s\n", Notice.c_str()); });
  if (AssessJson) {
    std::fputs(AssessmentJson(Assessment).c_str(), stdout);
  } else {
    std::fputs(AssessmentTable(Assessment).c_str(), stdout);
    std::fputs(Assessment.Result.Text.c_str(), stdout);
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
  return ExitStatus(Assessment.Result);
}

bool Is(const char* Arg, const char* Option) {
  return std::strcmp(Arg, Option) == 0;
}

} // namespace

int main(int argc, char** argv) {
  RegisterFormats();
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--help") || Is(argv[i], "-h")) {
      std::fputs(Usage().c_str(), stdout);
      return kExitSuccess;
    }
    if (Is(argv[i], "--version")) {
      std::fputs("blendra-cli " BLENDRA_VERSION "\n", stdout);
      return kExitSuccess;
    }
  }
  if (argc < 2) {
    std::fputs(Usage().c_str(), stderr);
    return kExitUsage;
  }

  // Defaults as with no settings file: bilinear sampling, null value 0.
  ResetRunSettings();
  RunOptions.Resample = rmBilinear;
  const std::string Problem = ParseCommandLine(argc, argv);
  if (!Problem.empty()) {
    std::fprintf(stderr, "%s\nSee blendra-cli --help.\n", Problem.c_str());
    return kExitUsage;
  }

  InstallInterruptHandler();
  if (AssessRequested) return Assess();
  TProgressBar Bar;
  CancelRequested.store(false);
  const auto Start = std::chrono::steady_clock::now();
  const TJobResult Result = RunPanSharpenJob(
      RunFileNames[0], RunFileNames[1], RunFileNames[2], RunOptions, CancelRequested,
      [&](int32_t Line, int32_t LastLine) {
        if (const auto Progress = TMyThread::ComputeProgress(Line, LastLine, DaysSince(Start)))
          Bar.Show(*Progress);
      },
      TJobPath::ByLine, 0,
      [](const std::string& Notice) {
        // Which library reads an input that this program does not read itself.
        if (Notice.find(kJobReadThrough) != std::string::npos) {
          std::fprintf(stderr, "%s\n", Notice.c_str());
          return;
        }
        // Which bands of a colour image of more than three are taken, unless the user chose.
        if (RunOptions.ColorBands == kDefaultColorBands)
          std::fprintf(stderr, "%s (-Bn,n,n chooses others)\n", Notice.c_str());
      });
  Bar.Finish();

  std::fputs(Result.Text.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return ExitStatus(Result);
}
