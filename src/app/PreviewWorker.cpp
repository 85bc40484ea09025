/*
 * Runs posted tasks on one worker thread; posting a task replaces any pending one of its kind, and
 * a pending overview always runs before a pending preview. Tasks poll a stop flag: FCancel for
 * previews, FStop for overviews.
 */
#include "app/PreviewWorker.h"

#include <utility>

namespace blendra {

TPreviewWorker::~TPreviewWorker() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FQuit = true;
    FStop = true;
    // Setting every flag stops whichever kind of task is running, so join does not wait for it to
    // finish.
    FCancel = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TPreviewWorker::PostOverview(TTask Task) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FOverview = std::move(Task);
  }
  FChanged.notify_all();
}

void TPreviewWorker::PostPreview(TTask Task) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPreview = std::move(Task);
    FCancel = true; // the one being worked out is stale
  }
  FChanged.notify_all();
}

void TPreviewWorker::Loop() {
  for (;;) {
    TTask Task;
    bool Preview = false;
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      FChanged.wait(Lock, [this] { return FQuit || FOverview || FPreview; });
      // Quit wins over pending tasks, so those never run.
      if (FQuit) return;
      if (FOverview) {
        Task = std::move(FOverview);
        FOverview = nullptr;
      } else {
        Task = std::move(FPreview);
        FPreview = nullptr;
        // Cleared under the lock, so a later PostPreview still cancels this task.
        FCancel = false;
        Preview = true;
      }
    }
    // Runs outside the lock, so posts never wait on a task.
    Task(Preview ? FCancel : FStop);
  }
}

} // namespace blendra
