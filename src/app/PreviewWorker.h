// The Preview window's worker: one thread for the window's file work, which reads the overviews
// and works out the live view's cells with the job, so that the window answers the mouse while it
// computes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace blendra {

// One thread for the window's file work: overviews first, then the newest live-view request.
// A new request stops the one being worked out through the job's stop flag.
class TPreviewWorker {
public:
  using TTask = std::function<void(const std::atomic<bool>& Stop)>;

  TPreviewWorker() : FThread([this] { Loop(); }) {}
  ~TPreviewWorker(); // stops the task being worked out and waits for it
  TPreviewWorker(const TPreviewWorker&) = delete;
  TPreviewWorker& operator=(const TPreviewWorker&) = delete;

  // The overviews to read next (replacing any not yet begun); Stop is set when the window goes.
  void PostOverview(TTask Task);
  // The newest live-view request: the one being worked out is stopped through Stop.
  void PostPreview(TTask Task);

private:
  void Loop();

  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FQuit = false;
  std::atomic<bool> FStop{false};   // the window goes
  std::atomic<bool> FCancel{false}; // the live view's request is stale
  TTask FOverview, FPreview;
  std::thread FThread; // last: starts when everything above is ready
};

} // namespace blendra
