#include "engine/LineWorkers.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/LineSampler.h"

namespace blendra {

TLineWorkers::TLineWorkers(unsigned Count, const TDataSet2& Hi, const TDataSet2& Color,
                           const TOutputGrid& Grid, const TImageGeometry& HiGeometry,
                           const TRunOptions& Options, const TFusionStep& Fusion, TLineSpan Span,
                           bool Fuse, TDataSet2* Output)
    : FSpan(Span), FFuse(Fuse), FGrid(Grid), FHiGeometry(HiGeometry), FOptions(Options) {
  if (Fuse && Output && Span.Step == 1) {
    FPackedBytes = Output->PackedRowBytes();
    if (FPackedBytes > 0) FOutput = Output;
  }
  // Three blocks ahead per worker keep every worker busy while the writer writes, and while one
  // worker decodes a piece of an input that the others will need.
  FSlots.resize(3 * static_cast<size_t>(Count) + 1);
  FSampledCount = static_cast<uint32_t>(SampledBandCount(Options));
  FBandCount = std::max<size_t>(FSampledCount, 3);
  for (size_t I = 0; I < FSlots.size(); ++I) {
    FSlots[I].First = static_cast<int64_t>(I) * kBlockLines;
    FSlots[I].State.assign(kBlockLines, lsByCell);
  }
  // Steps keep working state of their own: each worker fuses with a copy.
  for (unsigned I = 0; I < Count; ++I)
    FFusions.push_back(Fusion.Clone());
  for (unsigned I = 0; I < Count; ++I)
    FThreads.emplace_back([this, &Hi, &Color, I] { Work(Hi, Color, *FFusions[I]); });
}

TLineWorkers::~TLineWorkers() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread& Thread : FThreads)
    Thread.join();
  ClearWrittenAhead();
}

void TLineWorkers::ClearWrittenAhead() {
  const int64_t End = FWrittenEnd.load();
  if (FPackedBytes == 0 || End <= FReleased) return;
  // The run ended before these lines were taken: as on one thread, they stay unwritten. Any
  // failure goes unreported (this runs while the workers are destroyed); the run has ended with
  // its own reason.
  try {
    const std::vector<uint8_t> Zeros(kBlockLines * FPackedBytes, 0);
    for (int64_t Line = FReleased; Line < End; Line += kBlockLines)
      FOutput->WritePackedRows(static_cast<uint32_t>(FSpan.First + Line),
                               static_cast<uint32_t>(std::min(kBlockLines, End - Line)),
                               Zeros.data());
  } catch (const std::exception&) {
  }
}

void TLineWorkers::WriteBlock(TSlot& Slot, int64_t First, int64_t Lines, const uint8_t* Packed) {
  // Each run of lines worked out in one write.
  for (int64_t Start = 0; Start < Lines;) {
    if (Slot.State[static_cast<size_t>(Start)] != lsWorked) {
      ++Start;
      continue;
    }
    int64_t End = Start + 1;
    while (End < Lines && Slot.State[static_cast<size_t>(End)] == lsWorked)
      ++End;
    int64_t Reached = FWrittenEnd.load();
    while (Reached < First + End && !FWrittenEnd.compare_exchange_weak(Reached, First + End)) {
    }
    const std::string Failure = FOutput->WritePackedRows(
        static_cast<uint32_t>(FSpan.First + First + Start), static_cast<uint32_t>(End - Start),
        Packed + static_cast<size_t>(Start) * FPackedBytes);
    if (!Failure.empty()) Slot.WriteFailure = Failure;
    for (int64_t Line = Start; Line < End; ++Line)
      Slot.State[static_cast<size_t>(Line)] = Failure.empty() ? lsWritten : lsWriteFailed;
    Start = End;
  }
}

void TLineWorkers::Work(const TDataSet2& HiSource, const TDataSet2& ColorSource,
                        TFusionStep& Fusion) {
  // Datasets are not shared between threads: each worker reads through facades of its own.
  // Without them (or after any failure) its lines go to the writer's per-cell path.
  TDataSet2 Hi, Color;
  std::unique_ptr<TLineSampler> Sampler;
  try {
    if (Hi.OpenAgain(HiSource) && Color.OpenAgain(ColorSource))
      Sampler = std::make_unique<TLineSampler>(Hi, Color, FGrid, FHiGeometry, FOptions);
  } catch (const std::exception&) {
  }

  const size_t Count = FSlots.size();
  const size_t Cols = static_cast<size_t>(FGrid.Cols);
  // Lines written here or handed over as figures are worked out in one line of this worker's
  // own; those written are packed into a block of its own.
  const bool OwnLine = FPackedBytes > 0 || !FFuse;
  std::vector<uint8_t> Packed(kBlockLines * FPackedBytes);
  std::vector<float> Own(OwnLine ? FBandCount * Cols : 0);
  std::vector<float*> OwnArrays;
  for (size_t Array = 0; OwnLine && Array < FBandCount; ++Array)
    OwnArrays.push_back(Own.data() + Array * Cols);
  for (;;) {
    const int64_t Block = FNext.fetch_add(1);
    const int64_t First = Block * kBlockLines;
    if (First >= FSpan.Count) return;
    TSlot& Slot = FSlots[static_cast<size_t>(Block) % Count];
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      FChanged.wait(Lock, [&] { return FStop || (Slot.Free && Slot.First == First); });
      if (FStop) return;
      Slot.Free = false;
    }
    const int64_t Lines = std::min<int64_t>(kBlockLines, FSpan.Count - First);
    for (int64_t Line = 0; Line < Lines; ++Line) {
      bool Done = false;
      try {
        if (!FFuse) {
          Slot.Figures.resize(kBlockLines);
        } else if (!OwnLine && !Slot.Cells) {
          Slot.Cells.reset(new float[kBlockLines * FBandCount * Cols]);
          for (size_t Array = 0; Array < kBlockLines * FBandCount; ++Array)
            Slot.Bands.push_back(Slot.Cells.get() + Array * Cols);
        }
        float* const* Arrays = OwnLine ? OwnArrays.data() : Slot.Bands.data() + Line * FBandCount;
        const int64_t y = FSpan.First + (First + Line) * FSpan.Step;
        Done =
            Sampler && Sampler->Compute(static_cast<int32_t>(y), Arrays, FFuse ? &Fusion : nullptr);
        if (Done && FPackedBytes > 0)
          FOutput->PackRowBands(Arrays, Packed.data() + size_t(Line) * FPackedBytes);
        if (Done && !FFuse)
          Fusion.LineFigures({Sampler->HiValues(), Arrays, FSampledCount, Cols},
                             Slot.Figures[static_cast<size_t>(Line)]);
      } catch (const std::exception&) {
      }
      Slot.State[static_cast<size_t>(Line)] = Done ? lsWorked : lsByCell;
    }
    if (FPackedBytes > 0) {
      try {
        WriteBlock(Slot, First, Lines, Packed.data());
      } catch (const std::exception&) {
        // Lines not written go cell by cell on the calling thread.
        for (TLineState& State : Slot.State)
          if (State == lsWorked) State = lsByCell;
      }
    }
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      Slot.Ready = true;
    }
    FChanged.notify_all();
  }
}

TLineWorkers::TLine TLineWorkers::Take(int32_t Index) {
  const int64_t Block = Index / kBlockLines;
  TSlot& Slot = FSlots[static_cast<size_t>(Block) % FSlots.size()];
  std::unique_lock<std::mutex> Lock(FMutex);
  FChanged.wait(Lock, [&] { return Slot.Ready && Slot.First == Block * kBlockLines; });
  const size_t Line = static_cast<size_t>(Index - Slot.First);
  switch (Slot.State[Line]) {
  case lsByCell:
    return {};
  case lsWritten:
    return {nullptr, true, nullptr, nullptr};
  case lsWriteFailed:
    return {nullptr, false, &Slot.WriteFailure, nullptr};
  case lsWorked:
    break;
  }
  if (!FFuse) return {nullptr, false, nullptr, &Slot.Figures[Line]};
  return {Slot.Bands.data() + Line * FBandCount, false, nullptr, nullptr};
}

void TLineWorkers::Release(int32_t Index) {
  FReleased = Index + 1;
  // The block's slot is free once its last line is used.
  if ((Index + 1) % kBlockLines != 0 && Index + 1 != FSpan.Count) return;
  TSlot& Slot = FSlots[static_cast<size_t>(Index / kBlockLines) % FSlots.size()];
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    Slot.Ready = false;
    Slot.Free = true;
    Slot.WriteFailure.clear();
    Slot.First += static_cast<int64_t>(FSlots.size()) * kBlockLines;
  }
  FChanged.notify_all();
}

} // namespace blendra
