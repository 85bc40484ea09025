// blendra-cli with elevation grids as the high-resolution image: a DTM of float heights and an
// SRTM tile of 16-bit heights into OSD outputs (the cell type of the high-resolution image, which
// TIFF outputs take only for the 16-bit heights: FilesCliTest), each against the run of the same
// heights from an ERS input, which must give the same cells; and the single-band formats refused
// as outputs of a colour image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "formats/Formats.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadBytes;
using test::TempDir;

constexpr double Pi = 3.14159265358979323846;

void PutU32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I)
    B[At + I] = static_cast<uint8_t>(V >> (8 * I));
}
void PutF32(std::vector<uint8_t>& B, size_t At, float V) {
  uint32_t Bits;
  std::memcpy(&Bits, &V, sizeof Bits);
  PutU32(B, At, Bits);
}

class ElevationCliTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterFormats(); }
  int Cli(const std::string& Hi, const std::string& Col, const std::string& Out,
          std::string& Status) {
    std::string Output;
    const int Code = test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Quote(Hi) + " " + Quote(Col) +
                                          " " + Quote(Out) + " -M1 2>/dev/null",
                                      Output);
    Status = LastLine(Output);
    return Code;
  }
  // A colour image of Cols x Rows cells of Size from (X, Y), with a world file.
  std::string ColourBmp(int Cols, int Rows, double Size, double X, double Y) {
    std::vector<std::vector<test::Rgb>> Cells(Rows, std::vector<test::Rgb>(Cols));
    for (int y = 0; y < Rows; ++y)
      for (int x = 0; x < Cols; ++x)
        Cells[y][x] = {(x * 23) % 256, (y * 41) % 256, (x * y * 7 + 60) % 256};
    const std::string Name = Dir.File("colour.bmp");
    test::WriteColourBmp(Name, Cells, Size, X, Y);
    return Name;
  }
  // The same heights as an ERS input, written through our ERS writer.
  std::string ErsReference(uint32_t Cols, uint32_t Rows, uint8_t CellType,
                           const std::vector<float>& Cells, double CellSize, double X, double Y) {
    const std::string Name = Dir.File("reference.ers");
    TDataSet2 Out;
    EXPECT_TRUE(Out.Open(Name, Cols, Rows, CellType, 1, omCreate)) << Out.GetErrorText();
    for (uint32_t Row = 0; Row < Rows; ++Row)
      EXPECT_TRUE(Out.DataSet()->WriteRow(Row, 0, Cells.data() + size_t{Row} * Cols));
    Out.DataSet()->SetGeoInfo("", "", CellSize, CellSize, 0, 0, X, Y, "");
    return Name;
  }
  TempDir Dir;
};

TEST_F(ElevationCliTest, DtmInputToOsd) {
  // 60 x 40 float heights of 0.3 (as the file's float holds it) from (500000.5, 4200000.5).
  const uint32_t Cols = 60, Rows = 40;
  const double Size = static_cast<double>(0.3f);
  std::vector<uint8_t> B(52 + 4 * Cols * Rows, 0);
  const float Signature[6] = {-1, -1, 0, 0, -1, -1};
  for (int I = 0; I < 6; ++I)
    PutF32(B, 4 * I, Signature[I]);
  PutF32(B, 24, 500000.5f);
  PutF32(B, 28, 4200000.5f);
  PutU32(B, 32, Cols);
  PutU32(B, 36, Rows);
  PutF32(B, 40, 0.3f);
  PutF32(B, 44, 0.3f);
  std::vector<float> Cells(Cols * Rows);
  for (uint32_t I = 0; I < Cols * Rows; ++I) {
    Cells[I] = 20.25f + static_cast<float>(I % Cols) * 3.5f + static_cast<float>(I / Cols) * 0.5f;
    PutF32(B, 52 + 4 * I, Cells[I]);
  }
  const std::string Dtm = Dir.File("terrain.dtm");
  test::WriteBytes(Dtm, B);
  const std::string Colour = ColourBmp(22, 16, 1.0, 499999.0, 4200001.0);
  const std::string Reference =
      ErsReference(Cols, Rows, ctFloat32, Cells, Size, 500000.5, 4200000.5);

  std::string Status;
  ASSERT_EQ(Cli(Dtm, Colour, Dir.File("from-dtm.osd"), Status), 0) << Status;
  EXPECT_EQ(Status, "Successful Finish");
  ASSERT_EQ(Cli(Reference, Colour, Dir.File("from-ers.osd"), Status), 0) << Status;
  EXPECT_EQ(Status, "Successful Finish");

  // Three bands of the high-resolution grid's floats, cell for cell as from the ERS input.
  TDataSet2 FromDtm, FromErs;
  ASSERT_TRUE(FromDtm.Open(Dir.File("from-dtm.osd"), 0, 0, ctUnsigned8, 1, omRead))
      << FromDtm.GetErrorText();
  ASSERT_TRUE(FromErs.Open(Dir.File("from-ers.osd"), 0, 0, ctUnsigned8, 1, omRead));
  TDataSetRoot2& A = *FromDtm.DataSet();
  TDataSetRoot2& R = *FromErs.DataSet();
  // The output grid covers the input's (the job's rule gives it a line and a column more).
  const uint32_t OutCols = Cols + 1, OutRows = Rows + 1;
  ASSERT_EQ(A.GetCols(), OutCols);
  ASSERT_EQ(A.GetRows(), OutRows);
  ASSERT_EQ(R.GetCols(), OutCols);
  ASSERT_EQ(A.GetBands(), 3u);
  EXPECT_EQ(A.GetCellType(), ctFloat32);
  EXPECT_EQ(A.GetOriginX(), R.GetOriginX());
  EXPECT_EQ(A.GetOriginY(), R.GetOriginY());
  EXPECT_EQ(A.GetCellSizeX(), Size);
  std::vector<float> LineA(OutCols), LineR(OutCols);
  bool AnyColour = false;
  for (uint32_t Band = 0; Band < 3; ++Band)
    for (uint32_t Row = 0; Row < OutRows; ++Row) {
      ASSERT_TRUE(A.ReadRow(Row, Band, LineA.data()));
      ASSERT_TRUE(R.ReadRow(Row, Band, LineR.data()));
      ASSERT_EQ(std::memcmp(LineA.data(), LineR.data(), 4 * OutCols), 0) << Band << ", " << Row;
      AnyColour |= LineA[0] != 0.0f;
    }
  EXPECT_TRUE(AnyColour);

  EXPECT_EQ(ReadBytes(Dir.File("from-dtm")), ReadBytes(Dir.File("from-ers")));
  EXPECT_NE(test::ReadText(Dir.File("from-dtm.osd")).find("CellType   = SIGNED32BITSINGLE"),
            std::string::npos);
}

TEST_F(ElevationCliTest, HgtInputToOsd) {
  // The tile N45E006, 1201 x 1201 heights three arc-seconds apart, in radians.
  const uint32_t Side = 1201;
  const double Cell = 1.4544410433280261e-05;
  std::vector<uint8_t> B(2 * Side * Side);
  std::vector<float> Cells(Side * Side);
  for (uint32_t I = 0; I < Side * Side; ++I) {
    const int Height = static_cast<int>((I % Side) * 3 + (I / Side) * 5) % 3000 - 100;
    Cells[I] = static_cast<float>(Height);
    B[2 * I] = static_cast<uint8_t>(static_cast<uint16_t>(Height) >> 8);
    B[2 * I + 1] = static_cast<uint8_t>(Height);
  }
  const std::string Tile = Dir.File("N45E006.hgt");
  test::WriteBytes(Tile, B);
  const std::string Colour = ColourBmp(40, 40, 0.0005, 0.1045, 0.8030);
  const std::string Reference =
      ErsReference(Side, Side, ctSigned16, Cells, Cell, 6 * Pi / 180, 46 * Pi / 180);

  std::string Status;
  ASSERT_EQ(Cli(Tile, Colour, Dir.File("from-hgt.osd"), Status), 0) << Status;
  EXPECT_EQ(Status, "Successful Finish");
  ASSERT_EQ(Cli(Reference, Colour, Dir.File("from-ers.osd"), Status), 0) << Status;
  EXPECT_EQ(Status, "Successful Finish");
  // The output grid covers the tile (the job's rule gives it a line and a column more).
  const std::vector<uint8_t> Data = ReadBytes(Dir.File("from-hgt"));
  EXPECT_EQ(Data.size(), 2u * 3 * (Side + 1) * (Side + 1));
  EXPECT_EQ(Data, ReadBytes(Dir.File("from-ers")));
  const std::string Header = test::ReadText(Dir.File("from-hgt.osd"));
  for (const char* Line : {"NrOfBands = 3", "CellType   = SIGNED16BITINTEGER",
                           "Xdimension = 0.000014544410433280261", "Datum      = \"WGS84\""})
    EXPECT_NE(Header.find(Line), std::string::npos) << Line << "\n" << Header;
}

TEST_F(ElevationCliTest, SingleBandFormatsAreNoColourOutput) {
  const std::string Pan = std::string(BLENDRA_SOURCE_DIR) + "/samples/aero1_pan.bmp";
  const std::string Colour = std::string(BLENDRA_SOURCE_DIR) + "/samples/aero1_colour.bmp";
  for (const char* Name : {"out.dtm", "out.001", "out.veg", "N45E006.hgt"}) {
    std::string Status;
    EXPECT_EQ(Cli(Pan, Colour, Dir.File(Name), Status), 1) << Name;
    EXPECT_NE(Status.find(Dir.File(Name)), std::string::npos) << Status;
    EXPECT_NE(Status, "Successful Finish");
  }
}

} // namespace
} // namespace blendra
