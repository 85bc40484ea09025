#include "formats/self/TifMap2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "formats/self/BMPMap2.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;
using Bytes = std::vector<uint8_t>;

bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// ---------------------------------------------------------------- files laid out by hand

void PutNumber(Bytes& Out, bool MM, uint64_t Value, int Size) {
  for (int I = 0; I < Size; ++I)
    Out.push_back(static_cast<uint8_t>(Value >> (8 * (MM ? Size - 1 - I : I))));
}

void PutDouble(Bytes& Out, bool MM, double Value) {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  PutNumber(Out, MM, Bits, 8);
}

uint32_t GetLE(const Bytes& B, size_t At, int Size) {
  uint32_t V = 0;
  for (int I = Size - 1; I >= 0; --I)
    V = V << 8 | B.at(At + I);
  return V;
}

double GetDoubleLE(const Bytes& B, size_t At) {
  uint64_t Bits = 0;
  for (int I = 7; I >= 0; --I)
    Bits = Bits << 8 | B.at(At + I);
  double V;
  std::memcpy(&V, &Bits, sizeof V);
  return V;
}

// One directory entry: its numbers are written in the field type given (RATIONAL takes two
// numbers a value, DOUBLE takes the numbers as doubles).
struct Entry {
  uint16_t Tag, Type;
  std::vector<double> Values;
  uint32_t Count = 0; // 0: the count of the values
};

int TypeSize(uint16_t Type) {
  static const int Sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type < 13 ? Sizes[Type] : 1;
}

// A TIFF as another program writes it: header, the pixel bytes from offset 8, the directory,
// then the values that do not fit in their entries.
Bytes MakeTiff(bool MM, const std::vector<Entry>& Entries, const Bytes& Pixels) {
  Bytes Out;
  Out.push_back(MM ? 'M' : 'I');
  Out.push_back(MM ? 'M' : 'I');
  PutNumber(Out, MM, 42, 2);
  const uint32_t Ifd = 8 + static_cast<uint32_t>(Pixels.size());
  PutNumber(Out, MM, Ifd, 4);
  Out.insert(Out.end(), Pixels.begin(), Pixels.end());
  Bytes Extra;
  const uint32_t ExtraAt = Ifd + 2 + 12 * static_cast<uint32_t>(Entries.size()) + 4;
  PutNumber(Out, MM, Entries.size(), 2);
  for (const Entry& E : Entries) {
    Bytes Value;
    for (double V : E.Values) {
      if (E.Type == 12)
        PutDouble(Value, MM, V);
      else
        PutNumber(Value, MM, static_cast<uint64_t>(V), E.Type == 5 ? 4 : TypeSize(E.Type));
    }
    const uint32_t Count =
        E.Count ? E.Count
                : static_cast<uint32_t>(E.Type == 5 ? E.Values.size() / 2 : E.Values.size());
    PutNumber(Out, MM, E.Tag, 2);
    PutNumber(Out, MM, E.Type, 2);
    PutNumber(Out, MM, Count, 4);
    if (Value.size() <= 4) {
      Value.resize(4, 0);
      Out.insert(Out.end(), Value.begin(), Value.end());
    } else {
      PutNumber(Out, MM, ExtraAt + Extra.size(), 4);
      Extra.insert(Extra.end(), Value.begin(), Value.end());
    }
  }
  PutNumber(Out, MM, 0, 4);
  Out.insert(Out.end(), Extra.begin(), Extra.end());
  return Out;
}

// The entries of a plain image whose pixels start at offset 8.
std::vector<Entry> ImageEntries(uint32_t Cols, uint32_t Rows, uint32_t Bits, uint32_t Samples,
                                uint32_t Photometric, std::vector<double> StripOffsets,
                                uint32_t RowsPerStrip, uint32_t Planar = 1) {
  return {{256, 4, {double(Cols)}},
          {257, 4, {double(Rows)}},
          {258, 3, std::vector<double>(Samples, Bits)},
          {259, 3, {1}},
          {262, 3, {double(Photometric)}},
          {273, 4, StripOffsets},
          {277, 3, {double(Samples)}},
          {278, 4, {double(RowsPerStrip)}},
          {284, 3, {double(Planar)}}};
}

void Replace(std::vector<Entry>& Entries, const Entry& E) {
  for (Entry& Old : Entries)
    if (Old.Tag == E.Tag) {
      Old = E;
      return;
    }
  Entries.push_back(E);
}

void Remove(std::vector<Entry>& Entries, uint16_t Tag) {
  for (size_t I = 0; I < Entries.size(); ++I)
    if (Entries[I].Tag == Tag) Entries.erase(Entries.begin() + I);
}

std::vector<float> ReadBand(TTifMap2& Map, uint32_t Band) {
  std::vector<float> Values;
  for (uint32_t R = 0; R < Map.GetRows(); ++R)
    for (uint32_t C = 0; C < Map.GetCols(); ++C) {
      float V = -1;
      EXPECT_TRUE(Map.GetCell(C, R, Band, V)) << C << " " << R << " " << Band;
      Values.push_back(V);
    }
  return Values;
}

// Every band line by line must give what GetCell gives cell by cell.
void ExpectRowsAsCells(TTifMap2& Map) {
  for (uint32_t B = 0; B < Map.GetBands(); ++B) {
    std::vector<float> ByRow;
    std::vector<float> Line(Map.GetCols());
    for (uint32_t R = 0; R < Map.GetRows(); ++R) {
      ASSERT_TRUE(Map.ReadRow(R, B, Line.data()));
      ByRow.insert(ByRow.end(), Line.begin(), Line.end());
    }
    EXPECT_EQ(ByRow, ReadBand(Map, B)) << "band " << B;
  }
}

TEST(TifMap2Read, StripsPlanesOrdersAndInversion) {
  // 3 x 4 pixels; values 10 * row + col (+ 100 * band).
  const auto Value = [](uint32_t C, uint32_t R, uint32_t B) { return 100 * B + 10 * R + C; };
  struct Case {
    const char* Name;
    bool MM;
    uint32_t Bits, Samples, Photometric, RowsPerStrip, Planar;
  };
  const Case Cases[] = {
      {"grey 16 II, min-is-white", false, 16, 1, 0, 4, 1},
      {"grey 16 MM, min-is-white", true, 16, 1, 0, 4, 1},
      {"grey 8 MM, strips of 3 rows", true, 8, 1, 1, 3, 1},
      {"rgb 8 chunky, strips of 1 row", false, 8, 3, 2, 1, 1},
      {"rgb 16 planar MM, two strips a plane", true, 16, 3, 2, 2, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const uint32_t Cols = 3, Rows = 4, Cell = C.Bits / 8;
    const uint32_t StripsPerPlane = (Rows + C.RowsPerStrip - 1) / C.RowsPerStrip;
    // Strips are stored last strip first, so that the table and not the order places them.
    Bytes Pixels;
    std::vector<double> Offsets;
    const uint32_t Planes = C.Planar == 2 ? C.Samples : 1;
    const uint32_t PerPixel = C.Planar == 2 ? 1 : C.Samples;
    std::vector<Bytes> Strips;
    for (uint32_t P = 0; P < Planes; ++P)
      for (uint32_t S = 0; S < StripsPerPlane; ++S) {
        Bytes Strip;
        for (uint32_t R = S * C.RowsPerStrip; R < std::min(Rows, (S + 1) * C.RowsPerStrip); ++R)
          for (uint32_t Col = 0; Col < Cols; ++Col)
            for (uint32_t K = 0; K < PerPixel; ++K) {
              uint32_t V = Value(Col, R, P + K);
              if (C.Photometric == 0) V = 1000 + V; // stored; reads as 65535 - stored
              PutNumber(Strip, C.MM, V, Cell);
            }
        Strips.push_back(Strip);
      }
    Offsets.resize(Strips.size());
    for (size_t I = Strips.size(); I-- > 0;) {
      Offsets[I] = 8 + Pixels.size();
      Pixels.insert(Pixels.end(), Strips[I].begin(), Strips[I].end());
    }
    TempDir Dir;
    const std::string Name = Dir.File("a.tif");
    WriteBytes(Name, MakeTiff(C.MM,
                              ImageEntries(Cols, Rows, C.Bits, C.Samples, C.Photometric, Offsets,
                                           C.RowsPerStrip, C.Planar),
                              Pixels));
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(Map.GetCols(), Cols);
    EXPECT_EQ(Map.GetRows(), Rows);
    EXPECT_EQ(Map.GetBands(), C.Samples);
    EXPECT_EQ(Map.GetCellType(), C.Bits == 8 ? ctUnsigned8 : ctUnsigned16);
    EXPECT_EQ(Map.GetMSBFirst(), C.MM);
    for (uint32_t B = 0; B < C.Samples; ++B)
      for (uint32_t R = 0; R < Rows; ++R)
        for (uint32_t Col = 0; Col < Cols; ++Col) {
          float V = -1;
          ASSERT_TRUE(Map.GetCell(Col, R, B, V));
          const float Expected =
              C.Photometric == 0 ? 65535.0f - (1000 + Value(Col, R, B)) : float(Value(Col, R, B));
          EXPECT_EQ(V, Expected) << Col << " " << R << " " << B;
        }
    float V = 0;
    EXPECT_FALSE(Map.GetCell(Cols, 0, 0, V));
    EXPECT_FALSE(Map.GetCell(0, Rows, 0, V));
    // A band past the last reads as the last.
    float Last = 0;
    ASSERT_TRUE(Map.GetCell(1, 2, C.Samples, V));
    ASSERT_TRUE(Map.GetCell(1, 2, C.Samples - 1, Last));
    EXPECT_EQ(V, Last);
    ExpectRowsAsCells(Map);
  }
}

TEST(TifMap2Read, MinIsWhiteBytesInvertWithinEightBits) {
  TempDir Dir;
  const std::string Name = Dir.File("w.tif");
  WriteBytes(Name, MakeTiff(false, ImageEntries(2, 1, 8, 1, 0, {8}, 1), {0, 200}));
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  EXPECT_EQ(ReadBand(Map, 0), (std::vector<float>{255, 55}));
  ExpectRowsAsCells(Map);
}

TEST(TifMap2Read, RefusedFilesGiveTheirTexts) {
  struct Case {
    const char* Name;
    std::vector<Entry> Change; // replaces or adds entries of a 2 x 2 grey byte image
    std::vector<uint16_t> Drop;
    const char* Text;
  };
  const Case Cases[] = {
      {"LZW", {{259, 3, {5}}}, {}, "Tiff error Compressed tiff"},
      {"palette", {{262, 3, {3}}}, {}, "Tiff error Not greyScale or RGB"},
      {"compressed palette: the later tag",
       {{259, 3, {5}}, {262, 3, {3}}},
       {},
       "Tiff error Not greyScale or RGB"},
      {"compressed, then X resolution 1/0",
       {{259, 3, {5}}, {282, 5, {1, 0}}},
       {},
       "Tiff error Zero divide in XResol"},
      {"strip offsets as bytes",
       {{273, 1, {8}}},
       {},
       "Tiff error StripOffset not of Short or Long type"},
      {"one bit", {{258, 3, {1}}}, {}, "Bit type not supported"},
      {"no bits per sample", {}, {258}, "Bit type not supported"},
      {"32-bit samples", {{258, 3, {32}}}, {}, "Bit type not supported"},
      {"signed samples", {{339, 3, {2}}}, {}, "Bit type not supported"},
      {"no strips", {}, {273}, "Tiff error the image has no strip offsets"},
      {"tiles",
       {{322, 3, {16}}, {323, 3, {16}}},
       {273},
       "Tiff error tiled images are not supported"},
      {"no rows", {{257, 4, {0}}}, {}, "Tiff error the image has 2 columns and 0 rows"},
      {"bits of type 99",
       {{258, 99, {8}}},
       {},
       "Tiff error BitsPerSample has the unknown field type 99"},
      {"bits behind an offset past the end", {{258, 3, {8, 8, 8}, 3}}, {}, nullptr},
      {"strip table past the end", {{273, 4, {8, 9, 10}, 1000}}, {}, nullptr},
      {"rows per strip 0", {{278, 4, {0}}}, {}, "Tiff error RowsPerStrip is 0"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<Entry> Entries = ImageEntries(2, 2, 8, 1, 1, {8}, 2);
    for (uint16_t Tag : C.Drop)
      Remove(Entries, Tag);
    for (const Entry& E : C.Change)
      Replace(Entries, E);
    std::sort(Entries.begin(), Entries.end(),
              [](const Entry& A, const Entry& B) { return A.Tag < B.Tag; });
    Bytes File = MakeTiff(false, Entries, {1, 2, 3, 4});
    if (!C.Text) {
      // The entry's offset (its last value) is made to point past the end.
      File.resize(File.size() - 4);
    }
    TempDir Dir;
    const std::string Name = Dir.File("r.tif");
    WriteBytes(Name, File);
    TTifMap2 Map;
    EXPECT_FALSE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
    if (C.Text) {
      EXPECT_EQ(Map.FErrorText, C.Text + (": " + Name));
    } else {
      EXPECT_EQ(Map.FErrorText.rfind("Tiff error ", 0), 0u) << Map.FErrorText;
      EXPECT_TRUE(EndsWith(Map.FErrorText, ": " + Name)) << Map.FErrorText;
    }
    float V = 0;
    EXPECT_FALSE(Map.GetCell(0, 0, 0, V));
  }
}

TEST(TifMap2Read, ZeroResolutionDenominatorAloneOpens) {
  std::vector<Entry> Entries = ImageEntries(2, 1, 8, 1, 1, {8}, 1);
  Entries.push_back({282, 5, {1, 0}});
  TempDir Dir;
  WriteBytes(Dir.File("z.tif"), MakeTiff(false, Entries, {7, 9}));
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Dir.File("z.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  EXPECT_EQ(ReadBand(Map, 0), (std::vector<float>{7, 9}));
}

TEST(TifMap2Read, HeaderFaults) {
  const struct {
    Bytes File;
    const char* Text;
  } Cases[] = {
      {{'X', 'X', 42, 0, 8, 0, 0, 0}, "Wrong TIFF order"},
      {{'I', 'I', 43, 0, 8, 0, 0, 0}, "Wrong TIFF version"},
      {{'M', 'M', 42, 0, 8, 0, 0, 0}, "Wrong TIFF version"},
      {{'I', 'I', 42, 0, 0xF0, 0, 0, 0},
       "Tiff error the directory offset 240 lies outside the file (8 bytes)"},
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0},
       "Tiff error the directory of 9 entries at offset 8 runs past the end of the file"},
  };
  for (const auto& C : Cases) {
    TempDir Dir;
    WriteBytes(Dir.File("h.tif"), C.File);
    TTifMap2 Map;
    EXPECT_FALSE(Map.Open(Dir.File("h.tif"), 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_EQ(Map.FErrorText, C.Text + (": " + Dir.File("h.tif")));
  }
  TTifMap2 Map;
  EXPECT_FALSE(Map.OpenRead("/nonexistent/x.tif"));
  EXPECT_EQ(Map.FErrorText, "File not Exists: /nonexistent/x.tif");
  EXPECT_FALSE(Map.Open("/nonexistent/x.tif", 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Map.FErrorText, "Open read error 2 No such file or directory: /nonexistent/x.tif");
}

// Nothing outside the file or the strip table is read: the cells concerned fail, the rest read.
// SampleFormat 2 with 16 bits: signed cells in either byte order, grey or RGB; white-is-zero
// counts down from -1 (every bit turned over, as 65535 - v does for unsigned cells).
TEST(TifMap2Read, SignedSixteenBitCells) {
  const int16_t Stored[] = {-40, -32768, 32767, 1000, -1, 0};
  struct Case {
    const char* Name;
    bool MM;
    uint32_t Samples, Photometric, Planar;
  };
  const Case Cases[] = {
      {"grey II", false, 1, 1, 1},
      {"grey MM", true, 1, 1, 1},
      {"grey white-is-zero", false, 1, 0, 1},
      {"rgb chunky MM, a format per sample", true, 3, 2, 1},
      {"rgb planar II", false, 3, 2, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const uint32_t Cols = 3, Rows = 2; // 6 cells a band, band b holding Stored rotated by b
    const auto Cell = [&](uint32_t I, uint32_t B) { return Stored[(I + B) % 6]; };
    Bytes Pixels;
    std::vector<double> Offsets;
    for (uint32_t P = 0; P < (C.Planar == 2 ? C.Samples : 1); ++P) {
      Offsets.push_back(8 + Pixels.size());
      for (uint32_t I = 0; I < Cols * Rows; ++I)
        for (uint32_t K = 0; K < (C.Planar == 2 ? 1 : C.Samples); ++K)
          PutNumber(Pixels, C.MM, static_cast<uint16_t>(Cell(I, P + K)), 2);
    }
    std::vector<Entry> Entries =
        ImageEntries(Cols, Rows, 16, C.Samples, C.Photometric, Offsets, Rows, C.Planar);
    Entries.push_back({339, 3, std::vector<double>(C.Samples, 2)});
    TempDir Dir;
    WriteBytes(Dir.File("s.tif"), MakeTiff(C.MM, Entries, Pixels));
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("s.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(Map.GetCellType(), ctSigned16);
    for (uint32_t B = 0; B < C.Samples; ++B) {
      std::vector<float> Expected;
      for (uint32_t I = 0; I < Cols * Rows; ++I)
        Expected.push_back(C.Photometric == 0 ? -1.0f - Cell(I, B) : float(Cell(I, B)));
      EXPECT_EQ(ReadBand(Map, B), Expected) << "band " << B;
    }
    ExpectRowsAsCells(Map);
  }
}

// Strips that were never written (GDAL's sparse files: offset 0 and byte count 0; or either of
// them 0) read as zeros, not as the file's first bytes; they take no writes.
TEST(TifMap2Read, UnwrittenStripsReadAsZeros) {
  // 3 x 4 cells, a strip a row; the file holds rows 0, 2 and 3 from offset 8.
  const Bytes Pixels = {1, 2, 3, 7, 8, 9, 10, 11, 12};
  const std::vector<float> Row0 = {1, 2, 3}, Zero = {0, 0, 0}, Row2 = {7, 8, 9},
                           Row3 = {10, 11, 12};
  struct Case {
    const char* Name;
    std::vector<double> Offsets;
    Entry Counts;
    std::vector<std::vector<float>> Rows;
  };
  const Case Cases[] = {
      {"offset and count 0", {8, 0, 11, 14}, {279, 4, {3, 0, 3, 3}}, {Row0, Zero, Row2, Row3}},
      {"count 0 only", {8, 11, 11, 14}, {279, 3, {3, 3, 3, 0}}, {Row0, Row2, Row2, Zero}},
      {"offset 0 only", {0, 8, 11, 14}, {279, 4, {3, 3, 3, 3}}, {Zero, Row0, Row2, Row3}},
      {"all unwritten", {0, 0, 0, 0}, {279, 4, {0, 0, 0, 0}}, {Zero, Zero, Zero, Zero}},
      // A count table of another length tells nothing; offset 0 still does.
      {"counts of 3 strips", {0, 8, 11, 14}, {279, 4, {0, 0, 0}}, {Zero, Row0, Row2, Row3}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<Entry> Entries = ImageEntries(3, 4, 8, 1, 1, C.Offsets, 1);
    Entries.push_back(C.Counts);
    std::sort(Entries.begin(), Entries.end(),
              [](const Entry& A, const Entry& B) { return A.Tag < B.Tag; });
    TempDir Dir;
    const std::string Name = Dir.File("u.tif");
    const Bytes File = MakeTiff(false, Entries, Pixels);
    WriteBytes(Name, File);
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
      std::vector<float> Expected;
      for (const std::vector<float>& Row : C.Rows)
        Expected.insert(Expected.end(), Row.begin(), Row.end());
      EXPECT_EQ(ReadBand(Map, 0), Expected);
      ExpectRowsAsCells(Map);
    }
    // Opened for update, an unwritten strip keeps its zeros and its file bytes.
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << Map.FErrorText;
    for (uint32_t R = 0; R < 4; ++R) {
      const bool Unwritten = C.Rows[R] == Zero;
      const float Line[3] = {5, 5, 5};
      EXPECT_EQ(Map.SetCell(0, R, 0, 5), !Unwritten) << R;
      EXPECT_EQ(Map.WriteRow(R, 0, Line), !Unwritten) << R;
      if (Unwritten) {
        EXPECT_NE(Map.FErrorText.find("never written"), std::string::npos);
      }
      float V = -1;
      EXPECT_TRUE(Map.GetCell(0, R, 0, V));
      EXPECT_EQ(V, Unwritten ? 0 : 5) << R;
    }
  }
}

TEST(TifMap2Read, CellsOutsideTheStripTableFail) {
  // Three rows of one row a strip, but one strip only: the rows without a strip fail, and say so.
  TempDir Dir;
  WriteBytes(Dir.File("s.tif"), MakeTiff(false, ImageEntries(2, 3, 8, 1, 1, {8}, 1), {5, 6}));
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Dir.File("s.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  float V = 0;
  EXPECT_TRUE(Map.GetCell(1, 0, 0, V));
  EXPECT_EQ(V, 6);
  std::vector<float> Line(2);
  EXPECT_FALSE(Map.GetCell(0, 1, 0, V));
  Map.FErrorText.clear();
  EXPECT_FALSE(Map.ReadRow(2, 0, Line.data()));
  EXPECT_EQ(Map.FErrorText,
            "Tiff error the strip table has no strip for row 2: " + Dir.File("s.tif"));
}

// A TIFF whose strips lie behind its directory, at the end of the file, as many programs write
// them: the strip offsets point past the directory, one strip after the other.
Bytes StripsLast(std::vector<Entry> Entries, const std::vector<Bytes>& Strips) {
  // The directory's size does not depend on the offsets' values.
  const size_t Directory = MakeTiff(false, Entries, {}).size();
  std::vector<double> Offsets;
  double At = static_cast<double>(Directory);
  for (const Bytes& Strip : Strips) {
    Offsets.push_back(At);
    At += static_cast<double>(Strip.size());
  }
  Replace(Entries, {273, 4, Offsets});
  Bytes File = MakeTiff(false, Entries, {});
  for (const Bytes& Strip : Strips)
    File.insert(File.end(), Strip.begin(), Strip.end());
  return File;
}

// Every strip must lie in the file (offset + byte count, or without counts the bytes of its
// rows), and a strip's count must cover the rows read from it: a file cut short, or whose
// table places a strip past its end, is refused at open with a text naming it, in either mode.
// Offsets and counts add up in 64 bits: a strip near 4 GiB does not wrap round to a small end.
TEST(TifMap2Read, StripsOutsideTheFileAreRefusedAtOpen) {
  const auto Sorted = [](std::vector<Entry> Entries) {
    std::sort(Entries.begin(), Entries.end(),
              [](const Entry& A, const Entry& B) { return A.Tag < B.Tag; });
    return Entries;
  };
  // 3 x 4 grey bytes, one row a strip. Strips last: the directory of 9 entries (118 bytes from
  // offset 8, then 4) and the 16 bytes of offsets put them at 138; with counts (one more entry
  // and 16 more bytes) at 166.
  const std::vector<Bytes> Rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  const auto Grey = [&Sorted](std::vector<double> Offsets, std::vector<double> Counts) {
    std::vector<Entry> Entries = ImageEntries(3, 4, 8, 1, 1, Offsets, 1);
    if (!Counts.empty()) Entries.push_back({279, 4, Counts});
    return Sorted(Entries);
  };
  const std::vector<double> Later = {0, 0, 0, 0}; // placed by StripsLast
  // 3 planes of 3 x 4 16-bit cells, two rows a strip: six strips of 12 bytes. The directory of
  // 10 entries (126 bytes from offset 8) and its 6 + 24 + 24 bytes of values put them at 188.
  std::vector<Entry> Planar = ImageEntries(3, 4, 16, 3, 2, {0, 0, 0, 0, 0, 0}, 2, 2);
  Planar.push_back({279, 4, {12, 12, 12, 12, 12, 12}});
  const std::vector<Bytes> Planes(6, Bytes(12, 7));
  struct Case {
    const char* Name;
    Bytes File;
    size_t Cut; // bytes taken off the end
    std::string Text;
  };
  const Case Cases[] = {
      {"last strip cut by 2 bytes, with counts", StripsLast(Grey(Later, {3, 3, 3, 3}), Rows), 2,
       "Tiff error strip 3 of 3 bytes at offset 175 runs past the end of the file (176 bytes)"},
      {"last strip cut by 2 bytes, without counts", StripsLast(Grey(Later, {}), Rows), 2,
       "Tiff error strip 3 of 3 bytes at offset 147 runs past the end of the file (148 bytes)"},
      {"a whole strip cut off, without counts", StripsLast(Grey(Later, {}), Rows), 3,
       "Tiff error strip 3 of 3 bytes at offset 147 runs past the end of the file (147 bytes)"},
      {"a count short of its row", StripsLast(Grey(Later, {3, 3, 2, 3}), Rows), 0,
       "Tiff error strip 2 holds 2 bytes, less than the 3 bytes of the rows read from it"},
      {"planar 16-bit, last plane cut by 1 byte", StripsLast(Sorted(Planar), Planes), 1,
       "Tiff error strip 5 of 12 bytes at offset 248 runs past the end of the file (259 bytes)"},
      // Pixels at 8, the directory at 10 (114 bytes), then the two offsets: 132 bytes.
      {"a strip far past the end",
       MakeTiff(false, ImageEntries(2, 2, 8, 1, 1, {8, 100000}, 1), {5, 6}), 0,
       "Tiff error strip 1 of 2 bytes at offset 100000 runs past the end of the file (132 "
       "bytes)"},
      // The last strip at 2^32 - 16 with 32 bytes: its end, 2^32 + 16, is no offset 16. Pixels
      // at 8, the directory at 17 (126 bytes), offsets and counts: 175 bytes.
      {"offset and count that would wrap round in 32 bits",
       MakeTiff(false, Grey({8, 11, 14, 4294967280.0}, {3, 3, 3, 32}), Bytes(9, 1)), 0,
       "Tiff error strip 3 of 32 bytes at offset 4294967280 runs past the end of the file (175 "
       "bytes)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Name = Dir.File("cut.tif");
    Bytes File = C.File;
    File.resize(File.size() - C.Cut);
    WriteBytes(Name, File);
    for (TOpenMode Mode : {omRead, omReadWrite}) {
      TTifMap2 Map;
      EXPECT_FALSE(Map.Open(Name, 0, 0, ctUnsigned8, 1, Mode));
      EXPECT_EQ(Map.FErrorText, C.Text + ": " + Name);
      float V = 0;
      EXPECT_FALSE(Map.GetCell(0, 0, 0, V));
    }
    EXPECT_EQ(ReadBytes(Name), File); // refused, not touched
  }
}

// What is read of a strip is what the layout takes from it: the last strip holds only the rows
// left, a count beyond them is no fault, and neither are strips never written.
TEST(TifMap2Read, StripsHoldingTheRowsReadFromThemOpen) {
  const std::vector<Bytes> Strips = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12}};
  struct Case {
    const char* Name;
    std::vector<double> Counts;
    std::vector<float> Cells;
  };
  const std::vector<float> All = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case Cases[] = {
      {"counts of the rows", {9, 3}, All},
      {"last strip counted whole (3 rows) but holding 1", {9, 9}, {}},
      {"no counts", {}, All},
      {"second strip never written", {9, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // 3 x 4 grey bytes, three rows a strip.
    std::vector<Entry> Entries = ImageEntries(3, 4, 8, 1, 1, {0, 0}, 3);
    if (!C.Counts.empty()) Entries.push_back({279, 4, C.Counts});
    std::sort(Entries.begin(), Entries.end(),
              [](const Entry& A, const Entry& B) { return A.Tag < B.Tag; });
    Bytes File = StripsLast(Entries, Strips);
    if (C.Cells.empty()) File.resize(File.size() + 6); // room for the count claimed
    TempDir Dir;
    WriteBytes(Dir.File("s.tif"), File);
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("s.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(ReadBand(Map, 0), C.Cells.empty() ? All : C.Cells);
  }
}

// ---------------------------------------------------------------- world files and GeoTIFF tags

std::string WorldText(double A, double B, double C, double D, double E, double F) {
  std::string Text;
  for (double V : {A, B, C, D, E, F})
    Text += FormatDecimals(V, 10) + "\r\n";
  return Text;
}

// A GeoTIFF of 2 x 2 cells: pixel scale 0.3 x 0.2, tie point raster (1, 2) at (1000.5, 2000.25).
Bytes GeoTiff(uint32_t RasterType) {
  std::vector<Entry> Entries = ImageEntries(2, 2, 8, 1, 1, {8}, 2);
  Entries.push_back({33550, 12, {0.3, 0.2, 0}});
  Entries.push_back({33922, 12, {1, 2, 0, 1000.5, 2000.25, 0}});
  Entries.push_back({34735, 3, {1, 1, 0, 2, 1024, 0, 1, 1, 1025, 0, 1, double(RasterType)}});
  return MakeTiff(true, Entries, {1, 2, 3, 4});
}

TEST(TifMap2Geo, TiePointWithoutWorldFile) {
  const struct {
    uint32_t RasterType;
    double X, Y;
  } Cases[] = {
      {1, 1000.5 + (0.5 - 1) * 0.3, 2000.25 - (0.5 - 2) * 0.2}, // cell corners
      {2, 1000.5 - 1 * 0.3, 2000.25 + 2 * 0.2},                 // cell centres
  };
  for (const auto& C : Cases) {
    TempDir Dir;
    WriteBytes(Dir.File("g.tif"), GeoTiff(C.RasterType));
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("g.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_DOUBLE_EQ(Map.GetCellSizeX(), 0.3);
    EXPECT_DOUBLE_EQ(Map.GetCellSizeY(), 0.2);
    EXPECT_DOUBLE_EQ(Map.GetOriginX(), C.X);
    EXPECT_DOUBLE_EQ(Map.GetOriginY(), C.Y);
    std::string Projection;
    Map.GetProjection(Projection);
    EXPECT_EQ(Projection, "RAW");
  }
}

// A negative Y scale places the image as GDAL places it by default (lines running south, cells of
// its size); a scale that is no positive size places nothing, as no scale does.
TEST(TifMap2Geo, PixelScalesOfEverySign) {
  const auto Open = [](const std::vector<double>& Scale, TTifMap2& Map, const TempDir& Dir) {
    std::vector<Entry> Entries = ImageEntries(2, 2, 8, 1, 1, {8}, 2);
    if (!Scale.empty()) Entries.push_back({33550, 12, Scale});
    Entries.push_back({33922, 12, {1, 2, 0, 1000.5, 2000.25, 0}});
    WriteBytes(Dir.File("s.tif"), MakeTiff(false, Entries, {1, 2, 3, 4}));
    return Map.Open(Dir.File("s.tif"), 0, 0, ctUnsigned8, 1, omRead);
  };
  TempDir Dir;
  TTifMap2 Plain, Negative;
  ASSERT_TRUE(Open({0.3, 0.2, 0}, Plain, Dir));
  ASSERT_TRUE(Open({0.3, -0.2, 0}, Negative, Dir));
  EXPECT_DOUBLE_EQ(Negative.GetCellSizeY(), 0.2);
  EXPECT_DOUBLE_EQ(Negative.GetOriginX(), Plain.GetOriginX());
  EXPECT_DOUBLE_EQ(Negative.GetOriginY(), 2000.25 - (0.5 - 2) * 0.2);
  TTifMap2 None;
  ASSERT_TRUE(Open({}, None, Dir));
  for (const std::vector<double>& Scale :
       std::vector<std::vector<double>>{{-0.3, 0.2, 0}, {0, 0.2, 0}, {0.3, 0, 0}}) {
    SCOPED_TRACE(Scale[0]);
    TTifMap2 Map;
    ASSERT_TRUE(Open(Scale, Map, Dir));
    EXPECT_EQ(Map.GetCellSizeX(), None.GetCellSizeX());
    EXPECT_EQ(Map.GetCellSizeY(), None.GetCellSizeY());
    EXPECT_EQ(Map.GetOriginX(), None.GetOriginX());
    EXPECT_EQ(Map.GetOriginY(), None.GetOriginY());
  }
}

// A tie point that puts the first or the last cell's centre past the largest number places
// nothing, as no tie point does.
TEST(TifMap2Geo, ATiePointBeyondTheNumbersPlacesNothing) {
  const auto Open = [](const std::vector<double>& Tie, TTifMap2& Map, const TempDir& Dir) {
    std::vector<Entry> Entries = ImageEntries(2, 2, 8, 1, 1, {8}, 2);
    Entries.push_back({33550, 12, {1e308, 1e308, 0}});
    if (!Tie.empty()) Entries.push_back({33922, 12, Tie});
    WriteBytes(Dir.File("t.tif"), MakeTiff(false, Entries, {1, 2, 3, 4}));
    return Map.Open(Dir.File("t.tif"), 0, 0, ctUnsigned8, 1, omRead);
  };
  TempDir Dir;
  TTifMap2 None, Near;
  ASSERT_TRUE(Open({}, None, Dir));
  ASSERT_TRUE(Open({0, 0, 0, -1e308, 1e308, 0}, Near, Dir));
  EXPECT_DOUBLE_EQ(Near.GetOriginX(), -0.5e308); // placed: both cells' centres are numbers
  EXPECT_DOUBLE_EQ(Near.GetOriginY(), 0.5e308);
  for (const std::vector<double>& Tie : std::vector<std::vector<double>>{
           {0, 0, 0, 1.7e308, 0, 0}, {0, 0, 0, 0, -1.7e308, 0}, {0, 0, 0, 1e308, 0, 0}}) {
    SCOPED_TRACE(Tie[3]);
    TTifMap2 Map;
    ASSERT_TRUE(Open(Tie, Map, Dir));
    EXPECT_EQ(Map.GetOriginX(), None.GetOriginX());
    EXPECT_EQ(Map.GetOriginY(), None.GetOriginY());
  }
}

// The coordinate system is the code the keys name, in either byte order, whatever places the
// image; keys that name no code leave the names as they were.
TEST(TifMap2Geo, GeoKeysNameTheCoordinateSystem) {
  const struct {
    const char* Name;
    std::vector<double> Keys; // after the directory header
    const char* Projection;
  } Cases[] = {
      {"projected", {1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32633}, "EPSG:32633"},
      {"projected, no model type", {3072, 0, 1, 28404}, "EPSG:28404"},
      {"geographic", {1024, 0, 1, 2, 2048, 0, 1, 4326, 2054, 0, 1, 9102}, "EPSG:4326"},
      {"both: the projected one",
       {1024, 0, 1, 1, 2048, 0, 1, 4258, 3072, 0, 1, 25832},
       "EPSG:25832"},
      // A projection of its own on a known geographic system is no known system.
      {"user-defined projection", {1024, 0, 1, 1, 2048, 0, 1, 4326, 3072, 0, 1, 32767}, "RAW"},
      {"geographic code in a projected model", {1024, 0, 1, 1, 2048, 0, 1, 4326}, "RAW"},
      {"user-defined geographic", {1024, 0, 1, 2, 2048, 0, 1, 32767}, "RAW"},
      {"code elsewhere than in the key", {1024, 0, 1, 1, 3072, 34736, 1, 0}, "RAW"},
      {"raster type only", {1025, 0, 1, 1}, "RAW"},
  };
  for (bool MM : {false, true})
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (MM ? " MM" : " II"));
      std::vector<Entry> Entries = ImageEntries(2, 2, 8, 1, 1, {8}, 2);
      Entries.push_back({33550, 12, {0.3, 0.2, 0}});
      Entries.push_back({33922, 12, {0, 0, 0, 1000.5, 2000.25, 0}});
      std::vector<double> Directory = {1, 1, 0, double(C.Keys.size() / 4)};
      Directory.insert(Directory.end(), C.Keys.begin(), C.Keys.end());
      Entries.push_back({34735, 3, Directory});
      TempDir Dir;
      WriteBytes(Dir.File("k.tif"), MakeTiff(MM, Entries, {1, 2, 3, 4}));
      for (bool WorldFile : {false, true}) {
        if (WorldFile) WriteText(Dir.File("k.tfw"), WorldText(0.5, 0, 0, -0.5, 700.1, 800.2));
        TTifMap2 Map;
        ASSERT_TRUE(Map.Open(Dir.File("k.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
        std::string Projection;
        Map.GetProjection(Projection);
        // A world file names no system; its own names stand where the keys name none.
        const std::string None = WorldFile ? "UNKNOWN" : "RAW";
        EXPECT_EQ(Projection, std::string(C.Projection) == "RAW" ? None : C.Projection);
        EXPECT_DOUBLE_EQ(Map.GetOriginX(), WorldFile ? 700.1 : 1000.5 + 0.15);
      }
    }
}

TEST(TifMap2Geo, WorldFilePrecedence) {
  TempDir Dir;
  const std::string Name = Dir.File("g.tif");
  WriteBytes(Name, GeoTiff(1));
  const std::string Tifw = WorldText(0.5, 0.01, 0.02, -0.5, 700.1, 800.2);
  const std::string Tfw = WorldText(0.7, 0, 0, -0.7, 300.3, 400.4);
  struct Case {
    bool HaveTifw, HaveTfw;
    double X, Y;
  };
  for (const Case& C : {Case{true, true, 700.1, 800.2}, Case{false, true, 300.3, 400.4}}) {
    if (C.HaveTifw)
      WriteText(Dir.File("g.tifw"), Tifw);
    else
      std::remove(Dir.File("g.tifw").c_str());
    if (C.HaveTfw) WriteText(Dir.File("g.tfw"), Tfw);
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_DOUBLE_EQ(Map.GetOriginX(), C.X);
    EXPECT_DOUBLE_EQ(Map.GetOriginY(), C.Y);
    // The file's pixel scale overrides the world file's cell sizes; its tie point is not used.
    EXPECT_DOUBLE_EQ(Map.GetCellSizeX(), 0.3);
    EXPECT_DOUBLE_EQ(Map.GetCellSizeY(), 0.2);
    std::string Names[3];
    Map.GetProjection(Names[0]);
    Map.GetDatum(Names[1]);
    Map.GetSpheroid(Names[2]);
    for (const std::string& N : Names)
      EXPECT_EQ(N, "UNKNOWN");
  }
  // The skew terms of the ".tifw" place cells.
  WriteText(Dir.File("g.tifw"), Tifw);
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
  double X, Y, Col, Row;
  Map.CellToWorld(2, 3, X, Y);
  EXPECT_DOUBLE_EQ(X, 0.3 * 2 + 0.02 * 3 + 700.1);
  EXPECT_DOUBLE_EQ(Y, 800.2 + 0.01 * 2 - 0.2 * 3);
  Map.WorldToCell(X, Y, Col, Row);
  EXPECT_NEAR(Col, 2, 1e-9);
  EXPECT_NEAR(Row, 3, 1e-9);
}

// A ".wld" comes after the file's own world files and after its GeoTIFF tie point: a ".wld"
// beside it may belong to a bitmap or JPEG of the same name.
TEST(TifMap2Geo, SharedWorldFileComesLast) {
  const std::string Tfw = WorldText(0.7, 0, 0, -0.7, 300.3, 400.4);
  const std::string Wld = WorldText(0.25, 0, 0, -0.5, 600.6, 700.7);
  Bytes Plain = MakeTiff(false, ImageEntries(2, 2, 8, 1, 1, {8}, 2), {1, 2, 3, 4});
  struct Case {
    const char* Name;
    bool TiePoint, HaveTfw, HaveWld;
    double CellX, CellY, X, Y;
  };
  const Case Cases[] = {
      {"only a .wld", false, false, true, 0.25, 0.5, 600.6, 700.7},
      {".tfw before .wld", false, true, true, 0.7, 0.7, 300.3, 400.4},
      {"tie point before .wld", true, false, true, 0.3, 0.2, 1000.5 - 0.5 * 0.3,
       2000.25 + 1.5 * 0.2},
      {"nothing", false, false, false, 1, 1, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Name = Dir.File("g.tif");
    WriteBytes(Name, C.TiePoint ? GeoTiff(1) : Plain);
    if (C.HaveTfw) WriteText(Dir.File("g.tfw"), Tfw);
    if (C.HaveWld) WriteText(Dir.File("g.wld"), Wld);
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_DOUBLE_EQ(Map.GetCellSizeX(), C.CellX);
    EXPECT_DOUBLE_EQ(Map.GetCellSizeY(), C.CellY);
    EXPECT_DOUBLE_EQ(Map.GetOriginX(), C.X);
    EXPECT_DOUBLE_EQ(Map.GetOriginY(), C.Y);
  }
  // A ".wld" that is a folder is refused as the other side files are.
  TempDir Dir;
  WriteBytes(Dir.File("g.tif"), Plain);
  ASSERT_EQ(mkdir(Dir.File("g.wld").c_str(), 0755), 0);
  TTifMap2 Map;
  EXPECT_FALSE(Map.Open(Dir.File("g.tif"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Map.FErrorText, "Not a regular file: " + Dir.File("g.wld"));
}

TEST(TifMap2Geo, WorldFileLines) {
  // Without a pixel scale in the file the world file's cell sizes hold.
  const struct {
    std::string Text;
    double Values[4]; // cell size X, cell size Y, Eastings, Northings
  } Cases[] = {
      {"0.25\n0\n0\n-0.5\n100.5\n", {0.25, 0.5, 100.5, 0}},                 // five lines
      {"0,25\r\n0\r\n0\r\n0,5\r\nnorth\r\n9,75\r\n", {0.25, 0.5, 0, 9.75}}, // commas, a word
      {"x\n0\n0\n\n", {1, 1, 0, 0}},
  };
  for (const auto& C : Cases) {
    TempDir Dir;
    WriteBytes(Dir.File("w.tif"), MakeTiff(false, ImageEntries(1, 1, 8, 1, 1, {8}, 1), {1}));
    WriteText(Dir.File("w.tfw"), C.Text);
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("w.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_DOUBLE_EQ(Map.GetCellSizeX(), C.Values[0]);
    EXPECT_DOUBLE_EQ(Map.GetCellSizeY(), C.Values[1]);
    EXPECT_DOUBLE_EQ(Map.GetEastings(), C.Values[2]);
    EXPECT_DOUBLE_EQ(Map.GetNorthings(), C.Values[3]);
    std::string Projection;
    Map.GetProjection(Projection);
    EXPECT_EQ(Projection, "UNKNOWN");
  }
}

// ---------------------------------------------------------------- writing

// GeoTIFF keys (key, location, count, value) of a created file.
using GeoKeys = std::vector<std::vector<uint32_t>>;
// A projected system in metres, a geographic one in degrees; no key where none is known.
GeoKeys ProjectedKeys(uint32_t Code) {
  return {
      {1024, 0, 1, 1}, {1025, 0, 1, 1}, {3072, 0, 1, Code}, {3076, 0, 1, 9001}, {4099, 0, 1, 9001}};
}
GeoKeys GeographicKeys(uint32_t Code) {
  return {{1024, 0, 1, 2}, {1025, 0, 1, 1}, {2048, 0, 1, Code}, {2054, 0, 1, 9102}};
}

// The directory of a created file as TIFF readers expect it, written out entry by entry.
Bytes ExpectedHeader(uint32_t Cols, uint32_t Rows, uint32_t Bands, uint32_t Bits, double CellX,
                     double CellY, double East, double North, const GeoKeys& Keys) {
  Bytes H = {'I', 'I', 42, 0, 8, 0, 0, 0, 16, 0};
  const uint32_t Data = Cols * Rows * Bands * Bits / 8;
  const uint32_t E[16][4] = {{256, 4, 1, Cols},
                             {257, 4, 1, Rows},
                             {258, 3, Bands, Bands == 1 ? Bits : 206},
                             {259, 3, 1, 1},
                             {262, 3, 1, Bands == 1 ? 1u : 2u},
                             {273, 4, 1, 348},
                             {277, 3, 1, Bands},
                             {278, 4, 1, Rows},
                             {279, 4, 1, Data},
                             {282, 5, 1, 212},
                             {283, 5, 1, 220},
                             {284, 3, 1, 1},
                             {296, 3, 1, 3},
                             {33550, 12, 3, 228},
                             {33922, 12, 6, 252},
                             {34735, 3, 4 * (uint32_t(Keys.size()) + 1), 300}};
  for (const auto& Row : E) {
    PutNumber(H, false, Row[0], 2);
    PutNumber(H, false, Row[1], 2);
    PutNumber(H, false, Row[2], 4);
    PutNumber(H, false, Row[3], Row[1] == 3 ? 2 : 4);
    if (Row[1] == 3) PutNumber(H, false, 0, 2);
  }
  PutNumber(H, false, 0, 4);
  for (int K = 0; K < 3; ++K)
    PutNumber(H, false, Bits, 2);
  for (int K = 0; K < 4; ++K)
    PutNumber(H, false, 1, 4);
  for (double V : {CellX, CellY, 0.0, 0.0, 0.0, 0.0, East - CellX / 2, North + CellY / 2, 0.0})
    PutDouble(H, false, V);
  for (uint32_t V : {1u, 1u, 0u, uint32_t(Keys.size())})
    PutNumber(H, false, V, 2);
  for (const auto& Key : Keys)
    for (uint32_t V : Key)
      PutNumber(H, false, V, 2);
  H.resize(348, 0); // the room of five keys
  return H;
}

TEST(TifMap2Write, CreatedFileByteForByte) {
  TempDir Dir;
  const std::string Name = Dir.File("c.tif");
  {
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 10, 4, ctUnsigned8, 3, omCreate)) << Map.FErrorText;
    for (uint32_t R = 0; R < 4; ++R)
      for (uint32_t C = 0; C < 10; ++C)
        for (uint32_t B = 0; B < 3; ++B)
          ASSERT_TRUE(Map.SetCell(C, R, B, float(R * 30 + C * 3 + B)));
  }
  // Nothing names a coordinate system: the key directory is empty.
  Bytes Expected = ExpectedHeader(10, 4, 3, 8, 1.0, 1.0, 0.0, 0.0, {});
  ASSERT_EQ(Expected.size(), 348u);
  for (uint32_t I = 0; I < 120; ++I)
    Expected.push_back(static_cast<uint8_t>(I));
  const Bytes File = ReadBytes(Name);
  EXPECT_EQ(File.size(), 468u);
  EXPECT_EQ(File, Expected);
  EXPECT_EQ(GetLE(File, 10 + 12 * 8 + 8, 4), 120u); // tag 279
  EXPECT_EQ(GetLE(File, 206, 2), 8u);
}

// Signed cells are written as the other 16-bit cells are, with one more entry that says they
// are signed (SampleFormat 2, one value a band): the directory has 17 entries and every value
// behind it lies 12 bytes later, the sample formats after the GeoKeys, the pixels at 368.
TEST(TifMap2Write, SignedCellsSaySo) {
  for (uint32_t Bands : {1u, 3u}) {
    SCOPED_TRACE(Bands);
    TempDir Dir;
    const std::string Name = Dir.File("s.tif");
    const float Values[] = {-40, -32768, 32767, -1.5, 70000.4f, 2.5};
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 2, 1, ctSigned16, Bands, omCreate)) << Map.FErrorText;
      EXPECT_EQ(Map.GetCellType(), ctSigned16);
      for (uint32_t C = 0; C < 2; ++C)
        for (uint32_t B = 0; B < Bands; ++B)
          ASSERT_TRUE(Map.SetCell(C, 0, B, Values[C * Bands + B]));
    }
    const Bytes File = ReadBytes(Name);
    ASSERT_EQ(File.size(), 368u + 4 * Bands);
    EXPECT_EQ(GetLE(File, 8, 2), 17u);
    const auto EntryAt = [&](uint32_t I) { return 10 + 12 * I; };
    const uint32_t Tags[] = {256, 257, 258, 259, 262, 273,   277,   278,  279,
                             282, 283, 284, 296, 339, 33550, 33922, 34735};
    for (uint32_t I = 0; I < 17; ++I)
      EXPECT_EQ(GetLE(File, EntryAt(I), 2), Tags[I]) << I;
    EXPECT_EQ(GetLE(File, EntryAt(13) + 2, 2), 3u);    // SHORT
    EXPECT_EQ(GetLE(File, EntryAt(13) + 4, 4), Bands); // one a band
    if (Bands == 1) {
      EXPECT_EQ(GetLE(File, EntryAt(13) + 8, 2), 2u);
    } else {
      EXPECT_EQ(GetLE(File, EntryAt(13) + 8, 4), 360u);
      for (int K = 0; K < 3; ++K)
        EXPECT_EQ(GetLE(File, 360 + 2 * K, 2), 2u);
    }
    EXPECT_EQ(GetLE(File, EntryAt(5) + 8, 4), 368u);                  // strip offset
    EXPECT_EQ(GetLE(File, EntryAt(2) + 8, 2), Bands == 1 ? 16 : 218); // bits or their offset
    EXPECT_EQ(GetLE(File, EntryAt(14) + 8, 4), 240u);                 // pixel scale
    EXPECT_EQ(GetLE(File, EntryAt(15) + 8, 4), 264u);                 // tie point
    EXPECT_EQ(GetLE(File, EntryAt(16) + 8, 4), 312u);                 // GeoKeys
    EXPECT_EQ(GetLE(File, 312, 2), 1u);                               // key directory
    EXPECT_EQ(GetLE(File, 312 + 6, 2), 0u); // no coordinate system known: no keys
    // Two's complement, least significant byte first; rounded half to even, low 16 bits kept.
    const int16_t Expected[] = {-40, -32768, 32767, -2, static_cast<int16_t>(70000 - 65536), 2};
    for (uint32_t I = 0; I < 2 * Bands; ++I)
      EXPECT_EQ(static_cast<int16_t>(GetLE(File, 368 + 2 * I, 2)), Expected[I]) << I;
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(Map.GetCellType(), ctSigned16);
    float V = 0;
    ASSERT_TRUE(Map.GetCell(0, 0, 0, V));
    EXPECT_EQ(V, -40);
  }
}

TEST(TifMap2Write, GeoInfoHeaderAndWorldFile) {
  const struct {
    std::string Projection, Datum;
    double East;
    GeoKeys Keys;
  } Cases[] = {
      {"NUTM35", "WGS84", 500000.15, ProjectedKeys(32635)},
      {"\"NUTM33\"", "\"WGS84\"", 500000.15, ProjectedKeys(32633)},
      {"SUTM07", "", 500000.15, ProjectedKeys(32707)},
      {"EPSG:32633", "Unknown", 500000.15, ProjectedKeys(32633)},
      {"EPSG:3857", "RAW", 500000.15, ProjectedKeys(3857)},
      {"EPSG:4326", "Unknown", 12.25, GeographicKeys(4326)},
      {"UTM_North", "WGS84", 4500000.0, ProjectedKeys(32604)},
      {"UTM_South", "WGS84", 4500000.0, ProjectedKeys(32704)},
      {"TMGKN04", "PULKOVO", 4500000.0, ProjectedKeys(28404)},
      {"Gauss_South", "", 3499999.9, ProjectedKeys(28403)},
      // Nothing known: no key at all, never a guessed system.
      {"RAW", "RAW", 1000.0, {}},
      {"Unknown", "Unknown", 1000.0, {}},
      {"NUTMxx", "WGS84", 0.0, {}},
      {"NUTM61", "WGS84", 0.0, {}},
      {"NUTM33", "NAD27", 500000.15, {}},
      {"UTM_North", "WGS84", 1000.0, {}},
      {"EPSG:32767", "", 0.0, {}},
      {"EPSG:40000", "", 0.0, {}},
      {"EPSG:", "", 0.0, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Projection + " " + C.Datum);
    TempDir Dir;
    const std::string Name = Dir.File("g.tif");
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 3, 2, ctUnsigned16, 1, omCreate)) << Map.FErrorText;
      // Registration cell (1, 2) at (East, 4000.7) with cells of 0.3 by 0.1.
      Map.SetGeoInfo("WGS84", C.Datum, 0.3, 0.1, 1, 2, C.East, 4000.7, C.Projection);
      EXPECT_EQ(Map.FErrorText, "");
      EXPECT_DOUBLE_EQ(Map.GetOriginX(), C.East - 0.3);
      EXPECT_DOUBLE_EQ(Map.GetOriginY(), 4000.7 + 0.2);
    }
    const Bytes File = ReadBytes(Name);
    ASSERT_EQ(File.size(), 348u + 12);
    const double East = C.East - 1 * 0.3, North = 4000.7 + 2 * 0.1;
    const Bytes Expected = ExpectedHeader(3, 2, 1, 16, 0.3, 0.1, East, North, C.Keys);
    EXPECT_EQ(Bytes(File.begin(), File.begin() + 348), Expected);
    EXPECT_EQ(GetLE(File, 300 + 6, 2), C.Keys.size());
    EXPECT_EQ(ReadText(Dir.File("g.tfw")), PadLeft(FormatDecimals(0.3, 14), 18) + "\r\n" +
                                               PadLeft("0.00000000000000", 18) + "\r\n" +
                                               PadLeft("0.00000000000000", 18) + "\r\n" +
                                               PadLeft(FormatDecimals(-0.1, 14), 18) + "\r\n" +
                                               PadLeft(FormatDecimals(East, 14), 18) + "\r\n" +
                                               PadLeft(FormatDecimals(North, 14), 18) + "\r\n");
  }
  // Cell size 2 and Eastings 1000: the tie point lies half a cell left, at 999.
  TempDir Dir;
  {
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("t.tif"), 1, 1, ctUnsigned8, 1, omCreate));
    Map.SetGeoInfo("", "", 2.0, 2.0, 0, 0, 1000.0, 0, "RAW");
  }
  EXPECT_EQ(GetDoubleLE(ReadBytes(Dir.File("t.tif")), 252 + 24), 999.0);
}

// Rows of one band, and byte rows of all bands packed (as the workers pack and write them, two
// rows in one write), give the bytes of the same cells set one by one; 16-bit rows do not pack.
TEST(TifMap2Write, RowsWrittenWholeGiveTheBytesOfCells) {
  TempDir Dir;
  enum TWay { ByCell, ByRow, Packed };
  for (uint8_t Type : {ctUnsigned8, ctUnsigned16}) {
    for (uint32_t Bands : {1u, 3u, 4u}) {
      SCOPED_TRACE(testing::Message() << int(Type) << ", " << Bands << " bands");
      const uint32_t Cols = 5, Rows = 3;
      const std::vector<float> Values = {-1.5f, 0.5f, 2.5f, 255.5f, 70000.4f};
      const auto Cell = [&](uint32_t C, uint32_t R, uint32_t B) {
        return Values[(C + R + B) % Values.size()] + float(B);
      };
      for (const TWay Way : {ByCell, ByRow, Packed}) {
        TTifMap2 Map;
        ASSERT_TRUE(
            Map.Open(Dir.File(std::to_string(Way) + ".tif"), Cols, Rows, Type, Bands, omCreate));
        const size_t Stride = Map.PackedRowBytes();
        ASSERT_EQ(Stride, Type == ctUnsigned8 ? Cols * Bands : 0u);
        if (Way == Packed && Stride == 0) continue;
        std::vector<uint8_t> Pack(Rows * Stride, 0xEE);
        for (uint32_t R = 0; R < Rows; ++R) {
          std::vector<std::vector<float>> Lines(Bands, std::vector<float>(Cols));
          std::vector<const float*> Arrays;
          for (uint32_t B = 0; B < Bands; ++B) {
            for (uint32_t C = 0; C < Cols; ++C)
              Lines[B][C] = Cell(C, R, B);
            Arrays.push_back(Lines[B].data());
            if (Way == ByRow) {
              ASSERT_TRUE(Map.WriteRow(R, B, Lines[B].data()));
            }
            for (uint32_t C = 0; Way == ByCell && C < Cols; ++C)
              ASSERT_TRUE(Map.SetCell(C, R, B, Lines[B][C]));
          }
          if (Way == Packed) Map.PackRowBands(Arrays.data(), Pack.data() + R * Stride);
        }
        if (Way == Packed) {
          ASSERT_EQ(Map.WritePackedRows(0, 2, Pack.data()), "");
          ASSERT_EQ(Map.WritePackedRows(2, 1, Pack.data() + 2 * Stride), "");
          EXPECT_NE(Map.WritePackedRows(2, 2, Pack.data()), ""); // past the last row
        }
        // A cell read between rows written whole sees them: 70000.4 + 2, the low 8 or 16 bits
        // of 70002.
        float V = 0;
        if (Bands == 3) {
          ASSERT_TRUE(Map.GetCell(0, Rows - 1, 2, V));
          EXPECT_EQ(V, Type == ctUnsigned8 ? 70002 % 256 : 70002 % 65536);
        }
      }
      EXPECT_EQ(ReadBytes(Dir.File("1.tif")), ReadBytes(Dir.File("0.tif")));
      if (Type == ctUnsigned8) {
        EXPECT_EQ(ReadBytes(Dir.File("2.tif")), ReadBytes(Dir.File("0.tif")));
      }
    }
  }
}

TEST(TifMap2Write, RefusedShapesAndTypes) {
  const struct {
    uint32_t Cols, Rows, Bands;
    uint8_t Type;
    const char* Text;
  } Cases[] = {
      {2, 2, 0, ctUnsigned8, "Wrong number of bands(must be 1 to 65535)"},
      {2, 2, 1, ctOneBit, "Bit type not supported"},
      {2, 2, 1, ctFloat32, "Bit type not supported: SIGNED32BITSINGLE"},
      {0, 2, 1, ctUnsigned8, nullptr},
      // More bytes than a file can have, and a line longer than a view holds.
      {4294967295u, 4294967295u, 3, ctUnsigned16, nullptr},
      {200000000, 2, 3, ctUnsigned16, nullptr},
  };
  for (const auto& C : Cases) {
    TempDir Dir;
    TTifMap2 Map;
    EXPECT_FALSE(Map.Open(Dir.File("x.tif"), C.Cols, C.Rows, C.Type, C.Bands, omCreate));
    if (C.Text)
      EXPECT_EQ(Map.FErrorText, C.Text + (": " + Dir.File("x.tif")));
    else
      EXPECT_EQ(Map.FErrorText.rfind("Wrong TIFF size(", 0), 0u) << Map.FErrorText;
    EXPECT_TRUE(EndsWith(Map.FErrorText, ": " + Dir.File("x.tif"))) << Map.FErrorText;
    EXPECT_FALSE(FileExists(Dir.File("x.tif")));
  }
}

TEST(TifMap2Write, ReadOnlyFilesStayUntouched) {
  TempDir Dir;
  const std::string Name = Dir.File("ro.tif");
  const Bytes File = MakeTiff(false, ImageEntries(2, 1, 8, 1, 1, {8}, 1), {1, 2});
  WriteBytes(Name, File);
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_FALSE(Map.SetCell(0, 0, 0, 9));
  const float Line[2] = {9, 9};
  EXPECT_FALSE(Map.WriteRow(0, 0, Line));
  Map.SetGeoInfo("", "", 0.5, 0.5, 0, 0, 10, 20, "NUTM35");
  EXPECT_NE(Map.FErrorText, "");
  EXPECT_DOUBLE_EQ(Map.GetCellSizeX(), 1.0);
  EXPECT_EQ(ReadBytes(Name), File);
  EXPECT_FALSE(FileExists(Dir.File("ro.tfw")));
}

TEST(TifMap2Write, ReadWriteChangesCellsAndWorldFileOnly) {
  TempDir Dir;
  const std::string Name = Dir.File("rw.tif");
  // Min-is-white: what is written reads back as written.
  WriteBytes(Name, MakeTiff(true, ImageEntries(2, 1, 16, 1, 0, {8}, 1), {0, 1, 0, 2}));
  {
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << Map.FErrorText;
    EXPECT_TRUE(Map.SetCell(1, 0, 0, 1000));
    Map.SetGeoInfo("", "", 0.5, 0.5, 0, 0, 10.25, 20.75, "RAW");
    EXPECT_EQ(Map.FErrorText, "");
  }
  const Bytes File = ReadBytes(Name);
  EXPECT_EQ(File[10], (65535 - 1000) >> 8);
  EXPECT_EQ(File[11], (65535 - 1000) & 0xFF);
  TTifMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  EXPECT_EQ(ReadBand(Map, 0), (std::vector<float>{65534, 1000}));
  EXPECT_DOUBLE_EQ(Map.GetOriginX(), 10.25);
  EXPECT_DOUBLE_EQ(Map.GetOriginY(), 20.75);
}

TEST(TifMap2Facade, FoundByContentAndByExtension) {
  RegisterFormats();
  TempDir Dir;
  WriteBytes(Dir.File("a.dat"), MakeTiff(true, ImageEntries(1, 1, 8, 1, 1, {8}, 1), {1}));
  TDataSet2 In;
  ASSERT_TRUE(In.Open(Dir.File("a.dat"), 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
  EXPECT_EQ(In.GetKind(), fkTIF);
  // A damaged file's text comes from this class.
  WriteBytes(Dir.File("d.tif"), {'I', 'I', '*', 0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});
  TDataSet2 Damaged;
  EXPECT_FALSE(Damaged.Open(Dir.File("d.tif"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Damaged.GetErrorText(),
            "Tiff error the directory offset 538976288 lies outside the file (10 bytes): " +
                Dir.File("d.tif"));
  TDataSet2 Out;
  ASSERT_TRUE(Out.Open(Dir.File("b.tiff"), 2, 2, ctUnsigned8, 3, omCreate)) << Out.GetErrorText();
  EXPECT_EQ(Out.GetKind(), fkTIF);
  EXPECT_EQ(DataSetFiles(Dir.File("b.tiff"), fkTIF),
            (std::vector<std::string>{Dir.File("b.tiff"), Dir.File("b.tifw"), Dir.File("b.tfw"),
                                      Dir.File("b.gcp"), Dir.File("b.wld")}));
}

// ---------------------------------------------------------------- GDAL

class TifMap2Gdal : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("gdalinfo") || !test::HaveProgram("gdal_translate"))
      GTEST_SKIP() << "GDAL command line tools are not installed";
  }

  static void Run(const std::string& Command) {
    std::string Out;
    ASSERT_EQ(test::RunCommand(Command + " 2>&1", Out), 0) << Command << "\n" << Out;
  }

  // Raw cells band after band, 8 or 16 bits little-endian (16-bit ones signed when Signed), with
  // an ENVI header GDAL reads.
  static void WriteEnvi(const std::string& Base, uint32_t Cols, uint32_t Rows, uint32_t Bands,
                        uint32_t Bits, const std::vector<uint32_t>& Values, bool Signed = false) {
    Bytes Raw;
    for (uint32_t V : Values)
      PutNumber(Raw, false, V, Bits / 8);
    WriteBytes(Base + ".raw", Raw);
    WriteText(Base + ".hdr", "ENVI\nsamples = " + std::to_string(Cols) + "\nlines = " +
                                 std::to_string(Rows) + "\nbands = " + std::to_string(Bands) +
                                 "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " +
                                 (Bits == 8 ? "1"
                                  : Signed  ? "2"
                                            : "12") +
                                 "\ninterleave = bsq\nbyte order = 0\n");
  }

  // The cells of a file as GDAL reads them, band after band.
  static std::vector<uint32_t> GdalCells(const std::string& Name, const std::string& Folder,
                                         uint32_t Bits) {
    const std::string Raw = Folder + "/back.raw";
    Run("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ " + Quote(Name) + " " + Quote(Raw));
    const Bytes B = ReadBytes(Raw);
    std::vector<uint32_t> Values;
    for (size_t I = 0; I + Bits / 8 <= B.size(); I += Bits / 8)
      Values.push_back(Bits == 8 ? B[I] : GetLE(B, I, 2));
    return Values;
  }

  static std::vector<uint32_t> OurCells(TTifMap2& Map) {
    std::vector<uint32_t> Values;
    for (uint32_t B = 0; B < Map.GetBands(); ++B)
      for (float V : ReadBand(Map, B))
        Values.push_back(static_cast<uint32_t>(V));
    return Values;
  }

  // Origin (corner of the first cell) and pixel size as gdalinfo prints them.
  static void GdalGeo(const std::string& Name, double Geo[4], std::string* Info = nullptr) {
    std::string Out;
    ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Name) + " 2>&1", Out), 0) << Out;
    if (Info) *Info = Out;
    for (int K = 0; K < 2; ++K) {
      const size_t At = Out.find(K == 0 ? "Origin = (" : "Pixel Size = (");
      ASSERT_NE(At, std::string::npos) << Out;
      const size_t Open = Out.find('(', At), Comma = Out.find(',', At), Close = Out.find(')', At);
      ASSERT_TRUE(TryParseFloat(Out.substr(Open + 1, Comma - Open - 1), Geo[2 * K]));
      ASSERT_TRUE(TryParseFloat(Out.substr(Comma + 1, Close - Comma - 1), Geo[2 * K + 1]));
    }
  }
};

TEST_F(TifMap2Gdal, ReadsWhatGdalWrites) {
  struct Case {
    const char* Options;
    uint32_t Bits, Bands;
  };
  const Case Cases[] = {
      {"", 8, 1},
      {"-co ENDIANNESS=BIG -co BLOCKYSIZE=2", 16, 1},
      {"-co INTERLEAVE=PIXEL -co BLOCKYSIZE=3", 8, 3},
      {"-co INTERLEAVE=BAND -co BLOCKYSIZE=2 -co ENDIANNESS=BIG", 8, 3},
      {"-co INTERLEAVE=BAND", 16, 3},
      {"-co INTERLEAVE=PIXEL -co ENDIANNESS=BIG -co BLOCKYSIZE=4", 16, 3},
      {"-co PHOTOMETRIC=MINISWHITE -co BLOCKYSIZE=1", 8, 1},
  };
  const uint32_t Cols = 7, Rows = 5;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Options) + " bits " + std::to_string(C.Bits));
    TempDir Dir;
    std::vector<uint32_t> Values;
    for (uint32_t B = 0; B < C.Bands; ++B)
      for (uint32_t R = 0; R < Rows; ++R)
        for (uint32_t Col = 0; Col < Cols; ++Col)
          Values.push_back(C.Bits == 8 ? (B * 97 + R * 31 + Col * 7 + 3) % 256
                                       : (B * 9973 + R * 3001 + Col * 211 + 17) % 65536);
    WriteEnvi(Dir.File("src"), Cols, Rows, C.Bands, C.Bits, Values);
    const std::string Name = Dir.File("g.tif");
    Run(std::string("gdal_translate -q ") + C.Options + " " + Quote(Dir.File("src.raw")) + " " +
        Quote(Name));
    std::vector<uint32_t> Gdal = GdalCells(Name, Dir.Path(), C.Bits);
    ASSERT_EQ(Gdal, Values);
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(Map.GetBands(), C.Bands);
    EXPECT_EQ(Map.GetCellType(), C.Bits == 8 ? ctUnsigned8 : ctUnsigned16);
    // GDAL gives a min-is-white file's stored numbers; here they are grey levels.
    if (std::string(C.Options).find("MINISWHITE") != std::string::npos)
      for (uint32_t& V : Gdal)
        V = 255 - V;
    EXPECT_EQ(OurCells(Map), Gdal);
    ExpectRowsAsCells(Map);
  }
}

// Signed 16-bit cells both ways: GDAL's Int16 files read with their values, and GDAL reads ours
// as Int16 with the values written.
TEST_F(TifMap2Gdal, SignedCellsBothWays) {
  const uint32_t Cols = 5, Rows = 3;
  const auto Values = [](uint32_t Bands) {
    std::vector<uint32_t> V;
    for (uint32_t I = 0; I < Cols * Rows * Bands; ++I)
      V.push_back(static_cast<uint16_t>(static_cast<int16_t>(I * 4099 % 65536 - 32768)));
    V[0] = static_cast<uint16_t>(-40); // FF D8 stored big-endian
    return V;
  };
  for (const char* Options : {"", "-co ENDIANNESS=BIG -co BLOCKYSIZE=2",
                              "-co INTERLEAVE=BAND -co BLOCKYSIZE=1", "-co INTERLEAVE=PIXEL"}) {
    const uint32_t Bands = std::string(Options).find("INTERLEAVE") == std::string::npos ? 1 : 3;
    SCOPED_TRACE(std::string(Options) + " bands " + std::to_string(Bands));
    TempDir Dir;
    WriteEnvi(Dir.File("src"), Cols, Rows, Bands, 16, Values(Bands), true);
    const std::string Name = Dir.File("g.tif");
    Run(std::string("gdal_translate -q ") + Options + " " + Quote(Dir.File("src.raw")) + " " +
        Quote(Name));
    ASSERT_EQ(GdalCells(Name, Dir.Path(), 16), Values(Bands));
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    EXPECT_EQ(Map.GetCellType(), ctSigned16);
    std::vector<uint32_t> Ours;
    for (uint32_t B = 0; B < Bands; ++B)
      for (float V : ReadBand(Map, B))
        Ours.push_back(static_cast<uint16_t>(static_cast<int16_t>(V)));
    EXPECT_EQ(Ours, Values(Bands));
    EXPECT_EQ(ReadBand(Map, 0)[0], -40.0f);
    ExpectRowsAsCells(Map);
  }
  for (uint32_t Bands : {1u, 3u}) {
    SCOPED_TRACE("ours, bands " + std::to_string(Bands));
    TempDir Dir;
    const std::string Name = Dir.File("ours.tif");
    const std::vector<uint32_t> Expected = Values(Bands);
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, Cols, Rows, ctSigned16, Bands, omCreate)) << Map.FErrorText;
      Map.SetGeoInfo("", "", 0.3, 0.3, 0, 0, 500000.15, 4100000.35, "NUTM35");
      for (uint32_t B = 0; B < Bands; ++B)
        for (uint32_t I = 0; I < Cols * Rows; ++I)
          ASSERT_TRUE(Map.SetCell(I % Cols, I / Cols, B,
                                  static_cast<int16_t>(Expected[B * Cols * Rows + I])));
    }
    std::string Info;
    double Geo[4];
    GdalGeo(Name, Geo, &Info);
    EXPECT_NE(Info.find("Type=Int16"), std::string::npos) << Info;
    EXPECT_EQ(Info.find("Warning"), std::string::npos) << Info;
    EXPECT_EQ(GdalCells(Name, Dir.Path(), 16), Expected);
    EXPECT_NEAR(Geo[0], 500000.0, 1e-8);
    EXPECT_NEAR(Geo[1], 4100000.5, 1e-8);
  }
}

// GDAL's sparse files (SPARSE_OK: blocks of zeros or never written are left out, their offset
// and byte count 0) read as GDAL reads them.
TEST_F(TifMap2Gdal, SparseFilesReadAsGdalReadsThem) {
  if (!test::HaveProgram("gdal_create")) GTEST_SKIP() << "gdal_create is not installed";
  const uint32_t Cols = 6, Rows = 8;
  struct Case {
    const char* Options;
    uint32_t Bits, Bands;
  };
  const Case Cases[] = {
      {"-co BLOCKYSIZE=2", 8, 1},
      {"-co BLOCKYSIZE=3 -co INTERLEAVE=BAND", 16, 3},
      {"-co BLOCKYSIZE=1 -co INTERLEAVE=PIXEL -co ENDIANNESS=BIG", 16, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Options);
    TempDir Dir;
    // Rows 2 to 5 of every band are zeros, and so are the blocks that hold only them.
    std::vector<uint32_t> Values;
    for (uint32_t B = 0; B < C.Bands; ++B)
      for (uint32_t R = 0; R < Rows; ++R)
        for (uint32_t Col = 0; Col < Cols; ++Col)
          Values.push_back(R >= 2 && R <= 5 ? 0 : (B * 40 + R * 7 + Col + 1) * (C.Bits / 8));
    WriteEnvi(Dir.File("src"), Cols, Rows, C.Bands, C.Bits, Values);
    const std::string Sparse = Dir.File("sparse.tif"), Empty = Dir.File("empty.tif");
    Run(std::string("gdal_translate -q -co SPARSE_OK=TRUE ") + C.Options + " " +
        Quote(Dir.File("src.raw")) + " " + Quote(Sparse));
    Run(std::string("gdal_create -q -of GTiff -outsize 6 8 -bands ") + std::to_string(C.Bands) +
        " -ot " + (C.Bits == 8 ? "Byte" : "UInt16") + " -co SPARSE_OK=TRUE " + C.Options + " " +
        Quote(Empty));
    for (const std::string& Name : {Sparse, Empty}) {
      SCOPED_TRACE(Name);
      const std::vector<uint32_t> Gdal = GdalCells(Name, Dir.Path(), C.Bits);
      EXPECT_EQ(Gdal, Name == Sparse ? Values : std::vector<uint32_t>(Values.size(), 0));
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
      EXPECT_EQ(OurCells(Map), Gdal);
      ExpectRowsAsCells(Map);
      // GDAL did leave strips out: all of the empty file's, some of the other's.
      const size_t Unwritten =
          static_cast<size_t>(std::count(Map.FStripOffsets.begin(), Map.FStripOffsets.end(), 0u));
      if (Name == Empty)
        EXPECT_EQ(Unwritten, Map.FStripOffsets.size());
      else
        EXPECT_TRUE(Unwritten > 0 && Unwritten < Map.FStripOffsets.size()) << Unwritten;
    }
  }
}

TEST_F(TifMap2Gdal, RefusesWhatItCannotRead) {
  const struct {
    const char* Options;
    const char* Text;
  } Cases[] = {
      {"-co COMPRESS=LZW", "Tiff error Compressed tiff"},
      {"-co NBITS=1", "Bit type not supported"},
      {"-ot Float32", "Bit type not supported"},
      {"-co TILED=YES", "Tiff error tiled images are not supported"},
      {"palette", "Tiff error Not greyScale or RGB"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Options);
    TempDir Dir;
    WriteEnvi(Dir.File("src"), 4, 2, 1, 8, {0, 1, 1, 0, 1, 0, 0, 1});
    std::string Source = Dir.File("src.raw");
    std::string Options = C.Options;
    if (Options == "palette") {
      Source = Dir.File("src.vrt");
      WriteText(Source,
                "<VRTDataset rasterXSize=\"4\" rasterYSize=\"2\"><VRTRasterBand dataType=\"Byte\" "
                "band=\"1\" subClass=\"VRTRawRasterBand\"><ColorInterp>Palette</ColorInterp>"
                "<ColorTable><Entry c1=\"0\" c2=\"0\" c3=\"0\" c4=\"255\"/><Entry c1=\"255\" "
                "c2=\"0\" c3=\"0\" c4=\"255\"/></ColorTable><SourceFilename relativeToVRT=\"1\">"
                "src.raw</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>"
                "<LineOffset>4</LineOffset></VRTRasterBand></VRTDataset>");
      Options.clear();
    }
    Run("gdal_translate -q " + Options + " " + Quote(Source) + " " + Quote(Dir.File("f.tif")));
    TTifMap2 Map;
    EXPECT_FALSE(Map.Open(Dir.File("f.tif"), 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_EQ(Map.FErrorText, C.Text + (": " + Dir.File("f.tif")));
  }
}

TEST_F(TifMap2Gdal, GeoTiffsOfGdalArePlacedByTheirTiePoint) {
  // Cells of 0.3 by 0.2, first cell corner at (500000.15, 4100000.35).
  for (const char* Options : {"", "-mo AREA_OR_POINT=Point"}) {
    SCOPED_TRACE(Options);
    TempDir Dir;
    WriteEnvi(Dir.File("src"), 4, 3, 1, 8, std::vector<uint32_t>(12, 9));
    Run(std::string("gdal_translate -q -a_srs EPSG:32635 -a_ullr 500000.15 4100000.35 500001.35 "
                    "4099999.75 ") +
        Options + " " + Quote(Dir.File("src.raw")) + " " + Quote(Dir.File("g.tif")));
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("g.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    // GDAL's corner and cell size, and the centre of the first cell half a cell inside.
    double Geo[4];
    GdalGeo(Dir.File("g.tif"), Geo);
    EXPECT_NEAR(Geo[0], 500000.15, 1e-8);
    EXPECT_NEAR(Geo[1], 4100000.35, 1e-8);
    EXPECT_NEAR(Map.GetCellSizeX(), Geo[2], 1e-13);
    EXPECT_NEAR(Map.GetCellSizeY(), -Geo[3], 1e-13);
    EXPECT_NEAR(Map.GetCellSizeX(), 0.3, 1e-9);
    EXPECT_NEAR(Map.GetCellSizeY(), 0.2, 1e-9);
    EXPECT_NEAR(Map.GetOriginX(), Geo[0] + Geo[2] / 2, 1e-8);
    EXPECT_NEAR(Map.GetOriginY(), Geo[1] + Geo[3] / 2, 1e-8);
  }
}

// Grey, colour, and grey with extra samples for other band counts (two fit in their entry, more
// lie behind it): GDAL reads the cells and the place, and so does this reader.
TEST_F(TifMap2Gdal, GdalReadsOurGeoTiffs) {
  for (uint8_t Type : {ctUnsigned8, ctUnsigned16}) {
    for (uint32_t Bands : {1u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE(std::to_string(Type) + " " + std::to_string(Bands));
      TempDir Dir;
      const std::string Name = Dir.File("ours.tif");
      const uint32_t Cols = 6, Rows = 4, Bits = Type == ctUnsigned8 ? 8 : 16;
      std::vector<uint32_t> Values(Cols * Rows * Bands);
      {
        TTifMap2 Map;
        ASSERT_TRUE(Map.Open(Name, Cols, Rows, Type, Bands, omCreate)) << Map.FErrorText;
        Map.SetGeoInfo("WGS84", "WGS84", 0.3, 0.3, 0, 0, 500000.15, 4100000.35, "NUTM35");
        for (uint32_t B = 0; B < Bands; ++B)
          for (uint32_t R = 0; R < Rows; ++R)
            for (uint32_t C = 0; C < Cols; ++C) {
              const uint32_t V = (B * 50 + R * 13 + C * 3) * (Bits == 16 ? 251 : 1);
              Values[(B * Rows + R) * Cols + C] = V;
              ASSERT_TRUE(Map.SetCell(C, R, B, float(V)));
            }
      }
      // GDAL takes the file's own tags, not the world file.
      std::remove(Dir.File("ours.tfw").c_str());
      EXPECT_EQ(GdalCells(Name, Dir.Path(), Bits), Values);
      double Geo[4];
      std::string Info;
      GdalGeo(Name, Geo, &Info);
      EXPECT_NEAR(Geo[0], 500000.0, 1e-8);
      EXPECT_NEAR(Geo[1], 4100000.5, 1e-8);
      EXPECT_NEAR(Geo[2], 0.3, 1e-12);
      EXPECT_NEAR(Geo[3], -0.3, 1e-12);
      EXPECT_NE(Info.find("ID[\"EPSG\",32635]"), std::string::npos) << Info;
      // And this reader places it as it was written.
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
      EXPECT_NEAR(Map.GetOriginX(), 500000.15, 1e-8);
      EXPECT_NEAR(Map.GetOriginY(), 4100000.35, 1e-8);
      ASSERT_EQ(Map.GetBands(), Bands);
      for (uint32_t B = 0; B < Bands; ++B)
        for (uint32_t R = 0; R < Rows; ++R)
          for (uint32_t C = 0; C < Cols; ++C) {
            float V = -1;
            ASSERT_TRUE(Map.GetCell(C, R, B, V));
            EXPECT_EQ(V, float(Values[(B * Rows + R) * Cols + C])) << B << " " << R << " " << C;
          }
    }
  }
}

// An output past 4 GiB is a BigTIFF (version 43) with the same tags, which GDAL reads with its
// size, cells and place, and which a run reads back (through GDAL); one just below stays a classic
// TIFF. The files are made in full size: the file system must have room for them (space is
// reserved, not written), or the test is skipped.
TEST_F(TifMap2Gdal, OutputsPastFourGibAreBigTiffs) {
  if (!test::HaveProgram("gdallocationinfo")) GTEST_SKIP() << "gdallocationinfo is not installed";
  TempDir Dir;
  struct statvfs Room {};
  if (statvfs(Dir.Path().c_str(), &Room) != 0 ||
      uint64_t{Room.f_bavail} * Room.f_frsize < (uint64_t{6} << 30))
    GTEST_SKIP() << "less than 6 GiB free in " << Dir.Path();
  const struct {
    uint32_t Cols, Rows, Bands;
    uint8_t Type;
    uint16_t Version;
  } Cases[] = {
      {65536, 65537, 1, ctUnsigned8, 43}, // 4 GiB and a line of pixels
      {16384, 43691, 3, ctSigned16, 43},  // 4295098368 bytes of pixels
      {65536, 65535, 1, ctUnsigned8, 42}, // 4 GiB less a line: the header still fits
      // Grey with extra samples: four values in each per-band entry's field; five of 2 bytes
      // behind the directory.
      {32768, 32769, 4, ctUnsigned8, 43}, // 4295098368 bytes of pixels
      {20000, 21475, 5, ctSigned16, 43},  // 4295000000 bytes of pixels
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Cols) + " x " + std::to_string(C.Rows) + " x " +
                 std::to_string(C.Bands));
    const std::string Name = Dir.File("big.tif");
    // Corner cells: band B of corner K holds 1000 * B - 7 * K - 3 (a byte: its low 8 bits).
    const uint32_t LastCol = C.Cols - 1, LastRow = C.Rows - 1;
    const uint32_t Corners[4][2] = {{0, 0}, {LastCol, 0}, {0, LastRow}, {LastCol, LastRow}};
    const auto Value = [&C](uint32_t B, uint32_t K) {
      const int32_t V = 1000 * int32_t(B) - 7 * int32_t(K) - 3;
      return C.Type == ctUnsigned8 ? (V % 256 + 256) % 256 : V;
    };
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Name, C.Cols, C.Rows, C.Type, C.Bands, omCreate)) << Map.FErrorText;
      Map.SetGeoInfo("WGS84", "WGS84", 0.3, 0.2, 0, 0, 500000.15, 4100000.35, "NUTM35");
      EXPECT_EQ(Map.FErrorText, "");
      for (uint32_t B = 0; B < C.Bands; ++B)
        for (uint32_t Row : {0u, LastRow}) {
          std::vector<float> Line(C.Cols, 0.0f);
          for (uint32_t K = 0; K < 4; ++K)
            if (Corners[K][1] == Row) Line[Corners[K][0]] = float(Value(B, K));
          ASSERT_TRUE(Map.WriteRow(Row, B, Line.data()));
        }
    }
    std::remove(Dir.File("big.tfw").c_str()); // GDAL takes the file's own tags
    Bytes Head(512);
    {
      std::ifstream In(Name, std::ios::binary);
      ASSERT_TRUE(In.read(reinterpret_cast<char*>(Head.data()), 512));
    }
    EXPECT_EQ(GetLE(Head, 0, 2), uint32_t('I') | uint32_t('I') << 8);
    EXPECT_EQ(GetLE(Head, 2, 2), C.Version);
    if (C.Version == 43) {
      // Offsets of 8 bytes, the directory at 16: its count, then entries of 20 bytes (tag, type,
      // 64-bit count, 64-bit value or offset). The strip starts after the directory (16 + 8 +
      // 20 x entries + 8), the pixel scale (24), the tie point (48) and the GeoKey room (48),
      // and the per-band values that take more than 8 bytes (12 bytes each for five bands).
      const bool Extra = C.Bands != 1 && C.Bands != 3;
      const uint32_t Entries = 16 + (C.Type == ctSigned16 ? 1 : 0) + (Extra ? 1 : 0);
      const uint32_t Behind = C.Bands == 5 ? 2 * 12 : 0;
      const uint32_t Directory = 16 + 8 + 20 * Entries + 8;
      EXPECT_EQ(GetLE(Head, 4, 4), 8u);
      EXPECT_EQ(GetLE(Head, 8, 4), 16u);
      EXPECT_EQ(GetLE(Head, 12, 4), 0u);
      EXPECT_EQ(GetLE(Head, 16, 4), Entries);
      const uint64_t Pixels = uint64_t{C.Cols} * C.Rows * C.Bands * (C.Type == ctSigned16 ? 2 : 1);
      for (uint32_t I = 0; I < Entries; ++I) {
        const size_t At = 24 + 20 * I;
        const uint32_t Tag = GetLE(Head, At, 2);
        const uint64_t Value = GetLE(Head, At + 12, 4) | uint64_t{GetLE(Head, At + 16, 4)} << 32;
        if (Tag == 273 || Tag == 279) {
          EXPECT_EQ(GetLE(Head, At + 2, 2), 16u) << Tag; // LONG8
          EXPECT_EQ(GetLE(Head, At + 4, 4), 1u) << Tag;
          EXPECT_EQ(Value, Tag == 273 ? Directory + 24 + 48 + 48 + Behind : Pixels);
        }
        const std::map<uint32_t, std::map<uint32_t, uint64_t>> Fields = {
            // BitsPerSample in the field, or behind the GeoKey room; SampleFormat after it.
            {258,
             {{1, 8u},
              {3, 0x0010'0010'0010u},
              {4, 0x0008'0008'0008'0008u},
              {5, Directory + 24 + 48 + 48}}},
            {338, {{4, 0}, {5, 0}}}, // extra samples of no stated meaning
            {339, {{3, 0x0002'0002'0002u}, {5, Directory + 24 + 48 + 48 + 12}}},
        };
        const auto Field = Fields.find(Tag);
        if (Field != Fields.end()) {
          const auto Expected = Field->second.find(C.Bands);
          ASSERT_NE(Expected, Field->second.end()) << Tag;
          EXPECT_EQ(GetLE(Head, At + 4, 4), Tag == 338 ? C.Bands - 1 : C.Bands) << Tag;
          EXPECT_EQ(Value, Expected->second) << Tag;
        }
      }
    }
    double Geo[4];
    std::string Info;
    GdalGeo(Name, Geo, &Info);
    EXPECT_NE(Info.find("Size is " + std::to_string(C.Cols) + ", " + std::to_string(C.Rows)),
              std::string::npos)
        << Info;
    EXPECT_NEAR(Geo[0], 500000.0, 1e-8);
    EXPECT_NEAR(Geo[1], 4100000.45, 1e-8);
    EXPECT_NEAR(Geo[2], 0.3, 1e-12);
    EXPECT_NEAR(Geo[3], -0.2, 1e-12);
    EXPECT_NE(Info.find("ID[\"EPSG\",32635]"), std::string::npos) << Info;
    EXPECT_NE(Info.find(C.Type == ctSigned16 ? "Type=Int16" : "Type=Byte"), std::string::npos);
    for (uint32_t K = 0; K < 4; ++K) {
      std::string Out;
      ASSERT_EQ(test::RunCommand("gdallocationinfo -valonly " + Quote(Name) + " " +
                                     std::to_string(Corners[K][0]) + " " +
                                     std::to_string(Corners[K][1]) + " 2>&1",
                                 Out),
                0)
          << Out;
      std::string Expected;
      for (uint32_t B = 0; B < C.Bands; ++B)
        Expected += std::to_string(Value(B, K)) + "\n";
      EXPECT_EQ(Out, Expected) << "corner " << K;
    }
    // Read back as a run reads an input.
    RegisterFormats();
    {
      TDataSet2 Image;
      ASSERT_TRUE(Image.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Image.GetErrorText();
      EXPECT_EQ(Image.GetCols(), C.Cols);
      EXPECT_EQ(Image.GetRows(), C.Rows);
      EXPECT_EQ(Image.GetBands(), C.Bands);
      EXPECT_EQ(Image.GetCellType(), C.Type);
      EXPECT_NEAR(Image.GetOriginX(), 500000.15, 1e-8);
      EXPECT_NEAR(Image.GetOriginY(), 4100000.35, 1e-8);
      for (uint32_t K = 0; K < 4; ++K)
        for (uint32_t B = 0; B < C.Bands; ++B) {
          float V = -1.0f;
          EXPECT_TRUE(Image.GetCell(Corners[K][0], Corners[K][1], B, V));
          EXPECT_EQ(V, float(Value(B, K))) << "corner " << K << " band " << B;
        }
    }
    std::remove(Name.c_str());
  }
}

// GDAL's GeoTIFFs give their coordinate system as its code, and ours state the code they are
// given, or no system at all.
TEST_F(TifMap2Gdal, CoordinateSystemsAsGdalStatesThem) {
  const struct {
    const char* Options;
    const char* Projection; // as read here
    const char* Gdal;       // as gdalinfo states ours
  } Cases[] = {
      {"-a_srs EPSG:32633 -a_ullr 500000.15 4100000.35 500001.35 4099999.75", "EPSG:32633",
       "EPSG:32633"},
      {"-a_srs EPSG:32733 -a_ullr 500000.15 4100000.35 500001.35 4099999.75", "EPSG:32733",
       "EPSG:32733"},
      {"-a_srs EPSG:4326 -a_ullr 12.15 45.35 12.55 45.05", "EPSG:4326", "EPSG:4326"},
      {"-a_ullr 500000.15 4100000.35 500001.35 4099999.75", "RAW", "none"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Options);
    TempDir Dir;
    WriteEnvi(Dir.File("src"), 4, 3, 1, 8, std::vector<uint32_t>(12, 9));
    Run(std::string("gdal_translate -q ") + C.Options + " " + Quote(Dir.File("src.raw")) + " " +
        Quote(Dir.File("g.tif")));
    std::string Projection;
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Dir.File("g.tif"), 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
      Map.GetProjection(Projection);
    }
    EXPECT_EQ(Projection, C.Projection);
    {
      TTifMap2 Map;
      ASSERT_TRUE(Map.Open(Dir.File("ours.tif"), 4, 3, ctUnsigned8, 1, omCreate));
      Map.SetGeoInfo("", "Unknown", 0.3, 0.3, 0, 0, 500000.3, 4100000.2, Projection);
    }
    std::remove(Dir.File("ours.tfw").c_str());
    EXPECT_EQ(test::GdalCoordinateSystem(Dir.File("ours.tif")), C.Gdal);
    double Geo[4];
    GdalGeo(Dir.File("ours.tif"), Geo);
    EXPECT_NEAR(Geo[0], 500000.15, 1e-8);
    EXPECT_NEAR(Geo[1], 4100000.35, 1e-8);
  }
}

// ---------------------------------------------------------------- blendra-cli

class TifMap2Cli : public TifMap2Gdal {
protected:
  static void Cli(const std::string& Hi, const std::string& Colour, const std::string& Out) {
    std::string Output;
    ASSERT_EQ(test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " + Quote(Colour) +
                                   " " + Quote(Out) + " 2>/dev/null",
                               Output),
              0)
        << Output;
  }

  // Every cell of a BMP as this system reads it, band after band.
  static std::vector<uint32_t> BmpCells(const std::string& Name) {
    TBMPMap2 Map;
    EXPECT_TRUE(Map.OpenRead(Name)) << Map.FErrorText;
    std::vector<uint32_t> Values;
    for (uint32_t B = 0; B < Map.GetBands(); ++B)
      for (uint32_t R = 0; R < Map.GetRows(); ++R)
        for (uint32_t C = 0; C < Map.GetCols(); ++C) {
          float V = 0;
          EXPECT_TRUE(Map.GetCell(C, R, B, V));
          Values.push_back(static_cast<uint32_t>(V));
        }
    return Values;
  }

  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
};

TEST_F(TifMap2Cli, SamplePairToGeoTiff) {
  TempDir Dir;
  const std::string Tif = Dir.File("out.tif"), Bmp = Dir.File("out.bmp");
  Cli(Samples + "aero1_pan.bmp", Samples + "aero1_colour.bmp", Tif);
  Cli(Samples + "aero1_pan.bmp", Samples + "aero1_colour.bmp", Bmp);
  // The same cells as the bitmap output, as GDAL reads them, and the same world file numbers.
  EXPECT_EQ(GdalCells(Tif, Dir.Path(), 8), BmpCells(Bmp));
  EXPECT_EQ(ReadText(Dir.File("out.tfw")), ReadText(Dir.File("out.bmpw")));
  std::remove(Dir.File("out.tfw").c_str());
  double Geo[4];
  GdalGeo(Tif, Geo);
  // The output starts on the hi-res cell centred on (500002, 4199998), the first inside the
  // colour image's first cell centre (500001.5, 4199998.5); its corner lies half a cell off.
  EXPECT_NEAR(Geo[0], 500001.5, 1e-8);
  EXPECT_NEAR(Geo[1], 4199998.5, 1e-8);
  EXPECT_NEAR(Geo[2], 1.0, 1e-12);
  EXPECT_NEAR(Geo[3], -1.0, 1e-12);
}

TEST_F(TifMap2Cli, GeoTiffInputsOfGdalWithoutWorldFiles) {
  TempDir Dir;
  // The sample pair placed on decimal cells: 0.3 and 1.2, origins off the whole numbers.
  const std::string Pan = Dir.File("pan.bmp"), Colour = Dir.File("colour.bmp");
  test::WriteBytes(Pan, ReadBytes(Samples + "aero1_pan.bmp"));
  test::WriteBytes(Colour, ReadBytes(Samples + "aero1_colour.bmp"));
  WriteText(Dir.File("pan.bmpw"), WorldText(0.3, 0, 0, -0.3, 500000.15, 4200000.45));
  WriteText(Dir.File("colour.bmpw"), WorldText(1.2, 0, 0, -1.2, 500000.6, 4200000.0));
  Cli(Pan, Colour, Dir.File("ref.bmp"));

  // GDAL's GeoTIFFs of the same images, with nothing beside them.
  Run("gdal_translate -q -expand gray " + Quote(Pan) + " " + Quote(Dir.File("pan.tif")));
  Run("gdal_translate -q " + Quote(Colour) + " " + Quote(Dir.File("colour.tif")));
  for (const char* Side : {"pan.tfw", "pan.tifw", "colour.tfw", "colour.tifw"})
    ASSERT_FALSE(FileExists(Dir.File(Side)));
  Cli(Dir.File("pan.tif"), Dir.File("colour.tif"), Dir.File("out.bmp"));
  EXPECT_EQ(BmpCells(Dir.File("out.bmp")), BmpCells(Dir.File("ref.bmp")));
  EXPECT_EQ(ReadText(Dir.File("out.bmpw")), ReadText(Dir.File("ref.bmpw")));
}

// A TIFF cut short by a few bytes before the run, ours (one strip after a 348-byte header) or
// GDAL's (strips of 17 rows, the last one of what is left at the end): GDAL fails to read the
// last rows, and the run is refused before anything is created, with a text naming the strip
// and the file. The uncut files run.
TEST_F(TifMap2Cli, AnInputCutShortBeforeTheRunIsRefused) {
  TempDir Dir;
  const std::string Pan = Samples + "aero1_pan.bmp", Colour = Samples + "aero1_colour.bmp";
  const std::string Ours = Dir.File("ours.tif"), Gdals = Dir.File("gdals.tif");
  Cli(Pan, Colour, Ours);
  Run("gdal_translate -q " + Quote(Colour) + " " + Quote(Gdals));
  Cli(Gdals, Colour, Dir.File("check.bmp"));
  // 641 x 481 pixels of 3 bytes in one strip; 160 x 120 pixels in strips of 17 rows, of which
  // the last holds 120 - 7 x 17 = 1 row of 480 bytes.
  std::string Info;
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Ours), Info), 0);
  ASSERT_NE(Info.find("Size is 641, 481"), std::string::npos) << Info;
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Gdals), Info), 0);
  ASSERT_NE(Info.find("Size is 160, 120"), std::string::npos) << Info;
  ASSERT_NE(Info.find("Block=160x17"), std::string::npos) << Info;
  const int64_t OursSize = 348 + 641 * 481 * 3;
  ASSERT_EQ(static_cast<int64_t>(ReadBytes(Ours).size()), OursSize);
  const int64_t GdalsSize = static_cast<int64_t>(ReadBytes(Gdals).size());
  const struct {
    std::string Name;
    int64_t Size;
    std::string Strip; // what the text says of the strip, up to its offset
    const char* Gdal;  // GDAL's error for the last row (libtiff reads our strip row by row)
  } Cases[] = {
      {Ours, OursSize, "Tiff error strip 0 of 924963 bytes at offset 348",
       "got 1920 bytes, expected 1923"},
      {Gdals, GdalsSize,
       "Tiff error strip 7 of 480 bytes at offset " + std::to_string(GdalsSize - 480),
       "got 477 bytes, expected 480"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes File = ReadBytes(C.Name);
    File.resize(File.size() - 3);
    WriteBytes(C.Name, File);
    std::string Gdal;
    test::RunCommand("gdalinfo -checksum " + Quote(C.Name) + " 2>&1", Gdal);
    EXPECT_NE(Gdal.find(C.Gdal), std::string::npos) << Gdal;
    std::string Output;
    const std::string Out = Dir.File("out.bmp");
    EXPECT_EQ(test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(C.Name) + " " + Quote(Colour) +
                                   " " + Quote(Out) + " 2>/dev/null",
                               Output),
              1);
    EXPECT_EQ(Output, C.Strip + " runs past the end of the file (" + std::to_string(C.Size - 3) +
                          " bytes): " + C.Name + "\n");
    EXPECT_FALSE(FileExists(Out));
    EXPECT_EQ(ReadBytes(C.Name), File);
  }
}

// The inputs' coordinate system reaches the output, and where the inputs have none the output
// has none either; the grid is the same either way.
TEST_F(TifMap2Cli, CoordinateSystemOfGeoTiffInputsReachesTheOutput) {
  TempDir Dir;
  // The sample pair on its world files' grid: cell centres from (500000, 4200000), so corners
  // half a hi-res cell and half a colour cell up-left of it.
  const std::string Pan = Samples + "aero1_pan.bmp", Colour = Samples + "aero1_colour.bmp";
  const std::string PanPlace = " -a_ullr 499999.5 4200000.5 500639.5 4199520.5 ";
  const std::string ColourPlace = " -a_ullr 499998 4200002 500638 4199522 ";
  // A hi-res image that knows no coordinate system (the bitmap with its world file) leaves the
  // colour image's to the output.
  const struct {
    const char* Srs;
    bool BitmapHiRes;
    const char* Gdal;
  } Cases[] = {
      {"-a_srs EPSG:32633", false, "EPSG:32633"},
      {"", false, "none"},
      {"-a_srs EPSG:32633", true, "EPSG:32633"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Srs) + (C.BitmapHiRes ? ", bitmap hi-res image" : ""));
    Run(std::string("gdal_translate -q -expand gray ") + C.Srs + PanPlace + Quote(Pan) + " " +
        Quote(Dir.File("pan.tif")));
    Run(std::string("gdal_translate -q ") + C.Srs + ColourPlace + Quote(Colour) + " " +
        Quote(Dir.File("colour.tif")));
    const std::string HiRes = C.BitmapHiRes ? Pan : Dir.File("pan.tif");
    for (const char* Out : {"out.tif", "out.ers"}) {
      SCOPED_TRACE(Out);
      Cli(HiRes, Dir.File("colour.tif"), Dir.File(Out));
      std::remove(Dir.File("out.tfw").c_str());
      EXPECT_EQ(test::GdalCoordinateSystem(Dir.File(Out)), C.Gdal);
      double Geo[4];
      GdalGeo(Dir.File(Out), Geo);
      EXPECT_NEAR(Geo[0], 499999.5, 1e-8);
      EXPECT_NEAR(Geo[1], 4200000.5, 1e-8);
      EXPECT_NEAR(Geo[2], 1.0, 1e-12);
    }
  }
}

} // namespace
} // namespace blendra
