// A worker thread with a synchronous call into the front end's thread and a completion handler
// that runs on the front end's thread after Execute has returned.
//
// A front end whose dispatcher hands calls to its own event loop must keep that loop running
// while a job runs: a worker waiting in Synchronize or in OnTerminate cannot finish until the
// front end's thread has run the call, so waiting for the worker (WaitFor, or destroying the
// thread object) from that same thread before Finished() deadlocks. Neither may the thread
// object be destroyed from inside a call it made (OnTerminate or a synchronized call).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace blendra {

class TThread {
public:
  // Runs Call on the front end's thread and returns when it has run. The window installs a
  // blocking call onto the GUI thread; without a dispatcher the call runs inline.
  using TDispatcher = std::function<void(const std::function<void()>& Call)>;
  // Process-wide; an empty dispatcher makes calls run inline on the worker again.
  static void SetDispatcher(TDispatcher Dispatcher);

  TThread() = default;
  // Waits for the worker. A derived class whose Execute uses its own members must wait in its
  // own destructor already, since those members are gone by the time this one runs.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the worker; a second call does nothing.
  void Start();
  // Returns when the worker has ended (Execute and OnTerminate done). Does nothing when the
  // worker was never started, and on the worker itself.
  void WaitFor();
  // True once Execute has returned and OnTerminate has run.
  bool Finished() const { return FFinished.load(); }

  // Runs on the front end's thread (through the dispatcher) after Execute has returned.
  std::function<void()> OnTerminate;

protected:
  virtual void Execute() = 0;
  // Runs Call through the dispatcher and waits for it. Exceptions from Call reach the caller
  // when the call runs inline; with a dispatcher they are the dispatcher's affair.
  void Synchronize(const std::function<void()>& Call);

private:
  void Run();
  std::thread FThread;
  std::mutex FThreadMutex; // guards FThread between Start, WaitFor and the destructor
  std::atomic<bool> FFinished{false};
};

// The number of processors this process may run on (its CPU affinity, as taskset sets it); at
// least 1.
unsigned UsableProcessorCount();

} // namespace blendra
