// The dataset library's way of telling the user about an error that has no status text to
// travel in (a side file that could not be written). The window installs a message box; the
// default writes to standard error.
#pragma once

#include <functional>
#include <string>

namespace blendra {

using TErrorReportHook = std::function<void(const std::string& Message)>;

// Installs Hook (an empty hook restores the default) and returns the previous one.
TErrorReportHook SetErrorReportHook(TErrorReportHook Hook);
void ReportError(const std::string& Message);

} // namespace blendra
