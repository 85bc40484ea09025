// ERS and OSD datasets: the names of the header and the data file, the data file's bytes, line
// access against cell access, opening for update, damaged files, the facade's kinds served by the
// OSD class, and GDAL's ERS driver reading ours and ours reading GDAL's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "formats/header/ErsHead.h"
#include "formats/header/ErsMap2.h"
#include "formats/header/OsdHead.h"
#include "formats/header/OsdMap2.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// A hand-written ERS header for a grid, in the published format's own spelling.
std::string ErsText(uint32_t Cols, uint32_t Rows, uint32_t Bands, const std::string& CellType,
                    bool Msb = false) {
  // Every field is written in the nested Begin/End blocks with tab indentation, so callers may
  // search this text for a field and replace it; the same arguments always give the same text,
  // which the negative-count case relies on when it edits a copy at a position found in another
  // copy. The cells are 0.1 wide and 0.3 high, and the registration coordinate is (500000.05,
  // 4200000.15) with no registration cell lines.
  return "DatasetHeader Begin\n\tVersion = \"7.0\"\n\tByteOrder = " +
         std::string(Msb ? "MSBFirst" : "LSBFirst") +
         "\n\tCoordinateSpace Begin\n\t\tDatum = \"WGS84\"\n\t\tProjection = \"NUTM33\"\n"
         "\t\tCoordinateType = EN\n\tCoordinateSpace End\n\tRasterInfo Begin\n\t\tCellType = " +
         CellType +
         "\n\t\tCellInfo Begin\n\t\t\tXdimension = 0.1\n\t\t\tYdimension = 0.3\n"
         "\t\tCellInfo End\n\t\tNrOfLines = " +
         std::to_string(Rows) + "\n\t\tNrOfCellsPerLine = " + std::to_string(Cols) +
         "\n\t\tRegistrationCoord Begin\n\t\t\tEastings = 500000.05\n"
         "\t\t\tNorthings = 4200000.15\n\t\tRegistrationCoord End\n\t\tNrOfBands = " +
         std::to_string(Bands) + "\n\tRasterInfo End\nDatasetHeader End\n";
}

std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t I = 0; I < Size; ++I)
    Bytes[I] = static_cast<uint8_t>(I * 37 + 11);
  return Bytes;
}

// SetFileName takes whatever name it is given and derives two names from it: the data file with
// the extension dropped, and the header with the class's own extension. A dot in a folder name is
// no extension, an upper-case ".ERS" still gives a lower-case header name, and an OSD dataset
// named by its ".bit" file gets "x.osd" and "x".
TEST(HeaderDataSet, NamesOfHeaderAndDataFile) {
  struct {
    bool Ers;
    const char *Given, *Data, *Header;
  } Cases[] = {
      {true, "/d/scene.ers", "/d/scene", "/d/scene.ers"},
      {true, "/d/a.b.ers", "/d/a.b", "/d/a.b.ers"},
      {true, "/d.x/scene", "/d.x/scene", "/d.x/scene.ers"},
      {true, "/d/scene.", "/d/scene", "/d/scene.ers"}, // no trailing dot on this platform
      {true, "/d/scene.ERS", "/d/scene", "/d/scene.ers"},
      {false, "/d/x.osd", "/d/x", "/d/x.osd"},
      {false, "/d/x.bit", "/d/x", "/d/x.osd"},
      {false, "/d/x", "/d/x", "/d/x.osd"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Given);
    // Both classes are driven through their common base, so each case exercises the same calls.
    std::unique_ptr<THeadMap2> Map;
    if (Case.Ers)
      Map = std::make_unique<TErsMap2>();
    else
      Map = std::make_unique<TOsdMap2>();
    Map->SetFileName(Case.Given);
    EXPECT_EQ(Map->FFileName, Case.Data);
    EXPECT_EQ(Map->Header().FHeaderFileName, Case.Header);
  }
  // SideFiles lists the files that belong to the dataset besides the one named: the data file for
  // an ERS header, the header for an ERS data file, and both the header and the data for an OSD
  // ".bit" name.
  std::vector<std::string> Files;
  TErsMap2::SideFiles("/d/x.ers", Files);
  EXPECT_EQ(Files, std::vector<std::string>{"/d/x"});
  Files.clear();
  TErsMap2::SideFiles("/d/x", Files);
  EXPECT_EQ(Files, std::vector<std::string>{"/d/x.ers"});
  Files.clear();
  TOsdMap2::SideFiles("/d/x.bit", Files);
  EXPECT_EQ(Files, (std::vector<std::string>{"/d/x.osd", "/d/x"}));
}

TEST(HeaderDataSet, CreatedWithoutGeoInfoWritesTheDefaultsAndLsbCells) {
  TempDir Dir;
  {
    TErsMap2 Map;
    // The dataset is 3 columns by 2 lines of Signed16 cells in 2 bands, taken from the arguments
    // because the mode creates the file.
    ASSERT_TRUE(Map.Open(Dir.File("new.ers"), 3, 2, ctSigned16, 2, omCreate)) << Map.FErrorText;
    // Written when the dataset is completed; until then an empty file holds the name.
    EXPECT_EQ(ReadText(Dir.File("new.ers")), "");
    // 258 is 0x0102, so it is stored low byte first as 0x02, 0x01.
    EXPECT_TRUE(Map.SetCell(0, 0, 0, 258.0f));
    EXPECT_TRUE(Map.SetCell(2, 1, 1, -2.0f));
    // 70000 is 0x11170, whose low 16 bits 0x1170 are stored as 0x70, 0x11.
    EXPECT_TRUE(Map.SetCell(1, 0, 1, 70000.4f)); // the low 16 bits of 70000
  }
  std::vector<uint8_t> Expected(3 * 2 * 2 * 2, 0);
  Expected[0] = 0x02, Expected[1] = 0x01;                         // line 0, band 0, cell 0
  Expected[(3 + 1) * 2] = 0x70, Expected[(3 + 1) * 2 + 1] = 0x11; // line 0, band 1, cell 1
  Expected[(6 + 3 + 2) * 2] = 0xFE, Expected[(6 + 3 + 2) * 2 + 1] = 0xFF;
  // By the end of the scope above, destroying Map has written both the data file and the header.
  EXPECT_EQ(ReadBytes(Dir.File("new")), Expected);

  // Registration cell (0, 0), the centre of the first cell, is (0.5, 0.5) from its corner.
  const std::string Text = ReadText(Dir.File("new.ers"));
  // The header lines end in CR LF and are indented by their nesting level. The defaults are an
  // empty datum, cells of 1 by 1 and eastings 0. A registration cell of 0.5 places the
  // registration point at the centre of the first cell, which lies half a cell inside its corner.
  for (const char* Line : {"\r\n  ByteOrder = LSBFirst\r\n", "\r\n    Datum      = \"\"\r\n",
                           "\r\n    CoordinateType  = EN\r\n", "\r\n      Xdimension = 1.000\r\n",
                           "\r\n      Ydimension = 1.000\r\n", "\r\n    NrOfLines = 2\r\n",
                           "\r\n    NrOfCellsPerLine = 3\r\n", "\r\n      Eastings = 0.000\r\n",
                           "\r\n    RegistrationCellY = 0.500\r\n", "\r\n    NrOfBands = 2\r\n",
                           "\r\n    CellType = SIGNED16BITINTEGER\r\n"})
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << Text;
}

TEST(HeaderDataSet, ADatasetThatReadAnMsbHeaderCreatesAnLsbOne) {
  TempDir Dir;
  WriteText(Dir.File("m.ers"), ErsText(2, 1, 1, "Signed16BitInteger", true));
  // Under MSBFirst the bytes 0x01, 0x02 read as 0x0102, which is 258.
  WriteBytes(Dir.File("m"), {0x01, 0x02, 0x03, 0x04});
  TErsMap2 Map;
  ASSERT_TRUE(Map.OpenRead(Dir.File("m.ers")));
  float Value = 0.0f;
  ASSERT_TRUE(Map.GetCell(0, 0, 0, Value));
  EXPECT_EQ(Value, 258.0f);
  // The same object, opened again to create a new dataset, starts from LSB order and default
  // geoinformation rather than from what the MSB header held.
  ASSERT_TRUE(Map.Open(Dir.File("n.ers"), 2, 1, ctSigned16, 1, omCreate));
  EXPECT_FALSE(Map.GetMSBFirst());
  EXPECT_TRUE(Map.SetCell(0, 0, 0, 258.0f));
  ASSERT_TRUE(Map.CompleteFile());
  // Only the first of the two cells was set; the second stays as two zero bytes.
  EXPECT_EQ(ReadBytes(Dir.File("n")), (std::vector<uint8_t>{0x02, 0x01, 0, 0}));
  EXPECT_NE(ReadText(Dir.File("n.ers")).find("ByteOrder = LSBFirst\r\n"), std::string::npos);
  // Nothing of the header read before: its datum is gone.
  EXPECT_NE(ReadText(Dir.File("n.ers")).find("Datum      = \"\"\r\n"), std::string::npos);
}

TEST(HeaderDataSet, GeoInfoSetAfterOpenReachesTheHeader) {
  TempDir Dir;
  {
    TOsdMap2 Map;
    ASSERT_TRUE(Map.Open(Dir.File("geo.osd"), 4, 3, ctFloat32, 1, omCreate));
    // The arguments are the spheroid, datum, cell width, cell height, registration column,
    // registration line, eastings, northings and projection.
    Map.SetGeoInfo("GRS80", "ETRS89", 1.0 / 3600, 0.3, 0.5, 0.25, 12.5, 45.75, "GEODETIC");
    // The origin is the centre of cell (0, 0). It is found by stepping back from the eastings by
    // the registration column times the cell width, 12.5 - 0.5 / 3600, and up from the northings
    // by the registration line times the cell height, 45.75 + 0.25 * 0.3 = 45.825.
    EXPECT_EQ(Map.GetOriginX(), 12.5 - 0.5 / 3600);
    EXPECT_EQ(Map.GetOriginY(), 45.75 + 0.25 * 0.3);
    ASSERT_TRUE(Map.CompleteFile()) << Map.FErrorText;
  }
  TOsdMap2 Back;
  // The read-back dataset must give the created geometry, cell type, sizes, origin and texts from
  // the OSD header alone.
  ASSERT_TRUE(Back.OpenRead(Dir.File("geo.osd"))) << Back.FErrorText;
  EXPECT_EQ(Back.GetCols(), 4u);
  EXPECT_EQ(Back.GetRows(), 3u);
  EXPECT_EQ(Back.GetCellType(), ctFloat32);
  EXPECT_EQ(Back.GetCellSizeX(), 1.0 / 3600);
  EXPECT_EQ(Back.GetCellSizeY(), 0.3);
  EXPECT_EQ(Back.GetOriginX(), 12.5 - 0.5 / 3600);
  std::string Text;
  Back.GetSpheroid(Text);
  EXPECT_EQ(Text, "GRS80");
  Back.GetProjection(Text);
  EXPECT_EQ(Text, "GEODETIC");
}

TEST(HeaderDataSet, AZeroCellSizeIsReportedAsStored) {
  TempDir Dir;
  // This header has no Begin/End blocks and no closing line, yet it still opens. That shows its
  // fields are found by keyword alone.
  WriteText(Dir.File("z.ers"), "DatasetHeader Begin\nCellType = Unsigned8BitInteger\n"
                               "Xdimension = 0\nYdimension = 0\nNrOfLines = 1\n"
                               "NrOfCellsPerLine = 2\nNrOfBands = 1\nEastings = 7.5\n"
                               "RegistrationCellX = 3\n");
  WriteBytes(Dir.File("z"), {1, 2});
  TErsMap2 Map;
  ASSERT_TRUE(Map.OpenRead(Dir.File("z.ers"))) << Map.FErrorText;
  EXPECT_EQ(Map.GetCellSizeX(), 0.0);
  EXPECT_EQ(Map.GetCellSizeY(), 0.0);
  // With cells of size 0, the registration cell 3 moves nothing, so the origin stays at the
  // eastings.
  EXPECT_EQ(Map.GetOriginX(), 7.5);
}

// Every cell type and byte order: a line read whole gives GetCell's values, and a line written
// whole gives the bytes SetCell gives, cell by cell.
TEST(HeaderDataSet, LinesReadAndWrittenWholeMatchCellByCell) {
  struct {
    const char* Name;
    uint8_t Type;
    size_t Size;
  } Types[] = {{"Unsigned8BitInteger", ctUnsigned8, 1}, {"Signed8BitInteger", ctSigned8, 1},
               {"Signed16BitInteger", ctSigned16, 2},   {"Unsigned16BitInteger", ctUnsigned16, 2},
               {"Signed32BitInteger", ctSigned32, 4},   {"IEEE4ByteReal", ctFloat32, 4}};
  const uint32_t Cols = 7, Rows = 3, Bands = 2;
  // These values include fractions, negatives and values outside the range of every integer type.
  // Whatever conversion WriteRow applies must match what SetCell applies, cell for cell.
  const float Written[] = {0.5f, 1.5f, -1.5f, 255.5f, 256.0f, -32768.7f, 65535.5f, 1e6f, -3e9f};
  for (const auto& Type : Types) {
    for (bool Msb : {false, true}) {
      SCOPED_TRACE(std::string(Type.Name) + (Msb ? " MSB" : " LSB"));
      TempDir Dir;
      // The file holds 7 * 3 * 2 cells of the type's size, for example 168 bytes for Signed32.
      const size_t Bytes = Cols * Rows * Bands * Type.Size;
      for (const char* Name : {"a", "b"}) {
        WriteText(Dir.File(std::string(Name) + ".ers"), ErsText(Cols, Rows, Bands, Type.Name, Msb));
        WriteBytes(Dir.File(Name), Pattern(Bytes));
      }
      TErsMap2 A, B;
      // On reading or updating, the size, type and bands come from the header; the 0, 0,
      // ctUnsigned8, 1 passed here do not decide them.
      ASSERT_TRUE(A.Open(Dir.File("a.ers"), 0, 0, ctUnsigned8, 1, omReadWrite)) << A.FErrorText;
      ASSERT_TRUE(B.Open(Dir.File("b.ers"), 0, 0, ctUnsigned8, 1, omReadWrite)) << B.FErrorText;
      ASSERT_EQ(A.GetCellType(), Type.Type);
      for (uint32_t Row = 0; Row < Rows; ++Row) {
        for (uint32_t Band = 0; Band <= Bands; ++Band) { // one band past the last: the last
          std::vector<float> Line(Cols);
          ASSERT_TRUE(A.ReadRow(Row, Band, Line.data()));
          for (uint32_t Col = 0; Col < Cols; ++Col) {
            float Cell = 0.0f;
            ASSERT_TRUE(A.GetCell(Col, Row, Band, Cell));
            // The check compares bit patterns rather than float values, so Float32 cells whose
            // pattern bytes form a NaN still match, and so does a -0 against a -0.
            EXPECT_EQ(std::memcmp(&Cell, &Line[Col], sizeof Cell), 0) << Col << " " << Row;
          }
        }
        std::vector<float> Values(Cols);
        for (uint32_t Col = 0; Col < Cols; ++Col)
          Values[Col] = Written[(Col + Row) % (sizeof Written / sizeof Written[0])];
        ASSERT_TRUE(A.WriteRow(Row, Row % Bands, Values.data()));
        for (uint32_t Col = 0; Col < Cols; ++Col)
          ASSERT_TRUE(B.SetCell(Col, Row, Row % Bands, Values[Col]));
      }
      std::vector<float> Line(Cols);
      EXPECT_FALSE(A.ReadRow(Rows, 0, Line.data()));
      EXPECT_FALSE(A.WriteRow(Rows, 0, Line.data()));
      A.Close();
      B.Close();
      // Closing both datasets is required before comparing, so that every write has reached the
      // files.
      EXPECT_EQ(ReadBytes(Dir.File("a")), ReadBytes(Dir.File("b")));
    }
  }
}

TEST(HeaderDataSet, UpdateLeavesTheHeaderByteForByte) {
  TempDir Dir;
  // Lower case, odd spacing and keywords this system never writes: none of it may change.
  const std::string Header =
      "datasetheader begin\r\n  Name = \"keep me\"\n\trasterinfo begin\r\n"
      "  celltype=unsigned8bitinteger\n nrOfLines = 2\n nrofcellsperline= 3\n"
      " nrofbands =1\n  SenseDate = never\n\trasterinfo end\ndatasetheader end";
  for (bool Osd : {false, true}) {
    SCOPED_TRACE(Osd ? "OSD" : "ERS");
    const std::string Name = Dir.File(Osd ? "u.osd" : "u.ers");
    // The OSD variant is the same text behind the OSD first line.
    const std::string Text = Osd ? "OrthoSetDataHeader [\n" + Header : Header;
    WriteText(Name, Text);
    WriteBytes(Dir.File("u"), {1, 2, 3, 4, 5, 6});
    {
      std::unique_ptr<THeadMap2> Map;
      if (Osd)
        Map = std::make_unique<TOsdMap2>();
      else
        Map = std::make_unique<TErsMap2>();
      ASSERT_TRUE(Map->Open(Name, 0, 0, ctUnsigned8, 1, omReadWrite)) << Map->FErrorText;
      // Cell (2, 1) is byte 1 * 3 + 2 = 5, the last one of the file.
      EXPECT_TRUE(Map->SetCell(2, 1, 0, 99.0f));
      // Geoinformation set while updating, even followed by CompleteFile, must not rewrite the
      // existing header.
      Map->SetGeoInfo("S", "D", 2.0, 2.0, 0, 0, 1, 1, "P");
      EXPECT_TRUE(Map->CompleteFile());
    }
    EXPECT_EQ(ReadText(Name), Text);
    EXPECT_EQ(ReadBytes(Dir.File("u")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 99}));
  }
}

TEST(HeaderDataSet, DamagedOrMissingFilesFailWithTheirText) {
  TempDir Dir;
  const std::string Good = ErsText(4, 2, 1, "Unsigned8BitInteger");
  const std::string Data = Dir.File("x"), Header = Dir.File("x.ers");
  struct {
    const char* Title;
    std::string Header;
    // The expected error texts work out the size from the header: 4 x 2 cells x 1 band x 1 byte
    // needs 8 bytes, so 7 and 9 both fail. For Signed16 the grid needs 16 bytes, which leaves the
    // seventeenth as part of a cell beyond the grid. IEEE8ByteReal is given a full 64 bytes, so
    // only its type is refused.
    size_t DataBytes; // 0: no data file
    std::string Text; // the start of the error text
    std::string File; // the file it ends with, after ": "
  } Cases[] = {
      {"no data file", Good, 0, "Open Map Read Error=2 No such file or directory: " + Data, Data},
      {"data file too short", Good, 7,
       "Data file holds 7 bytes, not the 4 x 2 cells of 1 bands of 1 bytes that its header " +
           Header + " describes: " + Data,
       Data},
      {"data file too long", Good, 9, "Data file holds 9 bytes", Data},
      {"part of a cell beyond the grid", ErsText(4, 2, 1, "Signed16BitInteger"), 17,
       "Data file holds 17 bytes", Data},
      {"not an ERS header", "OrthoSetDataHeader [\n", 8,
       "Header " + ShortenPath(Header, 20) +
           " reading error the first line does not start with DATA: " + Header,
       Header},
      {"cells this system cannot read", ErsText(4, 2, 1, "IEEE8ByteReal"), 64, "Cells of type ",
       Header},
      {"no cells", ErsText(0, 2, 1, "Unsigned8BitInteger"), 8, "Open Map Read Error=1 ", Data},
      {"negative count",
       ErsText(4, 2, 1, "Unsigned8BitInteger")
           .replace(Good.find("NrOfBands = 1"), 13, "NrOfBands = -1"),
       8, "Data file ", Data},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Title);
    WriteText(Dir.File("x.ers"), Case.Header);
    // The previous case's data file is removed first, so a case that writes no data file really
    // has none. std::remove simply fails when the file is absent.
    std::remove(Dir.File("x").c_str());
    if (Case.DataBytes > 0) WriteBytes(Dir.File("x"), Pattern(Case.DataBytes));
    TErsMap2 Map;
    EXPECT_FALSE(Map.OpenRead(Dir.File("x.ers")));
    EXPECT_EQ(Map.FErrorText.compare(0, Case.Text.size(), Case.Text), 0) << Map.FErrorText;
    const std::string End = ": " + Case.File;
    // The last occurrence of ": file" lying exactly at the end proves the text ends with the name
    // of the file at fault.
    EXPECT_EQ(Map.FErrorText.rfind(End), Map.FErrorText.size() - End.size()) << Map.FErrorText;
    float Value = 0.0f;
    // A failed open leaves nothing to read, neither a cell nor a line.
    EXPECT_FALSE(Map.GetCell(0, 0, 0, Value));
    std::vector<float> Line(64);
    EXPECT_FALSE(Map.ReadRow(0, 0, Line.data()));
  }

  TErsMap2 Map;
  EXPECT_FALSE(Map.OpenRead(Dir.File("none.ers")));
  EXPECT_EQ(Map.FErrorText, "File not Exists: " + Dir.File("none.ers"));
  // The name given must exist, even when the derived header does: x.ers is there, x.tif is not.
  EXPECT_FALSE(Map.OpenRead(Dir.File("x.tif")));
  EXPECT_EQ(Map.FErrorText, "File not Exists: " + Dir.File("x.tif"));
  // A line count written as "1e3" is no integer. Reading it throws EConvertError naming the
  // header, instead of returning false.
  WriteText(Dir.File("x.ers"), "DatasetHeader Begin\nNrOfLines = 1e3\n");
  try {
    Map.OpenRead(Dir.File("x.ers"));
    ADD_FAILURE() << "no error raised";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.what(), "'1e3' is not a valid integer value: " + Dir.File("x.ers"));
  }
}

TEST(HeaderDataSet, KindsWithoutAClassOpenAsOsdThroughTheFacade) {
  RegisterFormats();
  TempDir Dir;
  TOsdHeader H;
  // The header describes one line of four Unsigned8 cells, as the fourth cell reading 40 shows.
  H.SetHeaderInfo(1, 4, 1, 1.0, 1.0, 0, 0, 0, 0, "", "", "", ctUnsigned8);
  ASSERT_TRUE(H.WriteHeader(Dir.File("x.osd")));
  WriteBytes(Dir.File("x"), {10, 20, 30, 40});
  // The first bytes of x.bit say BIT; its cells come from x beside x.osd.
  WriteText(Dir.File("x.bit"), "BITR and whatever else");
  // A GIF has no class of its own, so it opens as OSD and fails for lack of y.osd, with an error
  // starting "Header ".
  WriteText(Dir.File("y.gif"), "GIF89a, eight bytes at least");
  for (const char* Name : {"x.bit", "x.osd"}) {
    SCOPED_TRACE(Name);
    TDataSet2 Image;
    ASSERT_TRUE(Image.Open(Dir.File(Name), 0, 0, ctUnsigned8, 1, omRead)) << Image.GetErrorText();
    float Value = 0.0f;
    EXPECT_TRUE(Image.GetCell(3, 0, 0, Value));
    EXPECT_EQ(Value, 40.0f);
  }
  TDataSet2 Gif;
  EXPECT_FALSE(Gif.Open(Dir.File("y.gif"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(Gif.GetErrorText().rfind("Header ", 0), 0u) << Gif.GetErrorText();
  // The files listed for such a kind are the file itself, the OSD header and the data file beside
  // it.
  EXPECT_EQ(DataSetFiles(Dir.File("y.gif"), DetectByContent(Dir.File("y.gif"))),
            (std::vector<std::string>{Dir.File("y.gif"), Dir.File("y.osd"), Dir.File("y")}));
}

// ---------------------------------------------------------------------------------------------
// GDAL's ERS driver

class GdalErsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("gdalinfo") || !test::HaveProgram("gdal_translate"))
      GTEST_SKIP() << "gdal-bin is not installed";
  }
  // The check does not stop the test, and the command's output, standard error included, is
  // returned for parsing.
  std::string Run(const std::string& Command) {
    std::string Out;
    EXPECT_EQ(test::RunCommand(Command + " 2>&1", Out), 0) << Command << "\n" << Out;
    return Out;
  }
  // Each test gets its own temporary folder, made when the fixture is constructed.
  TempDir Dir;
};

TEST_F(GdalErsTest, GdalReadsOurErsWithItsSizeTypeGeoreferencingAndPixels) {
  struct {
    uint8_t Type;
    const char* GdalType;
    size_t Size;
  } Types[] = {{ctUnsigned8, "Byte", 1},
               {ctSigned16, "Int16", 2},
               {ctUnsigned16, "UInt16", 2},
               {ctSigned32, "Int32", 4},
               {ctFloat32, "Float32", 4}};
  const uint32_t Cols = 5, Rows = 4, Bands = 3;
  for (const auto& Type : Types) {
    SCOPED_TRACE(Type.GdalType);
    const std::string Name = Dir.File(std::string("ours_") + Type.GdalType + ".ers");
    // The data file's name is the header's without ".ers".
    const std::string Data = Name.substr(0, Name.size() - 4);
    {
      TErsMap2 Map;
      ASSERT_TRUE(Map.Open(Name, Cols, Rows, Type.Type, Bands, omCreate)) << Map.FErrorText;
      Map.SetGeoInfo("", "WGS84", 0.1, 0.3, 0.5, 1.0, 500000.05, 4200000.15, "NUTM33");
      for (uint32_t Row = 0; Row < Rows; ++Row)
        for (uint32_t Band = 0; Band < Bands; ++Band) {
          std::vector<float> Values(Cols);
          for (uint32_t Col = 0; Col < Cols; ++Col)
            Values[Col] = static_cast<float>(Col * 40 + Row * 7 + Band * 3) +
                          (Type.Type == ctFloat32 ? 0.25f : 0.0f);
          ASSERT_TRUE(Map.WriteRow(Row, Band, Values.data()));
        }
      ASSERT_TRUE(Map.CompleteFile());
    }
    const std::string Info = Run("gdalinfo " + Quote(Name));
    EXPECT_NE(Info.find("Driver: ERS/"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Size is 5, 4"), std::string::npos) << Info;
    EXPECT_NE(Info.find(std::string("Type=") + Type.GdalType), std::string::npos) << Info;
    EXPECT_NE(Info.find("Band 3 "), std::string::npos) << Info;
    EXPECT_EQ(Info.find("Band 4 "), std::string::npos) << Info;
    // GDAL's origin is the corner of the first cell: the centre is registration cell (0.5, 1)
    // from (500000.05, 4200000.15), so at (500000.0, 4200000.45), and the corner half a cell of
    // 0.1 by 0.3 up-left of it.
    double X = 0, Y = 0, SizeX = 0, SizeY = 0;
    // sscanf reads the numbers from the point in gdalinfo's output where "Origin = (" starts.
    ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Origin = ("), "Origin = (%lf,%lf)", &X, &Y), 2);
    ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Pixel Size = ("), "Pixel Size = (%lf,%lf)",
                          &SizeX, &SizeY),
              2);
    // The centre of the first cell is (500000.05 - 0.05, 4200000.15 + 0.3), and GDAL's corner lies
    // half a cell left and up of it: 500000.0 - 0.05 = 499999.95 and 4200000.45 + 0.15 =
    // 4200000.6.
    EXPECT_NEAR(X, 499999.95, 1e-9);
    EXPECT_NEAR(Y, 4200000.6, 1e-9);
    EXPECT_EQ(SizeX, 0.1);
    EXPECT_EQ(SizeY, -0.3);
    // GDAL's pixels, band-interleaved by line as our data file holds them.
    const std::string Raw = Dir.File("gdal.bil");
    Run("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Quote(Name) + " " + Quote(Raw));
    // Matching bytes show that GDAL finds our cells in the order and byte order our data file
    // holds them.
    EXPECT_EQ(ReadBytes(Raw), ReadBytes(Data));
    EXPECT_EQ(ReadBytes(Data).size(), Cols * Rows * Bands * Type.Size);
  }
}

TEST_F(GdalErsTest, WeReadGdalsErsWithItsPixelsAndGeoreferencing) {
  // A source of known pixels: our own ERS, copied by GDAL into an ERS of its own writing, and
  // into other cell types.
  const std::string Ours = Dir.File("src.ers");
  {
    TErsMap2 Map;
    ASSERT_TRUE(Map.Open(Ours, 6, 3, ctSigned16, 2, omCreate));
    Map.SetGeoInfo("", "WGS84", 1.0 / 3600, 1.0 / 3600, 0, 0, 10.25, 45.5, "GEODETIC");
    for (uint32_t Row = 0; Row < 3; ++Row)
      for (uint32_t Band = 0; Band < 2; ++Band)
        for (uint32_t Col = 0; Col < 6; ++Col)
          Map.SetCell(Col, Row, Band, static_cast<float>(Col * 100 - Row * 1000 + Band));
  }
  struct {
    const char* Option;
    uint8_t Type;
  } Copies[] = {{"", ctSigned16}, {"-ot Float32", ctFloat32}, {"-ot Byte -scale 0 600 0 255", 1}};
  for (const auto& Copy : Copies) {
    SCOPED_TRACE(Copy.Option);
    // Every copy overwrites the same gdal.ers and gdal.bil, so each case compares only against its
    // own copy.
    const std::string Theirs = Dir.File("gdal.ers");
    Run("gdal_translate -q -of ERS " + std::string(Copy.Option) + " " + Quote(Ours) + " " +
        Quote(Theirs));
    // GDAL's own pixels for comparison, band-interleaved by line.
    const std::string Raw = Dir.File("gdal.bil");
    Run("gdal_translate -q -of ENVI -co INTERLEAVE=BIL " + Quote(Theirs) + " " + Quote(Raw));
    const std::vector<uint8_t> Expected = ReadBytes(Raw);

    TErsMap2 Map;
    ASSERT_TRUE(Map.OpenRead(Theirs)) << Map.FErrorText << "\n" << ReadText(Theirs);
    EXPECT_EQ(Map.GetCols(), 6u);
    EXPECT_EQ(Map.GetRows(), 3u);
    EXPECT_EQ(Map.GetBands(), 2u);
    EXPECT_EQ(Map.GetCellType(), Copy.Type);
    // The header stores the cell size of 1 / 3600 as decimal text, so the size read back is
    // compared within a tolerance.
    EXPECT_NEAR(Map.GetCellSizeX(), 1.0 / 3600, 1e-15);
    EXPECT_NEAR(Map.GetOriginX(), 10.25, 1e-9);
    EXPECT_NEAR(Map.GetOriginY(), 45.5, 1e-9);
    // Every cell, through line access, encoded again the way GDAL stored it.
    std::vector<uint8_t> Cells;
    for (uint32_t Row = 0; Row < 3; ++Row)
      for (uint32_t Band = 0; Band < 2; ++Band) {
        std::vector<float> Line(6);
        ASSERT_TRUE(Map.ReadRow(Row, Band, Line.data()));
        for (float V : Line) {
          // Four bytes hold the widest type these copies use.
          uint8_t Cell[4];
          // Re-encoding each float read back, in the dataset's own type and byte order, must
          // reproduce GDAL's stored bytes exactly. Any conversion loss on reading would show here.
          EncodeCell(Cell, Map.GetCellType(), !Map.GetMSBFirst(), V);
          Cells.insert(Cells.end(), Cell, Cell + CellTypeSize(Map.GetCellType()));
        }
      }
    EXPECT_EQ(Cells, Expected);
  }
}

// An ERS header of GDAL's writing places the corner of the first cell at its eastings and
// northings, or with a registration cell, that cell counted from the corner: this system puts
// the centre of cell (0, 0) half a cell inside the corner gdalinfo reports.
TEST_F(GdalErsTest, WeReadGdalsErsWhereGdalPlacesIt) {
  // 4 x 3 cells of 0.3 by 0.2, corner at (500000.15, 4100000.35).
  WriteBytes(Dir.File("src.raw"), Pattern(12));
  WriteText(Dir.File("src.hdr"), "ENVI\nsamples = 4\nlines = 3\nbands = 1\nheader offset = 0\n"
                                 "file type = ENVI Standard\ndata type = 1\ninterleave = bsq\n"
                                 "byte order = 0\n");
  const std::string Theirs = Dir.File("g.ers");
  // The corners span 1.2 by 0.6 for 4 by 3 cells, which gives cells of 0.3 by 0.2.
  Run("gdal_translate -q -of ERS -a_ullr 500000.15 4100000.35 500001.35 4099999.75 " +
      Quote(Dir.File("src.raw")) + " " + Quote(Theirs));
  const std::string Written = ReadText(Theirs);
  ASSERT_EQ(Written.find("RegistrationCell"), std::string::npos) << Written;
  // The same header with a registration cell, as other ER Mapper software writes them.
  const size_t Bands = Written.find("NrOfBands");
  ASSERT_NE(Bands, std::string::npos);
  // The two registration lines are inserted just before NrOfBands, indented like the fields around
  // them, so only the registration cell differs between the two headers.
  const std::string WithCell = Written.substr(0, Bands) +
                               "RegistrationCellX = 1.5\n\t\tRegistrationCellY = 2\n\t\t" +
                               Written.substr(Bands);
  for (const std::string& Text : {Written, WithCell}) {
    WriteText(Theirs, Text);
    const std::string Info = Run("gdalinfo " + Quote(Theirs));
    double X = 0, Y = 0;
    ASSERT_EQ(std::sscanf(Info.c_str() + Info.find("Origin = ("), "Origin = (%lf,%lf)", &X, &Y), 2)
        << Info;
    TErsMap2 Map;
    ASSERT_TRUE(Map.OpenRead(Theirs)) << Map.FErrorText;
    // GDAL's cell sizes come from the corners given, up to the rounding of their difference.
    EXPECT_NEAR(Map.GetCellSizeX(), 0.3, 1e-9);
    EXPECT_NEAR(Map.GetCellSizeY(), 0.2, 1e-9);
    // Both headers must put the origin half a cell east and half a cell south of the corner GDAL
    // reports for the same file.
    EXPECT_NEAR(Map.GetOriginX(), X + Map.GetCellSizeX() / 2, 1e-9);
    EXPECT_NEAR(Map.GetOriginY(), Y - Map.GetCellSizeY() / 2, 1e-9);
    if (Text == Written) {
      // These are 500000.15 + 0.15 and 4100000.35 - 0.1.
      EXPECT_NEAR(Map.GetOriginX(), 500000.3, 1e-9);
      EXPECT_NEAR(Map.GetOriginY(), 4100000.25, 1e-9);
    } else {
      // Cell (1.5, 2) from the corner lies at (500000.15, 4100000.35).
      EXPECT_NEAR(Map.GetOriginX(), 500000.15 - 1.5 * 0.3 + 0.15, 1e-9);
      // These come to 499999.85 and 4100000.65, from the corner at (499999.7, 4100000.75).
      EXPECT_NEAR(Map.GetOriginY(), 4100000.35 + 2 * 0.2 - 0.1, 1e-9);
    }
  }
}

// A coordinate system known by its EPSG code is named in the header's own words where it has
// them, and GDAL states that very system; an unknown one is stated as none.
TEST_F(GdalErsTest, CoordinateSystemsByTheirCodeAsGdalStatesThem) {
  const struct {
    const char* Projection;
    const char* HeaderProjection; // as written, without quotes
    const char* Gdal;
    uint16_t Code; // read back here
  } Cases[] = {
      {"EPSG:32633", "NUTM33", "EPSG:32633", 32633},
      {"EPSG:32705", "SUTM05", "EPSG:32705", 32705},
      {"EPSG:4326", "EPSG:4326", "EPSG:4326", 4326},
      {"EPSG:3857", "EPSG:3857", "EPSG:3857", 3857},
      {"Unknown", "Unknown", "none", 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Projection);
    const std::string Name = Dir.File("crs.ers");
    {
      TErsMap2 Map;
      ASSERT_TRUE(Map.Open(Name, 2, 2, ctUnsigned8, 1, omCreate)) << Map.FErrorText;
      // Only the projection varies between cases; the datum is "Unknown" in every one.
      Map.SetGeoInfo("", "Unknown", 0.5, 0.5, 0, 0, 500000.25, 4100000.75, C.Projection);
      ASSERT_TRUE(Map.CompleteFile()) << Map.FErrorText;
    }
    const std::string Text = ReadText(Name);
    // The projection line is indented by four spaces, ends in CR LF and holds the name in quotes:
    // the UTM names for UTM zones, the EPSG code itself for the others.
    EXPECT_NE(Text.find(std::string("    Projection = \"") + C.HeaderProjection + "\"\r\n"),
              std::string::npos)
        << Text;
    // For "Unknown", GDAL finds no coordinate system, which the helper reports as "none".
    EXPECT_EQ(test::GdalCoordinateSystem(Name), C.Gdal);
    // Read again here, the names stand for the same code.
    TErsMap2 Back;
    ASSERT_TRUE(Back.OpenRead(Name)) << Back.FErrorText;
    std::string Projection, Datum;
    Back.GetProjection(Projection);
    Back.GetDatum(Datum);
    // The name, datum and eastings read back must map to the original code, or to 0 for the
    // unknown system.
    EXPECT_EQ(EpsgCodeOfProjection(Projection, Datum, Back.GetEastings()), C.Code);
  }
}

} // namespace
} // namespace blendra
