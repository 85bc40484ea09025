// Small bitmaps with world files, written and read byte by byte for the job and front-end
// tests: an 8-bit grey-ramp image (one band) and a 24-bit colour image (three bands).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace blendra::test {

struct Rgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const Rgb& O) const { return R == O.R && G == O.G && B == O.B; }
};

inline void PutU16(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  Bytes[At] = static_cast<uint8_t>(Value);
  Bytes[At + 1] = static_cast<uint8_t>(Value >> 8);
}

inline void PutU32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    Bytes[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

inline uint32_t GetU32(const std::vector<uint8_t>& Bytes, size_t At) {
  uint32_t Value = 0;
  for (int i = 3; i >= 0; --i)
    Value = (Value << 8) | Bytes[At + i];
  return Value;
}

inline size_t BmpStride(int Cols, int BytesPerPixel) {
  return (static_cast<size_t>(Cols) * BytesPerPixel + 3) / 4 * 4;
}

// A bitmap with a 40-byte header; Pixel(x, y) gives the bytes of image row y (row 0 on top,
// stored last), in file order.
template <class PixelFn>
std::vector<uint8_t> MakeBmp(int Cols, int Rows, int BytesPerPixel, PixelFn Pixel) {
  const size_t Palette = BytesPerPixel == 1 ? 1024 : 0;
  const size_t DataOffset = 54 + Palette;
  const size_t Stride = BmpStride(Cols, BytesPerPixel);
  std::vector<uint8_t> Bytes(DataOffset + Stride * Rows, 0);
  Bytes[0] = 'B';
  Bytes[1] = 'M';
  PutU32(Bytes, 2, static_cast<uint32_t>(Bytes.size()));
  PutU32(Bytes, 10, static_cast<uint32_t>(DataOffset));
  PutU32(Bytes, 14, 40);
  PutU32(Bytes, 18, static_cast<uint32_t>(Cols));
  PutU32(Bytes, 22, static_cast<uint32_t>(Rows));
  PutU16(Bytes, 26, 1);
  PutU16(Bytes, 28, static_cast<uint32_t>(8 * BytesPerPixel));
  for (size_t i = 0; i < Palette / 4; ++i)
    for (int c = 0; c < 3; ++c)
      Bytes[54 + 4 * i + c] = static_cast<uint8_t>(i);
  for (int y = 0; y < Rows; ++y) {
    const size_t Row = DataOffset + static_cast<size_t>(Rows - 1 - y) * Stride;
    for (int x = 0; x < Cols; ++x) {
      const std::vector<uint8_t> P = Pixel(x, y);
      for (int b = 0; b < BytesPerPixel; ++b)
        Bytes[Row + x * BytesPerPixel + b] = P[b];
    }
  }
  return Bytes;
}

// World file: cell width, two rotations, negative cell height, X and Y of cell (0, 0).
inline void WriteWorldFile(const std::string& BmpName, double CellSize, double OriginX,
                           double OriginY) {
  const std::string Name = BmpName + "w"; // x.bmp -> x.bmpw
  std::string Text;
  for (double V : {CellSize, 0.0, 0.0, -CellSize, OriginX, OriginY}) {
    char Buffer[64];
    Text.append(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, V).ptr);
    Text += "\r\n";
  }
  WriteText(Name, Text);
}

// Grey levels given row by row (Values[y][x]).
inline void WriteGreyBmp(const std::string& Name, const std::vector<std::vector<int>>& Values,
                         double CellSize, double OriginX, double OriginY) {
  const int Rows = static_cast<int>(Values.size());
  const int Cols = static_cast<int>(Values[0].size());
  WriteBytes(Name, MakeBmp(Cols, Rows, 1, [&](int x, int y) {
               return std::vector<uint8_t>{static_cast<uint8_t>(Values[y][x])};
             }));
  WriteWorldFile(Name, CellSize, OriginX, OriginY);
}

inline void WriteColourBmp(const std::string& Name, const std::vector<std::vector<Rgb>>& Values,
                           double CellSize, double OriginX, double OriginY) {
  const int Rows = static_cast<int>(Values.size());
  const int Cols = static_cast<int>(Values[0].size());
  WriteBytes(Name, MakeBmp(Cols, Rows, 3, [&](int x, int y) {
               const Rgb& C = Values[y][x];
               return std::vector<uint8_t>{static_cast<uint8_t>(C.B), static_cast<uint8_t>(C.G),
                                           static_cast<uint8_t>(C.R)};
             }));
  WriteWorldFile(Name, CellSize, OriginX, OriginY);
}

// A 24-bit bitmap read back with plain file I/O.
struct ColourImage {
  bool Ok = false;
  int Cols = 0, Rows = 0;
  std::vector<Rgb> Pixels; // row 0 on top
  Rgb At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Cols + x]; }
};

inline ColourImage ReadColourBmp(const std::string& Name) {
  ColourImage Image;
  const std::vector<uint8_t> Bytes = ReadBytes(Name);
  if (Bytes.size() < 54 || Bytes[0] != 'B' || Bytes[1] != 'M') return Image;
  if (GetU32(Bytes, 14) != 40 || (GetU32(Bytes, 26) >> 16) != 24) return Image;
  const int32_t Height = static_cast<int32_t>(GetU32(Bytes, 22));
  Image.Cols = static_cast<int>(GetU32(Bytes, 18));
  Image.Rows = Height;
  const size_t DataOffset = GetU32(Bytes, 10);
  const size_t Stride = BmpStride(Image.Cols, 3);
  if (Height <= 0 || Bytes.size() < DataOffset + Stride * Height) return Image;
  for (int y = 0; y < Image.Rows; ++y) {
    const size_t Row = DataOffset + static_cast<size_t>(Image.Rows - 1 - y) * Stride;
    for (int x = 0; x < Image.Cols; ++x) {
      const size_t P = Row + 3 * static_cast<size_t>(x);
      Image.Pixels.push_back({Bytes[P + 2], Bytes[P + 1], Bytes[P]});
    }
  }
  Image.Ok = true;
  return Image;
}

// The six numbers of a world file, or fewer when it is missing or malformed.
inline std::vector<double> ReadWorldFile(const std::string& Name) {
  std::vector<double> Numbers;
  const std::string Text = ReadText(Name);
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(At, End - At);
    At = End + 1;
    const size_t First = Line.find_first_not_of(" \t\r");
    if (First == std::string::npos) continue;
    double V = 0;
    const char* Begin = Line.data() + First;
    if (std::from_chars(Begin, Line.data() + Line.size(), V).ec != std::errc()) break;
    Numbers.push_back(V);
  }
  return Numbers;
}

} // namespace blendra::test
