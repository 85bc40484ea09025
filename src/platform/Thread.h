// A worker thread with a synchronous call into the front end's thread and a completion handler
// that runs on the front end's thread after Execute has returned.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace blendra {

class TThread {
public:
  // Runs Call on the front end's thread and returns when it has run. The window installs a
  // blocking call onto the GUI thread; without a dispatcher the call runs inline.
  using TDispatcher = std::function<void(const std::function<void()>& Call)>;
  static void SetDispatcher(TDispatcher Dispatcher);

  TThread() = default;
  virtual ~TThread();  // waits for the worker
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void WaitFor();
  bool Finished() const { return FFinished.load(); }

  // Runs on the front end's thread (through the dispatcher) after Execute has returned.
  std::function<void()> OnTerminate;

protected:
  virtual void Execute() = 0;
  void Synchronize(const std::function<void()>& Call);

private:
  void Run();
  std::thread FThread;
  std::atomic<bool> FFinished{false};
};

}  // namespace blendra
