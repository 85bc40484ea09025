// The ERS and OSD header records: the texts written for given records, line by line with their
// CR LF ends, and what the tolerant keyword readers make of headers in any letter case, with
// control-point sections, missing parts and bad counts. Also the shared number formatter and
// time stamp of every header writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/header/ErsHead.h"
#include "formats/header/OsdHead.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;

// The lines of a header text; every line must end with CR LF.
std::vector<std::string> CrLfLines(const std::string& Text) {
  // Scans from Start for each CR LF pair and cuts the text between; an empty text gives no lines,
  // and a final line without CR LF is reported once and dropped.
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    const size_t End = Text.find("\r\n", Start);
    // A text that ends without CR LF lands here, so every expected line list below also proves
    // that the writer ends its last line too.
    EXPECT_NE(End, std::string::npos) << "the last line has no CR LF";
    // Stopping here keeps substr from being called with npos, which would swallow the rest of the
    // text as one line.
    if (End == std::string::npos) break;
    Lines.push_back(Text.substr(Start, End - Start));
    // A lone CR or LF inside a cut line means the writer mixed line ends; such a line would still
    // have been cut at the next CR LF pair.
    EXPECT_EQ(Lines.back().find_first_of("\r\n"), std::string::npos) << Lines.back();
    // Skips both characters of the pair, so "a\r\n\r\n" yields "a" and then an empty line.
    Start = End + 2;
  }
  return Lines;
}

// "  LastUpdated = Tue Mar 05 14:03:09 GMT 2024": names where the shape has letters, digits
// where it has 0, the rest as it stands.
bool IsStampLine(const std::string& Line) {
  // The prefix "  LastUpdated = " is 16 characters, so the day name sits at offsets 16 to 18, a
  // space at 19 and the month name at 20 to 22.
  const std::string Shape = "  LastUpdated = Ddd Mmm 00 00:00:00 GMT 0000";
  // Checking the length first keeps every compare and index below inside the line.
  if (Line.size() != Shape.size()) return false;
  bool Day = false, Month = false;
  // Entries 1 to 7 of DayNames are tried at offset 16; any one match sets Day.
  for (int I = 1; I <= 7; ++I)
    Day |= Line.compare(16, 3, DayNames[I]) == 0;
  // Likewise entries 1 to 12 of MonthNames at offset 20.
  for (int I = 1; I <= 12; ++I)
    Month |= Line.compare(20, 3, MonthNames[I]) == 0;
  // Each '0' in the shape demands a digit; every other position outside 16 to 22 must equal the
  // shape, which pins "GMT", the colons and the spaces.
  for (size_t I = 0; I < Shape.size(); ++I) {
    if (Shape[I] == '0' && !(Line[I] >= '0' && Line[I] <= '9')) return false;
    if ((I < 16 || I > 22) && Shape[I] != '0' && Shape[I] != Line[I]) return false;
  }
  // Offset 19 falls inside the skipped name range, so the space between day and month is checked
  // on its own here.
  return Day && Month && Line[19] == ' ';
}

// Compares line by line; the time stamp line is matched by its shape.
void ExpectLines(const std::string& Text, const std::vector<std::string>& Expected) {
  const std::vector<std::string> Lines = CrLfLines(Text);
  // In a void helper the ASSERT only ends this call, so a count mismatch skips the per-line checks
  // rather than indexing past either list.
  ASSERT_EQ(Lines.size(), Expected.size()) << Text;
  for (size_t I = 0; I < Lines.size(); ++I) {
    // "<stamp>" stands for the LastUpdated line, whose clock time differs from run to run.
    if (Expected[I] == "<stamp>")
      EXPECT_TRUE(IsStampLine(Lines[I])) << "line " << I + 1 << ": " << Lines[I];
    else
      EXPECT_EQ(Lines[I], Expected[I]) << "line " << I + 1;
  }
}

// A geographic record with decimal cell sizes, an offset registration, four bands and two
// control points whose space is RAW.
template <class T> void FillGeoRecord(T& H) {
  H.SetHeaderInfo(3, 5, 4, 0.1, 0.3, 0.5, 1.5, 123456.25, 4200000.1, "GRS80", "WGS84", "UTM33N",
                  ctSigned16);
  H.FMSBFirst = true;
  H.FWarpDatum = "RAW";
  H.FWarpProjection = "RAW";
  // Each AddLine7 line holds a name, an active flag, two image coordinates, two world coordinates
  // and a height.
  H.FGCPList->AddLine7("P1 Yes 1.5 2.25 123456.25 4200000.1 12.5");
  H.FGCPList->AddLine7("Q2 No 0 0 -7.125 8 0");
  // Index 1 is the second point, Q2; its second flag shows as the third column ("Yes") in the ERS
  // point line, while P1 keeps "No".
  H.FGCPList->GetPoint(1)->SetFlag2(true);
}

TEST(ErsHeader, WritesEveryGroupOfAGeographicRecord) {
  TErsHeader H;
  FillGeoRecord(H);
  // Against the OSD form, ERS writes cell sizes with three decimals, shifts the registration cell
  // by half a cell, adds one BandId block per band (Red, Green, Blue, then Red again for the
  // fourth), and writes points tab-separated with both flags and no height.
  ExpectLines(H.HeaderText(),
              {
                  "DatasetHeader Begin",
                  "  Version   = \"1.0\"",
                  "<stamp>",
                  "  DataSetType = ERStorage",
                  "  DataType = Raster",
                  "  ByteOrder = MSBFirst",
                  "  CoordinateSpace Begin",
                  "    Datum      = \"WGS84\"",
                  "    Projection = \"UTM33N\"",
                  "    CoordinateType  = EN",
                  "    Units   = \"METERS\"",
                  "    Rotation = 0:0:0.0",
                  "  CoordinateSpace End",
                  "  RasterInfo Begin",
                  "    CellType = SIGNED16BITINTEGER",
                  "    NullCellValue = 0",
                  "    CellInfo Begin",
                  "      Xdimension = 0.100",
                  "      Ydimension = 0.300",
                  "    CellInfo End",
                  "    NrOfLines = 3",
                  "    NrOfCellsPerLine = 5",
                  "    RegistrationCoord Begin",
                  "      Eastings = 123456.250",
                  "      Northings = 4200000.100",
                  "    RegistrationCoord End",
                  // Cell (0.5, 1.5) from the centre of the first cell is (1, 2) from its corner.
                  "    RegistrationCellX = 1.000",
                  "    RegistrationCellY = 2.000",
                  "    NrOfBands = 4",
                  "    BandId Begin",
                  "      Value=\"Red Layer\"",
                  "    BandId End",
                  "    BandId Begin",
                  "      Value=\"Green Layer\"",
                  "    BandId End",
                  "    BandId Begin",
                  "      Value=\"Blue Layer\"",
                  "    BandId End",
                  "    BandId Begin",
                  "      Value=\"Red Layer\"",
                  "    BandId End",
                  "    WarpControl Begin",
                  "      WarpType\t= Polynomial",
                  "      WarpSampling\t= Nearest",
                  "      CoordinateSpace Begin",
                  "        Datum      = \"RAW\"",
                  "        Projection = \"RAW\"",
                  "        CoordinateType  = RAW",
                  "        Rotation\t= 0:0:0.0",
                  "      CoordinateSpace End",
                  "      ControlPoints\t= {",
                  "\t\t\tP1\tYes\tNo\t     1.500\t     2.250\t123456.250\t4200000.100",
                  "\t\t\tQ2\tNo\tYes\t     0.000\t     0.000\t    -7.125\t     8.000",
                  "      }",
                  "    WarpControl End",
                  "  RasterInfo End",
                  "DatasetHeader End",
              });
  // Writing applies the RAW rule to the warp space, so producing the text changes the record's
  // warp coordinate type.
  EXPECT_EQ(H.FWarpCoordinateType, coordRaw);
}

// With RAW in the image's own space, the writer drops Units, CellInfo, the registration and the
// BandId blocks, but still writes NrOfBands.
TEST(ErsHeader, RawSpaceOmitsUnitsCellInfoRegistrationAndBands) {
  TErsHeader H;
  // EN before writing; RAW in datum and projection decides, and stays in the record.
  H.SetHeaderInfo(2, 7, 0, 0.0, 1.0, 3.0, 4.0, 5.0, 6.0, "", "RAW", "LOCAL RAW", ctUnknown);
  // Set after SetHeaderInfo so that only the RAW rule during writing can turn it into coordRaw.
  H.FCoordinateType = coordEN;
  // ByteOrder is LSBFirst because FMSBFirst is never set; no WarpControl group appears because the
  // record has no control points or warp space.
  ExpectLines(
      H.HeaderText(),
      {
          "DatasetHeader Begin",       "  Version   = \"1.0\"",    "<stamp>",
          "  DataSetType = ERStorage", "  DataType = Raster",      "  ByteOrder = LSBFirst",
          "  CoordinateSpace Begin",   "    Datum      = \"RAW\"", "    Projection = \"LOCAL RAW\"",
          "    CoordinateType  = RAW", "    Rotation = 0:0:0.0",   "  CoordinateSpace End",
          "  RasterInfo Begin",        "    CellType = ",          "    NullCellValue = 0",
          "    NrOfLines = 2",         "    NrOfCellsPerLine = 7", "    NrOfBands = 0",
          "  RasterInfo End",          "DatasetHeader End",
      });
  // The rule's result stays in the record after HeaderText returns.
  EXPECT_EQ(H.FCoordinateType, coordRaw);
}

// OSD writes a Spheroid line, cell sizes with fifteen decimals and the registration cell as it is
// held (0.500, 1.500). It has no BandId blocks and no WarpType, WarpSampling or Rotation lines,
// and its points are space-separated with their height but without the second flag.
TEST(OsdHeader, WritesEveryGroupOfAGeographicRecord) {
  TOsdHeader H;
  FillGeoRecord(H);
  H.FWarpSpheroid = "UNUSED"; // not written for a RAW space
  ExpectLines(H.HeaderText(), {
                                  "OrthoSetDataHeader [",
                                  "  Version      = 1.0",
                                  "<stamp>",
                                  "  DataSetType  = OrthoSetData",
                                  "  ByteOrder = MSBFirst",
                                  "  CoordinateSystem [",
                                  "    Datum      = \"WGS84\"",
                                  "    Projection = \"UTM33N\"",
                                  "    Spheroid = \"GRS80\"",
                                  "    Units      = \"METERS\"",
                                  "    CoordinateType  = EN",
                                  "  CoordinateSystem ]",
                                  "  ImageInfo [",
                                  "    CellType   = SIGNED16BITINTEGER",
                                  "    Xdimension = 0.100000000000000",
                                  "    Ydimension = 0.300000000000000",
                                  "    NrOfLines  = 3",
                                  "    NrOfCellsPerLine = 5",
                                  "    RegistrationPoint [",
                                  "      Eastings  = 123456.250",
                                  "      Northings = 4200000.100",
                                  "    RegistrationPoint ]",
                                  "    RegistrationCellX\t= 0.500",
                                  "    RegistrationCellY\t= 1.500",
                                  "    NrOfBands = 4",
                                  "    WarpControl [",
                                  "      CoordinateSpace [",
                                  "        Datum      = \"RAW\"",
                                  "        Projection = \"RAW\"",
                                  "        CoordinateType  = RAW",
                                  "      CoordinateSpace ]",
                                  "      ControlPoints\t= {",
                                  "\t\t\tP1 Yes 1.500 2.250 123456.250 4200000.100 12.500",
                                  "\t\t\tQ2 No 0.000 0.000 -7.125 8.000 0.000",
                                  "      }",
                                  "    WarpControl ]",
                                  "  ImageInfo ]",
                                  "OrthoSetDataHeader ]",
                              });
}

TEST(OsdHeader, RawSpaceAndEmptyTextsAndZeroCellSize) {
  TOsdHeader H;
  // Zero cell sizes drop both dimension lines, empty texts are written as "", and with no RAW the
  // space stays EN with Units written.
  H.SetHeaderInfo(2, 7, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "", "", "", ctUnsigned8);
  ExpectLines(H.HeaderText(), {
                                  "OrthoSetDataHeader [",
                                  "  Version      = 1.0",
                                  "<stamp>",
                                  "  DataSetType  = OrthoSetData",
                                  "  ByteOrder = LSBFirst",
                                  "  CoordinateSystem [",
                                  "    Datum      = \"\"",
                                  "    Projection = \"\"",
                                  "    Spheroid = \"\"",
                                  "    Units      = \"METERS\"",
                                  "    CoordinateType  = EN",
                                  "  CoordinateSystem ]",
                                  "  ImageInfo [",
                                  "    CellType   = UNSIGNED8BITINTEGER",
                                  "    NrOfLines  = 2",
                                  "    NrOfCellsPerLine = 7",
                                  "    RegistrationPoint [",
                                  "      Eastings  = 0.000",
                                  "      Northings = 0.000",
                                  "    RegistrationPoint ]",
                                  "    RegistrationCellX\t= 0.000",
                                  "    RegistrationCellY\t= 0.000",
                                  "    NrOfBands = 1",
                                  "  ImageInfo ]",
                                  "OrthoSetDataHeader ]",
                              });

  // A second record whose datum and projection are both RAW, with non-zero cell sizes, so the
  // omissions come from the RAW rule alone.
  TOsdHeader Raw;
  Raw.SetHeaderInfo(2, 7, 1, 0.5, 0.5, 1.0, 1.0, 9.0, 9.0, "S", "RAW", "RAW", ctFloat32);
  const std::vector<std::string> Lines = CrLfLines(Raw.HeaderText());
  // "Registration" covers RegistrationPoint and both RegistrationCell lines; "Spheroid" is dropped
  // even though the spheroid "S" is set.
  for (const char* Omitted : {"Spheroid", "Units", "Xdimension", "Ydimension", "Registration"})
    for (const std::string& Line : Lines)
      EXPECT_EQ(Line.find(Omitted), std::string::npos) << Line;
  // The written space still says RAW.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "    CoordinateType  = RAW"), Lines.end());
}

// ---------------------------------------------------------------------------------------------
// Reading

class HeaderReadTest : public ::testing::Test {
protected:
  // Writes Text to a file named Name in the test's temporary directory and returns its path; the
  // loops below reuse one name for every case.
  std::string Put(const std::string& Name, const std::string& Text) {
    const std::string File = Dir.File(Name);
    test::WriteText(File, Text);
    return File;
  }
  // Lives as long as each test, so files written through Put stay readable for the whole test
  // body.
  TempDir Dir;
};

TEST_F(HeaderReadTest, ErsHeaderWrittenReadsBackTheRecord) {
  TErsHeader Written;
  FillGeoRecord(Written);
  // 1/3600 at three decimals would read 0.000, so an exact read-back shows that the writer widens
  // the number.
  Written.FCellSizeX = 1.0 / 3600; // more decimals than three, so that it reads back
  // Seven decimals, likewise beyond the ERS default of three.
  Written.FEastings = 12.3456789;
  ASSERT_TRUE(Written.WriteHeader(Dir.File("x.ers"))) << Written.FWriteError;

  TErsHeader H;
  ASSERT_TRUE(H.ReadHeader(Dir.File("x.ers"))) << H.FReadError;
  EXPECT_EQ(H.FNrOfLines, 3u);
  EXPECT_EQ(H.FNrOfCellsPerLine, 5u);
  EXPECT_EQ(H.FNrOfBands, 4u);
  EXPECT_EQ(H.FCellType, ctSigned16);
  EXPECT_TRUE(H.FMSBFirst);
  // Exact equality relies on the written digits reading back to the same double, as the Fixed
  // cases below also check.
  EXPECT_EQ(H.FCellSizeX, 1.0 / 3600);
  EXPECT_EQ(H.FCellSizeY, 0.3);
  // Written as 1.000 after the half-cell shift; reading subtracts the half cell again.
  EXPECT_EQ(H.FRegCellX, 0.5);
  EXPECT_EQ(H.FRegCellY, 1.5);
  EXPECT_EQ(H.FEastings, 12.3456789);
  EXPECT_EQ(H.FNorthings, 4200000.1);
  // Texts come back upper-cased without their quotes; written again they get them back.
  EXPECT_EQ(H.FDatum, "WGS84");
  EXPECT_EQ(H.FProjection, "UTM33N");
  EXPECT_EQ(H.FCoordinateType, coordEN);
  EXPECT_EQ(H.FWarpDatum, "RAW");
  EXPECT_EQ(H.FWarpCoordinateType, coordRaw);
  ASSERT_EQ(H.FGCPList->Count(), 2);
  // The second point, Q2, the one whose second flag was set.
  const TGCPoint& P = *H.FGCPList->GetPoint(1);
  EXPECT_EQ(P.FName, "Q2");
  EXPECT_FALSE(P.GetActive());
  // The second flag comes back from the third column of the point line.
  EXPECT_TRUE(P.GetFlag2());
  EXPECT_EQ(P.GetWorldX(), -7.125);
  EXPECT_EQ(P.GetWorldY(), 8.0);
  EXPECT_EQ(P.GetHeight(), 0.0); // not written
  // Index 7 is the eighth line, the Datum line of the image's CoordinateSpace group.
  const std::vector<std::string> Again = CrLfLines(H.HeaderText());
  // The read datum holds no quotes, and the writer puts them back.
  EXPECT_EQ(Again[7], "    Datum      = \"WGS84\"");
}

TEST_F(HeaderReadTest, ErsKeywordsInAnyLetterCaseFirstSpaceThenWarpSpace) {
  // Lower case, tabs, no CellInfo block, the control points' space after the image's own.
  const std::string File = Put("lower.ers", "datasetheader begin\n"
                                            "\tbyteorder\t= msbfirst\n"
                                            "\tcoordinatespace begin\n"
                                            "\t\tdatum = \"wgs84\"\n"
                                            "\t\tprojection = \"geodetic\"\n"
                                            "\t\tcoordinatetype = latlong\n"
                                            "\tcoordinatespace end\n"
                                            "\trasterinfo begin\n"
                                            "\t\tcelltype = ieee4bytereal\n"
                                            "\t\tnroflines = 12\n"
                                            "\t\tnrofcellsperline = 0x10\n"
                                            "\t\tnrofbands = 3\n"
                                            "\t\tregistrationcoord begin\n"
                                            "\t\t\teastings = 10,5\n"
                                            "\t\t\tnorthings = 45.25\n"
                                            "\t\tregistrationcoord end\n"
                                            "\t\twarpcontrol begin\n"
                                            "\t\t\tcoordinatespace begin\n"
                                            "\t\t\t\tdatum = \"nad27\"\n"
                                            "\t\t\t\tprojection = \"tm\"\n"
                                            "\t\t\t\tcoordinatetype = en\n"
                                            "\t\t\tcoordinatespace end\n"
                                            "\t\t\tcontrolpoints = {\n"
                                            "\t\t\t\"a\"\tyes\tno\t1\t2\t3\t4\n"
                                            "\t\t\t}\n"
                                            "\t\twarpcontrol end\n"
                                            "\trasterinfo end\n"
                                            "datasetheader end\n");
  TErsHeader H;
  ASSERT_TRUE(H.ReadHeader(File)) << H.FReadError;
  EXPECT_TRUE(H.FMSBFirst);
  // Values are upper-cased and unquoted on reading, whatever case the file uses.
  EXPECT_EQ(H.FDatum, "WGS84");
  EXPECT_EQ(H.FProjection, "GEODETIC");
  // "latlong" maps to coordLatLong; the later warp "en" maps to coordEN without overwriting the
  // image's type.
  EXPECT_EQ(H.FCoordinateType, coordLatLong);
  // The second CoordinateSpace group, inside WarpControl, fills the warp fields, so order in the
  // file decides which space is which.
  EXPECT_EQ(H.FWarpDatum, "NAD27");
  EXPECT_EQ(H.FWarpProjection, "TM");
  EXPECT_EQ(H.FWarpCoordinateType, coordEN);
  EXPECT_EQ(H.FCellType, ctFloat32);
  EXPECT_EQ(H.FNrOfLines, 12u);
  // "0x10" is read as hexadecimal, giving 16.
  EXPECT_EQ(H.FNrOfCellsPerLine, 16u);
  EXPECT_EQ(H.FCellSizeX, 1.0); // no CellInfo
  EXPECT_EQ(H.FCellSizeY, 1.0);
  // "10,5" is read with a comma as decimal separator, giving 10.5.
  EXPECT_EQ(H.FEastings, 10.5);
  EXPECT_EQ(H.FNorthings, 45.25);
  // No registration cell: the eastings and northings are those of the image's top-left corner,
  // half a cell up-left of the centre of cell (0, 0).
  EXPECT_EQ(H.FRegCellX, -0.5);
  EXPECT_EQ(H.FRegCellY, -0.5);
  ASSERT_EQ(H.FGCPList->Count(), 1);
  // A point name keeps its quotes and is upper-cased like the other values.
  EXPECT_EQ(H.FGCPList->GetPoint(0)->FName, "\"A\"");
  // World Y is the sixth field of the point line, here 4.
  EXPECT_EQ(H.FGCPList->GetPoint(0)->GetWorldY(), 4.0);
}

// As the cases show, a first line holding four letters that begin the keyword is enough, while
// three are not. An empty first line fails even when the right keyword follows.
TEST_F(HeaderReadTest, TheFirstLineDecidesTheKind) {
  struct {
    const char* Text;
    bool Ers, Osd;
  } Cases[] = {
      {"DatasetHeader Begin\r\n", true, false},
      {"data\n", true, false},
      {"OrthoSetDataHeader [\r\n", false, true},
      {"orth", false, true},
      {"\nDatasetHeader Begin\n", false, false}, // an empty first line
      {"DAT", false, false},
      {"", false, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    // Every case overwrites the same file, so each reader sees only this case's text.
    const std::string File = Put("kind.txt", Case.Text);
    TErsHeader Ers;
    TOsdHeader Osd;
    // Each reader accepts only its own kind of first line and returns false on the other.
    EXPECT_EQ(Ers.ReadHeader(File), Case.Ers);
    EXPECT_EQ(Osd.ReadHeader(File), Case.Osd);
  }
  // A file that does not exist makes ReadHeader return false with a message in FReadError rather
  // than throwing.
  TErsHeader Missing;
  EXPECT_FALSE(Missing.ReadHeader(Dir.File("none.ers")));
  EXPECT_FALSE(Missing.FReadError.empty());
}

TEST_F(HeaderReadTest, ByteOrderIsMsbOnlyForMsbFirst) {
  for (const auto& [Line, Msb] :
       std::vector<std::pair<std::string, bool>>{{"ByteOrder = MSBFirst", true},
                                                 {"byteorder = msbFIRST", true},
                                                 {"ByteOrder = LSBFirst", false},
                                                 {"ByteOrder = big", false},
                                                 {"", false}}) {
    SCOPED_TRACE(Line);
    TErsHeader H;
    // A header of only its first line and the byte order line still reads; an empty second line
    // leaves LSB order.
    ASSERT_TRUE(H.ReadHeader(Put("b.ers", "DatasetHeader Begin\n" + Line + "\n")));
    // Only the value MSBFirst, in any letter case, sets MSB order; "big" and "LSBFirst" leave it
    // off.
    EXPECT_EQ(H.FMSBFirst, Msb);
  }
}

TEST_F(HeaderReadTest, OsdKeywordsEverywhereAndUnclosedControlPoints) {
  // Every keyword is tested on every line: a projection named after a datum sets both. The
  // control-point block never closes, so every line after it is a point.
  const std::string File = Put("x.osd", "orthosetdataheader [\n"
                                        "  spheroid = grs80\n"
                                        "  projection = \"datum-free\"\n"
                                        "  coordinatetype = en\n"
                                        "  celltype = signed32bitinteger\n"
                                        "  xdimension = 0,3\n"
                                        "  ydimension = junk\n"
                                        "  nroflines = 2\n"
                                        "  spheroid = second\n"
                                        "  controlpoints = {\n"
                                        "    p1 yes 1 2 3 4 5\n"
                                        "  imageinfo ]\n"
                                        "orthosetdataheader ]\n");
  TOsdHeader H;
  ASSERT_TRUE(H.ReadHeader(File)) << H.FReadError;
  // The first spheroid line goes to the image's own spheroid; the second goes to the warp
  // spheroid.
  EXPECT_EQ(H.FSpheroid, "GRS80");
  EXPECT_EQ(H.FWarpSpheroid, "SECOND");
  EXPECT_EQ(H.FProjection, "DATUM-FREE");
  EXPECT_EQ(H.FDatum, "DATUM-FREE");
  EXPECT_EQ(H.FCoordinateType, coordEN);
  EXPECT_EQ(H.FCellType, ctSigned32);
  // The comma is read as a decimal separator, as in the ERS reader.
  EXPECT_EQ(H.FCellSizeX, 0.3);
  EXPECT_EQ(H.FCellSizeY, 1.0); // not a number: the default
  EXPECT_EQ(H.FNrOfLines, 2u);
  // Three points are read: p1 and the two closing lines that follow the unclosed block.
  ASSERT_EQ(H.FGCPList->Count(), 3);
  EXPECT_EQ(H.FGCPList->GetPoint(0)->FName, "P1");
  // OSD reads the seventh field as height, which the ERS point line does not carry.
  EXPECT_EQ(H.FGCPList->GetPoint(0)->GetHeight(), 5.0);
  // A non-point line still becomes a point named by its first word, upper-cased.
  EXPECT_EQ(H.FGCPList->GetPoint(2)->FName, "ORTHOSETDATAHEADER");
}

TEST_F(HeaderReadTest, OsdHeaderWrittenReadsBackTheRecord) {
  TOsdHeader Written;
  FillGeoRecord(Written);
  // 1/3600 goes out at fifteen decimals and must read back as the same double.
  Written.FCellSizeY = 1.0 / 3600;
  ASSERT_TRUE(Written.WriteHeader(Dir.File("x.osd")));
  TOsdHeader H;
  ASSERT_TRUE(H.ReadHeader(Dir.File("x.osd")));
  EXPECT_EQ(H.FSpheroid, "GRS80");
  EXPECT_EQ(H.FDatum, "WGS84");
  EXPECT_EQ(H.FWarpDatum, "RAW");
  EXPECT_EQ(H.FCellSizeX, 0.1);
  EXPECT_EQ(H.FCellSizeY, 1.0 / 3600);
  EXPECT_EQ(H.FNorthings, 4200000.1);
  EXPECT_EQ(H.FNrOfBands, 4u);
  ASSERT_EQ(H.FGCPList->Count(), 2);
  // The height written by OSD comes back, unlike in the ERS round trip.
  EXPECT_EQ(H.FGCPList->GetPoint(0)->GetHeight(), 12.5);
}

// A header of other ER Mapper software: its names mean the coordinate system the vocabulary knows
// them by, and written again every line of the coordinate space and the registration reads as it
// did; the registration cell, counted from the corner there, is the same number again.
TEST_F(HeaderReadTest, ErsNamesAndRegistrationCellsGoBackAsTheyCame) {
  const std::string File = Put("utm.ers", "DatasetHeader Begin\n"
                                          "\tCoordinateSpace Begin\n"
                                          "\t\tDatum\t= \"WGS84\"\n"
                                          "\t\tProjection\t= \"NUTM33\"\n"
                                          "\t\tCoordinateType\t= EN\n"
                                          "\tCoordinateSpace End\n"
                                          "\tRasterInfo Begin\n"
                                          "\t\tCellType\t= Unsigned8BitInteger\n"
                                          "\t\tNrOfLines\t= 3\n"
                                          "\t\tNrOfCellsPerLine\t= 4\n"
                                          "\t\tRegistrationCoord Begin\n"
                                          "\t\t\tEastings\t= 500000.15\n"
                                          "\t\t\tNorthings\t= 4100000.35\n"
                                          "\t\tRegistrationCoord End\n"
                                          "\t\tRegistrationCellX\t= 1.25\n"
                                          "\t\tRegistrationCellY\t= 2\n"
                                          "\t\tNrOfBands\t= 1\n"
                                          "\tRasterInfo End\n"
                                          "DatasetHeader End\n");
  TErsHeader H;
  ASSERT_TRUE(H.ReadHeader(File)) << H.FReadError;
  EXPECT_EQ(H.FProjection, "NUTM33");
  EXPECT_EQ(H.FDatum, "WGS84");
  // The vocabulary resolves the name pair, with the eastings, to a code.
  EXPECT_EQ(EpsgCodeOfProjection(H.FProjection, H.FDatum, H.FEastings), 32633);
  // Read cells are counted from the cell centre: 1.25 − 0.5 = 0.75 and 2 − 0.5 = 1.5.
  EXPECT_EQ(H.FRegCellX, 0.75);
  EXPECT_EQ(H.FRegCellY, 1.5);
  // Writing adds the half cell back, giving 1.250 and 2.000, and writes the coordinates with three
  // decimals.
  const std::vector<std::string> Lines = CrLfLines(H.HeaderText());
  for (const char* Line :
       {"    Datum      = \"WGS84\"", "    Projection = \"NUTM33\"", "    CoordinateType  = EN",
        "      Eastings = 500000.150", "      Northings = 4100000.350",
        "    RegistrationCellX = 1.250", "    RegistrationCellY = 2.000"})
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Line), Lines.end()) << Line;
}

TEST_F(HeaderReadTest, ACountThatIsNoIntegerRaisesWithTheValueAsWritten) {
  // Each count keyword is checked in both readers.
  for (const char* Keyword : {"NrOfLines", "NrOfCellsPerLine", "NrOfBands"}) {
    SCOPED_TRACE(Keyword);
    TErsHeader Ers;
    const std::string ErsFile =
        Put("c.ers", std::string("DatasetHeader Begin\n  ") + Keyword + " = abc\n");
    // A bad count throws EConvertError out of ReadHeader instead of returning false; its message
    // quotes the value and ends with the file path.
    try {
      Ers.ReadHeader(ErsFile);
      ADD_FAILURE() << "no error raised";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.what(), "'abc' is not a valid integer value: " + ErsFile);
    }
    TOsdHeader Osd;
    const std::string OsdFile =
        Put("c.osd", std::string("OrthoSetDataHeader [\n  ") + Keyword + " = 1.5\n");
    try {
      Osd.ReadHeader(OsdFile);
      ADD_FAILURE() << "no error raised";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.what(), "'1.5' is not a valid integer value: " + OsdFile);
    }
    // Control bytes of the value are shown as '?': a NUL would end the text before the name.
    const std::string Raw = Put("r.ers", std::string("DatasetHeader Begin\n  ") + Keyword +
                                             std::string(" = 4\0\x01\x7f", 7) + "x\n");
    try {
      // The same reader object is used again after its earlier throw.
      Ers.ReadHeader(Raw);
      ADD_FAILURE() << "no error raised";
    } catch (const EConvertError& E) {
      // NUL, 0x01 and DEL each show as one '?'.
      EXPECT_EQ(E.what(), "'4???x' is not a valid integer value: " + Raw);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The shared helpers

TEST(HeaderText, FixedKeepsThePartsDigitsOrAddsWhatReadingBackNeeds) {
  // Fixed takes a value, a number of decimals and a precision; the cases show that it pads to the
  // decimals, adds digits when the padded form would lose the value, and switches to exponent form
  // for tiny values.
  struct {
    double Value;
    int Decimals, Precision;
    const char* Expected;
  } Cases[] = {
      {0.1, 3, 6, "0.100"},
      {30.0, 3, 6, "30.000"},
      {-2.5, 3, 10, "-2.500"},
      {500000.5, 3, 10, "500000.500"},
      {0.0001, 3, 6, "0.0001"},          // three decimals would give 0.000
      {12.3456789, 3, 10, "12.3456789"}, // a registration in degrees
      {0.1, 15, 20, "0.100000000000000"},
      {1e-300, 3, 6, "1E-300"},
      {0.0, 3, 6, "0.000"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Expected);
    // For example, 0.0001 at three decimals would print 0.000, so Fixed keeps four decimals
    // instead; 0.0 stays 0.000 because nothing is lost.
    EXPECT_EQ(Fixed(Case.Value, Case.Decimals, Case.Precision), Case.Expected);
  }
  // Each value, written at three decimals and precision 6, must parse back to the identical
  // double, including 1e15 + 0.5.
  for (double Value : {1.0 / 3600, 1.0 / 900, 0.3, 4200000.123456, -0.000123456789, 1e15 + 0.5}) {
    double Back = 0.0;
    ASSERT_TRUE(TryParseFloat(Fixed(Value, 3, 6), Back));
    EXPECT_EQ(Back, Value) << Fixed(Value, 3, 6);
  }
}

TEST(HeaderText, LastUpdatedNamesTheWeekdayAndMonth) {
  std::tm T{};
  // Monday 31 March 2025, 07:05:09; Sunday 29 February 2032, 23:59:59.
  T.tm_year = 125, T.tm_mon = 2, T.tm_mday = 31, T.tm_hour = 7, T.tm_min = 5, T.tm_sec = 9;
  // The weekday is set by hand, and LastUpdatedText takes it from tm_wday rather than working it
  // out.
  T.tm_wday = 1;
  // "GMT" is written as it stands; the fields are not converted between time zones.
  EXPECT_EQ(THeader::LastUpdatedText(T), "Mon Mar 31 07:05:09 GMT 2025");
  T.tm_year = 132, T.tm_mon = 1, T.tm_mday = 29, T.tm_hour = 23, T.tm_min = 59, T.tm_sec = 59;
  T.tm_wday = 0;
  EXPECT_EQ(THeader::LastUpdatedText(T), "Sun Feb 29 23:59:59 GMT 2032");
  // The text from LastUpdatedText passes the same shape check that ExpectLines uses for stamp
  // lines.
  EXPECT_TRUE(IsStampLine("  LastUpdated = " + THeader::LastUpdatedText(T)));
  // Any zone other than the literal GMT fails the shape.
  EXPECT_FALSE(IsStampLine("  LastUpdated = Sun Feb 29 23:59:59 UTC 2032"));
  // A month name that is not in MonthNames fails even though the length and digits fit.
  EXPECT_FALSE(IsStampLine("  LastUpdated = Sun Fbr 29 23:59:59 GMT 2032"));
  // The weekday of a real date: mktime works it out.
  std::tm Dec{};
  Dec.tm_year = 126, Dec.tm_mon = 11, Dec.tm_mday = 31, Dec.tm_hour = 12;
  // −1 lets mktime decide daylight saving itself; mktime also fills tm_wday, which the bare
  // structure left at 0.
  Dec.tm_isdst = -1;
  std::mktime(&Dec);
  EXPECT_EQ(THeader::LastUpdatedText(Dec), "Thu Dec 31 12:00:00 GMT 2026");
}

TEST(HeaderText, KeywordValueAndRawRule) {
  // The value is everything after the first '=', trimmed of spaces and tabs at both ends, with its
  // quotes and any later '=' kept.
  EXPECT_EQ(THeader::KeywordValue("  Datum \t= \t\"A = B\" \t"), "\"A = B\"");
  // Without '=' the whole trimmed line is returned.
  EXPECT_EQ(THeader::KeywordValue("\tno equals "), "no equals");
  // A long value is cut to 255 characters.
  EXPECT_EQ(THeader::KeywordValue("x = " + std::string(300, 'v')).size(), 255u);
  struct {
    const char *Datum, *Projection;
    uint8_t Before, After;
  } Cases[] = {
      {"RAW", "RAW", coordEN, coordRaw},
      {"\"RAW\"", "MYRAWPROJ", coordLatLong, coordRaw},
      {"raw", "RAW", coordEN, coordEN}, // case-sensitive
      {"RAW", "", coordLatLong, coordLatLong},
  };
  for (const auto& Case : Cases) {
    uint8_t Type = Case.Before;
    // ApplyRawRule changes the type in place. As the cases show, it needs upper-case RAW in both
    // texts (a quoted datum or a longer projection name is enough) and leaves the type alone when
    // the projection is empty or the datum is lower-case.
    THeader::ApplyRawRule(Case.Datum, Case.Projection, Type);
    EXPECT_EQ(Type, Case.After) << Case.Datum << " / " << Case.Projection;
  }
}

} // namespace
} // namespace blendra
