// ECW files of the lossless container written and read for the tests without the codec layer:
// bytes laid out field by field with zlib called directly, and a reader in python3 (its own zlib
// module) that prints what a file holds.
#pragma once

#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra::test {

// Everything a container file is written from. Header fields are written as given, whether or
// not they agree with the pixels.
struct EcwLayout {
  uint32_t Cols = 0, Rows = 0;
  uint16_t Bands = 1;
  uint16_t Format = 0; // 0: 1 for one band, 4 for three, 3 otherwise
  uint16_t Units = 3;
  uint16_t Version = 1;
  uint16_t HeaderSize = 96;
  double IncrementX = 1.0, IncrementY = -1.0, OriginX = 0.0, OriginY = 0.0;
  std::string Datum = "RAW", Projection = "RAW";
  std::vector<uint8_t> Pixels; // rows top first, the bands of a cell together
};

struct EcwFile {
  std::vector<uint8_t> Bytes;
  std::vector<size_t> RowStart; // offset of each row's stream, then the end of the file
};

inline void PutDouble(std::vector<uint8_t>& Bytes, size_t At, double Value) {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  PutU32(Bytes, At, static_cast<uint32_t>(Bits));
  PutU32(Bytes, At + 4, static_cast<uint32_t>(Bits >> 32));
}

inline std::vector<uint8_t> Deflate(const uint8_t* Data, size_t Size) {
  uLongf Length = compressBound(static_cast<uLong>(Size));
  std::vector<uint8_t> Out(Length);
  compress2(Out.data(), &Length, Data, static_cast<uLong>(Size), 6);
  Out.resize(Length);
  return Out;
}

inline EcwFile MakeEcw(const EcwLayout& L) {
  EcwFile File;
  std::vector<uint8_t>& B = File.Bytes;
  B.assign(96 + size_t{L.Rows} * 4, 0);
  const uint8_t Head[8] = {0x65, 0x02, 0x01, 0x02, 'B', 'L', 'N', 'Z'};
  std::memcpy(B.data(), Head, sizeof Head);
  PutU16(B, 8, L.Version);
  PutU16(B, 10, L.HeaderSize);
  PutU32(B, 12, L.Cols);
  PutU32(B, 16, L.Rows);
  PutU16(B, 20, L.Bands);
  PutU16(B, 22, L.Format ? L.Format : L.Bands == 1 ? 1 : L.Bands == 3 ? 4 : 3);
  PutU16(B, 24, L.Units);
  PutDouble(B, 32, L.IncrementX);
  PutDouble(B, 40, L.IncrementY);
  PutDouble(B, 48, L.OriginX);
  PutDouble(B, 56, L.OriginY);
  std::memcpy(B.data() + 64, L.Datum.data(), std::min<size_t>(L.Datum.size(), 16));
  std::memcpy(B.data() + 80, L.Projection.data(), std::min<size_t>(L.Projection.size(), 16));
  const size_t RowBytes = size_t{L.Cols} * L.Bands;
  for (uint32_t R = 0; R < L.Rows; ++R) {
    const std::vector<uint8_t> Row = Deflate(L.Pixels.data() + R * RowBytes, RowBytes);
    PutU32(B, 96 + size_t{R} * 4, static_cast<uint32_t>(Row.size()));
    File.RowStart.push_back(B.size());
    B.insert(B.end(), Row.begin(), Row.end());
  }
  File.RowStart.push_back(B.size());
  return File;
}

// What python3 finds in a container file: the header fields and every pixel, or Ok false with
// python's complaint in Error.
struct EcwContents {
  bool Ok = false;
  std::string Error;
  uint32_t Version = 0, HeaderSize = 0, Cols = 0, Rows = 0, Bands = 0, Format = 0, Units = 0;
  double IncrementX = 0, IncrementY = 0, OriginX = 0, OriginY = 0;
  std::string Datum, Projection;
  std::vector<uint8_t> Pixels;
};

// Tests that read files with python3 skip where it is missing (CI installs it with GDAL).
#define NEED_PYTHON()                                                                              \
  if (!::blendra::test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed"

inline EcwContents PythonReadEcw(const std::string& Name) {
  static const char* const Script = R"PY(
import struct, sys, zlib
b = open(sys.argv[1], 'rb').read()
assert b[:8] == bytes([0x65, 2, 1, 2]) + b'BLNZ', 'signature'
ver, hs, x, y, bands, fmt, units = struct.unpack_from('<HHIIHHH', b, 8)
assert b[26:32] == bytes(6), 'reserved'
inc_x, inc_y, org_x, org_y = struct.unpack_from('<4d', b, 32)
datum = b[64:80].split(b'\0')[0].decode()
proj = b[80:96].split(b'\0')[0].decode()
lengths = struct.unpack_from('<%dI' % y, b, hs)
at = hs + 4 * y
pixels = bytearray()
for n in lengths:
    row = zlib.decompress(b[at:at + n])
    assert len(row) == x * bands, 'row size'
    pixels += row
    at += n
assert at == len(b), 'file length'
print(ver, hs, x, y, bands, fmt, units, inc_x.hex(), inc_y.hex(), org_x.hex(), org_y.hex())
print('[' + datum + ']')
print('[' + proj + ']')
print(pixels.hex())
)PY";
  EcwContents C;
  TempDir Dir;
  WriteText(Dir.File("read.py"), Script);
  std::string Out;
  if (RunCommand("python3 '" + Dir.File("read.py") + "' '" + Name + "' 2>&1", Out) != 0) {
    C.Error = Out;
    return C;
  }
  std::istringstream In(Out);
  std::string HexX, HexY, HexOX, HexOY;
  In >> C.Version >> C.HeaderSize >> C.Cols >> C.Rows >> C.Bands >> C.Format >> C.Units >> HexX >>
      HexY >> HexOX >> HexOY;
  const auto FromHex = [](const std::string& Text) {
    double V = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), V, std::chars_format::hex);
    return V;
  };
  // float.hex() gives "0x1.8p+1" or "-0x1.8p+1"; from_chars takes neither the sign nor the 0x.
  const auto Parse = [&](const std::string& Text) {
    const bool Negative = !Text.empty() && Text[0] == '-';
    const std::string Digits = Text.substr(Negative ? 3 : 2);
    return Negative ? -FromHex(Digits) : FromHex(Digits);
  };
  C.IncrementX = Parse(HexX);
  C.IncrementY = Parse(HexY);
  C.OriginX = Parse(HexOX);
  C.OriginY = Parse(HexOY);
  std::string Line;
  std::getline(In, Line);
  std::getline(In, Line);
  C.Datum = Line.size() >= 2 ? Line.substr(1, Line.size() - 2) : "";
  std::getline(In, Line);
  C.Projection = Line.size() >= 2 ? Line.substr(1, Line.size() - 2) : "";
  std::string Hex;
  In >> Hex;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2)
    C.Pixels.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
  C.Ok = true;
  return C;
}

} // namespace blendra::test
