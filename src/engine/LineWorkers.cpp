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
                           const TRunOptions& Options, const TFusionStep& Fusion)
    : FGrid(Grid), FHiGeometry(HiGeometry), FOptions(Options) {
  // Eight lines ahead per worker keep every worker busy while the writer writes, and while one
  // worker decodes a piece of an input that the others will need.
  FSlots.resize(8 * static_cast<size_t>(Count) + 2);
  for (size_t I = 0; I < FSlots.size(); ++I) {
    FSlots[I].Line = static_cast<int64_t>(I);
    FSlots[I].Rgb.assign(std::max<size_t>(SampledBandCount(Options), 3),
                         std::vector<float>(static_cast<size_t>(Grid.Cols)));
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
  for (;;) {
    const int64_t Next = FNext.fetch_add(1);
    if (Next >= FGrid.Rows) return;
    const int32_t y = static_cast<int32_t>(Next);
    TSlot& Slot = FSlots[static_cast<size_t>(y) % Count];
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      FChanged.wait(Lock, [&] { return FStop || (Slot.Free && Slot.Line == y); });
      if (FStop) return;
      Slot.Free = false;
    }
    bool Done = false;
    try {
      std::vector<float*> Bands;
      for (std::vector<float>& Band : Slot.Rgb)
        Bands.push_back(Band.data());
      Done = Sampler && Sampler->Compute(y, Bands.data(), &Fusion);
    } catch (const std::exception&) {
    }
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      Slot.ByCell = !Done;
      Slot.Ready = true;
    }
    FChanged.notify_all();
  }
}

const std::vector<float>* TLineWorkers::Take(int32_t y) {
  TSlot& Slot = FSlots[static_cast<size_t>(y) % FSlots.size()];
  std::unique_lock<std::mutex> Lock(FMutex);
  FChanged.wait(Lock, [&] { return Slot.Ready && Slot.Line == y; });
  return Slot.ByCell ? nullptr : Slot.Rgb.data();
}

void TLineWorkers::Release(int32_t y) {
  TSlot& Slot = FSlots[static_cast<size_t>(y) % FSlots.size()];
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    Slot.Ready = false;
    Slot.Free = true;
    Slot.Line = y + static_cast<int64_t>(FSlots.size());
  }
  FChanged.notify_all();
}

} // namespace blendra
