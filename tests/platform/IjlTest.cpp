/*
 * Tests the JPEG codec wrapper's read and write calls against a small colour image that the codec
 * itself writes. WriteColourJpeg encodes a known 7 x 5 pattern with ijlInit, ijlWrite and ijlFree.
 * The first test decodes that file into RGB, BGR and grey buffers with row padding and compares
 * every sample with what djpeg makes of the same file. The second test changes one field of a
 * valid property set per case, runs both ijlRead and ijlWrite, and checks the error code, that an
 * error text is set, and that no pixel or file was produced. Every property set goes through
 * ijlInit before use and ijlFree after.
 */
#include "platform/Ijl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::Quote;
using test::ReadBytes;
using test::TempDir;

// A colour JPEG of Cols x Rows written by the codec itself, and its pixels as given.
std::vector<uint8_t> WriteColourJpeg(const std::string& Name, int Cols, int Rows) {
  // Row by row, three bytes per pixel; each sample depends on x, y and band so that a swapped band
  // or row shows up. Pixel (2,1) band 1 is 30+22+7+70 = 129; the cast keeps only the low eight
  // bits, so sums above 255 wrap.
  std::vector<uint8_t> Pixels;
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Cols; ++x)
      for (int b = 0; b < 3; ++b)
        Pixels.push_back(static_cast<uint8_t>(30 + 11 * x + 7 * y + 70 * b));
  JPEG_CORE_PROPERTIES P{};
  EXPECT_EQ(ijlInit(&P), IJL_OK);
  P.JPGFile = Name;
  P.DIBBytes = Pixels.data();
  // Buffer and file sizes agree here; RefusesWhatDoesNotFit shows that a buffer wider or taller
  // than the image is refused.
  P.DIBWidth = P.JPGWidth = Cols;
  P.DIBHeight = P.JPGHeight = Rows;
  P.DIBChannels = P.JPGChannels = 3;
  // RGB samples in the buffer are stored as YCbCr in the file, so the writer converts colour space
  // on the way.
  P.DIBColor = IJL_RGB;
  P.JPGColor = IJL_YCBCR;
  // The compression is lossy, so the decoding test compares against djpeg's decoding of this file
  // and not against Pixels.
  P.jquality = 90;
  EXPECT_EQ(ijlWrite(&P, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK) << P.ErrorText;
  ijlFree(&P);
  return Pixels;
}

// Pixels as libjpeg-turbo's own decoder gives them (PNM samples after the three header lines).
std::vector<uint8_t> Djpeg(const std::string& Options, const std::string& Jpeg,
                           const std::string& Folder) {
  // The decoded image goes into the test's temporary folder; 2>&1 puts djpeg's messages into Text
  // so a failure prints them.
  const std::string Out = Folder + "/out.pnm";
  std::string Text;
  EXPECT_EQ(test::RunCommand(
                "djpeg " + Options + " -outfile " + Quote(Out) + " " + Quote(Jpeg) + " 2>&1", Text),
            0)
      << Text;
  const std::vector<uint8_t> Bytes = ReadBytes(Out);
  // Skips the three header lines of the PNM file by counting newlines; for a header such as "P6\n7
  // 5\n255\n", At ends at 11, the first sample, because At is incremented once more after the
  // third newline ends the loop.
  size_t At = 0;
  for (int Lines = 0; Lines < 3 && At < Bytes.size(); ++At)
    if (Bytes[At] == '\n') ++Lines;
  return {Bytes.begin() + static_cast<long>(At), Bytes.end()};
}

// The buffer layouts the caller may ask for: the decoder converts as libjpeg-turbo's own decoder
// does, and writes nothing outside the pixels of each row.
TEST(Ijl, DecodesIntoTheLayoutAskedFor) {
  if (!test::HaveProgram("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  TempDir dir;
  const std::string name = dir.File("c.jpg");
  // The returned pixels are not needed: after lossy coding, the reference values come from djpeg.
  WriteColourJpeg(name, 7, 5);
  // Two references from the same file: rgb holds 3 bytes per pixel, grey 1 byte per pixel.
  const std::vector<uint8_t> rgb = Djpeg("-pnm", name, dir.Path());
  const std::vector<uint8_t> grey = Djpeg("-grayscale -pnm", name, dir.Path());
  struct Case {
    int Channels;
    IJL_COLOR Colour;
    int Pad;
  };
  // RGB without padding, BGR with 3 padding bytes per row and grey with 1, so that both channel
  // order and stride are exercised.
  for (const Case& c : {Case{3, IJL_RGB, 0}, Case{3, IJL_BGR, 3}, Case{1, IJL_G, 1}}) {
    SCOPED_TRACE(c.Colour);
    // Bytes per buffer row; for BGR, 7 * 3 + 3 = 24, giving a buffer of 5 * 24 = 120 bytes.
    const size_t stride = 7 * c.Channels + c.Pad;
    // Filled with 0xEE so that any byte the decoder writes into the padding can be detected.
    std::vector<uint8_t> buffer(5 * stride, 0xEE);
    JPEG_CORE_PROPERTIES P{};
    ASSERT_EQ(ijlInit(&P), IJL_OK);
    P.JPGFile = name;
    P.DIBBytes = buffer.data();
    P.DIBWidth = 7;
    P.DIBHeight = 5;
    P.DIBChannels = c.Channels;
    P.DIBColor = c.Colour;
    P.DIBPadBytes = c.Pad;
    ASSERT_EQ(ijlRead(&P, IJL_JFILE_READWHOLEIMAGE), IJL_OK) << P.ErrorText;
    EXPECT_EQ(ijlFree(&P), IJL_OK);
    for (size_t r = 0; r < 5; ++r)
      for (size_t x = 0; x < 7; ++x)
        for (int b = 0; b < c.Channels; ++b) {
          // Grey samples come from the grey reference; for BGR the band index is reversed, so b =
          // 0 takes byte 2 of the RGB triple.
          const uint8_t want = c.Channels == 1       ? grey[r * 7 + x]
                               : c.Colour == IJL_BGR ? rgb[(r * 7 + x) * 3 + 2 - b]
                                                     : rgb[(r * 7 + x) * 3 + b];
          ASSERT_EQ(buffer[r * stride + x * c.Channels + b], want) << r << " " << x << " " << b;
        }
    // The Pad bytes after each row's 7 * Channels samples must still hold 0xEE.
    for (size_t r = 0; r < 5; ++r)
      for (int p = 0; p < c.Pad; ++p)
        EXPECT_EQ(buffer[r * stride + 7 * c.Channels + p], 0xEE);
  }
}

// Descriptions that do not fit the image or each other are refused before a byte is written.
TEST(Ijl, RefusesWhatDoesNotFit) {
  TempDir dir;
  const std::string name = dir.File("c.jpg");
  WriteColourJpeg(name, 7, 5);
  // Exactly 7 x 5 x 3 bytes with no padding, refilled with 0xEE before every call so each call is
  // checked on its own.
  std::vector<uint8_t> buffer(7 * 5 * 3, 0xEE);
  struct Case {
    const char* What;
    void (*Change)(JPEG_CORE_PROPERTIES&);
    IJLERR Read, Write;
  };
  // Each case changes one field of the valid setup below; Read and Write are the codes expected
  // from ijlRead and ijlWrite. Quality 0 matters only when writing, so reading returns IJL_OK for
  // that case.
  const Case cases[] = {
      {"wider buffer", [](JPEG_CORE_PROPERTIES& P) { P.DIBWidth = 8; }, IJL_INVALID_JPEG_PROPERTIES,
       IJL_INVALID_JPEG_PROPERTIES},
      {"taller buffer", [](JPEG_CORE_PROPERTIES& P) { P.DIBHeight = 6; },
       IJL_INVALID_JPEG_PROPERTIES, IJL_INVALID_JPEG_PROPERTIES},
      {"no rows", [](JPEG_CORE_PROPERTIES& P) { P.DIBHeight = P.JPGHeight = 0; },
       IJL_INVALID_JPEG_PROPERTIES, IJL_INVALID_JPEG_PROPERTIES},
      {"four channels", [](JPEG_CORE_PROPERTIES& P) { P.DIBChannels = 4; },
       IJL_UNSUPPORTED_BYTES_PER_PIXEL, IJL_UNSUPPORTED_BYTES_PER_PIXEL},
      {"grey buffer said to be colour", [](JPEG_CORE_PROPERTIES& P) { P.DIBChannels = 1; },
       IJL_INVALID_JPEG_PROPERTIES, IJL_INVALID_JPEG_PROPERTIES},
      {"negative padding", [](JPEG_CORE_PROPERTIES& P) { P.DIBPadBytes = -1; },
       IJL_INVALID_JPEG_PROPERTIES, IJL_INVALID_JPEG_PROPERTIES},
      {"no buffer", [](JPEG_CORE_PROPERTIES& P) { P.DIBBytes = nullptr; },
       IJL_INVALID_JPEG_PROPERTIES, IJL_INVALID_JPEG_PROPERTIES},
      {"no file name", [](JPEG_CORE_PROPERTIES& P) { P.JPGFile.clear(); }, IJL_INVALID_FILENAME,
       IJL_INVALID_FILENAME},
      {"quality 0", [](JPEG_CORE_PROPERTIES& P) { P.jquality = 0; }, IJL_OK,
       IJL_INVALID_JPEG_PROPERTIES},
      {"not initialised", [](JPEG_CORE_PROPERTIES& P) { ijlFree(&P); }, IJL_NOT_INITIALIZED,
       IJL_NOT_INITIALIZED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (bool reading : {true, false}) {
      std::fill(buffer.begin(), buffer.end(), 0xEE);
      // A write goes to a name that does not exist yet, so a refused write can be checked for
      // leaving no file behind.
      const std::string file = reading ? name : dir.File("new.jpg");
      JPEG_CORE_PROPERTIES P{};
      ASSERT_EQ(ijlInit(&P), IJL_OK);
      P.JPGFile = file;
      P.DIBBytes = buffer.data();
      P.DIBWidth = P.JPGWidth = 7;
      P.DIBHeight = P.JPGHeight = 5;
      P.DIBChannels = P.JPGChannels = 3;
      P.jquality = 100;
      // Applied after the valid baseline; the "not initialised" case frees P here, so both calls
      // see a set that was released.
      c.Change(P);
      const IJLERR got =
          reading ? ijlRead(&P, IJL_JFILE_READWHOLEIMAGE) : ijlWrite(&P, IJL_JFILE_WRITEWHOLEIMAGE);
      EXPECT_EQ(got, reading ? c.Read : c.Write) << P.ErrorText;
      // On failure: an error text is set, a read left the buffer all 0xEE, and a write made no
      // file. The successful quality-0 read skips these checks.
      if (got != IJL_OK) {
        EXPECT_FALSE(P.ErrorText.empty());
        if (reading) {
          EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
        } else {
          EXPECT_FALSE(std::ifstream(file).good()) << "a file was made";
        }
      }
      // Also reached for the case that has already freed P; the result is not checked.
      ijlFree(&P);
    }
  }
  JPEG_CORE_PROPERTIES P{};
  ASSERT_EQ(ijlInit(&P), IJL_OK);
  // A write mode passed to ijlRead and a read mode passed to ijlWrite are each refused, as is a
  // null property set given to ijlInit.
  EXPECT_EQ(ijlRead(&P, IJL_JFILE_WRITEWHOLEIMAGE), IJL_INVALID_JPEG_PROPERTIES);
  EXPECT_EQ(ijlWrite(&P, IJL_JFILE_READPARAMS), IJL_INVALID_JPEG_PROPERTIES);
  EXPECT_EQ(ijlInit(nullptr), IJL_INVALID_JPEG_PROPERTIES);
}

} // namespace
} // namespace blendra
