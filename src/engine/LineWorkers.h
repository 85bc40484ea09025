// Lines of the job worked out ahead on worker threads, each with facades of its own over the two
// input images, and handed to the one writer in line order: the output is written, the stop
// request checked and progress reported exactly as on one thread. A worker takes a block of
// consecutive lines at a time, so that the lines of a block share the colour rows and their
// bilinear terms, and a worker and the writer meet once per block rather than once per line.
// Where the output packs its rows on any thread, the workers hand over the rows packed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataset/DataSet2.h"
#include "engine/FusionStep.h"
#include "engine/OutputGrid.h"
#include "engine/RunOptions.h"

namespace blendra {

// The lines the workers work out: Count lines of the grid from First, every Step-th.
struct TLineSpan {
  int32_t First = 0, Step = 1, Count = 0;
};

class TLineWorkers {
public:
  // Starts Count workers over the two input files, which the job has opened already: each
  // worker opens them again from the job's datasets, which it only reads, and works with the
  // run's Options and a copy of its fusion step Fusion, over the lines of Span. Without Fuse the
  // step's figures of each line sampled are handed over (TFusionStep::LineFigures: a first pass
  // over the grid). With Fuse and an Output whose rows can be packed ahead
  // (TDataSet2::PackedRowBytes), each line is handed over packed for it.
  TLineWorkers(unsigned Count, const TDataSet2& Hi, const TDataSet2& Color, const TOutputGrid& Grid,
               const TImageGeometry& HiGeometry, const TRunOptions& Options,
               const TFusionStep& Fusion, TLineSpan Span, bool Fuse = true,
               const TDataSet2* Output = nullptr);
  ~TLineWorkers(); // stops the workers and waits for them
  TLineWorkers(const TLineWorkers&) = delete;
  TLineWorkers& operator=(const TLineWorkers&) = delete;

  // A line worked out: its bands (at least three), its row packed for the output, or without
  // Fuse its figures; none of them when the line is to be worked out cell by cell.
  struct TLine {
    float* const* Bands = nullptr;
    const uint8_t* Packed = nullptr;
    const std::vector<double>* Figures = nullptr;
  };
  // Waits for the Index-th line of the span (taken in order, each once). Valid until
  // Release(Index).
  TLine Take(int32_t Index);
  void Release(int32_t Index);

private:
  // The lines of a block.
  static constexpr int64_t kBlockLines = 32;

  struct TSlot {
    int64_t First = 0;        // the first line of the block the slot holds or takes next
    bool Free = true;         // no worker has claimed the block yet
    bool Ready = false;       // the block is worked out
    std::vector<char> ByCell; // of each line of the block
    // The block's lines of each band, its rows packed, or its lines' figures, made by the first
    // worker that fills the slot (so that no thread zeroes what a worker is about to write), and
    // each line's arrays in it.
    std::unique_ptr<float[]> Cells;
    std::vector<float*> Bands;
    std::unique_ptr<uint8_t[]> Packed;
    std::vector<std::vector<double>> Figures;
  };

  void Work(const TDataSet2& HiSource, const TDataSet2& ColorSource, TFusionStep& Fusion);

  uint32_t FSampledCount = 3; // colour bands sampled
  size_t FBandCount = 3;      // arrays of each line: FSampledCount, at least three
  TLineSpan FSpan;
  bool FFuse = true;
  const TDataSet2* FOutput = nullptr; // that packs the rows
  size_t FPackedBytes = 0;            // of a packed row; 0: the lines are handed over as floats
  TOutputGrid FGrid;
  TImageGeometry FHiGeometry;
  TRunOptions FOptions;
  std::vector<std::unique_ptr<TFusionStep>> FFusions; // one per worker
  std::vector<TSlot> FSlots;
  std::atomic<int64_t> FNext{0};
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

} // namespace blendra
