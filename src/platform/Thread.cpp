#include "platform/Thread.h"

#include <sched.h>

#include <utility>

namespace blendra {

namespace {

std::mutex DispatcherMutex;
// The thread object whose worker is running on this thread, if any.
thread_local const TThread* CurrentWorker = nullptr;

TThread::TDispatcher& CurrentDispatcher() {
  static TThread::TDispatcher Dispatcher;
  return Dispatcher;
}

} // namespace

void TThread::SetDispatcher(TDispatcher Dispatcher) {
  std::lock_guard<std::mutex> Lock(DispatcherMutex);
  CurrentDispatcher() = std::move(Dispatcher);
}

TThread::~TThread() {
  WaitFor();
}

void TThread::Start() {
  std::lock_guard<std::mutex> Lock(FThreadMutex);
  if (FThread.joinable() || FFinished.load()) return;
  FThread = std::thread([this] { Run(); });
}

void TThread::WaitFor() {
  if (CurrentWorker == this) return; // a worker cannot wait for itself
  std::lock_guard<std::mutex> Lock(FThreadMutex);
  if (!FThread.joinable()) return;
  FThread.join();
}

void TThread::Synchronize(const std::function<void()>& Call) {
  TDispatcher Dispatcher;
  {
    // A copy, so that the front end may replace the dispatcher while a call is under way.
    std::lock_guard<std::mutex> Lock(DispatcherMutex);
    Dispatcher = CurrentDispatcher();
  }
  if (Dispatcher)
    Dispatcher(Call);
  else
    Call();
}

void TThread::Run() {
  CurrentWorker = this;
  // An exception leaving a std::thread ends the process; a worker reports failures its own way.
  try {
    Execute();
  } catch (...) {
  }
  try {
    if (OnTerminate) Synchronize(OnTerminate);
  } catch (...) {
  }
  FFinished.store(true);
}

unsigned UsableProcessorCount() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) != 0) {
    const unsigned Count = std::thread::hardware_concurrency();
    return Count > 0 ? Count : 1;
  }
  const int Count = CPU_COUNT(&Set);
  return Count > 0 ? static_cast<unsigned>(Count) : 1;
}

} // namespace blendra
