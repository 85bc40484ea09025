// The elevation formats by their bytes on disk: DTM (signature, 52-byte header, cell offset), NOG
// (the 1700-byte block kept but for its five fields, the int16 grid), VEG (header lines, tile
// index and tiles, absent and damaged tiles), HGT (placement by name, tile size by file size) and
// GDAL's SRTMHGT driver reading the same heights from a tile as ours. Lines read whole are
// compared with the cells read one by one, bit for bit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "formats/header/DTMhead.h"
#include "formats/header/DtmMap2.h"
#include "formats/header/HgtMap2.h"
#include "formats/header/NogHead.h"
#include "formats/header/NogMap2.h"
#include "formats/header/VegHead.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr double Pi = 3.14159265358979323846;

// A refusal ends with the name of the file it refuses.
bool EndsWithName(const std::string& Text, const std::string& Name) {
  const std::string End = ": " + Name;
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

uint32_t FloatBits(float Value) {
  uint32_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  return Bits;
}

void PutU32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I)
    B[At + I] = static_cast<uint8_t>(V >> (8 * I));
}
void PutF32(std::vector<uint8_t>& B, size_t At, float V) {
  PutU32(B, At, FloatBits(V));
}
void PutU16(std::vector<uint8_t>& B, size_t At, uint32_t V, bool Msb = false) {
  B[At + (Msb ? 1 : 0)] = static_cast<uint8_t>(V);
  B[At + (Msb ? 0 : 1)] = static_cast<uint8_t>(V >> 8);
}
uint32_t GetU32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t{B[At]} | uint32_t{B[At + 1]} << 8 | uint32_t{B[At + 2]} << 16 |
         uint32_t{B[At + 3]} << 24;
}
float GetF32(const std::vector<uint8_t>& B, size_t At) {
  const uint32_t Bits = GetU32(B, At);
  float V;
  std::memcpy(&V, &Bits, sizeof V);
  return V;
}

// Every line read whole gives the cells read one by one, bit for bit, and the same verdict.
void ExpectLinesAsCells(TDataSetRoot2& Data, uint32_t Band = 0) {
  const uint32_t Cols = Data.GetCols();
  std::vector<float> Line(Cols);
  for (uint32_t Row = 0; Row < Data.GetRows(); ++Row) {
    const bool Whole = Data.ReadRow(Row, Band, Line.data());
    bool AllCells = true;
    for (uint32_t Col = 0; Col < Cols; ++Col) {
      float Cell = 12345.0f;
      AllCells &= Data.GetCell(Col, Row, Band, Cell);
      ASSERT_EQ(FloatBits(Cell), FloatBits(Line[Col])) << "cell " << Col << ", " << Row;
    }
    ASSERT_EQ(Whole, AllCells) << "line " << Row;
  }
  EXPECT_FALSE(Data.ReadRow(Data.GetRows(), Band, Line.data()));
}

// ---------------------------------------------------------------------------------------------
// DTM

std::vector<uint8_t> DtmFile(int32_t Cols, int32_t Rows, int32_t Offset, float East, float North,
                             float SizeX, float SizeY, size_t Cells) {
  std::vector<uint8_t> B(52 + 4 * Cells, 0);
  const float Signature[6] = {-1, -1, 0, 0, -1, -1};
  for (int I = 0; I < 6; ++I)
    PutF32(B, 4 * I, Signature[I]);
  PutF32(B, 24, East);
  PutF32(B, 28, North);
  PutU32(B, 32, static_cast<uint32_t>(Cols));
  PutU32(B, 36, static_cast<uint32_t>(Rows));
  PutF32(B, 40, SizeX);
  PutF32(B, 44, SizeY);
  PutU32(B, 48, static_cast<uint32_t>(Offset));
  for (size_t I = 0; I < Cells; ++I)
    PutF32(B, 52 + 4 * I, static_cast<float>(I) * 1.5f - 7.25f);
  return B;
}

TEST(Dtm, CreatedFileBytes) {
  RegisterFormats();
  TempDir Dir;
  // The registration cell given is turned into the position of the top-left cell, which is all
  // the file can hold.
  struct {
    double RegX, RegY, East, North, OriginX, OriginY;
  } Cases[] = {
      {0, 0, 4567890.12, 1234567.3, 4567890.12, 1234567.3},
      {2, 1, 500000.5, 4200000.25, 500000.5 - 2 * 0.1, 4200000.25 + 0.3},
  };
  for (const auto& C : Cases) {
    const std::string Name = Dir.File("made.dtm");
    {
      TDataSet2 Out;
      // Asked for bytes: a DTM holds floats whatever the cell type asked for.
      ASSERT_TRUE(Out.Open(Name, 3, 2, ctUnsigned8, 1, omCreate)) << Out.GetErrorText();
      Out.DataSet()->SetGeoInfo("", "", 0.1, 0.3, C.RegX, C.RegY, C.East, C.North, "");
      const float Line1[3] = {-1.5f, 2.75f, 1e10f};
      for (uint32_t Col = 0; Col < 3; ++Col)
        ASSERT_TRUE(Out.DataSet()->SetCell(Col, 0, 0, 10.0f * Col + 0.5f));
      ASSERT_TRUE(Out.DataSet()->WriteRow(1, 0, Line1));
      // Before completion the header is still zero.
      EXPECT_EQ(GetU32(ReadBytes(Name), 0), 0u);
    }
    const std::vector<uint8_t> B = ReadBytes(Name);
    ASSERT_EQ(B.size(), 52u + 3 * 2 * 4);
    const std::vector<uint8_t> Start = {0, 0, 0x80, 0xBF, 0, 0, 0x80, 0xBF, 0, 0, 0,    0,
                                        0, 0, 0,    0,    0, 0, 0x80, 0xBF, 0, 0, 0x80, 0xBF};
    EXPECT_EQ(std::vector<uint8_t>(B.begin(), B.begin() + 24), Start);
    EXPECT_EQ(GetU32(B, 24), FloatBits(static_cast<float>(C.OriginX)));
    EXPECT_EQ(GetU32(B, 28), FloatBits(static_cast<float>(C.OriginY)));
    EXPECT_EQ(GetU32(B, 32), 3u);
    EXPECT_EQ(GetU32(B, 36), 2u);
    EXPECT_EQ(GetU32(B, 40), FloatBits(0.1f));
    EXPECT_EQ(GetU32(B, 44), FloatBits(0.3f));
    EXPECT_EQ(GetU32(B, 48), 0u);
    const float Cells[6] = {0.5f, 10.5f, 20.5f, -1.5f, 2.75f, 1e10f};
    for (int I = 0; I < 6; ++I)
      EXPECT_EQ(GetU32(B, 52 + 4 * I), FloatBits(Cells[I])) << I;

    TDataSet2 In;
    ASSERT_TRUE(In.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
    EXPECT_EQ(In.GetKind(), fkDTM);
    TDataSetRoot2& D = *In.DataSet();
    EXPECT_EQ(D.GetCellType(), ctFloat32);
    EXPECT_EQ(D.GetBands(), 1u);
    // Stored as floats: 4567890.12 comes back as 4567890.0.
    EXPECT_EQ(D.GetOriginX(), static_cast<double>(static_cast<float>(C.OriginX)));
    EXPECT_EQ(D.GetOriginY(), static_cast<double>(static_cast<float>(C.OriginY)));
    EXPECT_EQ(D.GetCellSizeX(), static_cast<double>(0.1f));
    ExpectLinesAsCells(D);
    float V = 1.0f;
    EXPECT_FALSE(D.GetCell(3, 0, 0, V));
    EXPECT_EQ(V, 0.0f);
    EXPECT_FALSE(D.SetCell(0, 0, 0, 1.0f)); // only created files take cells
  }
  EXPECT_EQ(FloatBits(static_cast<float>(4567890.12)), FloatBits(4567890.0f));
}

TEST(Dtm, CellOffsetShiftsTheGrid) {
  TempDir Dir;
  const std::string Name = Dir.File("shifted.dtm");
  // 4 x 3 cells after 10 cells of padding: cell (0, 0) at byte 92.
  const std::vector<uint8_t> B = DtmFile(4, 3, 10, 500000.5f, 4200000.5f, 0.3f, 0.3f, 10 + 12);
  WriteBytes(Name, B);
  TDtmMap2 D;
  ASSERT_TRUE(D.Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << D.FErrorText;
  EXPECT_EQ(D.GetCols(), 4u);
  EXPECT_EQ(D.GetRows(), 3u);
  for (uint32_t Row = 0; Row < 3; ++Row)
    for (uint32_t Col = 0; Col < 4; ++Col) {
      float V = 0;
      ASSERT_TRUE(D.GetCell(Col, Row, 0, V));
      EXPECT_EQ(FloatBits(V), GetU32(B, 92 + 4 * (Col + 4 * Row)));
    }
  ExpectLinesAsCells(D);
  // Opened for update, a DTM takes no cells and keeps its bytes.
  EXPECT_FALSE(D.SetCell(1, 1, 0, 99.0f));
  const float Line[4] = {1, 2, 3, 4};
  EXPECT_FALSE(D.WriteRow(0, 0, Line));
  D.Close();
  EXPECT_EQ(ReadBytes(Name), B);
}

TEST(Dtm, DamagedFilesAreRefusedWithTheirName) {
  TempDir Dir;
  std::vector<uint8_t> BadSignature = DtmFile(2, 2, 0, 0, 0, 1, 1, 4);
  BadSignature[8] = 1;
  std::vector<uint8_t> Short = DtmFile(2, 2, 0, 0, 0, 1, 1, 4);
  Short.resize(51);
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Reason;
  } Cases[] = {
      {"short.dtm", Short, "less than the 52 of a DTM header"},
      {"sig.dtm", BadSignature, "no DTM signature"},
      {"neg.dtm", DtmFile(-2, 2, 0, 0, 0, 1, 1, 4), "negative grid size"},
      {"negoff.dtm", DtmFile(2, 2, -1, 0, 0, 1, 1, 4), "negative grid size or cell offset"},
      {"few.dtm", DtmFile(2, 2, 1, 0, 0, 1, 1, 4), "too few for its 2 x 2 cells from cell 1"},
      {"huge.dtm", DtmFile(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 1, 1, 4), "too few"},
  };
  for (const auto& C : Cases) {
    const std::string Name = Dir.File(C.Name);
    WriteBytes(Name, C.Bytes);
    TDtmMap2 D;
    EXPECT_FALSE(D.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << C.Name;
    EXPECT_TRUE(EndsWithName(D.FErrorText, Name)) << D.FErrorText;
    EXPECT_NE(D.FErrorText.find(C.Reason), std::string::npos) << D.FErrorText;
    float V = 1;
    EXPECT_FALSE(D.GetCell(0, 0, 0, V));
    EXPECT_EQ(D.GetCols(), 0u);
  }
  // Three bands cannot go into one: refused, no file left behind.
  TDtmMap2 D;
  EXPECT_FALSE(D.Open(Dir.File("rgb.dtm"), 3, 2, ctUnsigned8, 3, omCreate));
  EXPECT_NE(D.FErrorText.find("one band, not 3"), std::string::npos) << D.FErrorText;
  EXPECT_NE(access(Dir.File("rgb.dtm").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------------------------
// NOG

std::vector<uint8_t> NogBlock() {
  std::vector<uint8_t> B(1700);
  for (size_t I = 0; I < B.size(); ++I)
    B[I] = static_cast<uint8_t>(I * 37 + 11) | 1; // no byte 0 anywhere
  auto Put = [&](size_t At, const std::string& Text) {
    std::memcpy(B.data() + At, Text.data(), Text.size());
    B[At + Text.size()] = 0;
  };
  Put(187, "0,25"); // a decimal comma, as a header written in such a locale has it
  Put(289, "4200000.75");
  Put(340, "500000.125");
  Put(612, "3");
  Put(629, "4");
  return B;
}

TEST(Nog, ReadsTheBlockAndTheGrid) {
  RegisterFormats();
  TempDir Dir;
  const std::vector<uint8_t> Block = NogBlock();
  WriteBytes(Dir.File("dem.001"), Block);
  std::vector<uint8_t> Cells(2 * 12);
  for (int I = 0; I < 12; ++I)
    PutU16(Cells, 2 * I, static_cast<uint16_t>(I * 1000 - 4000));
  WriteBytes(Dir.File("dem.002"), Cells);

  // The header's name through the facade, the data file's name and the bare name directly.
  TDataSet2 Facade;
  ASSERT_TRUE(Facade.Open(Dir.File("dem.001"), 0, 0, ctUnsigned8, 1, omRead))
      << Facade.GetErrorText();
  EXPECT_EQ(Facade.GetKind(), fkNOG);
  for (const std::string& Name : {Dir.File("dem.002"), Dir.File("dem")}) {
    TNogMap2 D;
    ASSERT_TRUE(D.OpenRead(Name) || D.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << D.FErrorText;
    EXPECT_EQ(D.GetCols(), 4u);
  }
  TDataSetRoot2& D = *Facade.DataSet();
  EXPECT_EQ(D.GetCols(), 4u);
  EXPECT_EQ(D.GetRows(), 3u);
  EXPECT_EQ(D.GetCellType(), ctSigned16);
  EXPECT_EQ(D.GetCellSizeX(), 0.25);
  EXPECT_EQ(D.GetCellSizeY(), 0.25);
  EXPECT_EQ(D.GetOriginX(), 500000.125);
  EXPECT_EQ(D.GetOriginY(), 4200000.75);
  for (int I = 0; I < 12; ++I) {
    float V = 0;
    ASSERT_TRUE(D.GetCell(I % 4, I / 4, 0, V));
    EXPECT_EQ(V, I * 1000.0f - 4000.0f);
  }
  ExpectLinesAsCells(D);

  // Written again, the block changes only in the five fields, each up to its byte 0.
  TNogHeader H;
  EXPECT_TRUE(H.ReadHeader(Dir.File("dem.001")));
  H.FHeaderFileName = Dir.File("again.001");
  ASSERT_TRUE(H.WriteHeader(H.FHeaderFileName)) << H.FWriteError;
  std::vector<uint8_t> Expected = Block;
  auto Put = [&](size_t At, const std::string& Text) {
    std::memcpy(Expected.data() + At, Text.data(), Text.size());
    Expected[At + Text.size()] = 0;
  };
  Put(187, "0.250");
  Put(289, "4200000.750");
  Put(340, "500000.125");
  Put(612, "3");
  Put(629, "4");
  EXPECT_EQ(ReadBytes(Dir.File("again.001")), Expected);
}

TEST(Nog, CreatedBlockHoldsOnlyTheFiveFields) {
  RegisterFormats();
  TempDir Dir;
  {
    TDataSet2 Out;
    ASSERT_TRUE(Out.Open(Dir.File("new.001"), 3, 2, ctSigned16, 1, omCreate)) << Out.GetErrorText();
    // One cell size for both axes: the Y size given is not written.
    Out.DataSet()->SetGeoInfo("", "", 0.1, 0.3, 0, 0, 500000.5, 4200000.25, "");
    const float Line[3] = {-5, 32767, 1.5f};
    ASSERT_TRUE(Out.DataSet()->WriteRow(0, 0, Line));
    ASSERT_TRUE(Out.DataSet()->SetCell(2, 1, 0, -300));
  }
  std::vector<uint8_t> Expected(1700, 0);
  for (auto Field : {std::pair<size_t, std::string>{187, "0.100"},
                     {289, "4200000.250"},
                     {340, "500000.500"},
                     {612, "2"},
                     {629, "3"}})
    std::memcpy(Expected.data() + Field.first, Field.second.data(), Field.second.size());
  EXPECT_EQ(ReadBytes(Dir.File("new.001")), Expected);
  EXPECT_EQ(ReadBytes(Dir.File("new.002")),
            (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0, 0, 0, 0xD4, 0xFE}));

  // Grids the header cannot describe are refused instead of written unreadable.
  struct {
    uint8_t CellType;
    uint32_t Bands;
  } Refused[] = {{ctUnsigned8, 3}, {ctFloat32, 1}, {ctSigned32, 1}};
  for (const auto& R : Refused) {
    TNogMap2 D;
    EXPECT_FALSE(D.Open(Dir.File("bad.001"), 3, 2, R.CellType, R.Bands, omCreate));
    EXPECT_NE(D.FErrorText.find("one band of signed 16-bit cells"), std::string::npos);
    EXPECT_NE(D.FErrorText.find(Dir.File("bad.001")), std::string::npos);
  }
  // Bytes fit into the format's cells.
  TNogMap2 D;
  EXPECT_TRUE(D.Open(Dir.File("bytes.001"), 3, 2, ctUnsigned8, 1, omCreate)) << D.FErrorText;
  EXPECT_EQ(D.GetCellType(), ctSigned16);
}

TEST(Nog, ShortOrMissingHeaders) {
  TempDir Dir;
  WriteBytes(Dir.File("cells.002"), std::vector<uint8_t>(24));
  TNogMap2 Missing;
  EXPECT_FALSE(Missing.Open(Dir.File("cells.002"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_NE(Missing.FErrorText.find("reading error"), std::string::npos) << Missing.FErrorText;
  EXPECT_TRUE(EndsWithName(Missing.FErrorText, Dir.File("cells.001"))) << Missing.FErrorText;
  std::vector<uint8_t> Short = NogBlock();
  Short.resize(1000);
  WriteBytes(Dir.File("cells.001"), Short);
  TNogMap2 D;
  EXPECT_FALSE(D.Open(Dir.File("cells.002"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_NE(D.FErrorText.find("1000 bytes"), std::string::npos) << D.FErrorText;
  EXPECT_TRUE(EndsWithName(D.FErrorText, Dir.File("cells.001"))) << D.FErrorText;
  // A size that is no integer ends the open with the conversion error, naming the header.
  std::vector<uint8_t> NoCount = NogBlock();
  NoCount[612] = 'x';
  WriteBytes(Dir.File("cells.001"), NoCount);
  TNogMap2 E;
  try {
    E.Open(Dir.File("cells.002"), 0, 0, ctUnsigned8, 1, omRead);
    ADD_FAILURE() << "no error raised";
  } catch (const EConvertError& Error) {
    EXPECT_NE(std::string(Error.what()).find("' is not a valid integer value"), std::string::npos)
        << Error.what();
    EXPECT_TRUE(EndsWithName(Error.what(), Dir.File("cells.001"))) << Error.what();
  }
}

// ---------------------------------------------------------------------------------------------
// VEG

constexpr uint32_t TileBytes = 375000;

// One tile whose record (c, r) of the dataset's orientation (r = 0 the tile's northern row)
// holds Value(c, r).
template <class F> std::vector<uint8_t> VegTile(F Value) {
  std::vector<uint8_t> T(TileBytes);
  for (uint32_t r = 0; r < 250; ++r)
    for (uint32_t c = 0; c < 250; ++c) {
      const size_t At = 1500 * (249 - r) + 6 * c;
      PutU16(T, At, 0xD8F1);
      PutF32(T, At + 2, Value(c, r));
    }
  return T;
}

TEST(Veg, HeaderGivesTheGrid) {
  RegisterFormats();
  TempDir Dir;
  test::WriteText(Dir.File("g.dat"), "100.5\r\n200.25\r\n0,5\r\n3\r\n1\r\n");
  std::vector<uint8_t> Veg(4 + 8 * 8, 0);
  WriteBytes(Dir.File("g.veg"), Veg);
  TDataSet2 In;
  ASSERT_TRUE(In.Open(Dir.File("g.veg"), 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
  TDataSetRoot2& D = *In.DataSet();
  EXPECT_EQ(D.GetRows(), 1000u);
  EXPECT_EQ(D.GetCols(), 500u);
  EXPECT_EQ(D.GetCellType(), ctFloat32);
  EXPECT_EQ(D.GetCellSizeX(), 0.5);
  EXPECT_EQ(D.GetOriginX(), 200.25);
  EXPECT_EQ(D.GetOriginY(), 100.5 + 999 * 0.5);
  float V = 0;
  EXPECT_FALSE(D.GetCell(0, 0, 0, V)); // every tile absent
  EXPECT_EQ(V, -9999.0f);
  EXPECT_FALSE(D.GetCell(500, 0, 0, V));
}

TEST(Veg, CreatedTilesAndIndex) {
  RegisterFormats();
  TempDir Dir;
  struct {
    uint32_t Cols, Rows;
    int32_t LastRow, LastCol;
  } Sizes[] = {{500, 250, 0, 1}, {501, 251, 1, 2}, {1, 1, 0, 0}};
  for (const auto& S : Sizes) {
    TVegFile D;
    ASSERT_TRUE(D.Open(Dir.File("s.veg"), S.Cols, S.Rows, ctSigned16, 1, omCreate));
    const auto& H = static_cast<const TVegHeader&>(D.Header());
    EXPECT_EQ(H.FLastBlockRow, S.LastRow) << S.Cols << " x " << S.Rows;
    EXPECT_EQ(H.FLastBlockCol, S.LastCol) << S.Cols << " x " << S.Rows;
  }

  // 501 x 251 cells: 2 tile rows of 3 tiles; only cell (0, 0) set, in the north-west tile,
  // which is entry 3 (tile row 1 from the south, tile column 0).
  const std::string Name = Dir.File("one.veg");
  {
    TDataSet2 Out;
    ASSERT_TRUE(Out.Open(Name, 501, 251, ctFloat32, 1, omCreate)) << Out.GetErrorText();
    Out.DataSet()->SetGeoInfo("", "", 0.1, 0.1, 0, 0, 1000.5, 2000.25, "");
    ASSERT_TRUE(Out.DataSet()->SetCell(0, 0, 0, 5.0f));
    ASSERT_TRUE(Out.DataSet()->SetCell(300, 250, 0, -9999.0f)); // no tile for no data
    // A line of no data written whole creates no tile either.
    const std::vector<float> NoData(501, -9999.0f);
    ASSERT_TRUE(Out.DataSet()->WriteRow(250, 0, NoData.data()));
  }
  const std::vector<uint8_t> B = ReadBytes(Name);
  const uint32_t E = 6, Data = 4 + 8 * E;
  ASSERT_EQ(B.size(), Data + TileBytes);
  EXPECT_EQ(GetU32(B, 0), 0u);
  for (uint32_t Entry = 0; Entry < E; ++Entry) {
    EXPECT_EQ(GetU32(B, 4 + 8 * Entry), Entry == 3 ? Data : 0u) << Entry;
    EXPECT_EQ(GetU32(B, 8 + 8 * Entry), 0u) << Entry;
  }
  // Cell (0, 0) is the first record of the tile's last (northern) row.
  const size_t Cell = Data + 1500 * 249;
  EXPECT_EQ(std::vector<uint8_t>(B.begin() + Cell, B.begin() + Cell + 12),
            (std::vector<uint8_t>{0xF1, 0xD8, 0, 0, 0xA0, 0x40, 0xF1, 0xD8, 0, 0x3C, 0x1C, 0xC6}));
  EXPECT_EQ(GetF32(B, Data + 2), -9999.0f);
  // Line 1: the northing of the southern line of the whole tile rows, 2000.25 - 499 x 0.1.
  EXPECT_EQ(test::ReadText(Dir.File("one.dat")),
            "1950.350000\r\n1000.500000\r\n0.100000\r\n1\r\n2\r\n");

  TDataSet2 In;
  ASSERT_TRUE(In.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
  EXPECT_EQ(In.GetKind(), fkVEG);
  TDataSetRoot2& D = *In.DataSet();
  // The grid comes back in whole tiles; its top line where it was.
  EXPECT_EQ(D.GetRows(), 500u);
  EXPECT_EQ(D.GetCols(), 750u);
  EXPECT_NEAR(D.GetOriginY(), 2000.25, 1e-9);
  EXPECT_EQ(D.GetOriginX(), 1000.5);
  float V = 0;
  EXPECT_TRUE(D.GetCell(0, 0, 0, V));
  EXPECT_EQ(V, 5.0f);
  EXPECT_FALSE(D.GetCell(1, 0, 0, V));
  EXPECT_EQ(V, -9999.0f);
  EXPECT_FALSE(D.GetCell(600, 400, 0, V));
  EXPECT_FALSE(D.SetCell(0, 0, 0, 1.0f));
  ExpectLinesAsCells(D);

  // Lines written whole into a created grid land where SetCell puts them.
  {
    TVegFile Made;
    ASSERT_TRUE(Made.Open(Dir.File("lines.veg"), 300, 3, ctFloat32, 1, omCreate));
    std::vector<float> Line(300);
    for (uint32_t Col = 0; Col < 300; ++Col)
      Line[Col] = Col * 0.25f - 3.0f;
    ASSERT_TRUE(Made.WriteRow(2, 0, Line.data()));
    for (uint32_t Col = 0; Col < 300; ++Col) {
      float V = 0;
      ASSERT_TRUE(Made.GetCell(Col, 2, 0, V));
      ASSERT_EQ(V, Line[Col]);
    }
    ExpectLinesAsCells(Made);
  }

  // A grid of nothing but no data is its index alone.
  {
    TVegFile Empty;
    ASSERT_TRUE(Empty.Open(Dir.File("empty.veg"), 10, 10, ctFloat32, 1, omCreate));
    EXPECT_TRUE(Empty.SetCell(0, 0, 0, -9999.0f));
  }
  EXPECT_EQ(ReadBytes(Dir.File("empty.veg")), std::vector<uint8_t>(12, 0));
}

TEST(Veg, TilesReadThroughTheIndex) {
  TempDir Dir;
  // 2 x 2 tiles: entry 0 (south-west) present, entry 1 (south-east) past the end of the file,
  // entry 2 (north-west) present with some no-data cells, entry 3 (north-east) half in the file.
  test::WriteText(Dir.File("t.dat"), "0.0\n0.0\n1.5\n1\n1\n");
  const uint32_t Data = 4 + 8 * 4;
  std::vector<uint8_t> B(Data, 0);
  PutU32(B, 4, Data);
  PutU32(B, 12, Data + 10 * TileBytes);
  PutU32(B, 20, Data + TileBytes);
  PutU32(B, 28, Data + 2 * TileBytes);
  PutU32(B, 32, 0xDEADBEEF); // the second word is not read
  const auto South = VegTile([](uint32_t c, uint32_t r) { return c * 0.5f + r; });
  const auto North = VegTile([](uint32_t c, uint32_t r) { return c == r ? -9999.0f : -1.0f * c; });
  B.insert(B.end(), South.begin(), South.end());
  B.insert(B.end(), North.begin(), North.end());
  B.insert(B.end(), North.begin(), North.begin() + TileBytes / 2);
  WriteBytes(Dir.File("t.veg"), B);

  TVegFile D;
  ASSERT_TRUE(D.Open(Dir.File("t.veg"), 0, 0, ctUnsigned8, 1, omRead)) << D.FErrorText;
  struct {
    uint32_t Col, Row;
    bool Ok;
    float Value;
  } Cells[] = {
      {0, 250, true, 0.0f},        {10, 251, true, 6.0f},       {249, 499, true, 124.5f + 249},
      {250, 250, false, -9999.0f}, {260, 499, false, -9999.0f}, {1, 0, true, -1.0f},
      {7, 7, false, -9999.0f},     {300, 0, false, -9999.0f},   {0, 500, false, -9999.0f},
  };
  for (const auto& C : Cells) {
    float V = 0;
    EXPECT_EQ(D.GetCell(C.Col, C.Row, 0, V), C.Ok) << C.Col << ", " << C.Row;
    EXPECT_EQ(V, C.Value) << C.Col << ", " << C.Row;
  }
  ExpectLinesAsCells(D);
}

TEST(Veg, DamagedHeadersAndShortFiles) {
  TempDir Dir;
  struct {
    const char* Header;
    size_t VegBytes;
    const char* Reason;
    const char* File; // the file the text ends with
  } Cases[] = {
      {"0\n0\n1\n-1\n0\n", 12, "Error loading header", "d.dat"},
      {"0\n0\n1\n0\n-3\n", 12, "Error loading header", "d.dat"},
      {"0\n0\n1\nx\n0\n", 12, "is no integer", "d.dat"},
      {"0\n0\n1\nx\x01\x7fy\n0\n", 12, "'x??y' is no integer", "d.dat"},
      {"0\n0\n1\n99999999\n0\n", 12, "gives no grid", "d.dat"},
      {"0\n0\n1\n1\n1\n", 35, "too few for its index of 4 tiles", "d.veg"},
      {"0\n0\n1\n2000\n2000\n", 12, "too few for its index", "d.veg"},
  };
  for (const auto& C : Cases) {
    test::WriteText(Dir.File("d.dat"), C.Header);
    WriteBytes(Dir.File("d.veg"), std::vector<uint8_t>(C.VegBytes, 0));
    TVegFile D;
    EXPECT_FALSE(D.Open(Dir.File("d.veg"), 0, 0, ctUnsigned8, 1, omRead)) << C.Header;
    EXPECT_NE(D.FErrorText.find(C.Reason), std::string::npos) << D.FErrorText;
    EXPECT_TRUE(EndsWithName(D.FErrorText, Dir.File(C.File))) << D.FErrorText;
    float V = 0;
    EXPECT_FALSE(D.GetCell(0, 0, 0, V));
  }
  TVegFile D;
  EXPECT_FALSE(D.Open(Dir.File("rgb.veg"), 10, 10, ctUnsigned8, 3, omCreate));
  EXPECT_FALSE(D.Open(Dir.File("d.veg"), 0, 0, ctUnsigned8, 1, omReadWrite));
  EXPECT_NE(D.FErrorText.find("not updated"), std::string::npos) << D.FErrorText;
}

// ---------------------------------------------------------------------------------------------
// HGT

TEST(Hgt, TilePlacedByItsName) {
  struct {
    const char* Base;
    int Lat, Lon;
  } Names[] = {
      {"N45E006", 46, 6}, {"S12W077", -11, -77}, {"s12w077", 13, 77}, {"N00W001", 1, -1},
      {"Nx5E0a6", 1, 0},  {"N45", 46, 0},        {"", 1, 0},          {"S89E179", -88, 179},
  };
  for (const auto& N : Names) {
    int Lat = 0, Lon = 0;
    THgtHeader::TilePosition(N.Base, Lat, Lon);
    EXPECT_EQ(Lat, N.Lat) << N.Base;
    EXPECT_EQ(Lon, N.Lon) << N.Base;
  }
}

// A tile of Side x Side heights, most significant byte first; the file is sparse beyond Cells.
void WriteHgt(const std::string& Name, uint32_t Side, const std::vector<int16_t>& Cells) {
  std::vector<uint8_t> B(2 * Cells.size());
  for (size_t I = 0; I < Cells.size(); ++I)
    PutU16(B, 2 * I, static_cast<uint16_t>(Cells[I]), true);
  WriteBytes(Name, B);
  ASSERT_EQ(truncate(Name.c_str(), static_cast<off_t>(2) * Side * Side), 0);
}

TEST(Hgt, SizeFromTheFileAndHeightsAsStored) {
  RegisterFormats();
  TempDir Dir;
  const std::vector<int16_t> First = {-32768, -12, 0, 8848, 1, 2, 3};
  struct {
    const char* Name;
    uint32_t Side;
    double CellSize;
    double West, North;
  } Tiles[] = {
      {"N45E006.hgt", 1201, 1.4544410433280261e-05, 6, 46},
      {"S12W077.HGT", 3601, Pi / 180 / 3600, -77, -11},
  };
  for (const auto& T : Tiles) {
    const std::string Name = Dir.File(T.Name);
    WriteHgt(Name, T.Side, First);
    TDataSet2 In;
    ASSERT_TRUE(In.Open(Name, 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
    EXPECT_EQ(In.GetKind(), fkHGT);
    TDataSetRoot2& D = *In.DataSet();
    EXPECT_EQ(D.GetCols(), T.Side);
    EXPECT_EQ(D.GetRows(), T.Side);
    EXPECT_EQ(D.GetCellType(), ctSigned16);
    EXPECT_TRUE(D.GetMSBFirst());
    EXPECT_EQ(D.GetCellSizeX(), T.CellSize);
    EXPECT_EQ(D.GetCellSizeY(), T.CellSize);
    EXPECT_DOUBLE_EQ(D.GetOriginX(), T.West * Pi / 180);
    EXPECT_DOUBLE_EQ(D.GetOriginY(), T.North * Pi / 180);
    std::string Text;
    D.GetDatum(Text);
    EXPECT_EQ(Text, "WGS84");
    D.GetProjection(Text);
    EXPECT_EQ(Text, "Geografic");
    std::vector<float> Line(T.Side);
    ASSERT_TRUE(D.ReadRow(0, 0, Line.data()));
    for (size_t I = 0; I < First.size(); ++I) {
      float V = 0;
      ASSERT_TRUE(D.GetCell(static_cast<uint32_t>(I), 0, 0, V));
      EXPECT_EQ(V, First[I]);
      EXPECT_EQ(Line[I], First[I]);
    }
    float V = 1;
    ASSERT_TRUE(D.GetCell(T.Side - 1, T.Side - 1, 0, V));
    EXPECT_EQ(V, 0.0f);
  }
  EXPECT_NEAR(Pi / 180 / 1200, 1.4544410433280261e-05, 1e-16);

  // Any other size is no tile: refused with the file's name.
  const std::string Odd = Dir.File("N01E001.hgt");
  WriteHgt(Odd, 1201, First);
  ASSERT_EQ(truncate(Odd.c_str(), 2 * 1201 * 1201 - 2), 0);
  TDataSet2 In;
  EXPECT_FALSE(In.Open(Odd, 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_TRUE(EndsWithName(In.GetErrorText(), Odd)) << In.GetErrorText();

  // A new tile is written as tiles are, or not at all.
  {
    TDataSet2 Out;
    EXPECT_FALSE(Out.Open(Dir.File("N02E002.hgt"), 1201, 1201, ctUnsigned8, 3, omCreate));
    EXPECT_NE(Out.GetErrorText().find("An HGT tile is one band"), std::string::npos);
    ASSERT_TRUE(Out.Open(Dir.File("N02E002.hgt"), 1201, 1201, ctSigned16, 1, omCreate))
        << Out.GetErrorText();
    EXPECT_TRUE(Out.DataSet()->SetCell(1, 0, 0, -2.0f));
    std::vector<float> Line(1201, 300.0f);
    EXPECT_TRUE(Out.DataSet()->WriteRow(1, 0, Line.data()));
  }
  const std::vector<uint8_t> B = ReadBytes(Dir.File("N02E002.hgt"));
  ASSERT_EQ(B.size(), 2u * 1201 * 1201);
  EXPECT_EQ(std::vector<uint8_t>(B.begin(), B.begin() + 4),
            (std::vector<uint8_t>{0, 0, 0xFF, 0xFE}));
  EXPECT_EQ(std::vector<uint8_t>(B.begin() + 2402, B.begin() + 2404),
            (std::vector<uint8_t>{0x01, 0x2C}));
}

TEST(Hgt, GdalReadsTheSameHeights) {
  if (!test::HaveProgram("gdal_translate") || !test::HaveProgram("gdalinfo"))
    GTEST_SKIP() << "gdal-bin is not installed";
  RegisterFormats();
  TempDir Dir;
  // A 1201 x 1201 ENVI grid of 16-bit heights placed on the tile N45E006, made into a tile by
  // GDAL's SRTMHGT driver.
  const uint32_t Side = 1201;
  std::vector<int16_t> Heights(Side * Side);
  std::vector<uint8_t> Raw(2 * Heights.size());
  for (uint32_t r = 0; r < Side; ++r)
    for (uint32_t c = 0; c < Side; ++c) {
      const size_t I = size_t{r} * Side + c;
      Heights[I] = static_cast<int16_t>((c * 7 + r * 13) % 9000 - 500);
      if (c == 5 && r == 9) Heights[I] = -32768;
      PutU16(Raw, 2 * I, static_cast<uint16_t>(Heights[I]));
    }
  WriteBytes(Dir.File("src.bil"), Raw);
  test::WriteText(Dir.File("src.hdr"),
                  "ENVI\nsamples = 1201\nlines = 1201\nbands = 1\nheader offset = 0\n"
                  "file type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n"
                  "map info = {Geographic Lat/Lon, 1, 1, 5.99958333333333333, "
                  "46.00041666666666667, 0.000833333333333333, 0.000833333333333333, WGS-84}\n");
  const std::string Tile = Dir.File("N45E006.hgt");
  std::string Out;
  ASSERT_EQ(test::RunCommand("gdal_translate -q -of SRTMHGT " + Quote(Dir.File("src.bil")) + " " +
                                 Quote(Tile) + " 2>&1",
                             Out),
            0)
      << Out;
  ASSERT_EQ(ReadBytes(Tile).size(), 2u * Side * Side);

  TDataSet2 In;
  ASSERT_TRUE(In.Open(Tile, 0, 0, ctUnsigned8, 1, omRead)) << In.GetErrorText();
  TDataSetRoot2& D = *In.DataSet();
  ASSERT_EQ(D.GetCols(), Side);
  std::vector<float> Line(Side);
  for (uint32_t r = 0; r < Side; ++r) {
    ASSERT_TRUE(D.ReadRow(r, 0, Line.data()));
    for (uint32_t c = 0; c < Side; ++c)
      ASSERT_EQ(Line[c], Heights[size_t{r} * Side + c]) << c << ", " << r;
  }

  // GDAL reads the tile back as the same heights, and places its corner half a cell north-west
  // of the corner sample that is our cell (0, 0).
  ASSERT_EQ(test::RunCommand("gdal_translate -q -of ENVI " + Quote(Tile) + " " +
                                 Quote(Dir.File("back.bil")) + " 2>&1",
                             Out),
            0)
      << Out;
  EXPECT_EQ(ReadBytes(Dir.File("back.bil")), Raw);
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(Tile), Out), 0);
  const size_t At = Out.find("Origin = (");
  ASSERT_NE(At, std::string::npos) << Out;
  double Lon = 0, Lat = 0;
  ASSERT_EQ(std::sscanf(Out.c_str() + At, "Origin = (%lf,%lf)", &Lon, &Lat), 2) << Out;
  EXPECT_NEAR(D.GetOriginX(), (Lon + 0.5 / 1200) * Pi / 180, 1e-12);
  EXPECT_NEAR(D.GetOriginY(), (Lat - 0.5 / 1200) * Pi / 180, 1e-12);
}

} // namespace
} // namespace blendra
