#include "platform/ViewGuard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace blendra {

namespace {

// The handler reads these without locks: every field is a lock-free atomic, and a place is
// published by storing Begin last and withdrawn by clearing Begin first.
struct TGuardedView {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<bool> Faulted{false};
  char FileName[4096] = {}; // written and read under SlotMutex only, never by the handler
};

constexpr int SlotCount = 64;
TGuardedView Views[SlotCount];
std::atomic<bool> AnyFault{false};
std::mutex SlotMutex; // between threads that register views; never taken by the handler
struct sigaction PreviousAction;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const uintptr_t Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  for (TGuardedView& View : Views) {
    const uintptr_t Begin = View.Begin.load();
    if (Begin == 0 || Address < Begin || Address >= View.End.load()) continue;
    // A page of zeros where the file's page was: the faulting access then completes, and the
    // work goes on until the reader asks MappedViewFault.
    const uintptr_t PageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* Page = reinterpret_cast<void*>(Address & ~(PageSize - 1));
    if (mmap(Page, PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED)
      break;
    View.Faulted.store(true);
    AnyFault.store(true);
    return;
  }
  // Not one of our views: whatever handled the signal before us does, or the default action.
  if (PreviousAction.sa_flags & SA_SIGINFO) {
    if (PreviousAction.sa_sigaction) {
      PreviousAction.sa_sigaction(Signal, Info, Context);
      return;
    }
  } else if (PreviousAction.sa_handler != SIG_DFL && PreviousAction.sa_handler != SIG_IGN) {
    PreviousAction.sa_handler(Signal);
    return;
  }
  signal(Signal, SIG_DFL); // the access faults again and ends the process as it would have
}

void InstallHandler() {
  struct sigaction Action = {};
  Action.sa_sigaction = OnBusError;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(SIGBUS, &Action, &PreviousAction);
}

} // namespace

int GuardView(const void* Begin, size_t Size, const char* FileName) {
  static std::once_flag Installed;
  std::call_once(Installed, InstallHandler);
  std::lock_guard<std::mutex> Lock(SlotMutex);
  for (int I = 0; I < SlotCount; ++I) {
    TGuardedView& View = Views[I];
    // A place in use, or one that keeps a fault nobody has asked about yet, is taken.
    if (View.Begin.load() != 0 || View.Faulted.load()) continue;
    std::strncpy(View.FileName, FileName, sizeof View.FileName - 1);
    View.End.store(reinterpret_cast<uintptr_t>(Begin) + Size);
    View.Begin.store(reinterpret_cast<uintptr_t>(Begin));
    return I;
  }
  return -1;
}

void UnguardView(int Slot) {
  if (Slot < 0 || Slot >= SlotCount) return;
  std::lock_guard<std::mutex> Lock(SlotMutex);
  TGuardedView& View = Views[Slot];
  View.Begin.store(0);
  View.End.store(0); // a fault stays remembered, with the file's name, until it is cleared
}

bool MappedViewFault(std::string& FileName) {
  if (!AnyFault.load()) return false;
  std::lock_guard<std::mutex> Lock(SlotMutex);
  for (TGuardedView& View : Views) {
    if (!View.Faulted.load()) continue;
    FileName = View.FileName;
    return true;
  }
  return false;
}

void ClearMappedViewFaults() {
  // Without a fault no place needs clearing, and the places (with their names) stay untouched:
  // on a run's start that spares the pages of every place.
  if (!AnyFault.load()) return;
  std::lock_guard<std::mutex> Lock(SlotMutex);
  for (TGuardedView& View : Views)
    View.Faulted.store(false);
  AnyFault.store(false);
}

} // namespace blendra
