// Shared by the window tests: BMP inputs written byte by byte, widget look-up by name and
// waiting on the event loop.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra::test {

// A high-resolution grey image and a colour image of a quarter of its resolution over the same
// ground, with world files: Width x Height cells of size 1 and (Width/4) x (Height/4) of size 4.
inline void WriteInputPair(const std::string& HiRes, const std::string& Colour, int Width,
                           int Height) {
  WriteBytes(HiRes, MakeBmp(Width, Height, 1, [](int X, int Y) {
               return std::vector<uint8_t>{static_cast<uint8_t>((X * 7 + Y * 13) & 0xFF)};
             }));
  // Band 0 red .. 2 blue, stored blue, green, red.
  const auto Band = [](int X, int Y, int B) {
    return static_cast<uint8_t>((X * 31 + Y * 17 + B * 80) & 0xFF);
  };
  WriteBytes(Colour, MakeBmp(Width / 4, Height / 4, 3, [&](int X, int Y) {
               return std::vector<uint8_t>{Band(X, Y, 2), Band(X, Y, 1), Band(X, Y, 0)};
             }));
  const std::string Top = std::to_string(Height);
  WriteText(HiRes + "w", "1\n0\n0\n-1\n0\n" + Top + "\n");
  WriteText(Colour + "w", "4\n0\n0\n-4\n0\n" + Top + "\n");
}

template <typename T> T* Find(QObject& Root, const char* Name) {
  T* Child = Root.findChild<T*>(Name);
  EXPECT_NE(Child, nullptr) << "no child named " << Name;
  return Child;
}

// Runs the event loop until Condition holds. The limit only keeps a broken build from hanging
// the suite; nothing here measures time.
inline bool WaitUntil(const std::function<bool()>& Condition) {
  return QTest::qWaitFor(Condition, 600000);
}

// The window tests' main: one QApplication for every test, without a display unless one is
// asked for.
inline int RunWindowTests(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int QtArgc = 1;
  QApplication App(QtArgc, argv);
  // Whatever the machine's language: numbers in the window use "." unless a test says otherwise.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}

} // namespace blendra::test
