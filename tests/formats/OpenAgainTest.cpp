// A file opened again for another thread (TDataSet2::OpenAgain): the same class, the same cells
// and the same place, with what the side files gave taken from the first open rather than read
// again. The side files are changed between the two opens, so that a second reading would show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/OpenInfo.h"
#include "formats/Formats.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;
using test::WriteText;

const bool Registered = (RegisterFormats(), true);

// A 5 x 3 image of Bands bands, cell (c, r) of band b holding 40 * b + 10 * r + c, placed by
// SetGeoInfo with decimal cell sizes and an origin off the whole numbers.
void MakeImage(const std::string& Name, uint32_t Bands) {
  TDataSet2 Out;
  ASSERT_TRUE(Out.Open(Name, 5, 3, ctUnsigned8, Bands, omCreate)) << Out.GetErrorText();
  for (uint32_t B = 0; B < Bands; ++B)
    for (uint32_t R = 0; R < 3; ++R)
      for (uint32_t C = 0; C < 5; ++C)
        ASSERT_TRUE(Out.SetCell(C, R, B, static_cast<float>(40 * B + 10 * R + C)));
  Out.SetGeoInfo("UNKNOWN", "UNKNOWN", 0.25, 0.25, 0, 0, 1000.125, 2000.375, "UNKNOWN");
  ASSERT_TRUE(Out.DataSet()->FinishFile()) << Out.GetErrorText();
}

TEST(OpenAgain, TakesTheSideFilesOfTheFirstOpen) {
  struct Case {
    const char* Name;
    const char* WorldFile; // the world file the image is written with, or null
    int32_t Kind;
    uint32_t Bands;
    int32_t Points; // control points read from "a.gcp"; -1: the format reads none
  } Cases[] = {
      {"a.bmp", "a.bmpw", fkBMP, 3, 2},
      {"a.tif", "a.tfw", fkTIF, 1, 2},
      {"a.jpg", "a.jgw", fkJPG, 1, -1},
      {"a.ecw", nullptr, fkECW, 3, -1}, // placed by the file itself
  };
  const auto Points = [](const TDataSet2& Image) {
    const TGCPList* List = Image.DataSet()->GetGCPList();
    return List ? List->Count() : -1;
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Image = Dir.File(C.Name);
    MakeImage(Image, C.Bands);
    WriteText(Dir.File("a.gcp"), ";D=WGS84\nA Yes 1.5 2.5 100 200 3\nB No 3 4 5 6 7\n");

    TDataSet2 First;
    ASSERT_TRUE(First.Open(Image, 0, 0, ctUnsigned8, 1, omRead)) << First.GetErrorText();
    ASSERT_EQ(First.GetKind(), C.Kind);
    // The centre of cell (0, 0) is the world file's X, Y; the cell size is by hand 0.25.
    EXPECT_DOUBLE_EQ(First.GetOriginX(), 1000.125);
    EXPECT_DOUBLE_EQ(First.GetOriginY(), 2000.375);

    // Another place in the world file and no control points: a reading of either would show.
    if (C.WorldFile) WriteText(Dir.File(C.WorldFile), "2\n0\n0\n-2\n7.5\n8.5\n");
    std::remove(Dir.File("a.gcp").c_str());

    TDataSet2 Again;
    ASSERT_TRUE(Again.OpenAgain(First)) << Again.GetErrorText();
    EXPECT_EQ(Again.GetKind(), C.Kind);
    EXPECT_EQ(Again.GetCols(), 5u);
    EXPECT_EQ(Again.GetRows(), 3u);
    EXPECT_EQ(Again.GetBands(), First.GetBands());
    EXPECT_DOUBLE_EQ(Again.GetCellSize(), 0.25);
    EXPECT_DOUBLE_EQ(Again.GetOriginX(), 1000.125);
    EXPECT_DOUBLE_EQ(Again.GetOriginY(), 2000.375);
    std::string Projection, FirstProjection;
    Again.GetProjection(Projection);
    First.GetProjection(FirstProjection);
    EXPECT_EQ(Projection, FirstProjection);
    EXPECT_EQ(Projection, C.WorldFile ? "UNKNOWN" : "RAW");
    EXPECT_EQ(Points(First), C.Points);
    EXPECT_EQ(Points(Again), C.Points);
    for (uint32_t B = 0; B < Again.GetBands(); ++B)
      for (uint32_t R = 0; R < 3; ++R)
        for (uint32_t Col = 0; Col < 5; ++Col) {
          float Got = -1, Want = -2;
          ASSERT_TRUE(Again.GetCell(Col, R, B, Got));
          ASSERT_TRUE(First.GetCell(Col, R, B, Want));
          EXPECT_EQ(Got, Want) << Col << "," << R << "," << B;
        }

    // A fresh open reads the changed world file: cell (0, 0) at (7.5, 8.5), cells of 2.
    if (!C.WorldFile) continue;
    TDataSet2 Fresh;
    ASSERT_TRUE(Fresh.Open(Image, 0, 0, ctUnsigned8, 1, omRead)) << Fresh.GetErrorText();
    EXPECT_DOUBLE_EQ(Fresh.GetOriginX(), 7.5);
    EXPECT_DOUBLE_EQ(Fresh.GetOriginY(), 8.5);
  }
}

TEST(OpenAgain, NeedsAnOpenSource) {
  TDataSet2 None, Again;
  EXPECT_FALSE(Again.OpenAgain(None));
  EXPECT_EQ(Again.GetErrorText(), "No file");
}

// What detection reads of a file, once: its first bytes, its size and the names beside it.
TEST(OpenInfo, ReadsTheFileAndItsFolderOnce) {
  TempDir Dir;
  WriteText(Dir.File("x.bmp"), "BM and some more bytes");
  WriteText(Dir.File("x.bmpw"), "1\n");
  ASSERT_EQ(mkdir(Dir.File("x.gcp").c_str(), 0755), 0);

  TOpenInfo Info(Dir.File("x.bmp"));
  EXPECT_TRUE(Info.Exists());
  EXPECT_TRUE(Info.IsRegular());
  EXPECT_EQ(Info.Size(), 22);
  ASSERT_EQ(Info.HeadSize(), 22u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Info.Head()), 2), "BM");
  EXPECT_TRUE(Info.Descriptor().IsOpen());
  EXPECT_TRUE(Info.SideIsRegular(Dir.File("x.bmpw")));
  EXPECT_TRUE(Info.SideIsFile(Dir.File("x.bmpw")));
  EXPECT_TRUE(Info.SideExists(Dir.File("x.gcp")));
  EXPECT_FALSE(Info.SideIsFile(Dir.File("x.gcp"))); // a folder
  EXPECT_FALSE(Info.SideIsRegular(Dir.File("x.gcp")));
  EXPECT_FALSE(Info.SideExists(Dir.File("x.wld")));
  // The listing is of the moment of the open: a file made later is not seen.
  WriteText(Dir.File("x.wld"), "1\n");
  EXPECT_FALSE(Info.SideExists(Dir.File("x.wld")));

  TOpenInfo Missing(Dir.File("none.bmp"));
  EXPECT_FALSE(Missing.Exists());
  EXPECT_FALSE(Missing.Descriptor().IsOpen());
  TOpenInfo Folder(Dir.File("x.gcp"));
  EXPECT_FALSE(Folder.Exists());
  WriteText(Dir.File("e.bmp"), "");
  TOpenInfo Zero(Dir.File("e.bmp"));
  EXPECT_TRUE(Zero.Exists());
  EXPECT_EQ(Zero.HeadSize(), 0u);
  EXPECT_TRUE(Zero.ReadError().empty());
}

} // namespace
} // namespace blendra
