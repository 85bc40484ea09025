// The ECW codec layer: the calls of the ECW SDK that the ECW dataset makes, with their arguments,
// structures and results (0, NCS_SUCCESS, for success).
//
//   reading:     NCScbmOpenFileView, NCScbmGetViewFileInfo, NCScbmSetFileView,
//                NCScbmReadViewLineRGB, NCScbmCloseFileViewEx
//   compressing: NCSEcwCompressAllocClient, NCSEcwCompressOpen, NCSEcwCompress,
//                NCSEcwCompressClose, NCSEcwCompressFreeClient
//   texts:       NCSGetErrorText, NCSGetLastErrorText
//
// No ECW wavelet codec can be had on this platform. Behind these calls lies a container of our
// own, lossless: a file that starts with the ECW signature bytes 65 02 01 02, then the tag "BLNZ"
// and a versioned header (size, bands, cell increments, origin, datum and projection), a table of
// the compressed length of every row, and the rows, each compressed on its own with zlib. Images
// come back exactly as they were given. ECW files written by other software (wavelet-compressed)
// start with the same signature; they are recognised and refused with a text that says so.
//
// Container, version 1, every number little-endian:
//
//   offset  size  field
//        0     4  signature 65 02 01 02
//        4     4  tag "BLNZ"
//        8     2  version (1)
//       10     2  header size in bytes (96)
//       12     4  cells per line (nSizeX, at least 1)
//       16     4  lines (nSizeY, at least 1)
//       20     2  bands (nBands, at least 1)
//       22     2  compress format (COMPRESS_UINT8 1 band, COMPRESS_RGB or COMPRESS_YUV 3 bands,
//                 COMPRESS_MULTI any number)
//       24     2  cell size units (CellSizeUnits)
//       26     6  zero
//       32     8  cell increment X (IEEE double)
//       40     8  cell increment Y (negative for north-up images)
//       48     8  origin X: world X of the top-left cell
//       56     8  origin Y
//       64    16  datum, NUL-padded ASCII
//       80    16  projection, NUL-padded ASCII
//       96  4 x nSizeY  compressed length of each row, top row first
//        -     -  the rows, top row first, one after the other to the end of the file: each a zlib
//                 stream of nSizeX x nBands bytes, the bands of a cell together
//
// A reader checks every field and the file's length against the header before it allocates a
// row: the lengths must add up to the rest of the file exactly, and each must lie between what
// zlib can shrink a row to at best and at worst. Every call that fails leaves a text that names
// the file and what is wrong (NCSGetLastErrorText).
#pragma once

#include <cstddef>
#include <cstdint>

namespace blendra {

// Results. The numbers are ours; NCSGetErrorText gives a text for each.
enum NCSError : int32_t {
  NCS_SUCCESS = 0,
  NCS_INVALID_PARAMETER = 1,      // a null pointer, or arguments that do not fit together
  NCS_FILE_NOT_FOUND = 2,         // no file of that name
  NCS_FILE_OPEN_FAILED = 3,       // the file exists but cannot be opened or locked
  NCS_FILE_IO_ERROR = 4,          // reading or writing failed
  NCS_FILE_NOT_ECW = 5,           // no ECW signature at the start
  NCS_FILE_OTHER_ECW = 6,         // an ECW file, but not of our container
  NCS_FILE_INVALID = 7,           // our container, damaged
  NCS_FILE_VERSION = 8,           // our container, of a version this build does not know
  NCS_COULDNT_ALLOC_MEMORY = 9,   // out of memory
  NCS_INVALID_SET_VIEW = 10,      // a view this codec does not offer
  NCS_VIEW_NOT_SET = 11,          // lines read before the view was set, or past its end
  NCS_INVALID_CLIENT = 12,        // a compress client filled in wrongly, or used out of turn
  NCS_FILENAME_TOO_LONG = 13,     // an output name that does not fit szOutputFilename
  NCS_COMPRESSION_CANCELLED = 14, // the read callback or the cancel callback stopped it
  NCS_COMPRESSION_FAILED = 15,    // zlib failed
  NCS_MAX_ERROR = 16,
};

// Result of a line read.
enum NCSEcwReadStatus : int32_t {
  NCSECW_READ_OK = 0,
  NCSECW_READ_FAILED = 1,
  NCSECW_READ_CANCELLED = 2,
};

// What the cell increments are measured in. Kept in the file for other readers; the dataset does
// not know its projection and writes UNSTATED.
enum CellSizeUnits : int32_t {
  ECW_CELL_UNITS_INVALID = 0,
  ECW_CELL_UNITS_METERS = 1,
  ECW_CELL_UNITS_DEGREES = 2,
  ECW_CELL_UNITS_UNSTATED = 3,
  ECW_CELL_UNITS_FEET = 4,
};

enum CompressFormat : int32_t {
  COMPRESS_NONE = 0,
  COMPRESS_UINT8 = 1, // one band
  COMPRESS_YUV = 2,   // three bands, kept as given
  COMPRESS_MULTI = 3, // any number of bands
  COMPRESS_RGB = 4,   // three bands: red, green, blue
};

// How hard zlib works: FAST level 1, BEST level 9, the others its default. Every level is
// lossless; only the file's size and the time taken differ.
enum CompressHint : int32_t {
  COMPRESS_HINT_NONE = 0,
  COMPRESS_HINT_FAST = 1,
  COMPRESS_HINT_BEST = 2,
  COMPRESS_HINT_INTERNET = 3,
};

constexpr size_t NCS_MAX_PATH = 4096; // bytes of szOutputFilename, the closing NUL included
constexpr size_t NCS_TEXT_FIELD = 16; // bytes of the datum and projection fields
// The bytes of one row (cells per line x bands) the container holds at most, so that a row and
// the dataset's padded copy of it stay well within 32 bits.
constexpr uint32_t NcsMaxRowBytes = 1u << 30;

// What the file says about itself, owned by its view.
struct NCSFileViewFileInfo {
  uint32_t nSizeX = 0; // cells per line
  uint32_t nSizeY = 0; // lines
  uint16_t nBands = 0;
  uint16_t nCompressionRate = 1; // 1: lossless
  CellSizeUnits eCellSizeUnits = ECW_CELL_UNITS_INVALID;
  double fCellIncrementX = 0.0;
  double fCellIncrementY = 0.0; // negative for north-up images
  double fOriginX = 0.0;        // world position of the top-left cell
  double fOriginY = 0.0;
  char szDatum[NCS_TEXT_FIELD] = {};
  char szProjection[NCS_TEXT_FIELD] = {};
  CompressFormat eColorSpace = COMPRESS_NONE; // the compress format the file was written with
};

struct NCSFileView; // an open file with the view set on it; only the calls below see inside

// Called while a view refreshes progressively; this codec reads only in blocking mode, so none
// may be given.
using NCSRefreshCallback = NCSEcwReadStatus (*)(NCSFileView* View);

// Opens FileName (a file name, not a URL) under a shared lock and checks its header and row table
// against its length. The view's handle goes to *View; no refresh callback may be given.
NCSError NCScbmOpenFileView(const char* FileName, NCSFileView** View,
                            NCSRefreshCallback RefreshCallback);
// The view's description of its file, valid until the view is closed.
NCSError NCScbmGetViewFileInfo(NCSFileView* View, NCSFileViewFileInfo** Info);
// Chooses the bands (indices into the file's bands, BandCount of them) and the rectangle of cells
// (top-left and bottom-right, inclusive) the following line reads deliver, at full resolution:
// the output size must be the rectangle's size. Line reads start again at the rectangle's top.
NCSError NCScbmSetFileView(NCSFileView* View, uint32_t BandCount, const uint32_t* BandList,
                           uint32_t TopLeftX, uint32_t TopLeftY, uint32_t BottomRightX,
                           uint32_t BottomRightY, uint32_t SizeX, uint32_t SizeY);
// The next line of the view as red, green, blue bytes per cell (3 x SizeX bytes): the view's
// first three bands, or with fewer bands the first band as red and the last as green and blue
// (a grey image in all three). The row is decompressed and checked here; a damaged row fails
// (NCSGetLastErrorText says which and why) and nothing beyond the 3 x SizeX bytes is written.
NCSEcwReadStatus NCScbmReadViewLineRGB(NCSFileView* View, uint8_t* RGBTriplets);
// Closes the file and frees the view (nothing is cached, so FreeCachedFile changes nothing).
NCSError NCScbmCloseFileViewEx(NCSFileView* View, bool FreeCachedFile);

struct NCSEcwCompressClient;

// Gives the compressor the cells of line NextLine: InputArray[b][x] for every band b below
// nInputBands and cell x below nInOutSizeX. False stops the compression.
using NCSReadLineCallback = bool (*)(NCSEcwCompressClient* Client, uint32_t NextLine,
                                     float** InputArray);
using NCSStatusCallback = void (*)(NCSEcwCompressClient* Client, uint32_t CurrentLine);
// True stops the compression.
using NCSCancelCallback = bool (*)(NCSEcwCompressClient* Client);

struct NCSEcwCompressTask; // the compressor's state between Open and Close

// What the compressor is told, filled in between NCSEcwCompressAllocClient and
// NCSEcwCompressOpen. Cells arrive as floats and are stored as bytes: rounded half to even, below
// 0 as 0, above 255 as 255, not-a-number as 0.
struct NCSEcwCompressClient {
  char szOutputFilename[NCS_MAX_PATH] = {}; // NUL-terminated
  float fTargetCompression = 1.0f;          // any ratio gives the same lossless file
  CompressFormat eCompressFormat = COMPRESS_NONE;
  CompressHint eCompressHint = COMPRESS_HINT_NONE;
  uint32_t nBlockSizeX = 64; // kept for the caller; rows are compressed one by one
  uint32_t nBlockSizeY = 64;
  uint32_t nInOutSizeX = 0; // cells per line
  uint32_t nInOutSizeY = 0; // lines
  uint32_t nInputBands = 0;
  double fCellIncrementX = 1.0;
  double fCellIncrementY = 1.0; // negative for north-up images
  double fOriginX = 0.0;        // world position of the top-left cell
  double fOriginY = 0.0;
  CellSizeUnits eCellSizeUnits = ECW_CELL_UNITS_METERS;
  char szDatum[NCS_TEXT_FIELD] = "RAW";
  char szProjection[NCS_TEXT_FIELD] = "RAW";
  NCSReadLineCallback pReadCallback = nullptr;
  NCSStatusCallback pStatusCallback = nullptr;
  NCSCancelCallback pCancelCallback = nullptr;
  void* pClientData = nullptr;         // the caller's, handed back to it through the client
  double fActualCompression = 0.0;     // after NCSEcwCompress: input bytes per file byte
  NCSEcwCompressTask* pTask = nullptr; // the compressor's own
};

// A client with the defaults above, or null when there is no memory for one.
NCSEcwCompressClient* NCSEcwCompressAllocClient();
// Checks the client. With CalculateSizesOnly nothing more can follow but NCSEcwCompressClose.
NCSError NCSEcwCompressOpen(NCSEcwCompressClient* Client, bool CalculateSizesOnly);
// Asks the read callback for every line in order, compresses each and writes the whole file to
// szOutputFilename only once every line has been compressed, so that a failure leaves no broken
// file (an existing file of that name is then left as it was).
NCSError NCSEcwCompress(NCSEcwCompressClient* Client);
NCSError NCSEcwCompressClose(NCSEcwCompressClient* Client);
NCSError NCSEcwCompressFreeClient(NCSEcwCompressClient* Client);

// Our text for a result: the same for every failure with that number.
const char* NCSGetErrorText(NCSError Error);
// The text of this thread's last failure in this layer: NCSGetErrorText of its result, then what
// was found (the file, the field or row, and why). Every call that can fail clears it first; the
// text stays valid until the next such call on this thread. Empty after a success.
const char* NCSGetLastErrorText();

} // namespace blendra
