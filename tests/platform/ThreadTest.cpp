/*
 * Tests TThread, the worker-thread class, and the count of usable processors. TEventLoop stands in
 * for a front end. When a dispatcher is set, each Synchronize call and the OnTerminate completion
 * are posted to it and run on the test's own thread; without one, they run on the worker.
 * TRecordingThread logs which thread ran each call. The fixture clears the dispatcher after every
 * test. The last test narrows this process's CPU affinity to check that UsableProcessorCount
 * follows it, then restores the affinity.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace blendra {
namespace {

// A stand-in for a GUI event loop: the worker posts a call and blocks until the loop's thread
// has run it, as the window's dispatcher does.
class TEventLoop {
public:
  // Blocks the posting thread until the loop has run Call. This is why the queued lambda may
  // capture Call and the local Done by reference: both outlive the lambda. Done is read and
  // written under FMutex, and wait releases FMutex while it sleeps so the loop can take it.
  void Post(const std::function<void()>& Call) {
    std::unique_lock<std::mutex> Lock(FMutex);
    bool Done = false;
    FQueue.push_back([&] {
      Call();
      std::lock_guard<std::mutex> DoneLock(FMutex);
      Done = true;
      FDoneChanged.notify_all();
    });
    FQueueChanged.notify_all();
    FDoneChanged.wait(Lock, [&] { return Done; });
  }

  // Runs posted calls on the calling thread until Stop() returns true.
  template <class Pred> void RunUntil(Pred Stop) {
    for (;;) {
      std::function<void()> Call;
      {
        std::unique_lock<std::mutex> Lock(FMutex);
        // The 5 ms timeout lets the loop re-check Stop even when nothing is posted. Stop is
        // consulted only while the queue is empty, so calls already posted are drained before the
        // loop returns.
        FQueueChanged.wait_for(Lock, std::chrono::milliseconds(5), [&] { return !FQueue.empty(); });
        if (FQueue.empty()) {
          if (Stop()) return;
          continue;
        }
        Call = std::move(FQueue.front());
        FQueue.pop_front();
      }
      // Runs outside the lock because the queued lambda takes FMutex itself to set Done; calling
      // it under the lock would deadlock.
      Call();
    }
  }

private:
  std::mutex FMutex;
  std::condition_variable FQueueChanged;
  std::condition_variable FDoneChanged;
  std::deque<std::function<void()>> FQueue;
};

class TRecordingThread final : public TThread {
public:
  explicit TRecordingThread(int Steps) : FSteps(Steps) {}
  // Waits for the worker before CallThreads and WorkerThread, which the worker writes, are
  // destroyed.
  ~TRecordingThread() override { WaitFor(); }

  std::vector<std::thread::id> CallThreads;
  std::thread::id WorkerThread;

protected:
  void Execute() override {
    WorkerThread = std::this_thread::get_id();
    for (int i = 0; i < FSteps; ++i)
      Synchronize([this] { CallThreads.push_back(std::this_thread::get_id()); });
  }

private:
  int FSteps;
};

class ThreadTest : public ::testing::Test {
protected:
  // The dispatcher is set on TThread as a whole, so clearing it keeps one test's loop from
  // receiving calls from threads in later tests.
  void TearDown() override { TThread::SetDispatcher({}); }
};

TEST_F(ThreadTest, WithoutDispatcherCallsRunOnTheWorker) {
  TRecordingThread Thread(3);
  std::thread::id TerminateThread;
  Thread.OnTerminate = [&] { TerminateThread = std::this_thread::get_id(); };
  Thread.Start();
  Thread.WaitFor();
  EXPECT_TRUE(Thread.Finished());
  ASSERT_EQ(Thread.CallThreads.size(), 3u);
  for (const auto& Id : Thread.CallThreads)
    EXPECT_EQ(Id, Thread.WorkerThread);
  EXPECT_EQ(TerminateThread, Thread.WorkerThread);
  EXPECT_NE(Thread.WorkerThread, std::this_thread::get_id());
}

TEST_F(ThreadTest, DispatcherRunsCallsAndCompletionOnTheFrontEndThread) {
  TEventLoop Loop;
  TThread::SetDispatcher([&Loop](const std::function<void()>& Call) { Loop.Post(Call); });
  TRecordingThread Thread(4);
  std::vector<std::string> Order;
  std::thread::id TerminateThread;
  Thread.OnTerminate = [&] {
    TerminateThread = std::this_thread::get_id();
    Order.push_back("terminate after " + std::to_string(Thread.CallThreads.size()) + " calls");
  };
  Thread.Start();
  // The front end keeps its loop running while the job works.
  Loop.RunUntil([&] { return Thread.Finished(); });
  Thread.WaitFor();

  ASSERT_EQ(Thread.CallThreads.size(), 4u);
  for (const auto& Id : Thread.CallThreads)
    EXPECT_EQ(Id, std::this_thread::get_id());
  EXPECT_EQ(TerminateThread, std::this_thread::get_id());
  // A single entry shows that OnTerminate ran once, after all four calls had been recorded.
  EXPECT_EQ(Order, std::vector<std::string>{"terminate after 4 calls"});
}

TEST_F(ThreadTest, WaitingIsSafeWhenRepeatedOrNeverStarted) {
  TRecordingThread NeverStarted(1);
  NeverStarted.WaitFor();
  EXPECT_FALSE(NeverStarted.Finished());

  TRecordingThread Thread(1);
  Thread.Start();
  Thread.Start(); // no second worker
  Thread.WaitFor();
  Thread.WaitFor();
  EXPECT_EQ(Thread.CallThreads.size(), 1u);
}

TEST_F(ThreadTest, ExceptionInExecuteStillRunsTheCompletion) {
  class TThrowing final : public TThread {
  public:
    ~TThrowing() override { WaitFor(); }

  protected:
    void Execute() override { throw std::runtime_error("worker failed"); }
  };
  TThrowing Thread;
  bool Terminated = false;
  Thread.OnTerminate = [&] { Terminated = true; };
  Thread.Start();
  Thread.WaitFor();
  EXPECT_TRUE(Terminated);
  EXPECT_TRUE(Thread.Finished());
}

// The processors a process may run on, as taskset limits them: one processor allowed, one counted.
TEST(UsableProcessors, FollowTheAffinity) {
  cpu_set_t Saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof Saved, &Saved), 0);
  EXPECT_EQ(UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&Saved)));
  int First = 0;
  // Finds the lowest processor in the saved set; the set is not empty, since this process is
  // running on one of its processors.
  while (!CPU_ISSET(First, &Saved))
    ++First;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(First, &One);
  ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
  EXPECT_EQ(UsableProcessorCount(), 1u);
  // Puts back the saved affinity so later tests see the original processors.
  ASSERT_EQ(sched_setaffinity(0, sizeof Saved, &Saved), 0);
}

} // namespace
} // namespace blendra
