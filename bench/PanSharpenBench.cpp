// Speed of the pan-sharpening job on a synthetic pair: an N x N one-band bitmap of cell size 1 and
// an N/4 x N/4 three-band bitmap of cell size 4 over the same ground, written with world files
// into a temporary folder. The job runs once with nearest and once with bilinear sampling of the
// colour image; the program prints output megapixels per second for each.
//
// Usage: blendra_bench [N] [repeats] [folder] [random|smooth] [threads] [new]
//   N defaults to 2048, at least 8; repeats to 1, best kept. With a folder, the inputs and the
//   outputs (out-nearest.bmp, out-bilinear.bmp) are written there and kept, so that two builds
//   can be compared byte for byte. With "random", every pixel of the colour image is a colour of
//   its own (no repetition for the job to exploit). Threads: the job's, as -T gives them (default:
//   one per core); a list such as 1,2 runs each count in turn within every repeat, so that a
//   shared machine's drift falls on all of them alike, and gives each count's speed as a
//   multiple of the first one's. With "new", the last run's output is deleted before each run,
//   outside the time: the run then writes a new file rather than replacing one (whose blocks a run
//   frees on a thread of its own, which competes with the workers when they take every core).
//   Unlike timing blendra-cli, this leaves out the start of a process.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"
#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"
#include "formats/self/BMPMap2.h"

namespace {

using namespace blendra;

constexpr double OriginX = 500000.0;
constexpr double OriginY = 4200000.0;

bool MakeBitmap(const std::string& Name, uint32_t Size, uint32_t Bands, double CellSize,
                bool Random) {
  TBMPMap2 map;
  if (!map.Open(Name, Size, Size, ctUnsigned8, Bands, omCreate)) {
    std::fprintf(stderr, "cannot create %s: %s\n", Name.c_str(), map.FErrorText.c_str());
    return false;
  }
  // Smooth gradients with some texture, so that hue and saturation vary over the image.
  for (uint32_t r = 0; r < Size; ++r)
    for (uint32_t c = 0; c < Size; ++c)
      for (uint32_t b = 0; b < Bands; ++b) {
        if (Random) {
          // A multiplicative hash of the cell and band: no two neighbours alike.
          const uint32_t hash = ((r * 65537u + c) * 3u + b) * 2654435761u;
          map.SetCell(c, r, b, static_cast<float>(hash >> 24));
          continue;
        }
        const uint32_t value = (c * (b + 1) * 255 / Size + r * (3 - b) * 255 / Size / 3 +
                                ((c ^ r) & 15) * (Bands == 1 ? 4 : 1)) &
                               255u;
        map.SetCell(c, r, b, static_cast<float>(value));
      }
  map.SetGeoInfo("RAW", "RAW", CellSize, CellSize, 0, 0, OriginX, OriginY, "RAW");
  return true;
}

// Seconds for one run, or a negative value when the job did not finish successfully.
double RunJob(const std::string& Hi, const std::string& Colour, const std::string& Out,
              uint8_t Method, unsigned Threads, std::string& Status) {
  TRunOptions options;
  options.Resample = Method;
  options.NullValue = 0.0;
  options.Threads = Threads;
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  Status = RunPanSharpenJob(Hi, Colour, Out, options, cancel).Text;
  const auto end = std::chrono::steady_clock::now();
  if (Status != kJobSuccess) return -1.0;
  return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
  blendra::RegisterFormats();
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2048;
  const long repeats = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  if (n < 8 || n > 65535 || repeats < 1) {
    std::fprintf(stderr, "usage: %s [N (8..65535, default 2048)] [repeats (default 1)]\n", argv[0]);
    return 2;
  }
  const uint32_t size = static_cast<uint32_t>(n);

  const bool keep = argc > 3;
  const bool random = argc > 4 && std::string(argv[4]) == "random";
  const bool fresh = argc > 6 && std::string(argv[6]) == "new";
  std::vector<unsigned> counts; // of threads: 0 for one per core
  for (const char* at = argc > 5 ? argv[5] : "0";;) {
    char* end = nullptr;
    const long count = std::strtol(at, &end, 10);
    if (end == at || count < 0 || count > 1024 || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "threads: 0 (one per core) to 1024, or a list of them: 1,2\n");
      return 2;
    }
    counts.push_back(static_cast<unsigned>(count));
    if (*end == '\0') break;
    at = end + 1;
  }
  std::string folder =
      keep ? std::string(argv[3])
           : (std::filesystem::temp_directory_path() / "blendra-bench-XXXXXX").string();
  if (keep ? !std::filesystem::is_directory(folder) : !mkdtemp(folder.data())) {
    std::fprintf(stderr, "cannot use the folder %s\n", folder.c_str());
    return 1;
  }
  const std::string hi = folder + "/hires.bmp";
  const std::string colour = folder + "/colour.bmp";

  int result = 0;
  std::printf("input: %u x %u grey, %u x %u %s colour\n", size, size, size / 4, size / 4,
              random ? "random" : "smooth");
  std::fflush(stdout);
  if (MakeBitmap(hi, size, 1, 1.0, false) && MakeBitmap(colour, size / 4, 3, 4.0, random)) {
    for (uint8_t method : {rmNearest, rmBilinear}) {
      const char* name = method == rmBilinear ? "bilinear" : "nearest";
      const std::string out = folder + "/out-" + name + ".bmp";
      std::vector<double> best(counts.size(), -1.0);
      std::string status;
      bool failed = false;
      for (long i = 0; i < repeats && !failed; ++i) {
        for (size_t c = 0; c < counts.size() && !failed; ++c) {
          if (fresh) {
            std::error_code ec;
            std::filesystem::remove(out, ec);
          }
          const double seconds = RunJob(hi, colour, out, method, counts[c], status);
          failed = seconds < 0;
          if (!failed && (best[c] < 0 || seconds < best[c])) best[c] = seconds;
        }
      }
      if (failed) {
        std::fprintf(stderr, "%s: the job ended with \"%s\"\n", name, status.c_str());
        result = 1;
        continue;
      }
      // The job's output grid has one cell more in each direction than whole cells fit.
      const double megapixels = double(size + 1) * double(size + 1) / 1e6;
      for (size_t c = 0; c < counts.size(); ++c) {
        if (counts.size() > 1)
          std::printf("%-8s  %u threads: ", name, counts[c]);
        else
          std::printf("%-8s  ", name);
        std::printf("%.3f Mpixel output in %.3f s: %.2f Mpixel/s", megapixels, best[c],
                    megapixels / best[c]);
        if (c > 0) std::printf(", %.2f x the speed on %u", best[0] / best[c], counts[0]);
        std::printf("\n");
      }
    }
  } else {
    result = 1;
  }
  if (!keep) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  return result;
}
