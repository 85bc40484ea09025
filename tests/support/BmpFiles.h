// Bitmaps and world files written and read byte by byte for the tests: one general writer that
// lays out any header, table and rows, and on top of it the small images of the job and
// front-end tests, an 8-bit grey-ramp image (one band) and a 24-bit colour image (three bands).
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestFiles.h"

namespace blendra::test {

struct Rgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const Rgb& O) const { return R == O.R && G == O.G && B == O.B; }
};

// How a failed comparison shows a pixel: "R G B".
inline std::ostream& operator<<(std::ostream& Out, const Rgb& C) {
  return Out << C.R << " " << C.G << " " << C.B;
}

// Little-endian fields, bounds-checked.
inline void PutU16(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  Bytes.at(At) = static_cast<uint8_t>(Value);
  Bytes.at(At + 1) = static_cast<uint8_t>(Value >> 8);
}

inline void PutU32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    Bytes.at(At + i) = static_cast<uint8_t>(Value >> (8 * i));
}

inline uint32_t GetU16(const std::vector<uint8_t>& Bytes, size_t At) {
  return Bytes.at(At) | (uint32_t{Bytes.at(At + 1)} << 8);
}

inline uint32_t GetU32(const std::vector<uint8_t>& Bytes, size_t At) {
  uint32_t Value = 0;
  for (int i = 3; i >= 0; --i)
    Value = (Value << 8) | Bytes.at(At + i);
  return Value;
}

inline size_t BmpStride(int Cols, int BytesPerPixel) {
  return (static_cast<size_t>(Cols) * BytesPerPixel + 3) / 4 * 4;
}

// Everything a bitmap file is written from, as another program would write it. Rows are given
// top row first; the file stores them bottom row first unless Height is negative. Header fields
// are written as given, whether or not they agree with the rows.
struct BmpLayout {
  uint32_t HeaderSize = 40; // 12 (width and height in 16 bits) or 40
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t BitCount = 8;
  uint32_t Compression = 0;
  uint32_t ColoursUsed = 0;
  std::vector<std::array<uint8_t, 3>> Table; // red, green, blue
  std::vector<std::vector<uint8_t>> Rows;    // stored bytes of each row, without padding
};

inline std::vector<std::array<uint8_t, 3>> GreyRamp() {
  std::vector<std::array<uint8_t, 3>> Table(256);
  for (int i = 0; i < 256; ++i)
    Table[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  return Table;
}

// The file's bytes: the reserved fields and everything the layout leaves out are 0, and every
// row is padded to the longest row's length rounded up to four bytes.
inline std::vector<uint8_t> MakeBmp(const BmpLayout& S) {
  const size_t EntrySize = S.HeaderSize == 12 ? 3 : 4;
  const size_t DataOffset = 14 + S.HeaderSize + S.Table.size() * EntrySize;
  size_t Stride = 0;
  for (const auto& Row : S.Rows)
    Stride = std::max(Stride, (Row.size() + 3) / 4 * 4);
  std::vector<uint8_t> Bytes(DataOffset + Stride * S.Rows.size(), 0);
  Bytes[0] = 'B';
  Bytes[1] = 'M';
  PutU32(Bytes, 2, static_cast<uint32_t>(Bytes.size()));
  PutU32(Bytes, 10, static_cast<uint32_t>(DataOffset));
  PutU32(Bytes, 14, S.HeaderSize);
  if (S.HeaderSize == 12) {
    PutU16(Bytes, 18, static_cast<uint32_t>(S.Width));
    PutU16(Bytes, 20, static_cast<uint32_t>(S.Height));
    PutU16(Bytes, 22, 1);
    PutU16(Bytes, 24, S.BitCount);
  } else {
    PutU32(Bytes, 18, static_cast<uint32_t>(S.Width));
    PutU32(Bytes, 22, static_cast<uint32_t>(S.Height));
    PutU16(Bytes, 26, 1);
    PutU16(Bytes, 28, S.BitCount);
    PutU32(Bytes, 30, S.Compression);
    PutU32(Bytes, 46, S.ColoursUsed);
  }
  for (size_t i = 0; i < S.Table.size(); ++i) {
    const size_t At = 14 + S.HeaderSize + i * EntrySize;
    Bytes[At] = S.Table[i][2];
    Bytes[At + 1] = S.Table[i][1];
    Bytes[At + 2] = S.Table[i][0];
  }
  const size_t N = S.Rows.size();
  for (size_t r = 0; r < N; ++r) {
    const size_t Stored = S.Height < 0 ? r : N - 1 - r;
    std::copy(S.Rows[r].begin(), S.Rows[r].end(), Bytes.begin() + DataOffset + Stored * Stride);
  }
  return Bytes;
}

// An uncompressed bottom-up bitmap with a 40-byte header, 8-bit with the grey ramp or 8 *
// BytesPerPixel bits without a table; Pixel(x, y) gives the bytes of image row y (row 0 on top),
// in file order.
template <class PixelFn>
std::vector<uint8_t> MakeBmp(int Cols, int Rows, int BytesPerPixel, PixelFn Pixel) {
  BmpLayout Layout;
  Layout.Width = Cols;
  Layout.Height = Rows;
  Layout.BitCount = static_cast<uint16_t>(8 * BytesPerPixel);
  if (BytesPerPixel == 1) Layout.Table = GreyRamp();
  for (int y = 0; y < Rows; ++y) {
    std::vector<uint8_t> Row(static_cast<size_t>(Cols) * BytesPerPixel);
    for (int x = 0; x < Cols; ++x) {
      const std::vector<uint8_t> P = Pixel(x, y);
      for (int b = 0; b < BytesPerPixel; ++b)
        Row[static_cast<size_t>(x) * BytesPerPixel + b] = P.at(b);
    }
    Layout.Rows.push_back(std::move(Row));
  }
  return MakeBmp(Layout);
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
