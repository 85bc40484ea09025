#include "dataset/ErrorReport.h"

#include <cstdio>
#include <mutex>

namespace blendra {

namespace {

void WriteToStandardError(const std::string& Message) {
  // Messages break their lines with CR as a message box does; a terminal needs LF.
  std::string Text = Message;
  for (char& C : Text)
    if (C == '\r') C = '\n';
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
}

// The hook is installed by the front end's thread and called from the worker thread.
std::mutex& HookMutex() {
  static std::mutex Mutex;
  return Mutex;
}

TErrorReportHook& CurrentHook() {
  static TErrorReportHook Hook;
  return Hook;
}

} // namespace

TErrorReportHook SetErrorReportHook(TErrorReportHook Hook) {
  std::lock_guard<std::mutex> Lock(HookMutex());
  TErrorReportHook Previous = std::move(CurrentHook());
  CurrentHook() = std::move(Hook);
  return Previous;
}

void ReportError(const std::string& Message) {
  TErrorReportHook Hook;
  {
    std::lock_guard<std::mutex> Lock(HookMutex());
    Hook = CurrentHook();
  }
  // Called outside the lock: a message box hook may block until the user answers.
  if (Hook)
    Hook(Message);
  else
    WriteToStandardError(Message);
}

} // namespace blendra
