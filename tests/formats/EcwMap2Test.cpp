#include "formats/self/EcwMap2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/ErrorReport.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "platform/NcsEcw.h"
#include "support/BmpFiles.h"
#include "support/EcwFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::EcwContents;
using test::EcwLayout;
using test::LastLine;
using test::MakeEcw;
using test::PythonReadEcw;
using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

const bool Registered = (RegisterFormats(), true);

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Cells of Cols x Rows x Bands, the bands of a cell together, row 0 first.
std::vector<uint8_t> Pattern(uint32_t Cols, uint32_t Rows, uint32_t Bands) {
  std::vector<uint8_t> P;
  for (uint32_t y = 0; y < Rows; ++y)
    for (uint32_t x = 0; x < Cols; ++x)
      for (uint32_t b = 0; b < Bands; ++b)
        P.push_back(static_cast<uint8_t>(40 + 9 * x + 5 * y + 60 * b + (x * y) % 5 * 3));
  return P;
}

// Every cell of a dataset in the same order, read one by one.
std::vector<uint8_t> Cells(TDataSetRoot2& Map) {
  std::vector<uint8_t> P;
  for (uint32_t r = 0; r < Map.GetRows(); ++r)
    for (uint32_t c = 0; c < Map.GetCols(); ++c)
      for (uint32_t b = 0; b < Map.GetBands(); ++b) {
        float V = -1;
        EXPECT_TRUE(Map.GetCell(c, r, b, V));
        P.push_back(static_cast<uint8_t>(V));
      }
  return P;
}

void ExpectNoCells(TECWMap2& Map) {
  float v = -1;
  EXPECT_FALSE(Map.GetCell(0, 0, 0, v));
  EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(Map.SetCell(0, 0, 0, 1));
  EXPECT_FALSE(Map.SeekLine(0, 0));
  std::vector<float> line(Map.GetCols() + 1);
  EXPECT_FALSE(Map.ReadRow(0, 0, line.data()));
  EXPECT_FALSE(Map.WriteRow(0, 0, line.data()));
  int32_t rgb = 0;
  EXPECT_FALSE(Map.GetRGB(0, 0, rgb));
}

// ---------------------------------------------------------------- round trips

// Images of one and three bands go through the facade into a file and back with every cell and
// their georeferencing: the file keeps the top-left cell's position and a negative Y increment,
// which reads back as a positive cell height. python3 reads the same file on its own.
TEST(EcwMap2Round, OneAndThreeBandsWithTheirGeoreferencing) {
  NEED_PYTHON();
  struct Case {
    uint32_t Bands, Cols, Rows;
    double CellX, CellY, RegX, RegY, Eastings, Northings;
  };
  const Case cases[] = {
      {1, 7, 5, 0.3, 0.3, 0, 0, 500000.15, 4200000.45},
      {3, 9, 4, 1.0 / 3600, 1.0 / 3600, 2, 3, 12.5 + 1.0 / 7200, 47.25 - 1.0 / 7200},
      {3, 5, 2, 0.1, 0.25, 0.5, 0.5, -73.05, -33.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bands) + " bands, cell " + std::to_string(c.CellX));
    TempDir dir;
    const std::string name = dir.File("round.ecw");
    const std::vector<uint8_t> pixels = Pattern(c.Cols, c.Rows, c.Bands);
    const double originX = c.Eastings - c.RegX * c.CellX;
    const double originY = c.Northings + c.RegY * c.CellY;
    {
      TDataSet2 out;
      ASSERT_TRUE(out.Open(name, c.Cols, c.Rows, ctUnsigned8, c.Bands, omCreate))
          << out.GetErrorText();
      ASSERT_NE(dynamic_cast<TECWMap2*>(out.DataSet()), nullptr);
      out.SetGeoInfo("WGS84", "WGS84", c.CellX, c.CellY, c.RegX, c.RegY, c.Eastings, c.Northings,
                     "GEODETIC");
      EXPECT_EQ(out.GetErrorText(), "");
      // Half the rows by lines, the rest by cells.
      for (uint32_t r = 0; r < c.Rows; ++r)
        for (uint32_t b = 0; b < c.Bands; ++b) {
          std::vector<float> line(c.Cols);
          for (uint32_t x = 0; x < c.Cols; ++x)
            line[x] = pixels[(size_t{r} * c.Cols + x) * c.Bands + b];
          if (r % 2 == 0) {
            ASSERT_TRUE(out.WriteRow(r, b, line.data()));
          } else {
            for (uint32_t x = 0; x < c.Cols; ++x)
              ASSERT_TRUE(out.SetCell(x, r, b, line[x]));
          }
        }
      // Until it is completed the name holds an empty file that keeps other writers away.
      EXPECT_EQ(ReadBytes(name).size(), 0u);
      ASSERT_TRUE(out.DataSet()->CompleteFile()) << out.DataSet()->FErrorText;
    }
    const EcwContents py = PythonReadEcw(name);
    ASSERT_TRUE(py.Ok) << py.Error;
    EXPECT_EQ(py.Version, 1u);
    EXPECT_EQ(py.Cols, c.Cols);
    EXPECT_EQ(py.Rows, c.Rows);
    EXPECT_EQ(py.Bands, c.Bands);
    EXPECT_EQ(py.Format, c.Bands == 1 ? 1u : 4u);
    EXPECT_EQ(py.IncrementX, c.CellX);
    EXPECT_EQ(py.IncrementY, -c.CellY);
    EXPECT_EQ(py.OriginX, originX);
    EXPECT_EQ(py.OriginY, originY);
    EXPECT_EQ(py.Datum, "RAW"); // not kept by the dataset
    EXPECT_EQ(py.Pixels, pixels);

    TDataSet2 in;
    ASSERT_TRUE(in.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << in.GetErrorText();
    EXPECT_EQ(in.GetKind(), fkECW);
    auto* map = dynamic_cast<TECWMap2*>(in.DataSet());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetCols(), c.Cols);
    EXPECT_EQ(map->GetRows(), c.Rows);
    EXPECT_EQ(map->GetBands(), c.Bands);
    EXPECT_EQ(map->GetCellType(), ctUnsigned8);
    EXPECT_FALSE(map->GetMSBFirst());
    EXPECT_EQ(map->GetCellSizeX(), c.CellX);
    EXPECT_EQ(map->GetCellSizeY(), c.CellY);
    EXPECT_EQ(in.GetOriginX(), originX);
    EXPECT_EQ(in.GetOriginY(), originY);
    EXPECT_EQ(Cells(*map), pixels);
    double x = 0, y = 0, col = 0, row = 0;
    map->CellToWorld(2, 1, x, y);
    EXPECT_DOUBLE_EQ(x, originX + 2 * c.CellX);
    EXPECT_DOUBLE_EQ(y, originY - c.CellY);
    map->WorldToCell(x, y, col, row);
    EXPECT_NEAR(col, 2, 1e-6);
    EXPECT_NEAR(row, 1, 1e-6);

    TECWMap2 described;
    ASSERT_TRUE(described.OpenRead(name)) << described.FErrorText;
    EXPECT_EQ(described.GetCols(), c.Cols);
    EXPECT_EQ(described.GetBands(), c.Bands);
    EXPECT_EQ(described.GetCellSizeY(), c.CellY);
    EXPECT_EQ(described.GetNorthings(), originY);
    ExpectNoCells(described);
  }
}

// Files laid out by hand: a north-up file (negative Y increment) and one whose Y increment is
// positive both give a positive cell height; four-band files are refused.
TEST(EcwMap2Round, ReadsFilesLaidOutByHand) {
  TempDir dir;
  for (double incrementY : {-0.5, 0.5}) {
    EcwLayout layout;
    layout.Cols = 3;
    layout.Rows = 2;
    layout.Bands = 3;
    layout.IncrementX = 0.5;
    layout.IncrementY = incrementY;
    layout.OriginX = 1000.25;
    layout.OriginY = 2000.75;
    layout.Pixels = Pattern(3, 2, 3);
    const std::string name = dir.File("hand.ecw");
    WriteBytes(name, MakeEcw(layout).Bytes);
    TECWMap2 map;
    ASSERT_TRUE(map.Open(name, 0, 0, ctSigned16, 3, omRead)) << map.FErrorText;
    EXPECT_EQ(map.GetCellType(), ctUnsigned8);
    EXPECT_EQ(map.GetCellSizeY(), 0.5);
    EXPECT_EQ(map.GetEastings(), 1000.25);
    EXPECT_EQ(map.GetNorthings(), 2000.75);
    EXPECT_EQ(Cells(map), layout.Pixels);
    float red = -1;
    ASSERT_TRUE(map.GetCell(1, 1, 0, red));
    EXPECT_EQ(red, layout.Pixels[(3 + 1) * 3]);
  }
  EcwLayout four;
  four.Cols = 2;
  four.Rows = 2;
  four.Bands = 4;
  four.Pixels = Pattern(2, 2, 4);
  WriteBytes(dir.File("four.ecw"), MakeEcw(four).Bytes);
  TECWMap2 map;
  EXPECT_FALSE(map.Open(dir.File("four.ecw"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(map.FErrorText,
            "Open read error 1 Bands not 1 or 3: 4 (only grey and RGB ECW images are read): " +
                dir.File("four.ecw"));
  EXPECT_FALSE(map.OpenRead(dir.File("four.ecw")));
  EXPECT_EQ(map.FErrorText,
            "Bands not 1 or 3: 4 (only grey and RGB ECW images are read): " + dir.File("four.ecw"));
  ExpectNoCells(map);
}

// ---------------------------------------------------------------- the buffer

// A 3-band image of 5 x 2 cells has rows of 16 bytes; cells clamp the band, round half to even
// and keep the low byte; whole rows give and take exactly what cells do.
TEST(EcwMap2Buffer, RowsMatchCellsByteForByte) {
  TempDir dir;
  TECWMap2 a, b;
  ASSERT_TRUE(a.Open(dir.File("a.ecw"), 5, 2, ctUnsigned8, 3, omCreate)) << a.FErrorText;
  ASSERT_TRUE(b.Open(dir.File("b.ecw"), 5, 2, ctUnsigned8, 3, omCreate));
  EXPECT_EQ(a.LineSize(), 16u);
  // A created buffer starts cleared, pad bytes included.
  EXPECT_EQ(std::vector<uint8_t>(a.Image(), a.Image() + 32), std::vector<uint8_t>(32, 0));
  const float values[5] = {2.5f, 3.5f, 256.0f, -1.0f, 300.7f};
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t band = 0; band < 3; ++band) {
      ASSERT_TRUE(a.WriteRow(r, band, values));
      for (uint32_t c = 0; c < 5; ++c)
        ASSERT_TRUE(b.SetCell(c, r, band, values[c]));
    }
  EXPECT_EQ(std::vector<uint8_t>(a.Image(), a.Image() + 32),
            std::vector<uint8_t>(b.Image(), b.Image() + 32));
  const std::vector<uint8_t> want = {2, 4, 0, 255, 45};
  for (uint32_t band = 0; band < 4; ++band) { // band 3 reads as band 2
    std::vector<float> line(5, -1);
    ASSERT_TRUE(a.ReadRow(1, band, line.data()));
    for (uint32_t c = 0; c < 5; ++c) {
      float cell = -1;
      ASSERT_TRUE(a.GetCell(c, 1, band, cell));
      EXPECT_EQ(line[c], cell);
      EXPECT_EQ(cell, want[c]);
    }
  }
  for (uint32_t r = 0; r < 2; ++r)
    EXPECT_EQ(a.Image()[r * 16 + 15], 0); // the pad byte
  float v = -1;
  EXPECT_FALSE(a.GetCell(5, 0, 0, v));
  EXPECT_FALSE(a.GetCell(0, 2, 0, v));
  EXPECT_FALSE(a.SetCell(0, 2, 0, 1));
  EXPECT_FALSE(a.SeekLine(2, 0));
  EXPECT_TRUE(a.SeekLine(1, 0));
  EXPECT_FALSE(a.Crop(0, 1, 0, 1));
}

// ---------------------------------------------------------------- life cycle

TEST(EcwMap2Life, CreatedImageReachesItsFileWhenCompletedOrDestroyed) {
  NEED_PYTHON();
  TempDir dir;
  std::vector<std::string> reports;
  const TErrorReportHook previous =
      SetErrorReportHook([&](const std::string& Message) { reports.push_back(Message); });
  const std::string late = dir.File("late.ecw");
  {
    auto map = std::make_unique<TECWMap2>();
    ASSERT_TRUE(map->Open(late, 4, 3, ctUnsigned8, 1, omCreate));
    ASSERT_TRUE(map->SetCell(1, 1, 0, 77));
    EXPECT_EQ(ReadBytes(late).size(), 0u);
  }
  EcwContents py = PythonReadEcw(late);
  ASSERT_TRUE(py.Ok) << py.Error;
  std::vector<uint8_t> want(12, 0); // cleared, but for the one cell set
  want[5] = 77;
  EXPECT_EQ(py.Pixels, want);
  EXPECT_EQ(py.OriginX, 0.0);
  EXPECT_EQ(py.IncrementX, 1.0);
  EXPECT_EQ(py.IncrementY, -1.0);
  // Read, never written back.
  const std::vector<uint8_t> bytes = ReadBytes(late);
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(late, 0, 0, ctUnsigned8, 1, omRead));
    ASSERT_TRUE(map.SetCell(0, 0, 0, 255)); // the buffer only
  }
  EXPECT_EQ(ReadBytes(late), bytes);

  // CompleteFile writes now; the destructor writes again only what changed since.
  const std::string now = dir.File("now.ecw");
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(now, 4, 3, ctUnsigned8, 3, omCreate));
    EXPECT_TRUE(map.CompleteFile()) << map.FErrorText;
    EXPECT_TRUE(FileExists(now));
    std::remove(now.c_str());
  }
  EXPECT_FALSE(FileExists(now));
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(now, 4, 3, ctUnsigned8, 3, omCreate));
    EXPECT_TRUE(map.CompleteFile());
    std::remove(now.c_str());
    map.SetGeoInfo("", "", 2.0, 2.0, 0, 0, 10, 20, "");
  }
  py = PythonReadEcw(now);
  ASSERT_TRUE(py.Ok) << py.Error;
  EXPECT_EQ(py.OriginY, 20.0);

  // A failure is told by CompleteFile, once; without it, by the error report.
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(dir.File("taken.ecw"), 4, 3, ctUnsigned8, 1, omCreate));
    std::remove(dir.File("taken.ecw").c_str());
    ASSERT_EQ(mkdir(dir.File("taken.ecw").c_str(), 0755), 0);
    EXPECT_FALSE(map.CompleteFile());
    EXPECT_EQ(map.FErrorText, "Cannot write the ECW file " + dir.File("taken.ecw") +
                                  ": Is a directory: " + dir.File("taken.ecw"));
  }
  EXPECT_TRUE(reports.empty());
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(dir.File("later.ecw"), 4, 3, ctUnsigned8, 1, omCreate));
    std::remove(dir.File("later.ecw").c_str());
    ASSERT_EQ(mkdir(dir.File("later.ecw").c_str(), 0755), 0);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(Contains(reports[0], "Cannot write the ECW file " + dir.File("later.ecw")))
      << reports[0];
  // An origin that is no number cannot be stored.
  {
    TECWMap2 map;
    ASSERT_TRUE(map.Open(dir.File("nan.ecw"), 4, 3, ctUnsigned8, 1, omCreate));
    map.SetGeoInfo("", "", 1.0, 1.0, 0, 0, std::nan(""), 0, "");
    EXPECT_FALSE(map.CompleteFile());
    EXPECT_TRUE(Contains(map.FErrorText, "origin X is not a finite number")) << map.FErrorText;
  }
  EXPECT_FALSE(FileExists(dir.File("nan.ecw")));
  SetErrorReportHook(previous);
  TECWMap2 empty;
  EXPECT_TRUE(empty.CompleteFile());
}

// Each compression finds its own image through its client, so images compressed at the same time
// on several threads each get their own cells.
TEST(EcwMap2Life, ImagesCompressedAtOnceKeepTheirOwnCells) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&dir, t] {
      for (int round = 0; round < 5; ++round) {
        TECWMap2 map;
        if (!map.Open(dir.File("t" + std::to_string(t) + "_" + std::to_string(round) + ".ecw"), 64,
                      48, ctUnsigned8, 3, omCreate))
          return;
        for (uint32_t r = 0; r < 48; ++r)
          for (uint32_t c = 0; c < 64; ++c)
            for (uint32_t b = 0; b < 3; ++b)
              map.SetCell(c, r, b, static_cast<float>(t * 50 + round * 7 + b));
        map.CompleteFile();
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < 4; ++t)
    for (int round = 0; round < 5; ++round) {
      TECWMap2 map;
      const std::string name =
          dir.File("t" + std::to_string(t) + "_" + std::to_string(round) + ".ecw");
      ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
      std::vector<uint8_t> want;
      for (int i = 0; i < 64 * 48; ++i)
        for (int b = 0; b < 3; ++b)
          want.push_back(static_cast<uint8_t>(t * 50 + round * 7 + b));
      EXPECT_EQ(Cells(map), want) << name;
    }
}

// What cannot be created fails at Open with a text and leaves no file; an ECW file is never
// opened for update.
TEST(EcwMap2Life, CreatingChecksWhatItCanAtOnce) {
  TempDir dir;
  const std::string longName = dir.File(std::string(200, 'n') + "/" + std::string(4000, 'x'));
  struct Case {
    std::string Name;
    uint32_t Cols, Rows;
    uint8_t CellType;
    uint32_t Bands;
    TOpenMode Mode;
    std::string Text;
  };
  const Case cases[] = {
      {dir.File("a.ecw"), 3, 2, ctUnsigned8, 1, omReadWrite,
       "Open mode 2 is not supported for ECW files"},
      {dir.File("a.ecw"), 3, 2, ctUnsigned8, 1, static_cast<TOpenMode>(3),
       "Open mode 3 is not supported"},
      {dir.File("a.ecw"), 3, 2, ctSigned16, 1, omCreate,
       "Not supported cell type(must be byte type): SIGNED16BITINTEGER"},
      {dir.File("a.ecw"), 3, 2, ctUnsigned8, 2, omCreate, "Wrong number of bands(must be 1 or 3)"},
      {dir.File("a.ecw"), 3, 2, ctUnsigned8, 4, omCreate, "Wrong number of bands"},
      {dir.File("a.ecw"), 0, 2, ctUnsigned8, 1, omCreate, "Wrong ECW size: 0 x 2"},
      {dir.File("a.ecw"), 3, 0, ctUnsigned8, 3, omCreate, "Wrong ECW size: 3 x 0"},
      {dir.File("a.ecw"), 400000000, 1, ctUnsigned8, 3, omCreate, "Wrong ECW size: 400000000"},
      {longName, 3, 2, ctUnsigned8, 1, omCreate, "File name too long: " + longName},
      {dir.File("no/such/folder/a.ecw"), 3, 2, ctUnsigned8, 1, omCreate,
       "No such file or directory"},
      {dir.Path(), 3, 2, ctUnsigned8, 1, omCreate, "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    {
      TECWMap2 map;
      EXPECT_FALSE(map.Open(c.Name, c.Cols, c.Rows, c.CellType, c.Bands, c.Mode));
      EXPECT_TRUE(Contains(map.FErrorText, c.Text)) << map.FErrorText;
      EXPECT_EQ(map.FErrorCode, ecOwnError);
      ExpectNoCells(map);
    }
    EXPECT_FALSE(PathExists(dir.File("a.ecw")));
  }
  // A name made too long after the open is refused when the file is written, never cut short.
  TECWMap2 map;
  ASSERT_TRUE(map.Open(dir.File("a.ecw"), 3, 2, ctUnsigned8, 1, omCreate));
  map.SetFileName(dir.File(std::string(5000, 'y')));
  EXPECT_FALSE(map.CompleteFile());
  EXPECT_TRUE(Contains(map.FErrorText, "File name too long")) << map.FErrorText;
}

// ---------------------------------------------------------------- damaged files

// Every failure to read ends the open with "Open read error 1", what the codec layer found and the
// file's name, once; a described-only open says "Could not open view for file" as the codec
// layer's callers always have, naming the file before the codec's text.
TEST(EcwMap2Damaged, OpenFailsWithWhatIsWrong) {
  TempDir dir;
  EcwLayout layout;
  layout.Cols = 6;
  layout.Rows = 3;
  layout.Bands = 1;
  layout.Pixels = Pattern(6, 3, 1);
  const test::EcwFile good = MakeEcw(layout);
  std::vector<uint8_t> garbled = good.Bytes;
  for (size_t i = good.RowStart[2] + 2; i < good.RowStart[3] - 4; ++i)
    garbled[i] ^= 0x33;
  std::vector<uint8_t> other = {0x65, 0x02, 0x01, 0x02, 0x00, 0x10, 0x00, 0x00};
  other.resize(400, 0x21);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Text; // between "Open read error 1 " and ": <name>"
    bool Described;   // OpenRead still succeeds (the damage lies in the rows)
  };
  const Case cases[] = {
      {"other.ecw", other,
       "Error: ECW file written by other ECW software: only Blendra's own lossless ECW files can "
       "be "
       "read here",
       false},
      {"plain.ecw", std::vector<uint8_t>(64, 'h'),
       "Error: Not an ECW file: it does not start with the ECW signature", false},
      {"cut.ecw", {good.Bytes.begin(), good.Bytes.end() - 3}, "Error: Damaged ECW file: ", false},
      {"garbled.ecw", garbled, "Status code: 1: Damaged ECW file: row 2 of 3 does not inflate",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir.File(c.Name);
    WriteBytes(name, c.Bytes);
    const std::string text = c.Text;
    TDataSet2 facade;
    EXPECT_FALSE(facade.Open(name, 0, 0, ctUnsigned8, 1, omRead));
    const std::string got = facade.GetErrorText();
    EXPECT_EQ(got.rfind("Open read error 1 " + text, 0), 0u) << got;
    EXPECT_EQ(got.find(name), got.size() - name.size()) << got;
    EXPECT_EQ(got.substr(got.size() - name.size() - 2, 2), ": ") << got;
    auto* map = dynamic_cast<TECWMap2*>(facade.DataSet());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->FErrorCode, 1);
    EXPECT_EQ(map->GetRows(), 0u);
    ExpectNoCells(*map);
    TECWMap2 described;
    EXPECT_EQ(described.OpenRead(name), c.Described);
    if (!c.Described) {
      EXPECT_EQ(described.FErrorText.rfind("Could not open view for file: " + name + " Error: ", 0),
                0u)
          << described.FErrorText;
    }
    EXPECT_EQ(ReadBytes(name), c.Bytes);
  }
  TECWMap2 map;
  EXPECT_FALSE(map.Open(dir.File("none.ecw"), 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(map.FErrorText, "Open read error 1 File not Exists: " + dir.File("none.ecw"));
  EXPECT_FALSE(map.OpenRead(dir.File("none.ecw")));
  EXPECT_EQ(map.FErrorText, "File not Exists: " + dir.File("none.ecw"));
}

// ---------------------------------------------------------------- runs of blendra-cli

class EcwMap2Cli : public ::testing::Test {
protected:
  int Cli(const std::string& Args, std::string& Out) {
    return test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Args + " 2>/dev/null", Out);
  }
  static std::string LastLine(std::string Text) {
    while (!Text.empty() && Text.back() == '\n')
      Text.pop_back();
    return Text.substr(Text.rfind('\n') == std::string::npos ? 0 : Text.rfind('\n') + 1);
  }
  // The cells and georeferencing of a bitmap as an ECW file laid out by hand.
  void BmpToEcw(const std::string& Bmp, const std::string& Ecw) {
    TDataSet2 in;
    ASSERT_TRUE(in.Open(Bmp, 0, 0, ctUnsigned8, 1, omRead)) << in.GetErrorText();
    TDataSetRoot2& map = *in.DataSet();
    EcwLayout layout;
    layout.Cols = map.GetCols();
    layout.Rows = map.GetRows();
    layout.Bands = static_cast<uint16_t>(map.GetBands());
    layout.IncrementX = map.GetCellSizeX();
    layout.IncrementY = -map.GetCellSizeY();
    layout.OriginX = in.GetOriginX();
    layout.OriginY = in.GetOriginY();
    layout.Pixels = Cells(map);
    WriteBytes(Ecw, MakeEcw(layout).Bytes);
  }
  TempDir Dir;
  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
  const std::string Pair =
      Quote(Samples + "aero1_pan.bmp") + " " + Quote(Samples + "aero1_colour.bmp");
};

// The sample pair into an ECW file holds exactly the pixels and grid of the same run into a
// bitmap (the codec is lossless), as python3 reads them.
TEST_F(EcwMap2Cli, SamplePairToEcw) {
  NEED_PYTHON();
  std::string text;
  const std::string out = Dir.File("sharp.ecw"), bmp = Dir.File("sharp.bmp");
  ASSERT_EQ(Cli(Pair + " " + Quote(out), text), 0) << text;
  EXPECT_EQ(LastLine(text), "Successful Finish");
  ASSERT_EQ(Cli(Pair + " " + Quote(bmp), text), 0) << text;
  const test::ColourImage reference = test::ReadColourBmp(bmp);
  ASSERT_TRUE(reference.Ok);
  const EcwContents py = PythonReadEcw(out);
  ASSERT_TRUE(py.Ok) << py.Error;
  ASSERT_EQ(py.Cols, uint32_t(reference.Cols));
  ASSERT_EQ(py.Rows, uint32_t(reference.Rows));
  ASSERT_EQ(py.Bands, 3u);
  std::vector<uint8_t> want;
  for (const test::Rgb& px : reference.Pixels)
    for (int v : {px.R, px.G, px.B})
      want.push_back(static_cast<uint8_t>(v));
  EXPECT_TRUE(py.Pixels == want);
  const std::vector<double> world = test::ReadWorldFile(Dir.File("sharp.bmpw"));
  ASSERT_EQ(world.size(), 6u);
  EXPECT_EQ(py.IncrementX, world[0]);
  EXPECT_EQ(py.IncrementY, world[3]);
  EXPECT_EQ(py.OriginX, world[4]);
  EXPECT_EQ(py.OriginY, world[5]);
  // Nothing beside the ECW file: its georeferencing is inside it.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"sharp.ecw", "sharp.bmp", "sharp.bmpw"}));
}

// ECW inputs give the very bytes of the run from bitmaps: the pair laid out by hand, and the
// run's own ECW output read back as the colour image.
TEST_F(EcwMap2Cli, EcwInputsGiveTheBitmapRun) {
  std::string text;
  BmpToEcw(Samples + "aero1_pan.bmp", Dir.File("pan.ecw"));
  BmpToEcw(Samples + "aero1_colour.bmp", Dir.File("colour.ecw"));
  const std::string reference = Dir.File("reference.bmp");
  ASSERT_EQ(Cli(Pair + " " + Quote(reference), text), 0) << text;
  struct Case {
    std::string Pan, Colour;
  };
  const std::string pan = Samples + "aero1_pan.bmp", colour = Samples + "aero1_colour.bmp";
  for (const Case& c : {Case{Dir.File("pan.ecw"), colour}, Case{pan, Dir.File("colour.ecw")},
                        Case{Dir.File("pan.ecw"), Dir.File("colour.ecw")}}) {
    SCOPED_TRACE(c.Pan + " + " + c.Colour);
    const std::string out = Dir.File("out.bmp");
    ASSERT_EQ(Cli(Quote(c.Pan) + " " + Quote(c.Colour) + " " + Quote(out), text), 0) << text;
    EXPECT_EQ(LastLine(text), "Successful Finish");
    EXPECT_TRUE(ReadBytes(out) == ReadBytes(reference));
    EXPECT_EQ(ReadText(Dir.File("out.bmpw")), ReadText(reference + "w"));
  }
  // The run's ECW output as the colour image, against its bitmap twin.
  ASSERT_EQ(Cli(Pair + " " + Quote(Dir.File("sharp.ecw")), text), 0) << text;
  ASSERT_EQ(
      Cli(Quote(pan) + " " + Quote(Dir.File("sharp.ecw")) + " " + Quote(Dir.File("a.bmp")), text),
      0)
      << text;
  ASSERT_EQ(Cli(Quote(pan) + " " + Quote(reference) + " " + Quote(Dir.File("b.bmp")), text), 0)
      << text;
  EXPECT_TRUE(ReadBytes(Dir.File("a.bmp")) == ReadBytes(Dir.File("b.bmp")));

  // A damaged ECW input ends the run with what is wrong and its name; an ECW of other software
  // says so.
  const std::vector<uint8_t> bytes = ReadBytes(Dir.File("colour.ecw"));
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
  WriteBytes(Dir.File("cut.ecw"), cut);
  EXPECT_EQ(
      Cli(Quote(pan) + " " + Quote(Dir.File("cut.ecw")) + " " + Quote(Dir.File("x.bmp")), text), 1);
  EXPECT_EQ(LastLine(text).rfind(
                "Open read error 1 Error: Damaged ECW file: the rows are said to take ", 0),
            0u)
      << text;
  EXPECT_EQ(LastLine(text).find(": " + Dir.File("cut.ecw")),
            LastLine(text).size() - Dir.File("cut.ecw").size() - 2)
      << text;
  std::vector<uint8_t> other = {0x65, 0x02, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00};
  other.resize(300, 7);
  WriteBytes(Dir.File("other.ecw"), other);
  EXPECT_EQ(
      Cli(Quote(pan) + " " + Quote(Dir.File("other.ecw")) + " " + Quote(Dir.File("x.bmp")), text),
      1);
  EXPECT_TRUE(Contains(LastLine(text), "ECW file written by other ECW software")) << text;
}

} // namespace
} // namespace blendra
