// Shared by the window tests: raw BMP inputs written byte by byte, widget look-up by name and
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

#include "support/TestFiles.h"

namespace blendra::test {

inline void Put16(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  Bytes[At] = static_cast<uint8_t>(Value & 0xFF);
  Bytes[At + 1] = static_cast<uint8_t>((Value >> 8) & 0xFF);
}

inline void Put32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  Put16(Bytes, At, Value & 0xFFFF);
  Put16(Bytes, At + 2, Value >> 16);
}

// An uncompressed bottom-up bitmap with the 40-byte header: 8-bit with the grey ramp, or 24-bit.
// Pixel(x, y, band) gives the value of image row y (row 0 at the top), band 0 red .. 2 blue.
inline std::vector<uint8_t> MakeBmp(int Width, int Height, int Bands,
                                    const std::function<uint8_t(int, int, int)>& Pixel) {
  const uint32_t W = static_cast<uint32_t>(Width);
  const uint32_t H = static_cast<uint32_t>(Height);
  const uint32_t Stride = (W * 8u * static_cast<uint32_t>(Bands) + 31u) / 32u * 4u;
  const uint32_t Offset = Bands == 1 ? 54u + 1024u : 54u;
  std::vector<uint8_t> Bytes(Offset + Stride * H, 0);
  Bytes[0] = 'B';
  Bytes[1] = 'M';
  Put32(Bytes, 2, static_cast<uint32_t>(Bytes.size()));
  Put32(Bytes, 10, Offset);
  Put32(Bytes, 14, 40);
  Put32(Bytes, 18, W);
  Put32(Bytes, 22, H);
  Put16(Bytes, 26, 1);
  Put16(Bytes, 28, 8u * static_cast<uint32_t>(Bands));
  if (Bands == 1)
    for (uint32_t I = 0; I < 256; ++I)
      for (uint32_t C = 0; C < 3; ++C)
        Bytes[54 + I * 4 + C] = static_cast<uint8_t>(I);
  for (int Y = 0; Y < Height; ++Y) {
    const size_t Row = Offset + static_cast<size_t>(Height - 1 - Y) * Stride;
    for (int X = 0; X < Width; ++X) {
      if (Bands == 1) {
        Bytes[Row + static_cast<size_t>(X)] = Pixel(X, Y, 0);
      } else {
        for (int B = 0; B < 3; ++B) // stored blue, green, red
          Bytes[Row + static_cast<size_t>(X) * 3 + static_cast<size_t>(2 - B)] = Pixel(X, Y, B);
      }
    }
  }
  return Bytes;
}

// A high-resolution grey image and a colour image of a quarter of its resolution over the same
// ground, with world files: Width x Height cells of size 1 and (Width/4) x (Height/4) of size 4.
inline void WriteInputPair(const std::string& HiRes, const std::string& Colour, int Width,
                           int Height) {
  WriteBytes(HiRes, MakeBmp(Width, Height, 1, [](int X, int Y, int) {
               return static_cast<uint8_t>((X * 7 + Y * 13) & 0xFF);
             }));
  WriteBytes(Colour, MakeBmp(Width / 4, Height / 4, 3, [](int X, int Y, int B) {
               return static_cast<uint8_t>((X * 31 + Y * 17 + B * 80) & 0xFF);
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
