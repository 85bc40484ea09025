/*
 * Tests the ECW compressor, the view reader and their error texts through the NCS-style C
 * interface. Compressor tests build a client with MakeClient and feed cells through the ReadLine,
 * Status and Cancel callbacks, which reach a shared Source through pClientData and record what the
 * compressor asked for. The written bytes are then checked field by field, each row inflated with
 * zlib and cross-checked with a Python reader. View tests write files with MakeEcw, open them, set
 * a band list and rectangle, and read RGB lines through ReadView, which checks that nothing lands
 * past a line. The damaged-file test alters a good file once per case and expects failure either
 * at the open or at the read of a named row.
 */
#include "platform/NcsEcw.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/EcwFiles.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::EcwLayout;
using test::GetU16;
using test::GetU32;
using test::MakeEcw;
using test::PutU16;
using test::PutU32;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Rebuilds a double from the 32-bit word at At (low half) and the word at At + 4 (high half);
// memcpy reinterprets the 64 bits without breaking C++ aliasing rules.
double GetDouble(const std::vector<uint8_t>& Bytes, size_t At) {
  const uint64_t Bits = uint64_t{GetU32(Bytes, At)} | uint64_t{GetU32(Bytes, At + 4)} << 32;
  double V;
  std::memcpy(&V, &Bits, sizeof V);
  return V;
}

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Cells handed to the compressor: line y, band b, cell x.
struct Source {
  std::vector<std::vector<std::vector<float>>> Lines;
  std::vector<uint32_t> Asked;      // lines in the order they were asked for
  std::vector<uint32_t> Reported;   // lines the status callback was told of
  // UINT32_MAX as the default means no real line is refused unless a test sets a line number.
  uint32_t RefuseLine = UINT32_MAX; // the read callback refuses this line
  bool Cancel = false;
};

// Records the request before any refusal, so a test can see that the refused line was asked for.
// Fills Arrays[band][cell] from Lines; .at throws if the compressor asks for a line, band or cell
// that Source does not hold.
bool ReadLine(NCSEcwCompressClient* Client, uint32_t Line, float** Arrays) {
  auto* S = static_cast<Source*>(Client->pClientData);
  S->Asked.push_back(Line);
  if (Line == S->RefuseLine) return false;
  for (uint32_t b = 0; b < Client->nInputBands; ++b)
    for (uint32_t x = 0; x < Client->nInOutSizeX; ++x)
      Arrays[b][x] = S->Lines.at(Line).at(b).at(x);
  return true;
}

void Status(NCSEcwCompressClient* Client, uint32_t Line) {
  static_cast<Source*>(Client->pClientData)->Reported.push_back(Line);
}

bool Cancel(NCSEcwCompressClient* Client) {
  return static_cast<Source*>(Client->pClientData)->Cancel;
}

// A client for Cols x Rows cells of Bands bands read from S, writing Name.
NCSEcwCompressClient* MakeClient(const std::string& Name, uint32_t Cols, uint32_t Rows,
                                 uint32_t Bands, Source& S) {
  // Allocated by the library; the caller releases it with NCSEcwCompressFreeClient.
  NCSEcwCompressClient* C = NCSEcwCompressAllocClient();
  EXPECT_NE(C, nullptr);
  std::strcpy(C->szOutputFilename, Name.c_str());
  // The format follows the band count: 1 band is COMPRESS_UINT8, 3 are COMPRESS_RGB, any other
  // count is COMPRESS_MULTI. A format that disagrees with the band count is refused at open.
  C->eCompressFormat = Bands == 1 ? COMPRESS_UINT8 : Bands == 3 ? COMPRESS_RGB : COMPRESS_MULTI;
  C->nInOutSizeX = Cols;
  C->nInOutSizeY = Rows;
  C->nInputBands = Bands;
  // Only the read callback is set; status and cancel callbacks are left for each test to add.
  C->pReadCallback = ReadLine;
  C->pClientData = &S;
  return C;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& Bytes, size_t From, size_t To,
                             size_t Size) {
  // One byte more than expected, so a stream that inflates to more than Size gives a longer result
  // (or an error) and the comparison fails; for a 15-byte row the buffer holds 16. uncompress sets
  // Length to the inflated size.
  std::vector<uint8_t> Out(Size + 1);
  uLongf Length = static_cast<uLongf>(Out.size());
  EXPECT_EQ(uncompress(Out.data(), &Length, Bytes.data() + From, static_cast<uLong>(To - From)),
            Z_OK);
  Out.resize(Length);
  return Out;
}

// ---------------------------------------------------------------- the compressor

// A 3-band image of 5 x 2 cells: the compressor asks for lines 0 and 1, hands three arrays of five
// cells through the client's own data, stores them as bytes (rounded half to even, kept within 0
// to 255) and lays out the file as documented, field by field.
TEST(NcsEcwCompress, WritesTheContainerFieldByField) {
  NEED_PYTHON();
  TempDir dir;
  const std::string name = dir.File("c.ecw");
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  Source s;
  // Cell values chosen to show rounding and clamping: -3 becomes 0, 300 becomes 255, NaN becomes
  // 0, 2.5 becomes 2, 3.5 becomes 4 and 128.49 becomes 128.
  s.Lines = {{{0, 1, 2.5f, 3.5f, 255}, {-3, 300, NaN, 128.49f, 7}, {9, 8, 7, 6, 5}},
             {{10, 20, 30, 40, 50}, {60, 70, 80, 90, 100}, {110, 120, 130, 140, 150}}};
  NCSEcwCompressClient* c = MakeClient(name, 5, 2, 3, s);
  // The cell size, origin, units, datum and projection below are read back bit for bit from the
  // header.
  c->fCellIncrementX = 0.3;
  c->fCellIncrementY = -1.0 / 3600;
  c->fOriginX = 500000.15;
  c->fOriginY = -4200000.45;
  c->eCellSizeUnits = ECW_CELL_UNITS_DEGREES;
  std::strcpy(c->szDatum, "WGS84");
  std::strcpy(c->szProjection, "GEODETIC");
  c->pStatusCallback = Status;
  c->pCancelCallback = Cancel;
  // false asks for a real compression; RefusesClientsThatDoNotFit shows that true opens for sizes
  // only.
  ASSERT_EQ(NCSEcwCompressOpen(c, false), NCS_SUCCESS) << NCSGetLastErrorText();
  ASSERT_EQ(NCSEcwCompress(c), NCS_SUCCESS) << NCSGetLastErrorText();
  // A successful run leaves the last-error text empty.
  EXPECT_STREQ(NCSGetLastErrorText(), "");
  EXPECT_GT(c->fActualCompression, 0.0);
  EXPECT_EQ(NCSEcwCompressClose(c), NCS_SUCCESS);
  EXPECT_EQ(NCSEcwCompressFreeClient(c), NCS_SUCCESS);
  // Each line is asked for once, in order, and each is reported to the status callback.
  EXPECT_EQ(s.Asked, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(s.Reported, (std::vector<uint32_t>{0, 1}));

  const std::vector<uint8_t> b = ReadBytes(name);
  // A 96-byte header followed by two 32-bit row lengths puts row data at 104, so a file with rows
  // must be longer.
  ASSERT_GT(b.size(), 104u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8),
            (std::vector<uint8_t>{0x65, 0x02, 0x01, 0x02, 'B', 'L', 'N', 'Z'}));
  EXPECT_EQ(GetU16(b, 8), 1u);   // version
  EXPECT_EQ(GetU16(b, 10), 96u); // header size
  EXPECT_EQ(GetU32(b, 12), 5u);
  EXPECT_EQ(GetU32(b, 16), 2u);
  EXPECT_EQ(GetU16(b, 20), 3u);
  EXPECT_EQ(GetU16(b, 22), 4u); // COMPRESS_RGB
  EXPECT_EQ(GetU16(b, 24), 2u); // degrees
  // Bytes 26 to 31 must be zero.
  for (size_t i = 26; i < 32; ++i)
    EXPECT_EQ(b[i], 0) << i;
  // The four doubles from offset 32 on: cell increment X and Y, then origin X and Y, compared
  // exactly.
  EXPECT_EQ(GetDouble(b, 32), 0.3);
  EXPECT_EQ(GetDouble(b, 40), -1.0 / 3600);
  EXPECT_EQ(GetDouble(b, 48), 500000.15);
  EXPECT_EQ(GetDouble(b, 56), -4200000.45);
  // Datum at offset 64 and projection at 80, each 16 bytes padded with NULs.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 64), 16),
            std::string("WGS84\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 80), 16),
            std::string("GEODETIC\0\0\0\0\0\0\0\0", 16));
  // The row table holds the compressed length of each row: row 0 starts at 104, row 1 at 104 plus
  // row 0's length, and the last row must end exactly at the end of the file.
  const size_t row0 = 104, row1 = row0 + GetU32(b, 96);
  ASSERT_EQ(row1 + GetU32(b, 100), b.size());
  // Each row inflates to 5 cells x 3 bands = 15 bytes, stored cell by cell; cell 1 of row 0 gives
  // 1, 300 clamped to 255, and 8.
  EXPECT_EQ(Inflate(b, row0, row1, 15),
            (std::vector<uint8_t>{0, 0, 9, 1, 255, 8, 2, 0, 7, 4, 128, 6, 255, 7, 5}));
  EXPECT_EQ(Inflate(b, row1, b.size(), 15), (std::vector<uint8_t>{10, 60, 110, 20, 70, 120, 30, 80,
                                                                  130, 40, 90, 140, 50, 100, 150}));
  // python3's own zlib finds the same.
  const test::EcwContents py = test::PythonReadEcw(name);
  ASSERT_TRUE(py.Ok) << py.Error;
  EXPECT_EQ(py.Pixels, (std::vector<uint8_t>{0,   0,  9,   1,   255, 8,  2,   0,   7,   4,
                                             128, 6,  255, 7,   5,   10, 60,  110, 20,  70,
                                             120, 30, 80,  130, 40,  90, 140, 50,  100, 150}));
  EXPECT_EQ(py.OriginY, -4200000.45);
  EXPECT_EQ(py.Projection, "GEODETIC");
}

// Clients that do not describe an image are refused at Open, and nothing is written.
TEST(NcsEcwCompress, RefusesClientsThatDoNotFit) {
  TempDir dir;
  const std::string name = dir.File("c.ecw");
  struct Case {
    const char* What;
    void (*Change)(NCSEcwCompressClient&);
    NCSError Result;
    const char* Text;
  };
  // From a valid 3 x 2 client of 3 RGB bands, each case breaks one field; Text is a part of the
  // last-error message that must appear.
  const Case cases[] = {
      {"name without its NUL",
       [](NCSEcwCompressClient& C) { std::memset(C.szOutputFilename, 'a', NCS_MAX_PATH); },
       NCS_FILENAME_TOO_LONG, "at most 4095 bytes"},
      {"no name", [](NCSEcwCompressClient& C) { C.szOutputFilename[0] = 0; }, NCS_INVALID_CLIENT,
       "no output file name"},
      {"no cells", [](NCSEcwCompressClient& C) { C.nInOutSizeX = 0; }, NCS_INVALID_CLIENT,
       "0 x 2 cells"},
      {"no lines", [](NCSEcwCompressClient& C) { C.nInOutSizeY = 0; }, NCS_INVALID_CLIENT,
       "3 x 0 cells"},
      {"no bands", [](NCSEcwCompressClient& C) { C.nInputBands = 0; }, NCS_INVALID_CLIENT,
       "0 bands"},
      {"grey format for three bands",
       [](NCSEcwCompressClient& C) { C.eCompressFormat = COMPRESS_UINT8; }, NCS_INVALID_CLIENT,
       "holds 1 band, not 3"},
      {"unknown format",
       [](NCSEcwCompressClient& C) { C.eCompressFormat = static_cast<CompressFormat>(9); },
       NCS_INVALID_CLIENT, "format 9"},
      {"lines too long",
       [](NCSEcwCompressClient& C) {
         // 65535 bands of 1048576 cells are 65535 x 1048576 samples per line, far above the
         // 1073741824 bytes named in the message.
         C.eCompressFormat = COMPRESS_MULTI;
         C.nInputBands = 65535;
         C.nInOutSizeX = 1u << 20;
       },
       NCS_INVALID_CLIENT, "more than 1073741824 bytes"},
      {"origin not a number", [](NCSEcwCompressClient& C) { C.fOriginY = std::nan(""); },
       NCS_INVALID_CLIENT, "origin Y is not a finite number"},
      {"infinite increment", [](NCSEcwCompressClient& C) { C.fCellIncrementX = HUGE_VAL; },
       NCS_INVALID_CLIENT, "cell increment X"},
      {"unknown units",
       [](NCSEcwCompressClient& C) { C.eCellSizeUnits = static_cast<CellSizeUnits>(5); },
       NCS_INVALID_CLIENT, "units 5"},
      {"unknown hint",
       [](NCSEcwCompressClient& C) { C.eCompressHint = static_cast<CompressHint>(4); },
       NCS_INVALID_CLIENT, "hint 4"},
      {"datum without its NUL",
       [](NCSEcwCompressClient& C) { std::memset(C.szDatum, 'D', NCS_TEXT_FIELD); },
       NCS_INVALID_CLIENT, "datum"},
      {"no read callback", [](NCSEcwCompressClient& C) { C.pReadCallback = nullptr; },
       NCS_INVALID_CLIENT, "no read callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Source s;
    NCSEcwCompressClient* client = MakeClient(name, 3, 2, 3, s);
    c.Change(*client);
    EXPECT_EQ(NCSEcwCompressOpen(client, false), c.Result);
    // The last-error text holds the general description of the returned code as well as the case's
    // details.
    EXPECT_TRUE(Contains(NCSGetLastErrorText(), NCSGetErrorText(c.Result)));
    EXPECT_TRUE(Contains(NCSGetLastErrorText(), c.Text)) << NCSGetLastErrorText();
    // A client whose open failed cannot be compressed, the read callback is never called, and no
    // output file appears.
    EXPECT_NE(NCSEcwCompress(client), NCS_SUCCESS);
    EXPECT_TRUE(s.Asked.empty());
    NCSEcwCompressFreeClient(client);
    EXPECT_TRUE(ReadBytes(name).empty()) << "a file was written";
  }
  // Sizes only: nothing can be compressed; a client is opened once and compressed once.
  Source s;
  // Two lines of one band of three cells, all 1.0, enough for a real compression later.
  s.Lines.assign(2, std::vector<std::vector<float>>(1, std::vector<float>(3, 1.0f)));
  NCSEcwCompressClient* client = MakeClient(name, 3, 2, 1, s);
  // true opens for sizes only, after which NCSEcwCompress is refused.
  ASSERT_EQ(NCSEcwCompressOpen(client, true), NCS_SUCCESS);
  EXPECT_EQ(NCSEcwCompress(client), NCS_INVALID_CLIENT);
  // An open client cannot be opened again until it is closed.
  EXPECT_EQ(NCSEcwCompressOpen(client, false), NCS_INVALID_CLIENT);
  EXPECT_EQ(NCSEcwCompressClose(client), NCS_SUCCESS);
  // After closing, the same client opens for real and compresses once; a second compress is
  // refused.
  ASSERT_EQ(NCSEcwCompressOpen(client, false), NCS_SUCCESS);
  EXPECT_EQ(NCSEcwCompress(client), NCS_SUCCESS);
  EXPECT_EQ(NCSEcwCompress(client), NCS_INVALID_CLIENT);
  NCSEcwCompressFreeClient(client);
  // Null clients are refused by both open and free.
  EXPECT_EQ(NCSEcwCompressOpen(nullptr, false), NCS_INVALID_PARAMETER);
  EXPECT_EQ(NCSEcwCompressFreeClient(nullptr), NCS_INVALID_PARAMETER);
}

// A compression stopped by either callback, or one whose file cannot be written, leaves an
// existing file of that name as it was.
TEST(NcsEcwCompress, StoppedCompressionLeavesTheOldFile) {
  TempDir dir;
  const std::string name = dir.File("old.ecw");
  WriteBytes(name, {1, 2, 3});
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    Source s;
    // Three lines of one band of four cells.
    s.Lines.assign(3, std::vector<std::vector<float>>(1, std::vector<float>(4, 9.0f)));
    if (how == 0) s.RefuseLine = 1;
    if (how == 1) s.Cancel = true;
    NCSEcwCompressClient* c = MakeClient(how == 2 ? dir.Path() : name, 4, 3, 1, s);
    // Set in every run; Cancel returns false unless s.Cancel is set, so only how 1 is cancelled.
    c->pCancelCallback = Cancel;
    ASSERT_EQ(NCSEcwCompressOpen(c, false), NCS_SUCCESS);
    const NCSError result = NCSEcwCompress(c);
    EXPECT_EQ(result, how == 2 ? NCS_FILE_IO_ERROR : NCS_COMPRESSION_CANCELLED);
    const std::string text = NCSGetLastErrorText();
    EXPECT_TRUE(Contains(text, how == 0   ? "line 1 was not given"
                               : how == 1 ? "stopped before line 0"
                                          : "Is a directory"))
        << text;
    NCSEcwCompressClose(c);
    NCSEcwCompressFreeClient(c);
    // Whichever way the run stopped, the old three bytes are still there.
    EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{1, 2, 3}));
  }
}

// ---------------------------------------------------------------- views

std::vector<uint8_t> Ramp(size_t Count) {
  // Byte i is i * 7 + 3, keeping the low eight bits: 0 gives 3, 1 gives 10, 40 gives 27. Since 7
  // is odd, the first 256 values are all different, so a wrong cell or band is always visible.
  std::vector<uint8_t> P(Count);
  for (size_t i = 0; i < Count; ++i)
    P[i] = static_cast<uint8_t>(i * 7 + 3);
  return P;
}

// Reads the whole view line by line; an empty result when a line fails.
std::vector<uint8_t> ReadView(NCSFileView* View, uint32_t Width, uint32_t Height) {
  // Each line buffer has four 0xEE guard bytes after Width * 3 RGB bytes; they must stay 0xEE and
  // are dropped before the line is appended.
  std::vector<uint8_t> All;
  for (uint32_t y = 0; y < Height; ++y) {
    std::vector<uint8_t> Line(size_t{Width} * 3 + 4, 0xEE);
    if (NCScbmReadViewLineRGB(View, Line.data()) != NCSECW_READ_OK) return {};
    for (size_t g = Line.size() - 4; g < Line.size(); ++g)
      EXPECT_EQ(Line[g], 0xEE) << "written past the line";
    All.insert(All.end(), Line.begin(), Line.end() - 4);
  }
  return All;
}

// Files laid out by hand are read as described: the info from the header, and red, green, blue
// per cell from the bands and rectangle chosen.
TEST(NcsEcwView, DeliversTheBandsAndRectangleChosen) {
  TempDir dir;
  EcwLayout layout;
  layout.Cols = 4;
  layout.Rows = 3;
  layout.Bands = 4;
  layout.IncrementX = 0.1;
  layout.IncrementY = -0.1;
  layout.OriginX = 350000.05;
  layout.OriginY = 5800000.95;
  layout.Datum = "NAD83";
  // 4 cells x 3 lines x 4 bands = 48 bytes, stored cell by cell.
  layout.Pixels = Ramp(4 * 3 * 4);
  const std::string name = dir.File("four.ecw");
  WriteBytes(name, MakeEcw(layout).Bytes);
  const std::vector<uint8_t>& p = layout.Pixels;
  // Sample of cell x, line y, band b; at(1, 2, 3) is p[(2 * 4 + 1) * 4 + 3] = p[39].
  const auto at = [&](uint32_t x, uint32_t y, uint32_t b) { return p[(y * 4 + x) * 4 + b]; };

  NCSFileView* view = nullptr;
  ASSERT_EQ(NCScbmOpenFileView(name.c_str(), &view, nullptr), NCS_SUCCESS) << NCSGetLastErrorText();
  NCSFileViewFileInfo* info = nullptr;
  ASSERT_EQ(NCScbmGetViewFileInfo(view, &info), NCS_SUCCESS);
  EXPECT_EQ(info->nSizeX, 4u);
  EXPECT_EQ(info->nSizeY, 3u);
  EXPECT_EQ(info->nBands, 4u);
  EXPECT_EQ(info->fCellIncrementX, 0.1);
  EXPECT_EQ(info->fCellIncrementY, -0.1);
  EXPECT_EQ(info->fOriginX, 350000.05);
  EXPECT_EQ(info->fOriginY, 5800000.95);
  EXPECT_STREQ(info->szDatum, "NAD83");
  // Projection and units are not set in layout and read back as RAW and unstated; four bands give
  // COMPRESS_MULTI.
  EXPECT_STREQ(info->szProjection, "RAW");
  EXPECT_EQ(info->eCellSizeUnits, ECW_CELL_UNITS_UNSTATED);
  EXPECT_EQ(info->eColorSpace, COMPRESS_MULTI);

  struct Case {
    std::vector<uint32_t> Bands;
    uint32_t Left, Top, Right, Bottom;
    uint32_t Red, Green, Blue; // which of the file's bands each colour shows
  };
  // With three or more bands the first three become red, green and blue; with one band all three
  // show it; with two bands the second shows as green and blue. The rectangles cover the whole
  // image, a 2 x 2 interior, the single column 3, and two cells of the last line.
  const Case cases[] = {
      {{0, 1, 2}, 0, 0, 3, 2, 0, 1, 2}, {{3, 1, 0, 2}, 0, 0, 3, 2, 3, 1, 0},
      {{2}, 1, 1, 2, 2, 2, 2, 2},       {{1, 3}, 3, 0, 3, 2, 1, 3, 3},
      {{0, 0, 0}, 2, 2, 3, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Bands) + " from " + std::to_string(c.Left));
    // Edges are inclusive: Left 0 to Right 3 gives 4 cells. The view is asked at the rectangle's
    // own size, since other sizes are refused.
    const uint32_t w = c.Right - c.Left + 1, h = c.Bottom - c.Top + 1;
    ASSERT_EQ(NCScbmSetFileView(view, static_cast<uint32_t>(c.Bands.size()), c.Bands.data(), c.Left,
                                c.Top, c.Right, c.Bottom, w, h),
              NCS_SUCCESS)
        << NCSGetLastErrorText();
    std::vector<uint8_t> want;
    // Expected output: for each cell of the rectangle in reading order, the bytes of the bands
    // that red, green and blue show.
    for (uint32_t y = c.Top; y <= c.Bottom; ++y)
      for (uint32_t x = c.Left; x <= c.Right; ++x)
        for (uint32_t b : {c.Red, c.Green, c.Blue})
          want.push_back(at(x, y, b));
    EXPECT_EQ(ReadView(view, w, h), want);
    // The view is used up.
    std::vector<uint8_t> line(w * 3);
    // After h lines, one more read fails.
    EXPECT_EQ(NCScbmReadViewLineRGB(view, line.data()), NCSECW_READ_FAILED);
    EXPECT_TRUE(Contains(NCSGetLastErrorText(), "No line to read")) << NCSGetLastErrorText();
  }
  EXPECT_EQ(NCScbmCloseFileViewEx(view, true), NCS_SUCCESS);
}

TEST(NcsEcwView, RefusesViewsItDoesNotOffer) {
  TempDir dir;
  EcwLayout layout;
  layout.Cols = 5;
  layout.Rows = 4;
  layout.Bands = 3;
  layout.Pixels = Ramp(5 * 4 * 3);
  const std::string name = dir.File("rgb.ecw");
  WriteBytes(name, MakeEcw(layout).Bytes);
  NCSFileView* view = nullptr;
  ASSERT_EQ(NCScbmOpenFileView(name.c_str(), &view, nullptr), NCS_SUCCESS);
  std::vector<uint8_t> line(64, 0xEE);
  // Reading before any SetFileView fails.
  EXPECT_EQ(NCScbmReadViewLineRGB(view, line.data()), NCSECW_READ_FAILED); // no view set yet
  EXPECT_TRUE(Contains(NCSGetLastErrorText(), "no view was set"));
  struct Case {
    const char* What;
    std::vector<uint32_t> Bands;
    uint32_t Left, Top, Right, Bottom, Width, Height;
    const char* Text;
  };
  const Case cases[] = {
      {"band 3 of three", {0, 3}, 0, 0, 4, 3, 5, 4, "band 3 of an image of 3 bands"},
      {"no bands", {}, 0, 0, 4, 3, 5, 4, "no bands"},
      {"right edge outside", {0}, 0, 0, 5, 3, 6, 4, "not a rectangle inside 5 x 4"},
      {"bottom edge outside", {0}, 0, 0, 4, 4, 5, 5, "not a rectangle inside"},
      {"corners swapped", {0}, 3, 0, 2, 3, 1, 4, "not a rectangle inside"},
      {"half resolution", {0, 1, 2}, 0, 0, 3, 3, 2, 2, "only full resolution"},
      {"stretched", {0, 1, 2}, 0, 0, 4, 3, 10, 8, "only full resolution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(NCScbmSetFileView(view, static_cast<uint32_t>(c.Bands.size()),
                                c.Bands.empty() ? nullptr : c.Bands.data(), c.Left, c.Top, c.Right,
                                c.Bottom, c.Width, c.Height),
              NCS_INVALID_SET_VIEW);
    EXPECT_TRUE(Contains(NCSGetLastErrorText(), c.Text)) << NCSGetLastErrorText();
    // The message also names the file.
    EXPECT_TRUE(Contains(NCSGetLastErrorText(), name)) << NCSGetLastErrorText();
    // A refused view leaves no view to read from.
    EXPECT_EQ(NCScbmReadViewLineRGB(view, line.data()), NCSECW_READ_FAILED);
  }
  // None of the refused reads wrote into line.
  EXPECT_EQ(line, std::vector<uint8_t>(64, 0xEE));
  NCScbmCloseFileViewEx(view, false);

  NCSFileView* other = nullptr;
  // Passing a callback as the third argument is refused, and the output view stays null.
  EXPECT_EQ(NCScbmOpenFileView(name.c_str(), &other, [](NCSFileView*) { return NCSECW_READ_OK; }),
            NCS_INVALID_PARAMETER);
  EXPECT_EQ(other, nullptr);
  // A missing file and a folder give different codes.
  EXPECT_EQ(NCScbmOpenFileView(dir.File("none.ecw").c_str(), &other, nullptr), NCS_FILE_NOT_FOUND);
  EXPECT_EQ(NCScbmOpenFileView(dir.Path().c_str(), &other, nullptr), NCS_FILE_OPEN_FAILED);
  EXPECT_TRUE(Contains(NCSGetLastErrorText(), "not a regular file"));
  // A null view cannot be read or closed.
  EXPECT_EQ(NCScbmReadViewLineRGB(nullptr, line.data()), NCSECW_READ_FAILED);
  EXPECT_EQ(NCScbmCloseFileViewEx(nullptr, true), NCS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------- damaged files

// Every damage is found at the open (header, table, lengths) or at the read of the damaged row,
// with a text that names the file and what is wrong; nothing is read or written out of bounds
// (the sanitizer build checks that) and no huge buffer is made for a small file.
TEST(NcsEcwDamaged, FailsWithWhatIsWrong) {
  TempDir dir;
  EcwLayout layout;
  layout.Cols = 6;
  layout.Rows = 3;
  layout.Bands = 3;
  layout.Pixels = Ramp(6 * 3 * 3);
  // 6 x 3 cells of 3 bands; RowStart gives the offset where each row's compressed data begins.
  const test::EcwFile good = MakeEcw(layout);
  const std::vector<uint8_t>& g = good.Bytes;
  const size_t row1 = good.RowStart[1], row2 = good.RowStart[2];

  // A copy of the good file with one edit applied.
  const auto changed = [&](void (*Change)(std::vector<uint8_t>&)) {
    std::vector<uint8_t> b = g;
    Change(b);
    return b;
  };
  const auto prefix = [&](size_t n) { return std::vector<uint8_t>(g.begin(), g.begin() + n); };
  // Row 1 replaced by a stream of Size bytes of its pixels.
  const auto row1Of = [&](size_t Size) {
    // Row 1 is pixel bytes 18 to 35 (6 cells x 3 bands). Resizing cuts them or pads with 42: Size
    // 17 drops the last byte, 19 adds one 42. The new stream is spliced between rows 0 and 2, and
    // row 1's length at offset 100 is updated.
    std::vector<uint8_t> pixels(layout.Pixels.begin() + 18, layout.Pixels.begin() + 36);
    pixels.resize(Size, 42);
    const std::vector<uint8_t> stream = test::Deflate(pixels.data(), pixels.size());
    std::vector<uint8_t> b(g.begin(), g.begin() + static_cast<long>(row1));
    b.insert(b.end(), stream.begin(), stream.end());
    b.insert(b.end(), g.begin() + static_cast<long>(row2), g.end());
    PutU32(b, 100, static_cast<uint32_t>(stream.size()));
    return b;
  };
  std::vector<uint8_t> garbled = g;
  // Flips the bytes of row 1 but keeps its first two and last four, the zlib header and checksum,
  // so the damage lies inside the deflate data.
  for (size_t i = row1 + 2; i < row2 - 4; ++i)
    garbled[i] ^= 0x5A;
  std::vector<uint8_t> shifted = g; // row 0 takes the first byte of row 1
  // The two lengths still add up to the same total, so the open's size checks pass and the fault
  // shows only when row 0 is read.
  PutU32(shifted, 96, GetU32(g, 96) + 1);
  PutU32(shifted, 100, GetU32(g, 100) - 1);

  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    NCSError Result; // at the open, or NCS_SUCCESS when the open succeeds
    int FailingRow;  // the first row that cannot be read, or -1
    const char* Text;
  };
  // Failures at the open list NCS_SUCCESS as not expected and a FailingRow of -1; the last four
  // cases open and fail at the row given.
  const Case cases[] = {
      {"empty", {}, NCS_FILE_NOT_ECW, -1, "does not start with the ECW signature"},
      {"a bitmap", {'B', 'M', 0, 0, 0, 0, 0, 0}, NCS_FILE_NOT_ECW, -1, "65 02 01 02"},
      {"signature only", prefix(5), NCS_FILE_INVALID, -1, "ends after 5 bytes"},
      {"other ECW software",
       {0x65, 0x02, 0x01, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40},
       NCS_FILE_OTHER_ECW,
       -1,
       "ECW file written by other ECW software"},
      {"header cut short", prefix(60), NCS_FILE_INVALID, -1, "cut short: 60 of 96"},
      {"version 2", changed([](std::vector<uint8_t>& b) { PutU16(b, 8, 2); }), NCS_FILE_VERSION, -1,
       "version 2; this build reads version 1"},
      {"header size", changed([](std::vector<uint8_t>& b) { PutU16(b, 10, 128); }),
       NCS_FILE_INVALID, -1, "a header of 128 bytes"},
      {"no cells", changed([](std::vector<uint8_t>& b) { PutU32(b, 12, 0); }), NCS_FILE_INVALID, -1,
       "0 x 3 cells"},
      {"no bands", changed([](std::vector<uint8_t>& b) { PutU16(b, 20, 0); }), NCS_FILE_INVALID, -1,
       "0 bands"},
      {"grey format, three bands", changed([](std::vector<uint8_t>& b) { PutU16(b, 22, 1); }),
       NCS_FILE_INVALID, -1, "holds 1 band, not 3"},
      {"units", changed([](std::vector<uint8_t>& b) { PutU16(b, 24, 99); }), NCS_FILE_INVALID, -1,
       "units 99"},
      {"increment not a number",
       changed([](std::vector<uint8_t>& b) { test::PutDouble(b, 40, std::nan("")); }),
       NCS_FILE_INVALID, -1, "cell increment Y is not a finite number"},
      {"reserved byte", changed([](std::vector<uint8_t>& b) { b[29] = 1; }), NCS_FILE_INVALID, -1,
       "reserved header byte 29"},
      {"datum without NUL",
       changed([](std::vector<uint8_t>& b) { std::memset(b.data() + 64, 'x', 16); }),
       NCS_FILE_INVALID, -1, "datum or projection"},
      {"projection not text", changed([](std::vector<uint8_t>& b) { b[81] = 7; }), NCS_FILE_INVALID,
       -1, "datum or projection"},
      {"huge image in a small file",
       changed([](std::vector<uint8_t>& b) { PutU32(b, 12, 300000000); }), NCS_FILE_INVALID, -1,
       "3 lines of 300000000 x 3 bytes need more than the"},
      {"millions of lines", changed([](std::vector<uint8_t>& b) { PutU32(b, 16, 4000000000u); }),
       NCS_FILE_INVALID, -1, "row table of 4000000000 lines does not fit"},
      {"one line more", changed([](std::vector<uint8_t>& b) { PutU32(b, 16, 4); }),
       NCS_FILE_INVALID, -1, "row 3 is said to be"},
      {"row longer than zlib makes any",
       changed([](std::vector<uint8_t>& b) { PutU32(b, 96, 5000); }), NCS_FILE_INVALID, -1,
       "row 0 is said to be 5000 bytes long; a row of this image takes 7 to"},
      {"cut by one byte", prefix(g.size() - 1), NCS_FILE_INVALID, -1, "but "},
      {"one byte more", changed([](std::vector<uint8_t>& b) { b.push_back(0); }), NCS_FILE_INVALID,
       -1, "follow the row table"},
      {"row 1 garbled", garbled, NCS_SUCCESS, 1, "row 1 of 3 does not inflate"},
      {"row 0 with a byte too many", shifted, NCS_SUCCESS, 0, "1 bytes follow its compressed data"},
      {"row 1 too short", row1Of(17), NCS_SUCCESS, 1, "it inflates to 17 bytes, not 18"},
      {"row 1 too long", row1Of(19), NCS_SUCCESS, 1, "it inflates to more than its 18 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = dir.File("damaged.ecw");
    WriteBytes(name, c.Bytes);
    NCSFileView* view = nullptr;
    const NCSError opened = NCScbmOpenFileView(name.c_str(), &view, nullptr);
    ASSERT_EQ(opened, c.Result) << NCSGetLastErrorText();
    if (opened != NCS_SUCCESS) {
      EXPECT_EQ(view, nullptr);
      const std::string text = NCSGetLastErrorText();
      // rfind at 0 returning 0 means the text begins with the code's general description, ": ",
      // the path and ": ".
      EXPECT_EQ(text.rfind(std::string(NCSGetErrorText(c.Result)) + ": " + name + ": ", 0), 0u)
          << text;
      EXPECT_TRUE(Contains(text, c.Text)) << text;
      continue;
    }
    const uint32_t bands[3] = {0, 1, 2};
    // The whole image, 0 to 5 by 0 to 2, at its own size 6 x 3, bands 0, 1 and 2.
    ASSERT_EQ(NCScbmSetFileView(view, 3, bands, 0, 0, 5, 2, 6, 3), NCS_SUCCESS);
    for (int row = 0; row < 3; ++row) {
      // 18 RGB bytes per line and 8 guard bytes that must stay 0xEE even when the read fails.
      std::vector<uint8_t> line(18 + 8, 0xEE);
      const NCSEcwReadStatus status = NCScbmReadViewLineRGB(view, line.data());
      for (size_t i = 18; i < line.size(); ++i)
        ASSERT_EQ(line[i], 0xEE);
      // Rows before the damaged one still read; the first failing row ends the loop.
      if (row < c.FailingRow) {
        EXPECT_EQ(status, NCSECW_READ_OK) << NCSGetLastErrorText();
        continue;
      }
      EXPECT_EQ(status, NCSECW_READ_FAILED);
      const std::string text = NCSGetLastErrorText();
      // Read failures begin with "Damaged ECW file: ", the path and ": row ".
      EXPECT_EQ(text.rfind("Damaged ECW file: " + name + ": row ", 0), 0u) << text;
      EXPECT_TRUE(Contains(text, c.Text)) << text;
      break;
    }
    NCScbmCloseFileViewEx(view, true);
  }
}

} // namespace
} // namespace blendra
