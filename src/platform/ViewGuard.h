// Mapped views of files that another program may shrink while we read them. Touching a page of a
// view that now lies beyond the end of its file raises SIGBUS, which would end the process
// without a word. Views registered here are guarded instead: the faulting page is replaced by a
// page of zeros, the view is marked, and the reader learns of it from MappedViewFault between
// two lines of work.
#pragma once

#include <cstddef>
#include <string>

namespace blendra {

// Registers the view [Begin, Begin + Size) of FileName; the result identifies it for
// UnguardView, or is negative when all places are taken (the view then stays unguarded).
int GuardView(const void* Begin, size_t Size, const char* FileName);
void UnguardView(int Slot);

// True, with the file's name, when a guarded view has lost pages since the process started (or
// since the last ClearMappedViewFaults).
bool MappedViewFault(std::string& FileName);
void ClearMappedViewFaults();

} // namespace blendra
