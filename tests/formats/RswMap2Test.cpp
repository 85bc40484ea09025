#include "formats/self/RswMap2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "formats/self/BMPMap2.h"
#include "formats/self/TifMap2.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::GetU32;
using test::PutU32;
using test::Quote;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;
using Bytes = std::vector<uint8_t>;

double GetDouble(const Bytes& B, size_t At) {
  uint64_t Bits = 0;
  for (int I = 7; I >= 0; --I)
    Bits = Bits << 8 | B.at(At + I);
  double V;
  std::memcpy(&V, &Bits, sizeof V);
  return V;
}

void PutDouble(Bytes& B, size_t At, double V) {
  uint64_t Bits;
  std::memcpy(&Bits, &V, sizeof Bits);
  for (int I = 0; I < 8; ++I)
    B.at(At + I) = static_cast<uint8_t>(Bits >> (8 * I));
}

// A value for every cell and band that tells them apart.
uint8_t Pattern(uint32_t Col, uint32_t Row, uint32_t Band) {
  return static_cast<uint8_t>(Col * 7 + Row * 13 + Band * 101);
}

// ---------------------------------------------------------------- files laid out by hand

// An RSW file as another program could write it: the header fields as given, the palette at
// 320, the tile table at 1344 and the tiles after it, in table order or the other way round.
// The tiles of the last column are LastTileWidth cells wide (wider than the columns left for
// them: padded with 0xEE); every tile row but the last is TileHeight lines high.
struct RswLayout {
  uint32_t Bits = 24, Width = 0, Height = 0, TileWidth = 64, TileHeight = 64;
  uint32_t LastTileWidth = 0; // 0: the columns left
  bool TilesBackwards = false;
  std::function<uint8_t(uint32_t Col, uint32_t Row, uint32_t Byte)> Cell =
      [](uint32_t Col, uint32_t Row, uint32_t Byte) { return Pattern(Col, Row, Byte); };
  std::function<uint8_t(uint32_t Index)> PaletteByte = [](uint32_t I) {
    return static_cast<uint8_t>(I * 3 + 1);
  };
};

Bytes MakeRsw(const RswLayout& L) {
  const uint32_t Across = (L.Width + L.TileWidth - 1) / L.TileWidth;
  const uint32_t Down = (L.Height + L.TileHeight - 1) / L.TileHeight;
  const uint32_t LastW = L.LastTileWidth ? L.LastTileWidth : L.Width - (Across - 1) * L.TileWidth;
  const uint32_t CellBytes = L.Bits / 8;
  std::vector<Bytes> Tiles;
  for (uint32_t Tr = 0; Tr < Down; ++Tr) {
    const uint32_t Th = Tr + 1 == Down ? L.Height - Tr * L.TileHeight : L.TileHeight;
    for (uint32_t Tc = 0; Tc < Across; ++Tc) {
      const uint32_t Tw = Tc + 1 == Across ? LastW : L.TileWidth;
      Bytes Tile;
      for (uint32_t Y = 0; Y < Th; ++Y)
        for (uint32_t X = 0; X < Tw; ++X)
          for (uint32_t K = 0; K < CellBytes; ++K) {
            const uint32_t Col = Tc * L.TileWidth + X;
            Tile.push_back(Col < L.Width ? L.Cell(Col, Tr * L.TileHeight + Y, K) : 0xEE);
          }
      Tiles.push_back(Tile);
    }
  }
  const uint32_t TableSize = 8 * Across * Down;
  Bytes F(1344 + TableSize, 0);
  F[0] = 'R';
  F[1] = 'S';
  F[2] = 'W';
  F[5] = 2;
  PutU32(F, 52, L.Bits);
  PutU32(F, 56, L.Height);
  PutU32(F, 60, L.Width);
  PutU32(F, 64, Across);
  PutU32(F, 68, Down);
  PutU32(F, 72, L.TileWidth);
  PutU32(F, 76, L.TileHeight);
  PutU32(F, 80, L.Height - (Down - 1) * L.TileHeight);
  PutU32(F, 84, LastW);
  PutU32(F, 96, 320);
  PutU32(F, 100, 1024);
  PutU32(F, 104, 1344);
  PutU32(F, 108, TableSize);
  for (uint32_t I = 0; I < 1024; ++I)
    F[320 + I] = L.PaletteByte(I);
  for (size_t N = 0; N < Tiles.size(); ++N) {
    const size_t I = L.TilesBackwards ? Tiles.size() - 1 - N : N;
    PutU32(F, 1344 + 8 * I, static_cast<uint32_t>(F.size()));
    PutU32(F, 1344 + 8 * I + 4, static_cast<uint32_t>(Tiles[I].size()));
    F.insert(F.end(), Tiles[I].begin(), Tiles[I].end());
  }
  PutU32(F, 8, static_cast<uint32_t>(F.size()));
  PutU32(F, 220, static_cast<uint32_t>(F.size()));
  return F;
}

// ---------------------------------------------------------------- creating

struct CreatedLayout {
  uint32_t Cols, Rows;
  uint32_t TileWidth, TileHeight, TilesAcross, TilesDown, LastTileWidth, LastTileHeight;
  std::vector<std::pair<uint32_t, uint32_t>> Tiles; // offset, size
  uint32_t FileSize;
};

TEST(RswMap2Create, HeaderPaletteAndTileTableByteForByte) {
  const CreatedLayout Cases[] = {
      {100,
       70,
       64,
       64,
       2,
       2,
       36,
       6,
       {{1376, 12288}, {13664, 6912}, {20576, 1152}, {21728, 648}},
       22376},
      {10, 5, 10, 5, 1, 1, 10, 5, {{1352, 150}}, 1352 + 150},
  };
  for (const CreatedLayout& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Cols) + " x " + std::to_string(C.Rows));
    TempDir Dir;
    const std::string Name = Dir.File("new.rsw");
    {
      TRswMap2 Map;
      ASSERT_TRUE(Map.Open(Name, C.Cols, C.Rows, ctUnsigned8, 3, omCreate)) << Map.FErrorText;
      EXPECT_EQ(Map.FErrorText, "");
      EXPECT_EQ(Map.GetCols(), C.Cols);
      EXPECT_EQ(Map.GetRows(), C.Rows);
      EXPECT_EQ(Map.GetBands(), 3u);
      EXPECT_EQ(Map.GetCellType(), ctUnsigned8);
      EXPECT_FALSE(Map.GetMSBFirst());
    }
    const Bytes F = ReadBytes(Name);
    ASSERT_EQ(F.size(), C.FileSize);
    // Every header field, then every other byte of the file: 0.
    Bytes Expected(C.FileSize, 0);
    Expected[0] = 'R';
    Expected[1] = 'S';
    Expected[2] = 'W';
    Expected[5] = 2;
    const uint32_t TableSize = static_cast<uint32_t>(8 * C.Tiles.size());
    const std::pair<size_t, uint32_t> Fields[] = {
        {8, C.FileSize},
        {52, 24},
        {56, C.Rows},
        {60, C.Cols},
        {64, C.TilesAcross},
        {68, C.TilesDown},
        {72, C.TileWidth},
        {76, C.TileHeight},
        {80, C.LastTileHeight},
        {84, C.LastTileWidth},
        {96, 320},
        {100, 1024},
        {104, 1344},
        {108, TableSize},
        {220, C.FileSize},
    };
    for (const auto& [At, Value] : Fields)
      PutU32(Expected, At, Value);
    PutDouble(Expected, 136, 1000.0);
    for (size_t I = 0; I < C.Tiles.size(); ++I) {
      PutU32(Expected, 1344 + 8 * I, C.Tiles[I].first);
      PutU32(Expected, 1344 + 8 * I + 4, C.Tiles[I].second);
    }
    EXPECT_EQ(F, Expected);
  }
}

TEST(RswMap2Create, RefusedShapesLeaveNoFile) {
  const struct {
    uint32_t Cols, Rows;
    uint8_t CellType;
    uint32_t Bands;
    int32_t Code;
    std::string Text; // the start of the text
  } Cases[] = {
      {10, 5, ctUnsigned8, 1, 3, "Error bands<>3"},
      {10, 5, ctSigned16, 1, 3, "Error bands<>3"},
      {10, 5, ctSigned16, 3, 4, "Error not byte cell"},
      {10, 5, ctFloat32, 3, 4, "Error not byte cell"},
      {0, 5, ctUnsigned8, 3, 6, "Wrong RSW size(0 x 5 cells"},
      {10, 0, ctUnsigned8, 3, 6, "Wrong RSW size(10 x 0 cells"},
      {40000, 40000, ctUnsigned8, 3, 6, "Wrong RSW size(40000 x 40000 cells"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TempDir Dir;
    TRswMap2 Map;
    EXPECT_FALSE(Map.Open(Dir.File("x.rsw"), C.Cols, C.Rows, C.CellType, C.Bands, omCreate));
    EXPECT_EQ(Map.FErrorCode, C.Code);
    EXPECT_EQ(Map.FErrorText.rfind(C.Text, 0), 0u) << Map.FErrorText;
    EXPECT_FALSE(FileExists(Dir.File("x.rsw")));
    float V = 0;
    EXPECT_FALSE(Map.SetCell(0, 0, 0, 1));
    EXPECT_FALSE(Map.GetCell(0, 0, 0, V));
  }
}

// Cell (Col, Row) of a file created by this system lies in the tile the layout table gives, its
// bands in reverse order; the offsets are worked out here from the layout alone.
size_t CreatedCellOffset(uint32_t Cols, uint32_t Rows, uint32_t Col, uint32_t Row) {
  const uint32_t Tw = Cols < 64 ? Cols : 64, Th = Rows < 64 ? Rows : 64;
  const uint32_t Across = (Cols + Tw - 1) / Tw, Down = (Rows + Th - 1) / Th;
  size_t Offset = 1344 + 8 * size_t{Across} * Down;
  const uint32_t Tc = Col / Tw, Tr = Row / Th;
  // The tiles before this one, each as large as its cells.
  for (uint32_t R = 0; R <= Tr; ++R)
    for (uint32_t C = 0; C < Across && (R < Tr || C < Tc); ++C)
      Offset +=
          3 * size_t{C + 1 == Across ? Cols - C * Tw : Tw} * (R + 1 == Down ? Rows - R * Th : Th);
  const uint32_t W = Tc + 1 == Across ? Cols - Tc * Tw : Tw;
  return Offset + 3 * (size_t{Row % Th} * W + Col % Tw);
}

TEST(RswMap2Cells, BandsLieInReverseOrderInsideTheirTile) {
  TempDir Dir;
  const std::string Name = Dir.File("b.rsw");
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 100, 70, ctUnsigned8, 3, omCreate)) << Map.FErrorText;
    ASSERT_TRUE(Map.SetCell(0, 0, 0, 10));
    ASSERT_TRUE(Map.SetCell(0, 0, 1, 20));
    ASSERT_TRUE(Map.SetCell(0, 0, 2, 30));
  }
  Bytes F = ReadBytes(Name);
  EXPECT_EQ(Bytes(F.begin() + 1376, F.begin() + 1379), (Bytes{30, 20, 10}));

  // Every cell of the four tiles, set through the dataset, found where the layout puts it.
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 100, 70, ctUnsigned8, 3, omCreate)) << Map.FErrorText;
    for (uint32_t R = 0; R < 70; ++R)
      for (uint32_t C = 0; C < 100; ++C)
        for (uint32_t B = 0; B < 3; ++B)
          ASSERT_TRUE(Map.SetCell(C, R, B, Pattern(C, R, B)));
  }
  F = ReadBytes(Name);
  ASSERT_EQ(F.size(), 22376u);
  Bytes Expected(F.begin(), F.begin() + 1376);
  Expected.resize(F.size(), 0);
  for (uint32_t R = 0; R < 70; ++R)
    for (uint32_t C = 0; C < 100; ++C)
      for (uint32_t B = 0; B < 3; ++B)
        Expected[CreatedCellOffset(100, 70, C, R) + 2 - B] = Pattern(C, R, B);
  EXPECT_EQ(F, Expected);
  // The last cell of the last tile is the last byte triplet of the file.
  EXPECT_EQ(CreatedCellOffset(100, 70, 99, 69), 22376u - 3);
}

TEST(RswMap2Cells, SetCellRoundsHalfToEvenAndKeepsTheLowByte) {
  TempDir Dir;
  const std::string Name = Dir.File("r.rsw");
  const float Values[] = {2.5f, 3.5f, -1.0f, 256.0f, 300.7f, 0.49f, NAN};
  const uint8_t Stored[] = {2, 4, 255, 0, 45, 0, 0};
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 7, 1, ctUnsigned8, 3, omCreate));
    for (uint32_t C = 0; C < 7; ++C)
      ASSERT_TRUE(Map.SetCell(C, 0, 1, Values[C]));
  }
  const Bytes F = ReadBytes(Name);
  for (uint32_t C = 0; C < 7; ++C)
    EXPECT_EQ(F.at(1352 + 3 * C + 1), Stored[C]) << C;
}

// Lines whole against cells one by one: the same bytes written, the same values read, for
// shapes of one tile, of a last tile column and row narrower than the others, and of three tile
// columns.
TEST(RswMap2Cells, LinesAreTheirCellsByteForByte) {
  const std::pair<uint32_t, uint32_t> Shapes[] = {{10, 5}, {100, 70}, {130, 65}, {1, 130}};
  for (const auto& [Cols, Rows] : Shapes) {
    SCOPED_TRACE(std::to_string(Cols) + " x " + std::to_string(Rows));
    TempDir Dir;
    const std::string ByCell = Dir.File("cell.rsw"), ByLine = Dir.File("line.rsw");
    // Values with halves, negatives and values beyond a byte, as a job's lines hold them.
    const auto Value = [](uint32_t C, uint32_t R, uint32_t B) {
      return static_cast<float>(int(C * 7 + R * 13 + B * 101) % 300 - 20) + (C % 2 ? 0.5f : 0.25f);
    };
    {
      TRswMap2 Cell, Line;
      ASSERT_TRUE(Cell.Open(ByCell, Cols, Rows, ctUnsigned8, 3, omCreate));
      ASSERT_TRUE(Line.Open(ByLine, Cols, Rows, ctUnsigned8, 3, omCreate));
      std::vector<float> Row(Cols);
      for (uint32_t R = 0; R < Rows; ++R)
        for (uint32_t B = 0; B < 3; ++B) {
          for (uint32_t C = 0; C < Cols; ++C) {
            Row[C] = Value(C, R, B);
            ASSERT_TRUE(Cell.SetCell(C, R, B, Row[C]));
          }
          ASSERT_TRUE(Line.WriteRow(R, B, Row.data()));
        }
      EXPECT_FALSE(Line.WriteRow(Rows, 0, Row.data()));
    }
    EXPECT_EQ(ReadBytes(ByLine), ReadBytes(ByCell));

    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(ByLine, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    std::vector<float> Line(Cols);
    for (uint32_t B = 0; B < 4; ++B) // band 3 reads band 2
      for (uint32_t R = 0; R < Rows; ++R) {
        ASSERT_TRUE(Map.ReadRow(R, B, Line.data()));
        for (uint32_t C = 0; C < Cols; ++C) {
          float V = -1;
          ASSERT_TRUE(Map.GetCell(C, R, B, V));
          ASSERT_EQ(Line[C], V) << C << " " << R << " " << B;
        }
      }
    EXPECT_FALSE(Map.ReadRow(Rows, 0, Line.data()));
  }
}

// ---------------------------------------------------------------- reading other files

TEST(RswMap2Read, PaletteFilesGiveTheColourOfTheirIndex) {
  TempDir Dir;
  const std::string Name = Dir.File("p.rsw");
  RswLayout L;
  L.Bits = 8;
  L.Width = 70;
  L.Height = 3;
  // Cell (0, 0) holds index 5; the others count up.
  L.Cell = [](uint32_t Col, uint32_t Row, uint32_t) {
    return static_cast<uint8_t>(Col == 0 && Row == 0 ? 5 : Col + Row * 70);
  };
  WriteBytes(Name, MakeRsw(L));
  TRswMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  EXPECT_EQ(Map.GetBands(), 3u);
  EXPECT_EQ(Map.GetCols(), 70u);
  EXPECT_EQ(Map.GetRows(), 3u);
  // Band b of a cell is byte b of its palette entry (entry 5 starts at byte 20 of the palette).
  float V = 0;
  for (uint32_t B = 0; B < 3; ++B) {
    ASSERT_TRUE(Map.GetCell(0, 0, B, V));
    EXPECT_EQ(V, L.PaletteByte(20 + B));
  }
  ASSERT_TRUE(Map.GetCell(0, 0, 7, V)); // band 7 reads band 2
  EXPECT_EQ(V, L.PaletteByte(22));
  ASSERT_TRUE(Map.GetCell(69, 2, 1, V)); // index 69 + 140 = 209
  EXPECT_EQ(V, L.PaletteByte(4 * 209 + 1));
  // The neighbourhood reads of the window read the band asked for, as GetCell does.
  float Quad[4];
  ASSERT_TRUE(Map.GetCellQuad(0, 0, 2, Quad));
  EXPECT_EQ(Quad[0], L.PaletteByte(22));
  ASSERT_TRUE(Map.GetCellBilinear(1, V, 3.0, 1.0, -1.0f));
  EXPECT_EQ(V, L.PaletteByte(4 * 73 + 1));
  // Lines as cells.
  std::vector<float> Line(70);
  for (uint32_t B = 0; B < 3; ++B) {
    ASSERT_TRUE(Map.ReadRow(1, B, Line.data()));
    for (uint32_t C = 0; C < 70; ++C) {
      ASSERT_TRUE(Map.GetCell(C, 1, B, V));
      EXPECT_EQ(Line[C], V);
    }
  }
}

TEST(RswMap2Read, PaletteFilesAreNotWrittenByBand) {
  TempDir Dir;
  const std::string Name = Dir.File("p.rsw");
  RswLayout L;
  L.Bits = 8;
  L.Width = 4;
  L.Height = 2;
  const Bytes Before = MakeRsw(L);
  WriteBytes(Name, Before);
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << Map.FErrorText;
    const float Line[4] = {1, 2, 3, 4};
    for (uint32_t B = 0; B < 3; ++B) {
      EXPECT_FALSE(Map.SetCell(1, 0, B, 9));
      EXPECT_FALSE(Map.WriteRow(0, B, Line));
    }
  }
  EXPECT_EQ(ReadBytes(Name), Before);
}

// A file whose tiles lie in another order than the table's, whose last tile column is stored as
// wide as the others and whose tiles are 16 x 8 cells: cells come from where the table says.
TEST(RswMap2Read, TilesAreFoundThroughTheTable) {
  TempDir Dir;
  const std::string Name = Dir.File("t.rsw");
  RswLayout L;
  L.Width = 40;
  L.Height = 20;
  L.TileWidth = 16;
  L.TileHeight = 8;
  L.LastTileWidth = 16;
  L.TilesBackwards = true;
  WriteBytes(Name, MakeRsw(L));
  TRswMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
  std::vector<float> Line(40);
  for (uint32_t B = 0; B < 3; ++B)
    for (uint32_t R = 0; R < 20; ++R) {
      ASSERT_TRUE(Map.ReadRow(R, B, Line.data()));
      for (uint32_t C = 0; C < 40; ++C) {
        float V = -1;
        ASSERT_TRUE(Map.GetCell(C, R, B, V));
        // Stored byte k holds band 2 - k.
        ASSERT_EQ(V, Pattern(C, R, 2 - B)) << C << " " << R << " " << B;
        ASSERT_EQ(Line[C], V);
      }
    }
  float V = 0;
  EXPECT_FALSE(Map.GetCell(40, 0, 0, V));
  EXPECT_FALSE(Map.GetCell(0, 20, 0, V));
  EXPECT_EQ(V, 0.0f);
}

TEST(RswMap2Read, NoLineLayoutSoNoPixelAccess) {
  TempDir Dir;
  const std::string Name = Dir.File("n.rsw");
  TRswMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 10, 5, ctUnsigned8, 3, omCreate));
  int32_t Rgb = 7;
  for (uint32_t R = 0; R < 6; ++R) {
    EXPECT_FALSE(Map.SeekLine(R, 0));
    EXPECT_FALSE(Map.GetRGB(0, R, Rgb));
    EXPECT_FALSE(Map.SetRGB(0, R, 0x010203));
  }
  EXPECT_FALSE(Map.Crop(0, 1, 0, 1));
}

// Each case changes one thing of a sound 100 x 70 file (four tiles); the open fails with a text
// that says what is wrong and ends with the file's name, and no cell can be read.
TEST(RswMap2Read, DamagedFilesEndTheOpenWithTheirReason) {
  RswLayout L;
  L.Width = 100;
  L.Height = 70;
  const Bytes Sound = MakeRsw(L);
  const uint32_t Size = static_cast<uint32_t>(Sound.size());
  const struct {
    std::string Text; // found in the error text
    std::function<void(Bytes&)> Damage;
  } Cases[] = {
      {"shorter than its 248-byte header", [](Bytes& F) { F.resize(200); }},
      {"does not start with \"RSW\"", [](Bytes& F) { F[2] = 'X'; }},
      {"RSW files of 16 bits per cell are not supported", [](Bytes& F) { PutU32(F, 52, 16); }},
      {"RSW files of 32 bits per cell are not supported", [](Bytes& F) { PutU32(F, 52, 32); }},
      {"the image has 0 columns and 70 lines", [](Bytes& F) { PutU32(F, 60, 0); }},
      {"the image has 100 columns and 0 lines", [](Bytes& F) { PutU32(F, 56, 0); }},
      {"tiles of 0 x 64 cells", [](Bytes& F) { PutU32(F, 72, 0); }},
      {"tiles of 64 x 65 cells", [](Bytes& F) { PutU32(F, 76, 65); }},
      {"3 tiles across do not cover 100 columns", [](Bytes& F) { PutU32(F, 64, 3); }},
      {"1 tiles across do not cover 100 columns", [](Bytes& F) { PutU32(F, 64, 1); }},
      {"the last tile column is 35 cells wide for the 36 columns left",
       [](Bytes& F) { PutU32(F, 84, 35); }},
      {"the last tile column is 65 cells wide", [](Bytes& F) { PutU32(F, 84, 65); }},
      // More lines than the table has tiles for.
      {"a tile table of 32 bytes has no room for 2 x 3 tiles",
       [](Bytes& F) { PutU32(F, 56, 129); }},
      {"a tile table of 4294967295 bytes has no room for 4294967295 x 2 tiles",
       [](Bytes& F) {
         PutU32(F, 60, 0xFFFFFFFFu);
         PutU32(F, 72, 1);
         PutU32(F, 64, 0xFFFFFFFFu);
         PutU32(F, 84, 1);
         PutU32(F, 108, 0xFFFFFFFFu);
       }},
      {"a tile table of 24 bytes has no room", [](Bytes& F) { PutU32(F, 108, 24); }},
      {"the tile table of 32 bytes at offset 4294967290 runs past the end of the file",
       [](Bytes& F) { PutU32(F, 104, 0xFFFFFFFAu); }},
      {"the palette at offset 22000 runs past the end", [](Bytes& F) { PutU32(F, 96, 22000); }},
      {"the palette at offset 4294967295 runs past the end",
       [](Bytes& F) { PutU32(F, 96, 0xFFFFFFFFu); }},
      {"the header, the palette and the tile table overlap", [](Bytes& F) { PutU32(F, 96, 100); }},
      {"the header, the palette and the tile table overlap",
       [](Bytes& F) { PutU32(F, 104, 1000); }},
      {"tile 3 of 648 bytes at offset 21728 runs past the end of the file (22000 bytes)",
       [](Bytes& F) { F.resize(22000); }},
      {"tile 1 of 6912 bytes at offset 4294967000 runs past the end",
       [](Bytes& F) { PutU32(F, 1352, 4294967000u); }},
      {"tile 2 has 1151 bytes for 1152 bytes of cells", [](Bytes& F) { PutU32(F, 1364, 1151); }},
      {"tile 0 at offset 0 overlaps the header, the palette or the tile table",
       [](Bytes& F) { PutU32(F, 1344, 0); }},
      {"tile 3 at offset 1000 overlaps", [](Bytes& F) { PutU32(F, 1368, 1000); }},
      {"tile 0 at offset 1340 overlaps", [](Bytes& F) { PutU32(F, 1344, 1340); }},
  };
  ASSERT_EQ(Size, 22376u);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TempDir Dir;
    const std::string Name = Dir.File("d.rsw");
    Bytes F = Sound;
    C.Damage(F);
    WriteBytes(Name, F);
    for (TOpenMode Mode : {omRead, omReadWrite}) {
      TRswMap2 Map;
      EXPECT_FALSE(Map.Open(Name, 0, 0, ctUnsigned8, 1, Mode));
      EXPECT_EQ(Map.FErrorCode, 5);
      EXPECT_NE(Map.FErrorText.find(C.Text), std::string::npos) << Map.FErrorText;
      const std::string End = ": " + Name;
      EXPECT_EQ(Map.FErrorText.rfind(End), Map.FErrorText.size() - End.size()) << Map.FErrorText;
      EXPECT_EQ(Map.FErrorText.find(Name), Map.FErrorText.rfind(Name)) << Map.FErrorText;
      EXPECT_EQ(Map.GetCols(), 0u);
      float V = 0;
      EXPECT_FALSE(Map.GetCell(0, 0, 0, V));
      std::vector<float> Line(100);
      EXPECT_FALSE(Map.ReadRow(0, 0, Line.data()));
    }
    EXPECT_EQ(ReadBytes(Name), F); // nothing was written
  }
  // The facade hands the text on.
  TempDir Dir;
  Bytes F = Sound;
  PutU32(F, 52, 16);
  WriteBytes(Dir.File("d.rsw"), F);
  RegisterFormats();
  TDataSet2 Facade;
  EXPECT_FALSE(Facade.Open(Dir.File("d.rsw"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Facade.GetErrorText(),
            "RSW files of 16 bits per cell are not supported (only 8-bit palette and 24-bit "
            "colour): " +
                Dir.File("d.rsw"));
}

TEST(RswMap2Read, OpenFailuresOfTheFileItself) {
  TempDir Dir;
  TRswMap2 Map;
  EXPECT_FALSE(Map.OpenRead(Dir.File("none.rsw")));
  EXPECT_EQ(Map.FErrorText, "File not Exists: " + Dir.File("none.rsw"));
  EXPECT_FALSE(Map.Open(Dir.File("none.rsw"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Map.FErrorCode, 1);
  EXPECT_EQ(Map.FErrorText, "Open read error 2 No such file or directory: " + Dir.File("none.rsw"));
  EXPECT_FALSE(Map.Open(Dir.File("none.rsw"), 0, 0, ctUnsigned8, 1, omReadWrite));
  EXPECT_EQ(Map.FErrorCode, 2);
  EXPECT_EQ(Map.FErrorText,
            "Open update error 2 No such file or directory: " + Dir.File("none.rsw"));
  EXPECT_FALSE(Map.Open(Dir.File("none.rsw"), 0, 0, ctUnsigned8, 1, static_cast<TOpenMode>(3)));
  EXPECT_EQ(Map.FErrorText, "Open mode 3 is not supported for RSW files");
}

// ---------------------------------------------------------------- updating, georeferencing

TEST(RswMap2Update, CellsChangeInPlaceAndTheHeaderStays) {
  TempDir Dir;
  const std::string Name = Dir.File("u.rsw");
  RswLayout L;
  L.Width = 100;
  L.Height = 70;
  const Bytes Before = MakeRsw(L);
  WriteBytes(Name, Before);
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_FALSE(Map.SetCell(0, 0, 0, 1)); // read-only
    const float Line[100] = {};
    EXPECT_FALSE(Map.WriteRow(0, 0, Line));
  }
  EXPECT_EQ(ReadBytes(Name), Before);
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << Map.FErrorText;
    ASSERT_TRUE(Map.SetCell(99, 69, 0, 77)); // the last cell: the last byte of the file
  }
  Bytes After = Before;
  After.back() = 77;
  EXPECT_EQ(ReadBytes(Name), After);
}

// The header holds the outer edges of the grid: the left edge half a cell left of the first
// cell centre, the lower edge half a cell below the last line's centres.
TEST(RswMap2Geo, SetGeoInfoWritesTheHeaderAndReopeningPlacesTheImage) {
  const struct {
    uint32_t Cols, Rows;
    double CellSize, RegX, RegY, Eastings, Northings;
    double OriginX, OriginY; // centre of cell (0, 0)
    double LeftX, LowerY;    // edges
  } Cases[] = {
      {10, 100, 2.0, 0, 0, 1000.0, 5000.0, 1000.0, 5000.0, 999.0, 4801.0},
      {100, 70, 0.3, 0.5, 0.5, 500000.15, 4200000.45, 500000.0, 4200000.6, 499999.85, 4199979.75},
      {7, 3, 1.0 / 3600, 0, 0, 23.5, 41.25, 23.5, 41.25, 23.5 - 0.5 / 3600, 41.25 - 2.5 / 3600},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.CellSize);
    TempDir Dir;
    const std::string Name = Dir.File("g.rsw");
    {
      TRswMap2 Map;
      ASSERT_TRUE(Map.Open(Name, C.Cols, C.Rows, ctUnsigned8, 3, omCreate));
      Map.SetGeoInfo("WGS84", "WGS84", C.CellSize, C.CellSize, C.RegX, C.RegY, C.Eastings,
                     C.Northings, "NUTM35");
      EXPECT_EQ(Map.FErrorText, "");
      // The dataset now places its cells as the file will when opened again.
      EXPECT_NEAR(Map.GetOriginX(), C.OriginX, 1e-9);
      EXPECT_NEAR(Map.GetOriginY(), C.OriginY, 1e-9);
    }
    const Bytes F = ReadBytes(Name);
    EXPECT_EQ(GetU32(F, 244), 1u);
    EXPECT_EQ(GetDouble(F, 136), 1000.0);
    EXPECT_EQ(GetDouble(F, 144), 1000.0 / C.CellSize);
    EXPECT_EQ(GetDouble(F, 152), C.CellSize);
    EXPECT_NEAR(GetDouble(F, 168), C.LeftX, 1e-9);
    EXPECT_NEAR(GetDouble(F, 160), C.LowerY, 1e-9);
    // Nothing but the georeferencing fields changed.
    Bytes Plain = F;
    for (size_t At : {144, 152, 160, 168})
      PutDouble(Plain, At, 0.0);
    PutU32(Plain, 244, 0);
    PutDouble(Plain, 136, 1000.0);
    TempDir Other;
    {
      TRswMap2 Map;
      ASSERT_TRUE(Map.Open(Other.File("g.rsw"), C.Cols, C.Rows, ctUnsigned8, 3, omCreate));
    }
    EXPECT_EQ(ReadBytes(Other.File("g.rsw")), Plain);

    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_NEAR(Map.GetEastings(), C.OriginX, 1e-9);
    EXPECT_NEAR(Map.GetNorthings(), C.OriginY, 1e-9);
    EXPECT_EQ(Map.GetCellSizeX(), C.CellSize);
    EXPECT_EQ(Map.GetCellSizeY(), C.CellSize);
    double X, Y;
    Map.CellToWorld(2, 1, X, Y);
    EXPECT_NEAR(X, C.OriginX + 2 * C.CellSize, 1e-9);
    EXPECT_NEAR(Y, C.OriginY - C.CellSize, 1e-9);
  }
}

TEST(RswMap2Geo, AFileOpenedForReadingKeepsItsGeoreferencing) {
  TempDir Dir;
  const std::string Name = Dir.File("g.rsw");
  {
    TRswMap2 Map;
    ASSERT_TRUE(Map.Open(Name, 10, 100, ctUnsigned8, 3, omCreate));
    Map.SetGeoInfo("", "", 2.0, 2.0, 0, 0, 1000.0, 5000.0, "");
  }
  const Bytes Before = ReadBytes(Name);
  TRswMap2 Map;
  ASSERT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead));
  Map.SetGeoInfo("", "", 3.0, 3.0, 0, 0, 1.0, 2.0, "");
  EXPECT_EQ(Map.FErrorText,
            "The georeferencing of an RSW file opened for reading cannot be changed: " + Name);
  EXPECT_EQ(Map.GetEastings(), 1000.0);
  EXPECT_EQ(Map.GetNorthings(), 5000.0);
  EXPECT_EQ(ReadBytes(Name), Before);
  Map.Close();

  // Opened for update, the header takes the new numbers.
  TRswMap2 Update;
  ASSERT_TRUE(Update.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite));
  Update.SetGeoInfo("", "", 0.5, 0.5, 0, 0, 10.0, 20.0, "");
  EXPECT_EQ(Update.FErrorText, "");
  Update.Close();
  const Bytes After = ReadBytes(Name);
  EXPECT_EQ(GetDouble(After, 152), 0.5);
  EXPECT_EQ(GetDouble(After, 168), 9.75);
  EXPECT_EQ(GetDouble(After, 160), -29.75);
}

TEST(RswMap2Geo, ControlPointsAndTheFacade) {
  TempDir Dir;
  // A file named .dat is still known by its first bytes, in either case.
  const std::string Name = Dir.File("image.dat");
  RswLayout L;
  L.Width = 3;
  L.Height = 2;
  Bytes F = MakeRsw(L);
  F[0] = 'r';
  F[1] = 's';
  F[2] = 'w';
  WriteBytes(Name, F);
  WriteText(Dir.File("image.gcp"), ";D=WGS84\nA Yes 1.5 2.5 100 200 3\nB No 3 4 5 6 7\n");
  RegisterFormats();
  {
    TDataSet2 Facade;
    ASSERT_TRUE(Facade.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Facade.GetErrorText();
    EXPECT_EQ(Facade.GetKind(), fkRSW);
    ASSERT_NE(Facade.DataSet(), nullptr);
    ASSERT_NE(Facade.DataSet()->GetGCPList(), nullptr);
    EXPECT_EQ(Facade.DataSet()->GetGCPList()->Count(), 2);
    float V = 0;
    ASSERT_TRUE(Facade.GetCell(2, 1, 0, V));
    EXPECT_EQ(V, Pattern(2, 1, 2));
  }
  EXPECT_EQ(DataSetFiles(Dir.File("x.rsw"), fkRSW),
            (std::vector<std::string>{Dir.File("x.rsw"), Dir.File("x.gcp")}));

  TRswMap2 Map;
  EXPECT_TRUE(Map.OpenRead(Name)) << Map.FErrorText;
  EXPECT_EQ(Map.GetCols(), 3u);
  EXPECT_EQ(Map.GetGCPList()->Count(), 2);
  EXPECT_EQ(test::OpenReferences(Name), 0); // closed again
}

// ---------------------------------------------------------------- blendra-cli

class RswMap2Cli : public ::testing::Test {
protected:
  static std::string Cli(const std::string& Hi, const std::string& Colour, const std::string& Out,
                         int Expected = 0) {
    std::string Output;
    EXPECT_EQ(test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " + Quote(Colour) +
                                   " " + Quote(Out) + " 2>/dev/null",
                               Output),
              Expected)
        << Output;
    while (!Output.empty() && Output.back() == '\n')
      Output.pop_back();
    return Output.substr(Output.rfind('\n') + 1);
  }

  // Every cell of an image as this system reads it, band after band.
  template <class TMap> static std::vector<float> Cells(const std::string& Name) {
    TMap Map;
    EXPECT_TRUE(Map.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << Map.FErrorText;
    std::vector<float> Values;
    for (uint32_t B = 0; B < 3; ++B)
      for (uint32_t R = 0; R < Map.GetRows(); ++R)
        for (uint32_t C = 0; C < Map.GetCols(); ++C) {
          float V = -1;
          EXPECT_TRUE(Map.GetCell(C, R, B, V));
          Values.push_back(V);
        }
    return Values;
  }

  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
  TempDir Dir;
};

TEST_F(RswMap2Cli, SamplePairToRswAndBackAsTheColourImage) {
  const std::string Pan = Samples + "aero1_pan.bmp", Colour = Samples + "aero1_colour.bmp";
  const std::string Rsw = Dir.File("out.rsw"), Bmp = Dir.File("out.bmp");
  EXPECT_EQ(Cli(Pan, Colour, Rsw), "Successful Finish");
  EXPECT_EQ(Cli(Pan, Colour, Bmp), "Successful Finish");
  // The cells of the bitmap output, and its placing in the header.
  EXPECT_EQ(Cells<TRswMap2>(Rsw), Cells<TBMPMap2>(Bmp));
  const Bytes F = ReadBytes(Rsw);
  const uint32_t Cols = GetU32(F, 60), Rows = GetU32(F, 56);
  TBMPMap2 BmpMap;
  ASSERT_TRUE(BmpMap.OpenRead(Bmp));
  EXPECT_EQ(Cols, BmpMap.GetCols());
  EXPECT_EQ(Rows, BmpMap.GetRows());
  EXPECT_EQ(F.size(), GetU32(F, 8));
  EXPECT_EQ(GetU32(F, 244), 1u);
  const std::vector<double> World = test::ReadWorldFile(Dir.File("out.bmpw"));
  ASSERT_EQ(World.size(), 6u);
  // The edges: half a cell left of and below the outer cell centres.
  EXPECT_EQ(GetDouble(F, 152), World[0]);
  EXPECT_EQ(GetDouble(F, 168), World[4] - World[0] / 2);
  EXPECT_EQ(GetDouble(F, 160), World[5] + World[0] / 2 - Rows * World[0]);
  // Nothing beside it but what the run was given.
  EXPECT_FALSE(FileExists(Dir.File("out.gcp")));

  // The RSW output as the colour image of a second run: the same result as the bitmap output
  // in its place, with the same world file.
  EXPECT_EQ(Cli(Pan, Rsw, Dir.File("again-rsw.bmp")), "Successful Finish");
  EXPECT_EQ(Cli(Pan, Bmp, Dir.File("again-bmp.bmp")), "Successful Finish");
  EXPECT_EQ(ReadBytes(Dir.File("again-rsw.bmp")), ReadBytes(Dir.File("again-bmp.bmp")));
  EXPECT_EQ(test::ReadText(Dir.File("again-rsw.bmpw")), test::ReadText(Dir.File("again-bmp.bmpw")));
}

// GDAL reads the layout (as RMF) with the left and lower values as the grid's outer edges: it
// puts our output where the bitmap output's world file puts it, with the same cells. The pair
// lies on decimal cells with origins off the whole numbers.
TEST_F(RswMap2Cli, GdalPlacesTheOutputWhereItsWorldFileDoes) {
  if (!test::HaveProgram("gdalinfo") || !test::HaveProgram("gdal_translate"))
    GTEST_SKIP() << "gdal-bin is not installed";
  const std::string Pan = Dir.File("pan.bmp"), Colour = Dir.File("colour.bmp");
  WriteBytes(Pan, ReadBytes(Samples + "aero1_pan.bmp"));
  WriteBytes(Colour, ReadBytes(Samples + "aero1_colour.bmp"));
  WriteText(Dir.File("pan.bmpw"), "0.3\n0\n0\n-0.3\n500000.15\n4200000.45\n");
  WriteText(Dir.File("colour.bmpw"), "1.2\n0\n0\n-1.2\n500000.6\n4200000.0\n");
  const std::string Rsw = Dir.File("out.rsw"), Bmp = Dir.File("out.bmp");
  EXPECT_EQ(Cli(Pan, Colour, Rsw), "Successful Finish");
  EXPECT_EQ(Cli(Pan, Colour, Bmp), "Successful Finish");
  const std::vector<double> World = test::ReadWorldFile(Dir.File("out.bmpw"));
  ASSERT_EQ(World.size(), 6u);

  std::string Info;
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Rsw) + " 2>&1", Info), 0) << Info;
  EXPECT_NE(Info.find("Driver: RMF/"), std::string::npos) << Info;
  double X = 0, Y = 0, SizeX = 0, SizeY = 0;
  ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Origin = ("), "Origin = (%lf,%lf)", &X, &Y), 2)
      << Info;
  ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Pixel Size = ("), "Pixel Size = (%lf,%lf)",
                        &SizeX, &SizeY),
            2)
      << Info;
  EXPECT_EQ(SizeX, World[0]);
  EXPECT_EQ(SizeY, World[3]);
  // The corner of the first cell, half a cell up-left of the centre the world file gives.
  EXPECT_NEAR(X, World[4] - World[0] / 2, 1e-8);
  EXPECT_NEAR(Y, World[5] - World[3] / 2, 1e-8);

  // GDAL's cells, band after band, are those of the bitmap output.
  std::string Out;
  ASSERT_EQ(test::RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ " + Quote(Rsw) + " " +
                                 Quote(Dir.File("gdal.raw")) + " 2>&1",
                             Out),
            0)
      << Out;
  const Bytes Gdal = ReadBytes(Dir.File("gdal.raw"));
  const std::vector<float> Ours = Cells<TBMPMap2>(Bmp);
  ASSERT_EQ(Gdal.size(), Ours.size());
  EXPECT_TRUE(std::equal(Gdal.begin(), Gdal.end(), Ours.begin(),
                         [](uint8_t G, float O) { return float(G) == O; }));
}

TEST_F(RswMap2Cli, AHiResImageOfOtherThanBytesEndsTheRun) {
  const std::string Pan = Dir.File("pan.tif");
  {
    TTifMap2 Map;
    ASSERT_TRUE(Map.Open(Pan, 8, 8, ctUnsigned16, 1, omCreate)) << Map.FErrorText;
    Map.SetGeoInfo("", "", 1.0, 1.0, 0, 0, 500000.0, 4200000.0, "");
  }
  EXPECT_EQ(Cli(Pan, Samples + "aero1_colour.bmp", Dir.File("out.rsw"), 1), "Error not byte cell");
  EXPECT_FALSE(FileExists(Dir.File("out.rsw")));
}

} // namespace
} // namespace blendra
