/*
 * Tests TJpgMap2, the JPEG dataset, from several sides. Files made by cjpeg and gdal_translate
 * must decode byte for byte as djpeg decodes them, and files this class writes must read back in
 * GDAL. Other tests check the row-padded cell buffer, Crop, world-file lookup and writing, when
 * the image reaches disk, damaged inputs, and whole runs of blendra-cli. The helpers at the top
 * write and parse binary PGM/PPM files, copy every cell out of or into a map, and run shell
 * commands. Tests that need djpeg, cjpeg or the GDAL tools skip themselves when those programs are
 * missing.
 */
#include "formats/self/JpgMap2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/ErrorReport.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "platform/Ijl.h"
#include "support/BmpFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::LastLine;
using test::Quote;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// Pixels with interleaved bands, top row first: what PGM and PPM files hold.
struct Pixels {
  // Sizes in pixels and samples per pixel; Bytes holds Rows * Cols * Channels samples, with all
  // bands of a pixel side by side.
  int Cols = 0, Rows = 0, Channels = 0;
  std::vector<uint8_t> Bytes;
  // Offset is (Y * Cols + X) * Channels + B, worked out in size_t. For example, with Cols 13 and
  // Channels 3, pixel (2, 1) band 1 is at (13 + 2) * 3 + 1 = 46.
  uint8_t At(int X, int Y, int B) const {
    return Bytes[(static_cast<size_t>(Y) * Cols + X) * Channels + B];
  }
};

// Smooth gradients with some detail, so that the encoders have work to do.
Pixels Pattern(int Cols, int Rows, int Channels) {
  // The uint8_t cast wraps the sum modulo 256. For example, x 2, y 3, b 1 gives 40 + 18 + 15 + 60
  // + 3 = 136, and x 20, y 17, b 2 gives 425, which is stored as 169.
  Pixels P{Cols, Rows, Channels, {}};
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Cols; ++x)
      for (int b = 0; b < Channels; ++b)
        P.Bytes.push_back(static_cast<uint8_t>(40 + 9 * x + 5 * y + 60 * b + ((x * y) % 5) * 3));
  return P;
}

// Writes the header "P5" for one channel and "P6" for any other count, then width, height and a
// largest value of 255, each followed by a newline. The raw samples follow with no padding.
void WritePnm(const std::string& Name, const Pixels& P) {
  const std::string Head = std::string(P.Channels == 1 ? "P5" : "P6") + "\n" +
                           std::to_string(P.Cols) + " " + std::to_string(P.Rows) + "\n255\n";
  std::vector<uint8_t> Bytes(Head.begin(), Head.end());
  Bytes.insert(Bytes.end(), P.Bytes.begin(), P.Bytes.end());
  WriteBytes(Name, Bytes);
}

// Parses only what WritePnm, djpeg and gdal_translate write: one byte per sample and no check of
// the largest value.
Pixels ReadPnm(const std::string& Name) {
  const std::vector<uint8_t> Bytes = ReadBytes(Name);
  Pixels P;
  size_t At = 0;
  // Magic, width, height, largest value, each after blanks and comments.
  auto Token = [&]() {
    std::string T;
    while (At < Bytes.size()) {
      // A comment runs up to its newline; the newline is then eaten as a blank on the next pass.
      if (Bytes[At] == '#')
        while (At < Bytes.size() && Bytes[At] != '\n')
          ++At;
      else if (std::isspace(Bytes[At]))
        ++At;
      else
        break;
    }
    // Stops at the first blank without consuming it, which is why one byte is skipped after the
    // last header token.
    while (At < Bytes.size() && !std::isspace(Bytes[At]))
      T += static_cast<char>(Bytes[At++]);
    return T;
  };
  const std::string Magic = Token();
  // Any magic other than "P5" is taken as three-channel PPM.
  P.Channels = Magic == "P5" ? 1 : 3;
  P.Cols = std::stoi(Token());
  P.Rows = std::stoi(Token());
  // The largest value is read and dropped; 255 is assumed.
  Token();
  ++At; // the one blank before the samples
  P.Bytes.assign(Bytes.begin() + static_cast<long>(At), Bytes.end());
  // A short or long sample block means the header and data disagree; it fails the test, but the
  // bytes are still returned.
  EXPECT_EQ(P.Bytes.size(), static_cast<size_t>(P.Cols) * P.Rows * P.Channels) << Name;
  return P;
}

// Every cell of an opened dataset, in the same order.
Pixels Cells(TJpgMap2& Map) {
  // Walks rows, then columns, then bands, the same order Pixels uses, so the result compares
  // directly with a parsed PNM.
  Pixels P{static_cast<int>(Map.GetCols()),
           static_cast<int>(Map.GetRows()),
           static_cast<int>(Map.GetBands()),
           {}};
  for (uint32_t r = 0; r < Map.GetRows(); ++r)
    for (uint32_t c = 0; c < Map.GetCols(); ++c)
      for (uint32_t b = 0; b < Map.GetBands(); ++b) {
        // Seeded with -1 so a read that fails without setting V still shows up, beside the EXPECT.
        float V = -1;
        EXPECT_TRUE(Map.GetCell(c, r, b, V));
        // Cells hold whole numbers 0..255 for 8-bit images, so the cast keeps the value.
        P.Bytes.push_back(static_cast<uint8_t>(V));
      }
  return P;
}

// A failed ASSERT here returns from this helper only, not from the calling test, so callers go on
// after a failure.
void SetCells(TJpgMap2& Map, const Pixels& P) {
  for (int r = 0; r < P.Rows; ++r)
    for (int c = 0; c < P.Cols; ++c)
      for (int b = 0; b < P.Channels; ++b)
        ASSERT_TRUE(Map.SetCell(c, r, b, P.At(c, r, b)));
}

// Stderr is merged into the captured output so that a failing command's messages appear in the
// test failure. The status is returned so callers can ASSERT on it.
int Shell(const std::string& Command) {
  std::string Out;
  const int Status = test::RunCommand(Command + " 2>&1", Out);
  EXPECT_EQ(Status, 0) << Command << "\n" << Out;
  return Status;
}

// libjpeg-turbo's own decoder, with its default settings.
Pixels Djpeg(const std::string& Jpeg, const std::string& Folder) {
  const std::string Out = Folder + "/djpeg.pnm";
  // With -pnm, djpeg writes PGM for grey images and PPM for colour, which ReadPnm parses.
  Shell("djpeg -pnm -outfile " + Quote(Out) + " " + Quote(Jpeg));
  return ReadPnm(Out);
}

// Compares only up to the shorter of the two byte vectors and gives 0 when either is empty;
// differing sizes are checked by the callers.
int MaxDifference(const Pixels& A, const Pixels& B) {
  int Worst = 0;
  for (size_t i = 0; i < A.Bytes.size() && i < B.Bytes.size(); ++i)
    Worst = std::max(Worst, std::abs(int{A.Bytes[i]} - int{B.Bytes[i]}));
  return Worst;
}

// All four programs are needed by the tests that use this, so a missing one skips the test rather
// than failing it.
bool HaveTools() {
  return test::HaveProgram("djpeg") && test::HaveProgram("cjpeg") &&
         test::HaveProgram("gdal_translate") && test::HaveProgram("gdalinfo");
}

// GTEST_SKIP returns from the enclosing function, so this macro has to stand directly in a test
// body.
#define NEED_TOOLS()                                                                               \
  if (!HaveTools()) GTEST_SKIP() << "djpeg, cjpeg or the GDAL tools are not installed"

// ---------------------------------------------------------------- files of other software

TEST(JpgMap2Others, DecodesLikeLibjpegTurbosOwnDecoder) {
  // The cases cover grey and colour, low quality, a single band taken from colour, progressive and
  // arithmetic coding, one-row restart intervals without chroma subsampling, and a sample file
  // from the source tree.
  NEED_TOOLS();
  TempDir dir;
  const std::string grey = dir.File("grey.pgm"), colour = dir.File("colour.ppm");
  const std::string narrow = dir.File("narrow.ppm");
  WritePnm(grey, Pattern(13, 7, 1));
  WritePnm(colour, Pattern(13, 7, 3));
  WritePnm(narrow, Pattern(5, 3, 3));
  struct Case {
    const char* Name;
    std::string Command; // makes Name in the folder; empty: a file of its own
    int Bands;
  };
  // Commands for gdal_translate take the output name as their last argument; those ending in ">"
  // send cjpeg's standard output into the quoted name appended below.
  const Case cases[] = {
      {"gdal-grey.jpg", "gdal_translate -q -of JPEG " + Quote(grey), 1},
      {"gdal-colour.jpg", "gdal_translate -q -of JPEG " + Quote(colour), 3},
      {"gdal-narrow-q30.jpg", "gdal_translate -q -of JPEG -co QUALITY=30 " + Quote(narrow), 3},
      {"gdal-one-band-of-colour.jpg", "gdal_translate -q -of JPEG -b 2 " + Quote(colour), 1},
      {"cjpeg-progressive.jpg", "cjpeg -progressive -quality 85 " + Quote(colour) + " >", 3},
      {"cjpeg-grey-arithmetic.jpg", "cjpeg -arithmetic -grayscale " + Quote(colour) + " >", 1},
      {"cjpeg-restart-444.jpg", "cjpeg -restart 1 -sample 1x1 " + Quote(colour) + " >", 3},
      {"aero1.jpg", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty command names a file under samples/ in the source tree instead of one made in the
    // temporary folder.
    const std::string name = c.Command.empty()
                                 ? std::string(BLENDRA_SOURCE_DIR) + "/samples/" + c.Name
                                 : dir.File(c.Name);
    if (!c.Command.empty()) {
      ASSERT_EQ(Shell(c.Command + " " + Quote(name)), 0);
    }
    TJpgMap2 map;
    // Zero size and one band are passed, yet the size and band count are checked against the file
    // below, so for reading they come from the JPEG itself.
    ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
    EXPECT_EQ(map.GetBands(), uint32_t(c.Bands));
    EXPECT_EQ(map.GetCellType(), ctUnsigned8);
    EXPECT_FALSE(map.GetMSBFirst());
    const Pixels theirs = Djpeg(name, dir.Path());
    const Pixels ours = Cells(map);
    EXPECT_EQ(ours.Cols, theirs.Cols);
    EXPECT_EQ(ours.Rows, theirs.Rows);
    EXPECT_EQ(ours.Channels, theirs.Channels);
    // Exact equality: our decode has to match djpeg's default settings sample for sample, not just
    // come close.
    EXPECT_TRUE(ours.Bytes == theirs.Bytes) << "largest difference " << MaxDifference(ours, theirs);
    // The open map's row stride is the one the static RowBytes gives for its columns and bands.
    EXPECT_EQ(map.LineSize(), TJpgMap2::RowBytes(map.GetCols(), map.GetBands()));
  }
}

// The first position from 2 on where the marker FF Code stands; the size when there is none.
size_t MarkerAt(const std::vector<uint8_t>& Bytes, uint8_t Code) {
  // Starts at 2 to step past the start-of-image marker. The i + 1 bound keeps both bytes of a
  // candidate inside the vector.
  for (size_t i = 2; i + 1 < Bytes.size(); ++i)
    if (Bytes[i] == 0xFF && Bytes[i + 1] == Code) return i;
  return Bytes.size();
}

// Bytes between segments, or between the image data and the next marker, are skipped with the
// warning "Corrupt JPEG data: N extraneous bytes before marker 0x..": the image decodes as djpeg
// decodes it, pixel for pixel the clean file's.
TEST(JpgMap2Others, StrayBytesBeforeMarkersDecodeAsDjpegDoes) {
  // Five junk bytes are spliced in just before the first occurrence of a chosen marker in an
  // otherwise valid file. Both djpeg and TJpgMap2 must then decode it as the clean file.
  NEED_TOOLS();
  TempDir dir;
  const std::string colour = dir.File("colour.ppm");
  WritePnm(colour, Pattern(21, 18, 3));
  struct Case {
    const char* Name;
    std::string Command; // makes the clean file
    uint8_t Marker;      // the stray bytes go right before its first occurrence
  };
  const Case cases[] = {
      {"before DQT", "cjpeg " + Quote(colour) + " >", 0xDB},
      {"before SOF", "cjpeg " + Quote(colour) + " >", 0xC0},
      {"before SOS", "cjpeg -grayscale " + Quote(colour) + " >", 0xDA},
      {"before EOI", "cjpeg " + Quote(colour) + " >", 0xD9},
      {"before a restart marker", "cjpeg -restart 1 " + Quote(colour) + " >", 0xD0},
      {"before EOI, progressive", "cjpeg -progressive " + Quote(colour) + " >", 0xD9},
      {"before EOI of our own file", "", 0xD9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clean = dir.File("clean.jpg"), stray = dir.File("stray.jpg");
    // With no command, the clean file is one this class writes. The map's scope ends at the brace
    // below, and the life-cycle tests show the file is encoded when the map is destroyed.
    if (c.Command.empty()) {
      TJpgMap2 map;
      ASSERT_TRUE(map.Open(clean, 21, 18, ctUnsigned8, 3, omCreate));
      SetCells(map, Pattern(21, 18, 3));
    } else {
      ASSERT_EQ(Shell(c.Command + " " + Quote(clean)), 0);
    }
    std::vector<uint8_t> bytes = ReadBytes(clean);
    // The end marker is taken as the file's last two bytes rather than searched for, so the junk
    // lands right before the true end. The other markers are found with MarkerAt.
    const size_t at = c.Marker == 0xD9 ? bytes.size() - 2 : MarkerAt(bytes, c.Marker);
    // MarkerAt gives the size when the marker is missing, so this stops a case whose clean file
    // lacks it.
    ASSERT_LT(at, bytes.size());
    // None of these bytes is FF, so the junk cannot itself read as a marker.
    const uint8_t junk[] = {0x00, 0x12, 0x34, 0xA5, 0x00};
    bytes.insert(bytes.begin() + static_cast<long>(at), std::begin(junk), std::end(junk));
    WriteBytes(stray, bytes);
    // djpeg warns of stray bytes there (how many it counts depends on how far the image data
    // had been read ahead) and decodes the clean file's pixels.
    std::string warning;
    // The exit status is ignored because djpeg only warns here; what matters is its message and
    // its output.
    test::RunCommand(
        "djpeg -outfile " + Quote(dir.File("stray.pnm")) + " " + Quote(stray) + " 2>&1", warning);
    char expected[80];
    // The %02x format gives two lowercase hex digits, matching the "0xdb" style of libjpeg's
    // warning.
    std::snprintf(expected, sizeof expected, "extraneous bytes before marker 0x%02x", c.Marker);
    EXPECT_NE(warning.find(expected), std::string::npos) << warning;
    const Pixels theirs = ReadPnm(dir.File("stray.pnm"));
    // Confirms, first, that djpeg decodes the damaged file exactly as the clean one, so the
    // comparison below is against the clean pixels.
    EXPECT_TRUE(theirs.Bytes == Djpeg(clean, dir.Path()).Bytes);
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(stray, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
    const Pixels ours = Cells(map);
    EXPECT_EQ(ours.Channels, theirs.Channels);
    EXPECT_TRUE(ours.Bytes == theirs.Bytes) << "largest difference " << MaxDifference(ours, theirs);
    // OpenRead, which reads only the description, must also accept the damaged file.
    TJpgMap2 described;
    EXPECT_TRUE(described.OpenRead(stray)) << described.FErrorText;
  }
}

// A created JPEG is an ordinary JPEG with its world file: GDAL reads both. World files give the
// centre of the first cell, which GDAL turns into the corner half a cell up and to the left.
TEST(JpgMap2Others, GdalReadsCreatedJpegsWithTheirWorldFiles) {
  NEED_TOOLS();
  // Runs once for grey and once for colour; each run gets a new folder.
  for (int bands : {1, 3}) {
    SCOPED_TRACE(bands);
    TempDir dir;
    const std::string name = dir.File("ours.jpg");
    const Pixels original = Pattern(21, 11, bands);
    {
      TJpgMap2 map;
      ASSERT_TRUE(map.Open(name, 21, 11, ctUnsigned8, bands, omCreate)) << map.FErrorText;
      SetCells(map, original);
      // Cell sizes of 0.3 with registration cell 0, 0, so the given easting and northing are the
      // first cell's centre. GDAL shifts them by half a cell: 500000.15 - 0.15 = 500000.0 and
      // 4200000.45 + 0.15 = 4200000.6.
      map.SetGeoInfo("RAW", "RAW", 0.3, 0.3, 0, 0, 500000.15, 4200000.45, "RAW");
    }
    std::string out;
    ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(name) + " 2>&1", out), 0) << out;
    EXPECT_NE(out.find("Size is 21, 11"), std::string::npos) << out;
    EXPECT_NE(out.find("Origin = (500000.000000000000000,4200000.600000000"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Pixel Size = (0.300000000000000,-0.300000000000000)"), std::string::npos)
        << out;
    // For three bands the text found is band 3's "Blue", which shows GDAL takes the file as RGB.
    EXPECT_NE(out.find(bands == 1 ? "ColorInterp=Gray" : "ColorInterp=Blue"), std::string::npos)
        << out;
    // GDAL and libjpeg-turbo's decoder see the same pixels as we do, close to those given.
    ASSERT_EQ(Shell("gdal_translate -q -of PNM " + Quote(name) + " " + Quote(dir.File("g.pnm"))),
              0);
    const Pixels gdal = ReadPnm(dir.File("g.pnm"));
    TJpgMap2 back;
    ASSERT_TRUE(back.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << back.FErrorText;
    const Pixels ours = Cells(back);
    // GDAL, djpeg and this class must agree exactly on the decoded pixels.
    EXPECT_TRUE(gdal.Bytes == ours.Bytes) << MaxDifference(gdal, ours);
    EXPECT_TRUE(Djpeg(name, dir.Path()).Bytes == ours.Bytes);
    // Against the pixels given, JPEG loss may move each sample by at most 2.
    EXPECT_LE(MaxDifference(ours, original), 2);
    // The world file is read back as it was given.
    EXPECT_DOUBLE_EQ(back.GetCellSizeX(), 0.3);
    EXPECT_DOUBLE_EQ(back.GetCellSizeY(), 0.3);
    EXPECT_DOUBLE_EQ(back.GetEastings(), 500000.15);
    EXPECT_DOUBLE_EQ(back.GetNorthings(), 4200000.45);
  }
}

// ---------------------------------------------------------------- the buffer

TEST(JpgMap2Buffer, RowsArePaddedToFourBytes) {
  struct Case {
    uint32_t Cols, Bands, LineSize;
  };
  // The stride is Cols * Bands rounded up to a multiple of 4. For example, 5 * 3 = 15 becomes 16,
  // 3 * 3 = 9 becomes 12, and 6 * 1 = 6 becomes 8; 1 becomes 4 and 4 stays 4.
  for (const Case& c : {Case{5, 3, 16}, Case{1, 1, 4}, Case{4, 1, 4}, Case{3, 3, 12}, Case{6, 1, 8},
                        Case{2, 3, 8}}) {
    SCOPED_TRACE(std::to_string(c.Cols) + " x " + std::to_string(c.Bands));
    TempDir dir;
    TJpgMap2 map;
    // Two rows, so the check below also covers the pad bytes between rows.
    ASSERT_TRUE(map.Open(dir.File("a.jpg"), c.Cols, 2, ctUnsigned8, c.Bands, omCreate));
    EXPECT_EQ(map.LineSize(), c.LineSize);
    // A new image starts cleared.
    for (uint32_t i = 0; i < 2 * c.LineSize; ++i)
      EXPECT_EQ(map.Image()[i], 0) << i;
  }
}

// A colour image 5 pixels wide: 15 bytes of pixels and 1 pad byte a row, in memory and through
// the codec, which must neither fill nor read the pad byte as a pixel.
TEST(JpgMap2Buffer, FivePixelWideColourRowsThroughTheCodec) {
  TempDir dir;
  const std::string name = dir.File("five.jpg");
  const Pixels original = Pattern(5, 4, 3);
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 5, 4, ctUnsigned8, 3, omCreate));
    SetCells(map, original);
    for (uint32_t r = 0; r < 4; ++r) {
      // Byte 15 of each 16-byte row is the pad. Setting every cell must leave it at zero.
      EXPECT_EQ(map.Image()[r * 16 + 15], 0) << "pad byte of row " << r;
      // Each row begins at r * 16 with column 0, band 0.
      EXPECT_EQ(map.Image()[r * 16], original.At(0, r, 0));
    }
  }
  // The codec layer decodes into a 16-byte stride and leaves the pad bytes alone.
  std::vector<uint8_t> buffer(4 * 16, 0xAB);
  // The value-initialised properties are set up by ijlInit before use, and released by ijlFree
  // after the read.
  JPEG_CORE_PROPERTIES props{};
  ASSERT_EQ(ijlInit(&props), IJL_OK);
  props.JPGFile = name;
  // READPARAMS reads only the header: size, channels and colour space, without decoding any
  // pixels.
  ASSERT_EQ(ijlRead(&props, IJL_JFILE_READPARAMS), IJL_OK) << props.ErrorText;
  EXPECT_EQ(props.JPGWidth, 5);
  EXPECT_EQ(props.JPGHeight, 4);
  EXPECT_EQ(props.JPGChannels, 3);
  EXPECT_EQ(props.JPGColor, IJL_YCBCR);
  // With width 5, three channels and one pad byte, the codec writes rows 16 bytes apart, the same
  // stride TJpgMap2 uses.
  props.DIBBytes = buffer.data();
  props.DIBWidth = 5;
  props.DIBHeight = 4;
  props.DIBPadBytes = 1;
  props.DIBChannels = 3;
  props.DIBColor = IJL_RGB;
  // READWHOLEIMAGE decodes into DIBBytes, converting from the file's YCbCr to the requested DIB
  // colour.
  ASSERT_EQ(ijlRead(&props, IJL_JFILE_READWHOLEIMAGE), IJL_OK) << props.ErrorText;
  EXPECT_EQ(ijlFree(&props), IJL_OK);
  TJpgMap2 map;
  ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_EQ(map.LineSize(), 16u);
  for (uint32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(buffer[r * 16 + 15], 0xAB) << "pad byte of row " << r;
    // The 15 pixel bytes of each row equal TJpgMap2's buffer, so the map keeps its bands in the
    // order the codec uses for IJL_RGB.
    EXPECT_TRUE(
        std::equal(buffer.begin() + r * 16, buffer.begin() + r * 16 + 15, map.Image() + r * 16));
  }
  EXPECT_LE(MaxDifference(Cells(map), original), 2);
}

TEST(JpgMap2Buffer, CellsClampBandsRoundHalfToEvenAndKeepTheLowByte) {
  TempDir dir;
  TJpgMap2 map;
  ASSERT_TRUE(map.Open(dir.File("c.jpg"), 4, 3, ctUnsigned8, 3, omCreate));
  struct Case {
    float Given;
    float Stored;
  };
  // Values round half to even, then keep their low byte. So 255.5 rounds to 256 and stores 0,
  // 254.5 rounds to 254, -1 stores 255, and 300.2 rounds to 300 and stores 300 - 256 = 44.
  for (const Case& c : {Case{255.5f, 0}, Case{254.5f, 254}, Case{256, 0}, Case{-1, 255},
                        Case{0.5f, 0}, Case{1.5f, 2}, Case{300.2f, 44}, Case{17, 17}}) {
    ASSERT_TRUE(map.SetCell(1, 2, 0, c.Given));
    float v = -1;
    ASSERT_TRUE(map.GetCell(1, 2, 0, v));
    EXPECT_EQ(v, c.Stored) << c.Given;
  }
  // Band 7 of a three-band image is band 2.
  ASSERT_TRUE(map.SetCell(3, 1, 2, 99));
  float v = -1;
  EXPECT_TRUE(map.GetCell(3, 1, 7, v));
  EXPECT_EQ(v, 99.0f);
  ASSERT_TRUE(map.SetCell(3, 1, 7, 98));
  EXPECT_TRUE(map.GetCell(3, 1, 2, v));
  EXPECT_EQ(v, 98.0f);
  // Outside the image nothing is read or written, and the value reads 0.
  for (auto [col, row] : {std::pair<uint32_t, uint32_t>{4, 0}, {0, 3}, {4, 3}, {~0u, 0}}) {
    v = -1;
    EXPECT_FALSE(map.GetCell(col, row, 0, v));
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(map.SetCell(col, row, 0, 1));
  }
  // SeekLine accepts rows 0..Rows - 1 and refuses row 3 of three.
  EXPECT_TRUE(map.SeekLine(2, 0));
  EXPECT_FALSE(map.SeekLine(3, 0));
}

// Whole rows give and take exactly what the cells do.
TEST(JpgMap2Buffer, RowsMatchCellsByteForByte) {
  TempDir dir;
  for (uint32_t bands : {1u, 3u}) {
    TJpgMap2 byRow, byCell;
    ASSERT_TRUE(byRow.Open(dir.File("r.jpg"), 7, 3, ctUnsigned8, bands, omCreate));
    ASSERT_TRUE(byCell.Open(dir.File("c.jpg"), 7, 3, ctUnsigned8, bands, omCreate));
    std::vector<float> line(7);
    for (uint32_t r = 0; r < 3; ++r)
      for (uint32_t b = 0; b < bands + 1; ++b) { // the last one past the bands: clamped
        for (uint32_t c = 0; c < 7; ++c) {
          // Negative, fractional and over-255 values, so WriteRow has to apply the same rounding
          // and low-byte rule as SetCell.
          line[c] = 30.5f * c - 20.25f * r + 70.5f * b - 10;
          ASSERT_TRUE(byCell.SetCell(c, r, b, line[c]));
        }
        // WriteRow fills one band of one row from Cols floats.
        ASSERT_TRUE(byRow.WriteRow(r, b, line.data()));
      }
    // Compares every byte of the three rows, pads included.
    EXPECT_TRUE(std::equal(byRow.Image(), byRow.Image() + 3 * byRow.LineSize(), byCell.Image()));
    for (uint32_t r = 0; r < 3; ++r)
      for (uint32_t b = 0; b < bands + 1; ++b) {
        ASSERT_TRUE(byRow.ReadRow(r, b, line.data()));
        for (uint32_t c = 0; c < 7; ++c) {
          float v = -1;
          ASSERT_TRUE(byCell.GetCell(c, r, b, v));
          EXPECT_EQ(line[c], v);
        }
      }
    // Row 3 is past the last row, so both row calls refuse it.
    EXPECT_FALSE(byRow.ReadRow(3, 0, line.data()));
    EXPECT_FALSE(byRow.WriteRow(3, 0, line.data()));
  }
}

// ---------------------------------------------------------------- crop

TEST(JpgMap2Crop, KeepsTheRectangleAndMovesTheOrigin) {
  TempDir dir;
  const std::string name = dir.File("crop.jpg");
  struct Case {
    uint32_t Bands;
    int32_t FirstRow, LastRow, FirstCol, LastCol;
    bool Ok;
    uint32_t LineSize;
  };
  // The successful cases give the stride after cropping. For example, 6 columns * 3 bands = 18
  // becomes 20, 9 * 1 becomes 12, and 2 * 1 becomes 4. The failures show a crop needs at least two
  // rows and two columns, non-negative bounds inside the image, and first not after last.
  const Case cases[] = {
      {3, 10, 10, 0, 5, false, 0}, // one row
      {3, 0, 3, 2, 2, false, 0},   // one column
      {3, -1, 3, 0, 3, false, 0},  {3, 0, 3, -1, 3, false, 0},
      {3, 0, 6, 0, 3, false, 0},                             // past the last row
      {3, 0, 3, 0, 9, false, 0},                             // past the last column
      {3, 3, 2, 0, 3, false, 0},   {3, 0, 1, 0, 1, true, 8}, // 2 x 2: 6 bytes, padded to 8
      {3, 2, 5, 3, 8, true, 20}, // the bottom right corner: the last old row is read to its end
      {1, 4, 5, 0, 8, true, 12},   {1, 0, 5, 7, 8, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.FirstRow) + ".." + std::to_string(c.LastRow) + " x " +
                 std::to_string(c.FirstCol) + ".." + std::to_string(c.LastCol));
    // Removed before Open and again after SetGeoInfo, which writes a .jgw. So a world file seen
    // after Crop can only have come from Crop.
    std::remove(ChangeFileExt(name, ".jgw").c_str());
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 9, 6, ctUnsigned8, c.Bands, omCreate));
    const Pixels before = Pattern(9, 6, c.Bands);
    SetCells(map, before);
    map.SetGeoInfo("S", "D", 2.0, 0.1, 0, 0, 1000.25, 2000.75, "P");
    std::remove(ChangeFileExt(name, ".jgw").c_str());
    const bool ok = map.Crop(c.FirstRow, c.LastRow, c.FirstCol, c.LastCol);
    EXPECT_EQ(ok, c.Ok);
    // A refused crop leaves size and origin as they were and writes no world file.
    if (!ok) {
      EXPECT_EQ(map.GetCols(), 9u);
      EXPECT_EQ(map.GetRows(), 6u);
      EXPECT_DOUBLE_EQ(map.GetEastings(), 1000.25);
      EXPECT_FALSE(FileExists(ChangeFileExt(name, ".jgw")));
      continue;
    }
    EXPECT_EQ(map.GetRows(), uint32_t(c.LastRow - c.FirstRow + 1));
    EXPECT_EQ(map.GetCols(), uint32_t(c.LastCol - c.FirstCol + 1));
    EXPECT_EQ(map.LineSize(), c.LineSize);
    for (uint32_t r = 0; r < map.GetRows(); ++r)
      for (uint32_t col = 0; col < map.GetCols(); ++col)
        for (uint32_t b = 0; b < c.Bands; ++b) {
          float v = -1;
          ASSERT_TRUE(map.GetCell(col, r, b, v));
          EXPECT_EQ(v, before.At(c.FirstCol + col, c.FirstRow + r, b));
        }
    // The origin moves right by cell width times the first column and down by cell height times
    // the first row. For example, FirstCol 3 and FirstRow 2 give 1000.25 + 6 = 1006.25 and 2000.75
    // - 0.2 = 2000.55.
    EXPECT_DOUBLE_EQ(map.GetEastings(), 1000.25 + 2.0 * c.FirstCol);
    EXPECT_DOUBLE_EQ(map.GetNorthings(), 2000.75 - 0.1 * c.FirstRow);
    std::string s;
    map.GetProjection(s);
    EXPECT_EQ(s, "P");
    ASSERT_TRUE(FileExists(ChangeFileExt(name, ".jgw")));
    // World file order: cell width, two rotation terms, negative cell height, easting, northing.
    EXPECT_EQ(test::ReadWorldFile(ChangeFileExt(name, ".jgw")),
              (std::vector<double>{2.0, 0, 0, -0.1, 1000.25 + 2.0 * c.FirstCol,
                                   2000.75 - 0.1 * c.FirstRow}));
  }
}

TEST(JpgMap2Crop, CroppedImageIsWhatTheFileGets) {
  TempDir dir;
  const std::string name = dir.File("cut.jpg");
  const Pixels before = Pattern(12, 9, 1);
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 12, 9, ctUnsigned8, 1, omCreate));
    SetCells(map, before);
    // Rows 2..7 and columns 3..9 leave a 7 x 6 image. The map is destroyed at the next brace, and
    // that writes the cropped image to the file.
    ASSERT_TRUE(map.Crop(2, 7, 3, 9));
  }
  TJpgMap2 back;
  ASSERT_TRUE(back.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << back.FErrorText;
  EXPECT_EQ(back.GetCols(), 7u);
  EXPECT_EQ(back.GetRows(), 6u);
  float v = -1;
  ASSERT_TRUE(back.GetCell(0, 0, 0, v));
  // JPEG loss allows a difference of 1 from cell (3, 2) of the original.
  EXPECT_NEAR(v, before.At(3, 2, 0), 1);
}

// ---------------------------------------------------------------- georeferencing

TEST(JpgMap2World, JpgwWinsOverJgwAndRotationTermsAreKept) {
  TempDir dir;
  const std::string name = dir.File("w.jpg");
  {
    TJpgMap2 map;
    // The map's scope ends here, which writes the 3 x 2 image to the file.
    ASSERT_TRUE(map.Open(name, 3, 2, ctUnsigned8, 1, omCreate));
  }
  // Any world file left by creating the image goes, so that each case below sets its own.
  std::remove(dir.File("w.jgw").c_str());
  struct Case {
    const char* Jpgw;
    const char* Jgw;
    double CellX, SkewY, SkewX, CellY, E, N;
    const char* Projection;
  };
  // Case one shows .jpgw winning over .jgw, and a cell height stored positive from -0.25. Case two
  // expects 1.0 for the line "1/3600", accepts decimal commas and CRLF, and leaves the missing
  // sixth line's northing at 0. With no world file at all, the result is unit cells, a zero origin
  // and projection "RAW".
  const Case cases[] = {
      {"0.5\n0.1\n0.2\n-0.25\n100.5\n200.5\n", "9\n0\n0\n-9\n9\n9\n", 0.5, 0.1, 0.2, 0.25, 100.5,
       200.5, "UNKNOWN"},
      {nullptr, "1/3600\n0\n0\n-0,3\r\n7,5\r\n", 1.0, 0, 0, 0.3, 7.5, 0, "UNKNOWN"},
      {nullptr, nullptr, 1.0, 0, 0, 1.0, 0, 0, "RAW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Jpgw ? c.Jpgw : c.Jgw ? c.Jgw : "none");
    std::remove(dir.File("w.jpgw").c_str());
    std::remove(dir.File("w.jgw").c_str());
    if (c.Jpgw) WriteText(dir.File("w.jpgw"), c.Jpgw);
    if (c.Jgw) WriteText(dir.File("w.jgw"), c.Jgw);
    // Both the full Open and the header-only OpenRead must read the world file alike.
    for (bool described : {false, true}) {
      TJpgMap2 map;
      ASSERT_TRUE(described ? map.OpenRead(name) : map.Open(name, 0, 0, ctUnsigned8, 1, omRead))
          << map.FErrorText;
      EXPECT_DOUBLE_EQ(map.GetCellSizeX(), c.CellX);
      EXPECT_DOUBLE_EQ(map.FSkewY, c.SkewY);
      EXPECT_DOUBLE_EQ(map.FSkewX, c.SkewX);
      EXPECT_DOUBLE_EQ(map.GetCellSizeY(), c.CellY);
      EXPECT_DOUBLE_EQ(map.GetEastings(), c.E);
      EXPECT_DOUBLE_EQ(map.GetNorthings(), c.N);
      std::string s;
      map.GetProjection(s);
      EXPECT_EQ(s, c.Projection);
      // Cell to world with the rotation terms, and back.
      double x, y, col, row;
      // x = CellX * col + SkewX * row + E and y = N + SkewY * col - CellY * row. For case one: 0.5
      // * 2 + 0.2 + 100.5 = 101.7 and 200.5 + 0.2 - 0.25 = 200.45.
      map.CellToWorld(2, 1, x, y);
      EXPECT_DOUBLE_EQ(x, c.CellX * 2 + c.SkewX * 1 + c.E);
      EXPECT_DOUBLE_EQ(y, c.N + c.SkewY * 2 - c.CellY * 1);
      // WorldToCell inverts the same affine map, so the cell comes back to within rounding.
      map.WorldToCell(x, y, col, row);
      EXPECT_NEAR(col, 2, 1e-9);
      EXPECT_NEAR(row, 1, 1e-9);
    }
  }
}

// After ".jpgw" and ".jgw" come the image's own extension with a "w" (".jpegw" for a ".jpeg",
// as GDAL names it) and ".wld"; an output still writes ".jgw".
TEST(JpgMap2World, JpegNamesThenSharedWorldFile) {
  struct Case {
    const char* Image;
    std::vector<const char*> Present; // world file extensions, each with its own origin
    double East;                      // 0: none read
  };
  // Gives each known world-file extension its own easting, 1000.25 plus its index, so the easting
  // read back shows which file was chosen; any other extension gives 0.
  const auto Origin = [](const std::string& Extension) {
    const std::string Known[] = {".jpgw", ".jgw", ".jpegw", ".wld"};
    for (int i = 0; i < 4; ++i)
      if (Extension == Known[i]) return 1000.25 + i;
    return 0.0;
  };
  // For ".jpeg" the lookup order is .jpgw, .jgw, .jpegw, .wld. A ".jpg" image ignores .jpegw but
  // still falls back to .wld.
  const Case cases[] = {
      {"x.jpeg", {".jpgw", ".jgw", ".jpegw", ".wld"}, Origin(".jpgw")},
      {"x.jpeg", {".jgw", ".jpegw", ".wld"}, Origin(".jgw")},
      {"x.jpeg", {".jpegw", ".wld"}, Origin(".jpegw")},
      {"x.jpeg", {".wld"}, Origin(".wld")},
      {"x.jpg", {".jpegw"}, 0},
      {"x.jpg", {".jpegw", ".wld"}, Origin(".wld")},
      {"x.jpg", {".jgw", ".wld"}, Origin(".jgw")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Image) + " with " + std::to_string(c.Present.size()));
    TempDir dir;
    const std::string name = dir.File(c.Image);
    {
      TJpgMap2 map;
      ASSERT_TRUE(map.Open(name, 3, 2, ctUnsigned8, 1, omCreate));
    }
    for (const char* Extension : c.Present)
      WriteText(ChangeFileExt(name, Extension),
                "0.5\n0\n0\n-0.5\n" + std::to_string(Origin(Extension)) + "\n77.5\n");
    for (bool described : {false, true}) {
      TJpgMap2 map;
      ASSERT_TRUE(described ? map.OpenRead(name) : map.Open(name, 0, 0, ctUnsigned8, 1, omRead))
          << map.FErrorText;
      EXPECT_DOUBLE_EQ(map.GetEastings(), c.East);
      // Any world file found sets the northing to 77.5; none leaves it at 0.
      EXPECT_DOUBLE_EQ(map.GetNorthings(), c.East == 0 ? 0 : 77.5);
    }
  }
  // A ".wld" that is no regular file is refused; a JPEG named ".wld" is no world file of itself.
  TempDir dir;
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(dir.File("f.jpeg"), 3, 2, ctUnsigned8, 1, omCreate));
  }
  // A named pipe under the .wld name is no regular file. Both ways of opening must fail and name
  // it.
  ASSERT_EQ(mkfifo(dir.File("f.wld").c_str(), 0600), 0);
  for (bool described : {false, true}) {
    TJpgMap2 map;
    EXPECT_FALSE(described ? map.OpenRead(dir.File("f.jpeg"))
                           : map.Open(dir.File("f.jpeg"), 0, 0, ctUnsigned8, 1, omRead));
    EXPECT_NE(map.FErrorText.find("Not a regular file: " + dir.File("f.wld")), std::string::npos)
        << map.FErrorText;
  }
  // The image itself now carries the .wld name. Opening it must not take the JPEG as its own world
  // file, so the cell width stays at the default 1.0.
  ASSERT_EQ(std::rename(dir.File("f.jpeg").c_str(), dir.File("g.wld").c_str()), 0);
  TJpgMap2 named;
  ASSERT_TRUE(named.Open(dir.File("g.wld"), 0, 0, ctUnsigned8, 1, omRead)) << named.FErrorText;
  EXPECT_EQ(named.GetCellSizeX(), 1.0);
  std::vector<std::string> sides;
  // SideFiles lists the files that belong beside an image; the image's own name must not be among
  // them.
  TJpgMap2::SideFiles(dir.File("g.wld"), sides);
  EXPECT_EQ(std::count(sides.begin(), sides.end(), dir.File("g.wld")), 0);
}

TEST(JpgMap2World, SetGeoInfoFoldsTheRegistrationCellAndWritesJgw) {
  TempDir dir;
  const std::string name = dir.File("g.jpg");
  TJpgMap2 map;
  ASSERT_TRUE(map.Open(name, 3, 2, ctUnsigned8, 3, omCreate));
  // Registration cell (2, 1) is folded into the origin of cell (0, 0): 500000.15 - 2 * 0.1 =
  // 499999.95 and 4200000.45 + 1 * 0.3 = 4200000.75.
  map.SetGeoInfo("WGS84", "WGS84", 0.1, 0.3, 2, 1, 500000.15, 4200000.45, "UTM");
  EXPECT_DOUBLE_EQ(map.GetEastings(), 500000.15 - 2 * 0.1);
  EXPECT_DOUBLE_EQ(map.GetNorthings(), 4200000.45 + 1 * 0.3);
  EXPECT_TRUE(map.FErrorText.empty()) << map.FErrorText;
  // Only .jgw is written, never .jpgw.
  EXPECT_FALSE(FileExists(dir.File("g.jpgw")));
  // Each value takes 14 decimals, the widths seen here and CRLF endings. The easting shows the
  // nearest double to 499999.95.
  EXPECT_EQ(ReadText(dir.File("g.jgw")), "  0.10000000000000\r\n"
                                         "  0.00000000000000\r\n"
                                         "  0.00000000000000\r\n"
                                         " -0.30000000000000\r\n"
                                         "499999.95000000001164\r\n"
                                         "4200000.75000000000000\r\n");
  // A world file that cannot be written is told when the image is created, not swallowed.
  ASSERT_EQ(mkdir(dir.File("h.jgw").c_str(), 0755), 0);
  TJpgMap2 other;
  EXPECT_FALSE(other.Open(dir.File("h.jpg"), 3, 2, ctUnsigned8, 1, omCreate));
  EXPECT_NE(other.FErrorText.find("Not a regular file: " + dir.File("h.jgw")), std::string::npos)
      << other.FErrorText;
  EXPECT_FALSE(FileExists(dir.File("h.jpg")));
}

// ---------------------------------------------------------------- life cycle

TEST(JpgMap2Life, CreatedImageReachesItsFileOnlyWhenDestroyed) {
  TempDir dir;
  const std::string name = dir.File("late.jpg");
  {
    auto map = std::make_unique<TJpgMap2>();
    ASSERT_TRUE(map->Open(name, 6, 4, ctUnsigned8, 1, omCreate));
    SetCells(*map, Pattern(6, 4, 1));
    // Until the map is destroyed, the file exists but holds nothing.
    EXPECT_EQ(ReadBytes(name).size(), 0u); // the empty file that holds the name
    map.reset();
  }
  ASSERT_TRUE(FileExists(name));
  const std::vector<uint8_t> bytes = ReadBytes(name);
  ASSERT_GE(bytes.size(), 4u);
  // The file starts with the start-of-image marker FF D8 and ends with the end-of-image marker FF
  // D9.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
  // Read, never written back.
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead));
    // In omRead a change stays in memory; the file is compared unchanged just below.
    ASSERT_TRUE(map.SetCell(0, 0, 0, 255)); // the buffer only
  }
  EXPECT_EQ(ReadBytes(name), bytes);
  // Opened for update: decoded, changed, encoded again at the end.
  {
    TJpgMap2 map;
    // omReadWrite decodes the file and, when the map is destroyed, encodes the changed buffer
    // again.
    ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omReadWrite)) << map.FErrorText;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < 6; ++c)
        ASSERT_TRUE(map.SetCell(c, r, 0, 200));
  }
  TJpgMap2 map;
  ASSERT_TRUE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead));
  // A flat image of 200 comes back exactly, with no JPEG loss.
  for (uint8_t b : Cells(map).Bytes)
    EXPECT_EQ(b, 200);
  // Opened again into the same buffer: still bytes, whatever cell type the caller passed.
  ASSERT_TRUE(map.Open(name, 0, 0, ctSigned16, 1, omRead));
  EXPECT_EQ(map.GetCellType(), ctUnsigned8);
  EXPECT_EQ(Cells(map).Bytes, std::vector<uint8_t>(24, 200));
}

// CompleteFile encodes at once and tells a failure; the destructor then writes only what changed
// since, and tells its own failure to the error report.
TEST(JpgMap2Life, CompleteFileWritesNowAndTellsFailures) {
  TempDir dir;
  std::vector<std::string> reports;
  // Collects the error reports so the destructor's report can be counted. The previous hook is put
  // back further down.
  const TErrorReportHook previous =
      SetErrorReportHook([&](const std::string& Message) { reports.push_back(Message); });
  const std::string name = dir.File("now.jpg");
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 6, 4, ctUnsigned8, 3, omCreate));
    SetCells(map, Pattern(6, 4, 3));
    EXPECT_TRUE(map.CompleteFile()) << map.FErrorText;
    EXPECT_TRUE(FileExists(name));
    // Removing the file after CompleteFile shows whether the destructor writes it again.
    std::remove(name.c_str());
  }
  EXPECT_FALSE(FileExists(name)); // nothing changed after CompleteFile: not written again
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 6, 4, ctUnsigned8, 3, omCreate));
    EXPECT_TRUE(map.CompleteFile());
    std::remove(name.c_str());
    // A change after CompleteFile marks the image dirty again, so the destructor writes it.
    ASSERT_TRUE(map.SetCell(0, 0, 0, 9));
  }
  EXPECT_TRUE(FileExists(name)); // changed after CompleteFile: written at the end
  std::remove(name.c_str());
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 6, 4, ctUnsigned8, 1, omCreate));
    std::remove(name.c_str());
    // A folder takes the file's name, so encoding cannot create the file.
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0); // the name is taken by a folder meanwhile
    EXPECT_FALSE(map.CompleteFile());
    // The rfind at position 0 checks that the message starts with this text.
    EXPECT_EQ(map.FErrorText.rfind("Cannot write the JPEG file " + name + ": ", 0), 0u)
        << map.FErrorText;
  }
  // CompleteFile already gave its error through FErrorText. The destructor adds no report because
  // nothing changed after that call.
  EXPECT_TRUE(reports.empty()); // told once, by CompleteFile
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(dir.File("late.jpg"), 6, 4, ctUnsigned8, 1, omCreate));
    std::remove(dir.File("late.jpg").c_str());
    ASSERT_EQ(mkdir(dir.File("late.jpg").c_str(), 0755), 0);
  }
  // A failure only the destructor meets goes to the error report, exactly once.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Cannot write the JPEG file " + dir.File("late.jpg")),
            std::string::npos)
      << reports[0];
  SetErrorReportHook(previous);
  // Nothing to complete without an image.
  TJpgMap2 empty;
  // A map with no image has nothing to encode and reports success.
  EXPECT_TRUE(empty.CompleteFile());
}

TEST(JpgMap2Life, DescribedImageHasSizeButNoCells) {
  TempDir dir;
  const std::string name = dir.File("d.jpg");
  {
    TJpgMap2 map;
    ASSERT_TRUE(map.Open(name, 5, 3, ctUnsigned8, 3, omCreate));
  }
  WriteText(dir.File("d.jgw"), "2\n0\n0\n-2\n10\n20\n");
  TJpgMap2 map;
  // OpenRead reads only the header and world file, giving size, bands, cell type, stride (5 * 3 =
  // 15, padded to 16) and origin, but no buffer. So every call on cells below fails.
  ASSERT_TRUE(map.OpenRead(name)) << map.FErrorText;
  EXPECT_EQ(map.GetCols(), 5u);
  EXPECT_EQ(map.GetRows(), 3u);
  EXPECT_EQ(map.GetBands(), 3u);
  EXPECT_EQ(map.GetCellType(), ctUnsigned8);
  EXPECT_EQ(map.LineSize(), 16u);
  EXPECT_DOUBLE_EQ(map.GetEastings(), 10.0);
  float v = -1;
  EXPECT_FALSE(map.GetCell(0, 0, 0, v));
  EXPECT_FALSE(map.SetCell(0, 0, 0, 1));
  EXPECT_FALSE(map.SeekLine(0, 0));
  int32_t rgb = 0;
  EXPECT_FALSE(map.GetRGB(0, 0, rgb));
  std::vector<float> line(5);
  EXPECT_FALSE(map.ReadRow(0, 0, line.data()));
  EXPECT_FALSE(map.Crop(0, 1, 0, 1));
  EXPECT_FALSE(map.OpenRead(dir.File("none.jpg")));
  // A failing OpenRead on a missing file gives the bare message, without the "Open read error 1 "
  // prefix that Open adds.
  EXPECT_EQ(map.FErrorText, "File not Exists: " + dir.File("none.jpg"));
}

TEST(JpgMap2Life, CreatingChecksWhatItCanAtOnce) {
  TempDir dir;
  struct Case {
    std::string Name;
    uint32_t Cols, Rows;
    uint8_t CellType;
    uint32_t Bands;
    const char* Text;
  };
  // The limits shown here: cell type only ctUnsigned8, bands only 1 or 3, and at least one column.
  // Widths of 65501 and heights of 70000 are refused, as are a missing folder (the system's
  // message) and a folder used as the name.
  const Case cases[] = {
      {dir.File("a.jpg"), 3, 2, ctSigned16, 1, "cell type"},
      {dir.File("a.jpg"), 3, 2, ctUnsigned8, 2, "bands"},
      {dir.File("a.jpg"), 3, 2, ctUnsigned8, 4, "bands"},
      {dir.File("a.jpg"), 0, 2, ctUnsigned8, 1, "size"},
      {dir.File("a.jpg"), 65501, 2, ctUnsigned8, 3, "size"},
      {dir.File("a.jpg"), 3, 70000, ctUnsigned8, 1, "size"},
      {dir.File("no/such/folder/a.jpg"), 3, 2, ctUnsigned8, 1, "No such file or directory"},
      {dir.Path(), 3, 2, ctUnsigned8, 1, "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " " + std::to_string(c.Cols) + " " + std::to_string(c.Bands));
    {
      TJpgMap2 map;
      EXPECT_FALSE(map.Open(c.Name, c.Cols, c.Rows, c.CellType, c.Bands, omCreate));
      EXPECT_NE(map.FErrorText.find(c.Text), std::string::npos) << map.FErrorText;
      float v = -1;
      EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    }
    // No failed creation may leave a.jpg behind.
    EXPECT_FALSE(FileExists(dir.File("a.jpg")));
  }
  TJpgMap2 map;
  // A mode cast from the number 3 is refused.
  EXPECT_FALSE(map.Open(dir.File("a.jpg"), 3, 2, ctUnsigned8, 1, static_cast<TOpenMode>(3)));
}

// ---------------------------------------------------------------- damaged files

// Every failure to read ends the open with "Open read error ", libjpeg's own message (the first
// line libjpeg-turbo's decoder prints for the same file) and the file's name.
TEST(JpgMap2Damaged, OpenFailsWithLibjpegsMessage) {
  NEED_TOOLS();
  TempDir dir;
  const std::string good = dir.File("good.jpg");
  WritePnm(dir.File("c.ppm"), Pattern(40, 30, 3));
  ASSERT_EQ(Shell("cjpeg -outfile " + Quote(good) + " " + Quote(dir.File("c.ppm"))), 0);
  const std::vector<uint8_t> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), 700u);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // A stretch of the image data overwritten. (Shorter stretches may leave libjpeg nothing to
  // report but stray bytes before the end marker, which it skips as djpeg does; see
  // StrayBytesBeforeMarkersDecodeAsDjpegDoes.)
  std::vector<uint8_t> garbled = bytes;
  // 300 bytes near the end of the image data are overwritten with the low byte of i * 37.
  for (size_t i = bytes.size() - 400; i < bytes.size() - 100; ++i)
    garbled[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> badSof = bytes;
  for (size_t i = 0; i + 8 < badSof.size(); ++i)
    if (badSof[i] == 0xFF && badSof[i + 1] == 0xC0) {
      // After FF C0 come two length bytes, one precision byte, two for height and two for width,
      // so offset 9 is the component count.
      badSof[i + 9] = 7; // seven components
      break;
    }
  const Case cases[] = {
      {"truncated.jpg", {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)}},
      {"header-only.jpg", {bytes.begin(), bytes.begin() + 20}},
      {"garbled.jpg", garbled},
      {"bad-frame.jpg", badSof},
      {"soi-then-junk.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir.File(c.Name);
    WriteBytes(name, c.Bytes);
    std::string theirs;
    // Only djpeg's first output line is kept; our error text must contain it.
    test::RunCommand("djpeg -outfile /dev/null " + Quote(name) + " 2>&1", theirs);
    theirs = theirs.substr(0, theirs.find('\n'));
    ASSERT_FALSE(theirs.empty());
    TJpgMap2 map;
    EXPECT_FALSE(map.Open(name, 0, 0, ctUnsigned8, 1, omRead));
    // The text starts with "Open read error 1 "; the next check has the file's name at its very
    // end.
    EXPECT_EQ(map.FErrorText.rfind("Open read error 1 ", 0), 0u) << map.FErrorText;
    EXPECT_EQ(map.FErrorText.find(name), map.FErrorText.size() - name.size()) << map.FErrorText;
    EXPECT_NE(map.FErrorText.find(theirs), std::string::npos)
        << map.FErrorText << "\n djpeg: " << theirs;
    EXPECT_EQ(map.FErrorCode, 1);
    // A failed open leaves no rows and no readable cells.
    EXPECT_EQ(map.GetRows(), 0u);
    float v = -1;
    EXPECT_FALSE(map.GetCell(0, 0, 0, v));
    // A failed update leaves the file as it was.
    {
      TJpgMap2 update;
      EXPECT_FALSE(update.Open(name, 0, 0, ctUnsigned8, 1, omReadWrite));
    }
    // The failed omReadWrite open must not write anything back when its map is destroyed.
    EXPECT_EQ(ReadBytes(name), c.Bytes);
  }
}

TEST(JpgMap2Damaged, CmykAndMissingFilesFailClearly) {
  NEED_TOOLS();
  TempDir dir;
  WritePnm(dir.File("c.ppm"), Pattern(8, 8, 3));
  const std::string cmyk = dir.File("cmyk.jpg");
  // Four -b options make a four-band JPEG, which both Open and OpenRead refuse with the band count
  // and the file's name.
  ASSERT_EQ(Shell("gdal_translate -q -of JPEG -b 1 -b 2 -b 3 -b 1 " + Quote(dir.File("c.ppm")) +
                  " " + Quote(cmyk)),
            0);
  TJpgMap2 map;
  EXPECT_FALSE(map.Open(cmyk, 0, 0, ctUnsigned8, 1, omRead));
  EXPECT_NE(map.FErrorText.find("Bands not 1 or 3: 4"), std::string::npos) << map.FErrorText;
  EXPECT_EQ(map.FErrorText.find(cmyk), map.FErrorText.size() - cmyk.size()) << map.FErrorText;
  EXPECT_FALSE(map.OpenRead(cmyk));
  EXPECT_NE(map.FErrorText.find("Bands not 1 or 3: 4"), std::string::npos) << map.FErrorText;
  EXPECT_EQ(map.FErrorText.find(cmyk), map.FErrorText.size() - cmyk.size()) << map.FErrorText;

  EXPECT_FALSE(map.Open(dir.File("none.jpg"), 0, 0, ctUnsigned8, 1, omRead));
  // Under Open, a missing file carries the "Open read error 1 " prefix in front of the bare
  // message OpenRead gives.
  EXPECT_EQ(map.FErrorText, "Open read error 1 File not Exists: " + dir.File("none.jpg"));
  // Eight bytes that are no JPEG, behind a .jpg name; the libjpeg message must name the file at
  // the end.
  WriteBytes(dir.File("png.jpg"), {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  EXPECT_FALSE(map.OpenRead(dir.File("png.jpg")));
  EXPECT_NE(map.FErrorText.find("Not a JPEG file"), std::string::npos) << map.FErrorText;
  EXPECT_EQ(map.FErrorText.find(dir.File("png.jpg")),
            map.FErrorText.size() - dir.File("png.jpg").size())
      << map.FErrorText;
}

// ---------------------------------------------------------------- runs of blendra-cli

class JpgMap2Cli : public ::testing::Test {
protected:
  // GTEST_SKIP in SetUp skips the test body too.
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "djpeg, cjpeg or the GDAL tools are not installed";
  }
  int Cli(const std::string& Args, std::string& Out) {
    // Standard error is thrown away, so Out holds only the program's standard output.
    return test::RunCommand(Quote(BLENDRA_CLI_PATH) + " " + Args + " 2>/dev/null", Out);
  }
  // Drops trailing newlines, then returns the text after the last newline, or the whole text when
  // there is none. It hides the test::LastLine named at the top of the namespace.
  static std::string LastLine(std::string Text) {
    while (!Text.empty() && Text.back() == '\n')
      Text.pop_back();
    return Text.substr(Text.rfind('\n') == std::string::npos ? 0 : Text.rfind('\n') + 1);
  }
  TempDir Dir;
  const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";
};

TEST_F(JpgMap2Cli, SamplePairToJpeg) {
  const std::string out = Dir.File("sharp.jpg");
  std::string text;
  // Arguments are the pan image, the colour image and the output; a .jpg output gets a .jgw world
  // file beside it.
  ASSERT_EQ(Cli(Quote(Samples + "aero1_pan.bmp") + " " + Quote(Samples + "aero1_colour.bmp") + " " +
                    Quote(out),
                text),
            0)
      << text;
  EXPECT_EQ(LastLine(text), "Successful Finish");
  EXPECT_TRUE(FileExists(Dir.File("sharp.jgw")));
  // The same run into a bitmap: the JPEG holds those pixels, up to the encoder's rounding.
  const std::string bmp = Dir.File("sharp.bmp");
  ASSERT_EQ(Cli(Quote(Samples + "aero1_pan.bmp") + " " + Quote(Samples + "aero1_colour.bmp") + " " +
                    Quote(bmp),
                text),
            0);
  // The JPEG run and the bitmap run give the same georeferencing, in .jgw and .bmpw.
  EXPECT_EQ(test::ReadWorldFile(Dir.File("sharp.jgw")),
            test::ReadWorldFile(Dir.File("sharp.bmpw")));
  const test::ColourImage reference = test::ReadColourBmp(bmp);
  ASSERT_TRUE(reference.Ok);
  // GDAL reads the JPEG as a three-band image of the run's grid.
  ASSERT_EQ(test::RunCommand("gdalinfo " + Quote(out) + " 2>&1", text), 0) << text;
  const std::string size =
      "Size is " + std::to_string(reference.Cols) + ", " + std::to_string(reference.Rows);
  EXPECT_NE(text.find(size), std::string::npos) << text;
  // GDAL finds a third band, so the output is a colour JPEG.
  EXPECT_NE(text.find("Band 3 Block="), std::string::npos) << text;
  TJpgMap2 map;
  ASSERT_TRUE(map.Open(out, 0, 0, ctUnsigned8, 1, omRead)) << map.FErrorText;
  double sum = 0;
  int worst = 0;
  ASSERT_EQ(map.GetCols(), uint32_t(reference.Cols));
  ASSERT_EQ(map.GetRows(), uint32_t(reference.Rows));
  for (uint32_t r = 0; r < map.GetRows(); ++r)
    for (uint32_t c = 0; c < map.GetCols(); ++c) {
      const test::Rgb px = reference.At(static_cast<int>(c), static_cast<int>(r));
      const int want[3] = {px.R, px.G, px.B};
      for (uint32_t b = 0; b < 3; ++b) {
        float v = -1;
        map.GetCell(c, r, b, v);
        const int d = std::abs(static_cast<int>(v) - want[b]);
        worst = std::max(worst, d);
        sum += d;
      }
    }
  // JPEG loss may change samples, but by less than 1 on average over all samples and by at most 6
  // for any one.
  EXPECT_LT(sum / (3.0 * reference.Cols * reference.Rows), 1.0);
  EXPECT_LE(worst, 6);
}

// JPEG inputs, grey and colour, made by GDAL from the sample pair: the run gives the very bytes of
// a run from bitmaps that hold the pixels libjpeg-turbo's decoder finds in those JPEGs.
TEST_F(JpgMap2Cli, JpegInputsGiveTheRunOfTheirDecodedPixels) {
  std::string text;
  for (const char* band : {"pan", "colour"}) {
    const std::string jpg = Dir.File(std::string(band) + ".jpg");
    // Each sample bitmap becomes a quality-80 JPEG with the bitmap's world file copied to .jgw.
    ASSERT_EQ(Shell("gdal_translate -q -of JPEG -co QUALITY=80 " +
                    Quote(Samples + "aero1_" + band + ".bmp") + " " + Quote(jpg)),
              0);
    const std::string world = ReadText(Samples + "aero1_" + band + ".bmpw");
    WriteText(Dir.File(std::string(band) + ".jgw"), world);
    // The decoded pixels as a bitmap with the same world file.
    const Pixels p = Djpeg(jpg, Dir.Path());
    const std::string bmp = Dir.File(std::string(band) + "-decoded.bmp");
    // djpeg's PPM samples run R, G, B; the bitmap gets them reversed for each pixel, since BMP
    // stores blue first.
    WriteBytes(bmp, test::MakeBmp(p.Cols, p.Rows, p.Channels, [&](int x, int y) {
                 if (p.Channels == 1) return std::vector<uint8_t>{p.At(x, y, 0)};
                 return std::vector<uint8_t>{p.At(x, y, 2), p.At(x, y, 1), p.At(x, y, 0)};
               }));
    WriteText(bmp + "w", world);
  }
  struct Case {
    const char* Pan;
    const char* Colour;
  };
  const std::string reference = Dir.File("reference.bmp");
  // The reference run reads only bitmaps holding the JPEGs' decoded pixels.
  ASSERT_EQ(Cli(Quote(Dir.File("pan-decoded.bmp")) + " " + Quote(Dir.File("colour-decoded.bmp")) +
                    " " + Quote(reference),
                text),
            0)
      << text;
  // Each mix of JPEG and bitmap inputs must give the reference file's exact bytes. That holds only
  // if the JPEG reader yields djpeg's pixels.
  for (const Case& c : {Case{"pan.jpg", "colour-decoded.bmp"},
                        Case{"pan-decoded.bmp", "colour.jpg"}, Case{"pan.jpg", "colour.jpg"}}) {
    SCOPED_TRACE(std::string(c.Pan) + " + " + c.Colour);
    const std::string out = Dir.File("out.bmp");
    ASSERT_EQ(
        Cli(Quote(Dir.File(c.Pan)) + " " + Quote(Dir.File(c.Colour)) + " " + Quote(out) + " -M1",
            text),
        0)
        << text;
    EXPECT_EQ(LastLine(text), "Successful Finish");
    EXPECT_TRUE(ReadBytes(out) == ReadBytes(reference));
  }
  // A damaged JPEG input ends the run with libjpeg's message and its name.
  const std::vector<uint8_t> bytes = ReadBytes(Dir.File("colour.jpg"));
  // The first 2000 bytes of the colour JPEG, with its world file, make an input cut short.
  WriteBytes(Dir.File("cut.jpg"), {bytes.begin(), bytes.begin() + 2000});
  WriteText(Dir.File("cut.jgw"), ReadText(Dir.File("colour.jgw")));
  EXPECT_EQ(Cli(Quote(Dir.File("pan.jpg")) + " " + Quote(Dir.File("cut.jpg")) + " " +
                    Quote(Dir.File("x.bmp")),
                text),
            1);
  // The run exits with status 1, and its last line is Open's error text for the truncated file,
  // ending with the file's name.
  EXPECT_EQ(LastLine(text), "Open read error 1 ijlReadWholeImage error: -1: Premature end of "
                            "JPEG file: " +
                                Dir.File("cut.jpg"));
}

} // namespace
} // namespace blendra
