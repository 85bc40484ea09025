// Lines of the job worked out ahead on worker threads, each with facades of its own over the two
// input images, and handed to the one writer in line order: the output is written, the stop
// request checked and progress reported exactly as on one thread. A worker takes a block of
// consecutive lines at a time, so that the lines of a block share the colour rows and their
// bilinear terms, and a worker and the writer meet once per block rather than once per line.
// Where the output packs and writes its rows on any thread, the workers write their blocks
// themselves and hand over only that they did; lines written ahead of a run that ends early are
// cleared again, so that the file holds what the same run on one thread would have written.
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
  // over the grid). With Fuse, a span of consecutive lines and an Output whose rows can be
  // packed and written on any thread (TDataSet2::PackedRowBytes), the workers write the lines.
  TLineWorkers(unsigned Count, const TDataSet2& Hi, const TDataSet2& Color, const TOutputGrid& Grid,
               const TImageGeometry& HiGeometry, const TRunOptions& Options,
               const TFusionStep& Fusion, TLineSpan Span, bool Fuse = true,
               TDataSet2* Output = nullptr);
  // Stops the workers and waits for them. Lines they wrote beyond the last one released are
  // cleared to the zeros of a row never written.
  ~TLineWorkers();
  TLineWorkers(const TLineWorkers&) = delete;
  TLineWorkers& operator=(const TLineWorkers&) = delete;

  // A line worked out: its bands (at least three), or written to the output, or why its
  // writing failed, or without Fuse its figures; none of them when the line is to be worked out
  // cell by cell.
  struct TLine {
    float* const* Bands = nullptr;
    bool Written = false;
    const std::string* WriteFailure = nullptr;
    const std::vector<double>* Figures = nullptr;
  };
  // Waits for the Index-th line of the span (taken in order, each once). Valid until
  // Release(Index).
  TLine Take(int32_t Index);
  void Release(int32_t Index);

private:
  // The lines of a block.
  static constexpr int64_t kBlockLines = 32;

  // What became of each line of a block.
  enum TLineState : char { lsByCell, lsWorked, lsWritten, lsWriteFailed };

  struct TSlot {
    int64_t First = 0;             // the first line of the block the slot holds or takes next
    bool Free = true;              // no worker has claimed the block yet
    bool Ready = false;            // the block is worked out
    std::vector<TLineState> State; // of each line of the block
    std::string WriteFailure;      // of its lines lsWriteFailed
    // The block's lines of each band or its lines' figures, made by the first worker that fills
    // the slot (so that no thread zeroes what a worker is about to write), and each line's arrays
    // in it.
    std::unique_ptr<float[]> Cells;
    std::vector<float*> Bands;
    std::vector<std::vector<double>> Figures;
  };

  void Work(const TDataSet2& HiSource, const TDataSet2& ColorSource, TFusionStep& Fusion);
  // Writes the lines of the block in Slot that were worked out, Lines from First, packed in
  // Packed.
  void WriteBlock(TSlot& Slot, int64_t First, int64_t Lines, const uint8_t* Packed);
  void ClearWrittenAhead(); // after the workers stopped

  uint32_t FSampledCount = 3; // colour bands sampled
  size_t FBandCount = 3;      // arrays of each line: FSampledCount, at least three
  TLineSpan FSpan;
  bool FFuse = true;
  TDataSet2* FOutput = nullptr;        // that packs and writes the rows
  size_t FPackedBytes = 0;             // of a packed row; 0: the lines are handed over as floats
  std::atomic<int64_t> FWrittenEnd{0}; // lines of the span up to here may have been written
  int64_t FReleased = 0;               // lines of the span released (by the taking thread)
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
