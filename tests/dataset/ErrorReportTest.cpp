/*
 * Checks the error reporting hook. With no hook installed, a message goes to standard error with
 * each carriage return turned into a line end and one line end added. An installed hook gets the
 * messages instead, and setting a hook returns the one it replaced.
 */
#include "dataset/ErrorReport.h"

#include <gtest/gtest.h>

#include <vector>

namespace blendra {
namespace {

TEST(ErrorReport, DefaultWritesLinesToStandardError) {
  const TErrorReportHook Previous = SetErrorReportHook(nullptr);
  testing::internal::CaptureStderr();
  ReportError("Error in output file:\rNo space left on device");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in output file:\nNo space left on device\n");
  // Puts the previous hook back so later tests in the same process report as before.
  SetErrorReportHook(Previous);
}

TEST(ErrorReport, InstalledHookReceivesTheMessageUntilReplaced) {
  std::vector<std::string> First, Second;
  const TErrorReportHook Original =
      SetErrorReportHook([&First](const std::string& M) { First.push_back(M); });
  ReportError("one");
  TErrorReportHook Replaced =
      SetErrorReportHook([&Second](const std::string& M) { Second.push_back(M); });
  ReportError("two");
  // The returned hook is the one that was installed before.
  Replaced("three");
  EXPECT_EQ(First, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(Second, (std::vector<std::string>{"two"}));
  SetErrorReportHook(Original);
}

} // namespace
} // namespace blendra
