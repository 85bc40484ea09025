#include <gtest/gtest.h>

#include <cmath>

#include "dataset/DataSet2.h"
#include "support/RawDataSet.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Head(std::initializer_list<uint8_t> first) {
  std::vector<uint8_t> bytes(first);
  bytes.resize(16, 0x20);
  return bytes;
}

std::vector<uint8_t> Head(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(std::max<size_t>(bytes.size(), 16), 0x20);
  return bytes;
}

TEST(Detection, ByExtension) {
  struct Case {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"out.tiff", fkTIF},
      {"out.jpeg", fkUnknown},
      {"a.dat", fkUnknown},
      {"out.bmpw", fkBMP},
      {"x.hgt", fkHGT},
      {"x.raw", fkUnknown},
      {"scene.ERS", fkERS},
      {"scene.osd", fkOSD},
      {"t.001", fkNOG},
      {"noext", fkUnknown},
      {"dir.bmp/file", fkUnknown},
      {"/a.b/c.jpg", fkJPG},
      {"x.byt", fkBYT},
      {"x.bit", fkBIT},
      {"x.dcr", fkDCR},
      {"x.ecw", fkECW},
      {"x.rsw", fkRSW},
      {"x.veg", fkVEG},
      {"x.dtm", fkDTM},
      {"x.gif", fkGIF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectByExtension(c.name), c.kind) << c.name;
}

TEST(Detection, ByContentFollowsTheSignatureOrder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
  } cases[] = {
      {"a.tif", Head("ORTH"), fkOSD},
      {"b.bmp", Head("DatasetHeader Begin"), fkERS}, // the name does not matter
      {"c.x", Head("gif8"), fkGIF},
      {"d.tif", Head("IIII"), fkOSDRaw}, // four letters I are not TIFF
      {"e.x", Head("MMMM"), fkOSDRaw},
      {"f.x", Head({'I', 'I', '*', 0}), fkTIF},
      {"g.x", Head({'m', 'm', 0, '*'}), fkTIF},
      {"h.x", Head("BM"), fkBMP},
      {"i.x", Head({0x00, 0x00, 0x80, 0xBF}), fkDTM},
      {"j.x", Head({0x65, 0x02, 0x01, 0x02}), fkECW},
      {"k.x", Head("rsw"), fkRSW},
      {"l.x", Head({0xFF, 0xD8, 0xFF, 0xE0}), fkJPG},
      {"m.x", Head("BITR"), fkBIT},
      {"n.x", Head("BYTR"), fkBYT},
      {"o.x", Head("bitr"), fkUnknown}, // exact bytes, not letters
      {"tile.hgt", Head({1, 2, 3, 4}), fkHGT},
      {"tile.raw", Head({1, 2, 3, 4}), fkUnknown},
      {"v.veg", Head({1, 2, 3, 4}), fkVEG},
      {"n.001", Head({1, 2, 3, 4}), fkNOG},
      {"e.ecw", Head({1, 2, 3, 4}), fkECW},
      {"t.tif", Head({1, 2, 3, 4}), fkUnknown}, // other extensions need their signature
  };
  for (const Case& c : cases) {
    WriteBytes(dir.File(c.name), c.bytes);
    EXPECT_EQ(DetectByContent(dir.File(c.name)), c.kind) << c.name;
    EXPECT_EQ(DetectErrorText(), "") << c.name;
  }
}

TEST(Detection, MissingAndShortFiles) {
  TempDir dir;
  EXPECT_EQ(DetectByContent(dir.File("none.bmp")), fkNoFile);
  EXPECT_EQ(DetectByContent(dir.Path()), fkNoFile); // a folder is no file

  WriteBytes(dir.File("short.bmp"), {'B', 'M', 0, 0, 0, 0, 0});
  EXPECT_EQ(DetectByContent(dir.File("short.bmp")), fkUnknown);
  EXPECT_EQ(DetectErrorText(), "Read beyond end of file");

  // The next detection starts afresh.
  WriteBytes(dir.File("plain.txt"), Head("hello world"));
  EXPECT_EQ(DetectByContent(dir.File("plain.txt")), fkUnknown);
  EXPECT_EQ(DetectErrorText(), "");
}

TEST(Facade, OpenFailuresCarryTheirText) {
  TempDir dir;
  WriteBytes(dir.File("short.bmp"), {'B', 'M', 0});
  WriteBytes(dir.File("notes.txt"), Head("just some text"));
  WriteBytes(dir.File("image.tif"), Head({'I', 'I', '*', 0}));

  struct Case {
    std::string name;
    uint8_t mode;
    std::string text;
  } cases[] = {
      {"", 0, "No file name"},
      {"", 1, "No file name"},
      {dir.File("missing.bmp"), 0, "No file: " + dir.File("missing.bmp")},
      {dir.File("missing.bmp"), 2, "No file: " + dir.File("missing.bmp")},
      {dir.File("short.bmp"), 0, "Read beyond end of file"},
      {dir.File("notes.txt"), 0, "Unknown file format: " + dir.File("notes.txt")},
      {dir.File("out.jpeg"), 1, "Unknown file format: " + dir.File("out.jpeg")},
      {dir.File("image.tif"), 0,
       "Unknown format: TIFF files are not supported (" + dir.File("image.tif") + ")"},
  };
  for (const Case& c : cases) {
    TDataSet2 facade;
    EXPECT_FALSE(facade.Open(c.name, 3, 2, 1, 3, c.mode)) << c.name;
    EXPECT_EQ(facade.GetErrorText(), c.text) << c.name;
    EXPECT_EQ(facade.DataSet(), nullptr);
  }
  // Creating must not leave a file behind when no format takes the name.
  EXPECT_TRUE(test::ReadBytes(dir.File("out.jpeg")).empty());
}

// Once a format's class has been created, its own failure text is the facade's.
TEST(Facade, DatasetFailureTextComesFromTheDataset) {
  TempDir dir;
  WriteBytes(dir.File("broken.bmp"), Head("BM not really a bitmap"));
  TDataSet2 reader;
  EXPECT_FALSE(reader.Open(dir.File("broken.bmp"), 0, 0, 1, 1, 0));
  ASSERT_NE(reader.DataSet(), nullptr);
  EXPECT_EQ(reader.GetErrorText(), reader.DataSet()->FErrorText);
  EXPECT_NE(reader.GetErrorText(), "");

  TDataSet2 writer;
  EXPECT_FALSE(writer.Open(dir.File("out.bmp"), 3, 2, 3, 3, 1));
  EXPECT_EQ(writer.GetErrorText(),
            "Not supported cell type(must be byte type): SIGNED16BITINTEGER");

  TDataSet2 created;
  ASSERT_TRUE(created.Open(dir.File("new.bmp"), 3, 2, 1, 3, 1)) << created.GetErrorText();
  EXPECT_EQ(created.GetCols(), 3u);
  EXPECT_EQ(created.GetRows(), 2u);
}

TEST(Facade, NeutralAnswersWithoutADataset) {
  TDataSet2 facade;
  EXPECT_EQ(facade.GetCols(), 0u);
  EXPECT_EQ(facade.GetRows(), 0u);
  EXPECT_EQ(facade.GetCellType(), 1);
  EXPECT_EQ(facade.GetCellSize(), 1.0);
  EXPECT_EQ(facade.GetOriginX(), 0.0);
  EXPECT_EQ(facade.GetOriginY(), 0.0);
  std::string s = "kept";
  facade.GetSpheroid(s);
  facade.GetDatum(s);
  facade.GetProjection(s);
  EXPECT_EQ(s, "kept");
  float v = 7.0f;
  EXPECT_FALSE(facade.GetCell(0, 0, 0, v));
  EXPECT_FALSE(facade.SetCell(0, 0, 0, 1.0f));
  EXPECT_FALSE(facade.GetCellAtXY(0, v, 0.0, 0.0, 0, 0.0f));
  EXPECT_EQ(v, 7.0f);
  facade.SetGeoInfo("a", "b", 1, 1, 0, 0, 0, 0, "c"); // nothing to do, nothing fails
  facade.SetErrorText("own text");
  EXPECT_EQ(facade.GetErrorText(), "own text");
}

// A facade over a 5 x 4 one-band float raster with origin (100, 200) and cells of 10 x 10;
// cell (c, r) holds 10 * r + c.
class FacadeSampling : public ::testing::Test {
protected:
  void SetUp() override {
    auto ds = std::make_unique<test::TRawDataSet>();
    ASSERT_TRUE(ds->Open(dir.File("grid.raw"), 5, 4, 6, 1, omCreate));
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < 5; ++c)
        ASSERT_TRUE(ds->SetCell(c, r, 0, float(10 * r + c)));
    ds->SetGeoInfo("RAW", "RAW", 10.0, 10.0, 0.0, 0.0, 100.0, 200.0, "RAW");
    facade.FDataSet = std::move(ds);
  }
  double X(double col) const { return 100.0 + 10.0 * col; }
  double Y(double row) const { return 200.0 - 10.0 * row; }

  TempDir dir;
  TDataSet2 facade;
};

TEST_F(FacadeSampling, Nearest) {
  struct Case {
    double col, row;
    bool ok;
    float value;
  } cases[] = {
      {2.5, 0, true, 2}, // halves go to the even neighbour
      {3.5, 0, true, 4},    {2.4, 1.6, true, 22},
      {0, 0, true, 0},      {-0.2, 0, false, -1}, // west of the origin, even within half a cell
      {0, -0.2, false, -1},                       // north of the origin
      {-1, 0, false, -1},                         // one cell west of the origin
      {4.4, 3.4, true, 34}, {4.6, 0, false, -1},  // nearest column 5 does not exist
      {0, 3.6, false, -1},  {1e12, 0, false, -1},
  };
  for (const Case& c : cases) {
    float v = -1.0f;
    EXPECT_EQ(facade.GetCellAtXY(0, v, X(c.col), Y(c.row), 0, -9.0f), c.ok)
        << c.col << "," << c.row;
    EXPECT_EQ(v, c.value) << c.col << "," << c.row;
  }
  float v = -1.0f;
  EXPECT_FALSE(facade.GetCellAtXY(0, v, std::nan(""), Y(1), 0, -9.0f));
  EXPECT_EQ(v, -1.0f);
}

TEST_F(FacadeSampling, Bilinear) {
  struct Case {
    double col, row;
    bool ok;
    float value;
  } cases[] = {
      {2.5, 1.5, true, 17.5f},     {0.25, 0, true, 0.25f},
      {2.00005, 3.0, true, 32.0f}, // within 0.0001 of a cell: read directly
      {4.0, 3.0, true, 34.0f},     // the last cell itself
      {4.5, 1.0, false, -9.0f},    // inside the last column
      {1.0, 3.5, false, -9.0f},    // inside the last line
      {-1.0, 0.0, false, -1.0f},   // west of the origin: value untouched
  };
  for (const Case& c : cases) {
    float v = -1.0f;
    EXPECT_EQ(facade.GetCellAtXY(0, v, X(c.col), Y(c.row), 1, -9.0f), c.ok)
        << c.col << "," << c.row;
    EXPECT_FLOAT_EQ(v, c.value) << c.col << "," << c.row;
  }
  // A neighbour holding the null value makes the sample missing.
  ASSERT_TRUE(facade.SetCell(3, 2, 0, -9.0f));
  float v = 0.0f;
  EXPECT_FALSE(facade.GetCellAtXY(0, v, X(2.5), Y(1.5), 1, -9.0f));
  EXPECT_EQ(v, -9.0f);
}

TEST_F(FacadeSampling, ForwardsGeometryAndGeoreferencing) {
  EXPECT_EQ(facade.GetCols(), 5u);
  EXPECT_EQ(facade.GetRows(), 4u);
  EXPECT_EQ(facade.GetCellType(), 6);
  EXPECT_EQ(facade.GetCellSize(), 10.0);
  EXPECT_EQ(facade.GetOriginX(), 100.0);
  EXPECT_EQ(facade.GetOriginY(), 200.0);
  facade.DataSet()->SetCellSizeX(0.0);
  EXPECT_EQ(facade.GetCellSize(), 1.0);

  // Georeferencing from registration point and cell sizes, as the base class computes it.
  facade.SetGeoInfo("S", "D", 2.0, 3.0, 10.0, 20.0, 1000.0, 5000.0, "P");
  EXPECT_EQ(facade.GetOriginX(), 980.0);
  EXPECT_EQ(facade.GetOriginY(), 5060.0);
  std::string s;
  facade.GetDatum(s);
  EXPECT_EQ(s, "D");

  facade.SetErrorText("from the dataset");
  EXPECT_EQ(facade.DataSet()->FErrorText, "from the dataset");
  EXPECT_EQ(facade.FErrorText, "");
}

} // namespace
} // namespace blendra
