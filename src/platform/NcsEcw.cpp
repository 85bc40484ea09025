/*
 * Reads and writes a raster container made of a 96-byte little-endian header, a table with one
 * 32-bit compressed length per row, and then each row as its own zlib stream of SizeX times Bands
 * bytes, with the bands interleaved cell by cell. For reading, NCScbmOpenFileView opens and locks
 * the file and checks it through ReadHeader, which builds the row offsets. NCScbmSetFileView then
 * picks bands and a rectangle at full resolution, and each NCScbmReadViewLineRGB call inflates one
 * row and returns three of its bands. For writing, NCSEcwCompressOpen checks the client and
 * attaches a task, and NCSEcwCompress pulls every line through the read callback, builds the whole
 * file in memory and writes it at once. Every public call first clears the thread-local LastError,
 * and every failure goes through Fail.
 */
#include "platform/NcsEcw.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// The first four bytes of every file. A file without them is reported as NCS_FILE_NOT_ECW.
constexpr uint8_t Signature[4] = {0x65, 0x02, 0x01, 0x02};
// Read at AtTag, right after the signature. It tells this container apart from other files that
// begin with the same signature.
constexpr char Tag[4] = {'B', 'L', 'N', 'Z'};
// Both the version and the header size are written into the header and must match exactly when a
// file is read.
constexpr uint32_t ContainerVersion = 1;
constexpr uint32_t HeaderBytes = 96;

// Field offsets of the header (see NcsEcw.h).
enum : size_t {
  AtTag = 4,
  AtVersion = 8,
  AtHeaderSize = 10,
  AtSizeX = 12,
  AtSizeY = 16,
  AtBands = 20,
  AtFormat = 22,
  AtUnits = 24,
  // Bytes AtZero up to AtIncrementX are reserved. ReadHeader demands that they are all 0, and the
  // writer leaves them 0.
  AtZero = 26,
  AtIncrementX = 32,
  AtIncrementY = 40,
  AtOriginX = 48,
  AtOriginY = 56,
  AtDatum = 64,
  AtProjection = 80,
};

// The last failure of this thread (NCSGetLastErrorText).
thread_local std::string LastError;

// Builds LastError from the code's fixed text, followed by ": Where" and ": Detail" when they are
// not empty, and returns Code so callers can write return Fail(...). For example,
// Fail(NCS_FILE_NOT_FOUND, "a.ecw", "") leaves "File not found: a.ecw".
NCSError Fail(NCSError Code, const std::string& Where, const std::string& Detail) {
  LastError = NCSGetErrorText(Code);
  if (!Where.empty()) LastError += ": " + Where;
  if (!Detail.empty()) LastError += ": " + Detail;
  return Code;
}

std::string Num(uint64_t Value) {
  return std::to_string(Value);
}

// A datum or projection field: NUL-terminated inside the field, printable ASCII before the NUL.
bool ValidText(const char* Field) {
  // Searching only within NCS_TEXT_FIELD bytes means a field with no NUL fails without anything
  // past it being read.
  const void* End = std::memchr(Field, '\0', NCS_TEXT_FIELD);
  if (!End) return false;
  // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
  // 0x7E).
  for (const char* P = Field; P != End; ++P)
    if (*P < 0x20 || *P > 0x7E) return false;
  return true;
}

// How many bands each compress format holds (0: any number); -1 for an unknown format.
int FormatBands(uint32_t Format) {
  switch (Format) {
  case COMPRESS_UINT8:
    return 1;
  case COMPRESS_YUV:
  case COMPRESS_RGB:
    return 3;
  // A result of 0 makes DescriptionProblem skip the band-count match for this format.
  case COMPRESS_MULTI:
    return 0;
  default:
    return -1;
  }
}

// The shortest zlib stream a row of RowBytes bytes can have been shrunk to: deflate shrinks
// 1032 to 1 at best, and a stream has six bytes of header and checksum around at least one byte
// of data. A file must hold at least this much per row, so that a small file cannot claim a huge
// image.
uint64_t MinRowStream(uint64_t RowBytes) {
  // Dividing by 1100 instead of 1032 keeps the bound a little below the true minimum, so a real
  // stream is never refused. For example, a row of 3000 bytes needs at least 7 + 2 = 9 bytes.
  return 7 + RowBytes / 1100;
}

// Why the fields of a client or a header cannot describe an image, or empty.
std::string DescriptionProblem(uint64_t SizeX, uint64_t SizeY, uint64_t Bands, uint32_t Format,
                               uint32_t Units, const double (&Numbers)[4]) {
  // Every check here is shared by ReadHeader (header fields) and NCSEcwCompressOpen (client
  // fields), so whatever the writer accepts, the reader accepts too.
  if (SizeX == 0 || SizeY == 0) return "an image of " + Num(SizeX) + " x " + Num(SizeY) + " cells";
  if (Bands == 0 || Bands > 0xFFFF) return "an image of " + Num(Bands) + " bands";
  // Bands is bounded on the line above, so this product stays far from overflowing 64 bits. The
  // limit caps the one row buffer that both the reader and the writer allocate whole.
  if (SizeX * Bands > NcsMaxRowBytes)
    return "lines of " + Num(SizeX) + " cells of " + Num(Bands) + " bands, more than " +
           Num(NcsMaxRowBytes) + " bytes";
  const int FormatBandCount = FormatBands(Format);
  if (FormatBandCount < 0) return "compress format " + Num(Format) + " is not known";
  // For example, COMPRESS_RGB with 4 bands gives "compress format N holds 3 bands, not 4".
  if (FormatBandCount > 0 && static_cast<uint64_t>(FormatBandCount) != Bands)
    return "compress format " + Num(Format) + " holds " + Num(FormatBandCount) + " band" +
           (FormatBandCount == 1 ? "" : "s") + ", not " + Num(Bands);
  // Units above ECW_CELL_UNITS_FEET are refused, which is what makes the cast to CellSizeUnits in
  // ReadHeader land on a named value.
  if (Units > ECW_CELL_UNITS_FEET) return "cell size units " + Num(Units) + " are not known";
  const char* Names[4] = {"cell increment X", "cell increment Y", "origin X", "origin Y"};
  for (int I = 0; I < 4; ++I)
    if (!std::isfinite(Numbers[I])) return std::string(Names[I]) + " is not a finite number";
  return std::string();
}

} // namespace

// The handle behind each open file. It holds the descriptor, the parsed info and row table, the
// current view, and two buffers that are reused from line to line.
struct NCSFileView {
  std::string Name;
  TFileDescriptor Fd;
  NCSFileViewFileInfo Info;
  uint32_t RowBytes = 0;            // bytes of an inflated row
  // The offsets only grow from row to row, and the last one equals the file size (ReadHeader
  // checks this).
  std::vector<uint64_t> RowOffsets; // nSizeY + 1 offsets: row r is [r], up to [r + 1]
  // The view: bands, rectangle, and the next line to deliver.
  bool ViewSet = false;
  std::vector<uint32_t> Bands;
  uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
  // Counts the lines delivered since the last NCScbmSetFileView, counted from Top.
  uint32_t NextLine = 0;
  // Resized to each row's compressed length. Row is sized once, to RowBytes, by NCScbmSetFileView.
  std::vector<uint8_t> Packed; // the compressed row being read
  std::vector<uint8_t> Row;    // the row inflated
};

// Exists between NCSEcwCompressOpen and NCSEcwCompressClose. SizesOnly comes from Open and makes
// NCSEcwCompress refuse to run, while Done allows only one compression per open.
struct NCSEcwCompressTask {
  bool SizesOnly = false;
  bool Done = false;
};

namespace {

// Reads and checks the header and the row table of View's file (opened, size FileSize).
NCSError ReadHeader(NCSFileView& View, int64_t FileSize) {
  const std::string& Name = View.Name;
  uint8_t Head[HeaderBytes] = {};
  // At most FileSize bytes are read, so a file shorter than the header is still checked step by
  // step. Each failure then reports how far the file got.
  const size_t HeadSize =
      FileSize < int64_t{HeaderBytes} ? static_cast<size_t>(FileSize) : size_t{HeaderBytes};
  if (const int Error = ReadAt(View.Fd.Get(), Head, HeadSize, 0))
    return Fail(NCS_FILE_IO_ERROR, Name, "the header cannot be read: " + SystemErrorText(Error));
  // The signature is checked before the tag, so a file of a different kind altogether is told
  // apart from another container that only shares the signature.
  if (HeadSize < sizeof Signature || std::memcmp(Head, Signature, sizeof Signature) != 0)
    return Fail(NCS_FILE_NOT_ECW, Name, "it does not start with the ECW signature 65 02 01 02");
  if (HeadSize < AtTag + sizeof Tag)
    return Fail(NCS_FILE_INVALID, Name,
                "the file ends after " + Num(HeadSize) + " bytes, within its header");
  if (std::memcmp(Head + AtTag, Tag, sizeof Tag) != 0)
    return Fail(NCS_FILE_OTHER_ECW, Name,
                "only Blendra's own lossless ECW files can be read here, not wavelet-compressed "
                "ones; convert it to GeoTIFF with the software that made it");
  // Only from here on are all 96 bytes known to be present, and so is Size >= HeaderBytes, which
  // the subtraction further down relies on.
  if (HeadSize < HeaderBytes)
    return Fail(NCS_FILE_INVALID, Name,
                "the header is cut short: " + Num(HeadSize) + " of " + Num(HeaderBytes) + " bytes");
  // 16-bit fields are widened to 32 bits so they can be compared and formatted along with the
  // others.
  const uint32_t Version = Load16LE(Head + AtVersion);
  if (Version != ContainerVersion)
    return Fail(NCS_FILE_VERSION, Name,
                "version " + Num(Version) + "; this build reads version " + Num(ContainerVersion));
  const uint32_t HeaderSize = Load16LE(Head + AtHeaderSize);
  if (HeaderSize != HeaderBytes)
    return Fail(NCS_FILE_INVALID, Name,
                "a header of " + Num(HeaderSize) + " bytes, not " + Num(HeaderBytes));

  NCSFileViewFileInfo& Info = View.Info;
  const uint32_t SizeX = Load32LE(Head + AtSizeX);
  const uint32_t SizeY = Load32LE(Head + AtSizeY);
  const uint32_t Bands = Load16LE(Head + AtBands);
  const uint32_t Format = Load16LE(Head + AtFormat);
  const uint32_t Units = Load16LE(Head + AtUnits);
  const double Numbers[4] = {LoadDoubleLE(Head + AtIncrementX), LoadDoubleLE(Head + AtIncrementY),
                             LoadDoubleLE(Head + AtOriginX), LoadDoubleLE(Head + AtOriginY)};
  const std::string Problem = DescriptionProblem(SizeX, SizeY, Bands, Format, Units, Numbers);
  if (!Problem.empty()) return Fail(NCS_FILE_INVALID, Name, "the header describes " + Problem);
  for (size_t I = AtZero; I < AtIncrementX; ++I)
    if (Head[I] != 0)
      return Fail(NCS_FILE_INVALID, Name, "reserved header byte " + Num(I) + " is not 0");
  // The fields are copied before they are checked. On failure the whole view is deleted by the
  // caller, so the copies are never seen.
  std::memcpy(Info.szDatum, Head + AtDatum, NCS_TEXT_FIELD);
  std::memcpy(Info.szProjection, Head + AtProjection, NCS_TEXT_FIELD);
  if (!ValidText(Info.szDatum) || !ValidText(Info.szProjection))
    return Fail(NCS_FILE_INVALID, Name,
                "the datum or projection is not a NUL-terminated text of at most 15 letters");
  Info.nSizeX = SizeX;
  Info.nSizeY = SizeY;
  Info.nBands = static_cast<uint16_t>(Bands);
  Info.nCompressionRate = 1;
  Info.eCellSizeUnits = static_cast<CellSizeUnits>(Units);
  Info.fCellIncrementX = Numbers[0];
  Info.fCellIncrementY = Numbers[1];
  Info.fOriginX = Numbers[2];
  Info.fOriginY = Numbers[3];
  Info.eColorSpace = static_cast<CompressFormat>(Format);
  // Holds every band of each cell, in file order, for the whole width of the image.
  View.RowBytes = SizeX * Bands;

  // Before anything is allocated: the file must be long enough for the row table and for the
  // shortest rows that could inflate to the size the header gives.
  const uint64_t Size = static_cast<uint64_t>(FileSize);
  const uint64_t TableBytes = uint64_t{SizeY} * 4;
  const uint64_t MinRow = MinRowStream(View.RowBytes);
  const uint64_t MaxRow = compressBound(View.RowBytes);
  // Size >= HeaderBytes at this point, so the subtraction cannot wrap. A tiny file that claims
  // billions of rows fails here, before the table is allocated.
  if (Size - HeaderBytes < TableBytes)
    return Fail(NCS_FILE_INVALID, Name,
                "the row table of " + Num(SizeY) + " lines does not fit in the file of " +
                    Num(Size) + " bytes");
  const uint64_t DataBytes = Size - HeaderBytes - TableBytes;
  // SizeY is not 0 (DescriptionProblem). For example, with 1000 rows that each need at least 9
  // bytes, fewer than 9000 data bytes are refused.
  if (DataBytes / SizeY < MinRow)
    return Fail(NCS_FILE_INVALID, Name,
                Num(SizeY) + " lines of " + Num(SizeX) + " x " + Num(Bands) +
                    " bytes need more than the " + Num(DataBytes) +
                    " bytes of compressed rows the file holds");
  std::vector<uint8_t> Table(static_cast<size_t>(TableBytes));
  View.RowOffsets.resize(size_t{SizeY} + 1);
  if (const int Error = ReadAt(View.Fd.Get(), Table.data(), Table.size(), HeaderBytes))
    return Fail(NCS_FILE_IO_ERROR, Name, "the row table cannot be read: " + SystemErrorText(Error));
  uint64_t Offset = HeaderBytes + TableBytes;
  for (uint32_t R = 0; R < SizeY; ++R) {
    const uint32_t Length = Load32LE(Table.data() + size_t{R} * 4);
    // No row may be shorter than MinRowStream or longer than compressBound, which is the most
    // compress2 can produce for the writer. This also keeps the running Offset sum bounded.
    if (Length < MinRow || Length > MaxRow)
      return Fail(NCS_FILE_INVALID, Name,
                  "row " + Num(R) + " is said to be " + Num(Length) +
                      " bytes long; a row of this image takes " + Num(MinRow) + " to " +
                      Num(MaxRow));
    View.RowOffsets[R] = Offset;
    Offset += Length;
  }
  View.RowOffsets[SizeY] = Offset;
  // The table must account for every remaining byte. Together with the per-row bounds, this puts
  // every row range InflateRow reads inside the file.
  if (Offset != Size)
    return Fail(NCS_FILE_INVALID, Name,
                "the rows are said to take " + Num(Offset - HeaderBytes - TableBytes) +
                    " bytes, but " + Num(DataBytes) + " follow the row table");
  return NCS_SUCCESS;
}

// Inflates row R of the file into View.Row.
NCSError InflateRow(NCSFileView& View, uint32_t R) {
  const uint64_t Begin = View.RowOffsets[R];
  // RowOffsets has nSizeY + 1 entries, so R + 1 is in range for every row.
  const size_t Length = static_cast<size_t>(View.RowOffsets[size_t{R} + 1] - Begin);
  const std::string& Where = View.Name;
  const std::string Row = "row " + Num(R) + " of " + Num(View.Info.nSizeY);
  View.Packed.resize(Length);
  if (const int Error =
          ReadAt(View.Fd.Get(), View.Packed.data(), Length, static_cast<int64_t>(Begin)))
    return Fail(NCS_FILE_IO_ERROR, Where, Row + " cannot be read: " + SystemErrorText(Error));
  z_stream Stream;
  // Zeroing leaves zalloc, zfree and opaque null, which makes zlib use its default allocator.
  std::memset(&Stream, 0, sizeof Stream);
  if (inflateInit(&Stream) != Z_OK) return Fail(NCS_COULDNT_ALLOC_MEMORY, Where, Row);
  Stream.next_in = View.Packed.data();
  Stream.avail_in = static_cast<uInt>(Length);
  // View.Row holds RowBytes bytes once NCScbmSetFileView succeeds, and that call must come before
  // any row is read.
  Stream.next_out = View.Row.data();
  Stream.avail_out = View.RowBytes;
  // A single Z_FINISH call works because the whole input and the whole output buffer are given at
  // once.
  const int Result = inflate(&Stream, Z_FINISH);
  // The message and the counts are copied before inflateEnd releases the stream's state.
  const std::string Message = Stream.msg ? Stream.msg : "";
  const uLong Out = Stream.total_out;
  const uInt LeftIn = Stream.avail_in, LeftOut = Stream.avail_out;
  inflateEnd(&Stream);
  // Success needs three things: the stream ended, it gave exactly RowBytes bytes, and no input was
  // left over. Trailing bytes or a short row both count as damage.
  if (Result == Z_STREAM_END && Out == View.RowBytes && LeftIn == 0) return NCS_SUCCESS;
  std::string Why;
  if (Result == Z_STREAM_END)
    Why = LeftIn != 0 ? Num(LeftIn) + " bytes follow its compressed data"
                      : "it inflates to " + Num(Out) + " bytes, not " + Num(View.RowBytes);
  else if (Result == Z_BUF_ERROR && LeftOut == 0)
    Why = "it inflates to more than its " + Num(View.RowBytes) + " bytes";
  else if (Result == Z_BUF_ERROR)
    Why = "its compressed data end early";
  else
    Why = "zlib: " + (Message.empty() ? "error " + std::to_string(Result) : Message);
  return Fail(NCS_FILE_INVALID, Where, Row + " does not inflate: " + Why);
}

uint8_t CellByte(float Value) {
  // Comparisons with NaN are false, so NaN falls into this branch too.
  if (!(Value > 0.0f)) return 0; // negative, zero and not-a-number
  if (Value >= 255.0f) return 255;
  // Rounds in the current rounding mode, which is round-half-to-even by default: 254.5 gives 254
  // and 0.6 gives 1, while 300 becomes 255 on the line above.
  return static_cast<uint8_t>(std::nearbyint(Value));
}

// Fast maps to zlib level 1 and best to level 9. Every other hint gets zlib's default level.
int ZlibLevel(CompressHint Hint) {
  switch (Hint) {
  case COMPRESS_HINT_FAST:
    return 1;
  case COMPRESS_HINT_BEST:
    return 9;
  default:
    return Z_DEFAULT_COMPRESSION;
  }
}

NCSError CompressLines(NCSEcwCompressClient& C, std::vector<uint8_t>& Out) {
  const std::string Name = C.szOutputFilename;
  const uint32_t SizeX = C.nInOutSizeX, SizeY = C.nInOutSizeY, Bands = C.nInputBands;
  const size_t RowBytes = size_t{SizeX} * Bands;
  std::vector<float> Cells(RowBytes);
  // The read callback fills one array per band, each a separate SizeX slice of Cells. The loop
  // below interleaves them cell by cell into Row, the order the reader expects.
  std::vector<float*> Arrays(Bands);
  for (uint32_t B = 0; B < Bands; ++B)
    Arrays[B] = Cells.data() + size_t{B} * SizeX;
  std::vector<uint8_t> Row(RowBytes);
  const uLong Bound = compressBound(static_cast<uLong>(RowBytes));
  const size_t DataStart = HeaderBytes + size_t{SizeY} * 4;
  // Space for the header and the row table is reserved as zeros. The table entries are filled line
  // by line, and the header after the last line.
  Out.assign(DataStart, 0);
  for (uint32_t Line = 0; Line < SizeY; ++Line) {
    // Checked before each line, so a cancel stops the work before another line is requested.
    if (C.pCancelCallback && C.pCancelCallback(&C))
      return Fail(NCS_COMPRESSION_CANCELLED, Name, "stopped before line " + Num(Line));
    if (!C.pReadCallback(&C, Line, Arrays.data()))
      return Fail(NCS_COMPRESSION_CANCELLED, Name, "line " + Num(Line) + " was not given");
    for (uint32_t X = 0; X < SizeX; ++X)
      for (uint32_t B = 0; B < Bands; ++B)
        Row[size_t{X} * Bands + B] = CellByte(Arrays[B][X]);
    const size_t At = Out.size();
    // Out grows by the worst case, so compress2 cannot run out of space, and is then cut back to
    // the length actually used.
    Out.resize(At + Bound);
    uLongf Length = Bound;
    const int Result = compress2(Out.data() + At, &Length, Row.data(), static_cast<uLong>(RowBytes),
                                 ZlibLevel(C.eCompressHint));
    if (Result != Z_OK)
      return Fail(NCS_COMPRESSION_FAILED, Name,
                  "line " + Num(Line) + ": zlib error " + std::to_string(Result));
    Out.resize(At + Length);
    // The table entry is addressed from Out.data() again because the resize above may have moved
    // the buffer.
    Store32LE(Out.data() + HeaderBytes + size_t{Line} * 4, static_cast<uint32_t>(Length));
    if (C.pStatusCallback) C.pStatusCallback(&C, Line);
  }
  uint8_t* Head = Out.data();
  std::memcpy(Head, Signature, sizeof Signature);
  std::memcpy(Head + AtTag, Tag, sizeof Tag);
  Store16LE(Head + AtVersion, ContainerVersion);
  Store16LE(Head + AtHeaderSize, HeaderBytes);
  Store32LE(Head + AtSizeX, SizeX);
  Store32LE(Head + AtSizeY, SizeY);
  Store16LE(Head + AtBands, Bands);
  Store16LE(Head + AtFormat, static_cast<uint32_t>(C.eCompressFormat));
  Store16LE(Head + AtUnits, static_cast<uint32_t>(C.eCellSizeUnits));
  StoreDoubleLE(Head + AtIncrementX, C.fCellIncrementX);
  StoreDoubleLE(Head + AtIncrementY, C.fCellIncrementY);
  StoreDoubleLE(Head + AtOriginX, C.fOriginX);
  StoreDoubleLE(Head + AtOriginY, C.fOriginY);
  // The fields were checked to end in a NUL; the bytes after it are written as zeros.
  std::strncpy(reinterpret_cast<char*>(Head + AtDatum), C.szDatum, NCS_TEXT_FIELD);
  std::strncpy(reinterpret_cast<char*>(Head + AtProjection), C.szProjection, NCS_TEXT_FIELD);
  // The raw bytes divided by the file bytes. For example, 1000 x 1000 x 3 bytes stored in 600000
  // bytes gives 5.0.
  C.fActualCompression = static_cast<double>(RowBytes) * SizeY / static_cast<double>(Out.size());
  return NCS_SUCCESS;
}

} // namespace

NCSError NCScbmOpenFileView(const char* FileName, NCSFileView** View,
                            NCSRefreshCallback RefreshCallback) {
  LastError.clear();
  if (!View) return Fail(NCS_INVALID_PARAMETER, "", "no place for the view");
  *View = nullptr;
  if (!FileName || !*FileName) return Fail(NCS_INVALID_PARAMETER, "", "no file name");
  // Only blocking reads are offered, so any refresh callback is refused.
  if (RefreshCallback)
    return Fail(NCS_INVALID_PARAMETER, FileName, "views are read in blocking mode only");
  NCSFileView* Opened = new (std::nothrow) NCSFileView;
  if (!Opened) return Fail(NCS_COULDNT_ALLOC_MEMORY, FileName, "");
  // Runs inside a try, so a bad_alloc from the strings or vectors becomes
  // NCS_COULDNT_ALLOC_MEMORY. Every failure path then deletes the half-built view and leaves *View
  // null.
  const NCSError Result = [&] {
    try {
      Opened->Name = FileName;
      int64_t Size = 0;
      bool NotRegular = false;
      if (const int Error =
              OpenRegularFile(Opened->Name, O_RDONLY, 0, Opened->Fd, Size, NotRegular)) {
        // A missing file gets its own code. Every other open failure, including a path that is not
        // a regular file, reports NCS_FILE_OPEN_FAILED.
        if (Error == ENOENT) return Fail(NCS_FILE_NOT_FOUND, Opened->Name, "");
        return Fail(NCS_FILE_OPEN_FAILED, Opened->Name,
                    NotRegular ? "not a regular file" : SystemErrorText(Error));
      }
      if (const int Error = LockFile(Opened->Fd.Get(), false))
        return Fail(NCS_FILE_OPEN_FAILED, Opened->Name, "file in use: " + SystemErrorText(Error));
      return ReadHeader(*Opened, Size);
    } catch (const std::bad_alloc&) {
      return Fail(NCS_COULDNT_ALLOC_MEMORY, FileName, "");
    }
  }();
  if (Result != NCS_SUCCESS) {
    delete Opened;
    return Result;
  }
  *View = Opened;
  return NCS_SUCCESS;
}

NCSError NCScbmGetViewFileInfo(NCSFileView* View, NCSFileViewFileInfo** Info) {
  LastError.clear();
  if (!View || !Info) return Fail(NCS_INVALID_PARAMETER, "", "no view or no place for its info");
  *Info = &View->Info;
  return NCS_SUCCESS;
}

NCSError NCScbmSetFileView(NCSFileView* View, uint32_t BandCount, const uint32_t* BandList,
                           uint32_t TopLeftX, uint32_t TopLeftY, uint32_t BottomRightX,
                           uint32_t BottomRightY, uint32_t SizeX, uint32_t SizeY) {
  LastError.clear();
  if (!View) return Fail(NCS_INVALID_PARAMETER, "", "no view");
  // Cleared first, so any failure below leaves no usable view, and reads fail until a later set
  // succeeds.
  View->ViewSet = false;
  const NCSFileViewFileInfo& Info = View->Info;
  if (BandCount == 0 || !BandList)
    return Fail(NCS_INVALID_SET_VIEW, View->Name, "a view of no bands");
  for (uint32_t I = 0; I < BandCount; ++I)
    if (BandList[I] >= Info.nBands)
      return Fail(NCS_INVALID_SET_VIEW, View->Name,
                  "band " + Num(BandList[I]) + " of an image of " + Num(Info.nBands) + " bands");
  // The corners are inclusive. For example, (10, 20) to (19, 29) is a rectangle of 10 x 10 cells.
  if (TopLeftX > BottomRightX || TopLeftY > BottomRightY || BottomRightX >= Info.nSizeX ||
      BottomRightY >= Info.nSizeY)
    return Fail(NCS_INVALID_SET_VIEW, View->Name,
                "cells (" + Num(TopLeftX) + ", " + Num(TopLeftY) + ") to (" + Num(BottomRightX) +
                    ", " + Num(BottomRightY) + ") are not a rectangle inside " + Num(Info.nSizeX) +
                    " x " + Num(Info.nSizeY));
  const uint32_t Width = BottomRightX - TopLeftX + 1, Height = BottomRightY - TopLeftY + 1;
  // No resampling is done, so the output size must equal the rectangle's size.
  if (SizeX != Width || SizeY != Height)
    return Fail(NCS_INVALID_SET_VIEW, View->Name,
                "only full resolution is offered: " + Num(Width) + " x " + Num(Height) +
                    " cells cannot be shown as " + Num(SizeX) + " x " + Num(SizeY));
  try {
    View->Bands.assign(BandList, BandList + BandCount);
    // Sized to the file's full row, because every read inflates the whole row before the rectangle
    // is cut out of it.
    View->Row.resize(View->RowBytes);
  } catch (const std::bad_alloc&) {
    return Fail(NCS_COULDNT_ALLOC_MEMORY, View->Name, "");
  }
  View->Left = TopLeftX;
  View->Top = TopLeftY;
  View->Width = Width;
  View->Height = Height;
  // Resetting NextLine makes the next read start again at row Top.
  View->NextLine = 0;
  View->ViewSet = true;
  return NCS_SUCCESS;
}

NCSEcwReadStatus NCScbmReadViewLineRGB(NCSFileView* View, uint8_t* RGBTriplets) {
  LastError.clear();
  if (!View || !RGBTriplets) {
    Fail(NCS_INVALID_PARAMETER, "", "no view or no buffer");
    return NCSECW_READ_FAILED;
  }
  if (!View->ViewSet) {
    Fail(NCS_VIEW_NOT_SET, View->Name, "no view was set");
    return NCSECW_READ_FAILED;
  }
  // Once Height lines have been delivered, every further read fails until the view is set again.
  if (View->NextLine >= View->Height) {
    Fail(NCS_VIEW_NOT_SET, View->Name, "all " + Num(View->Height) + " lines have been read");
    return NCSECW_READ_FAILED;
  }
  NCSError Result;
  try {
    Result = InflateRow(*View, View->Top + View->NextLine);
  } catch (const std::bad_alloc&) {
    Result = Fail(NCS_COULDNT_ALLOC_MEMORY, View->Name, "");
  }
  if (Result != NCS_SUCCESS) return NCSECW_READ_FAILED;
  // Advanced only after a successful inflate, so a call that fails leaves NextLine in place and
  // the next call tries the same row again.
  ++View->NextLine;
  const std::vector<uint32_t>& Bands = View->Bands;
  // With one band, all three channels show it. With two bands [a, b], the result is R = a, G = b,
  // B = b. Bands after the third are not shown.
  const uint32_t Red = Bands[0];
  const uint32_t Green = Bands[Bands.size() > 1 ? 1 : 0];
  const uint32_t Blue = Bands[Bands.size() > 2 ? 2 : Bands.size() - 1];
  // The stride is the file's band count, not the view's, because Row holds every band of each
  // cell.
  const size_t Stride = View->Info.nBands;
  const uint8_t* Cell = View->Row.data() + size_t{View->Left} * Stride;
  // RGBTriplets must have room for 3 x Width bytes.
  for (uint32_t X = 0; X < View->Width; ++X, Cell += Stride, RGBTriplets += 3) {
    RGBTriplets[0] = Cell[Red];
    RGBTriplets[1] = Cell[Green];
    RGBTriplets[2] = Cell[Blue];
  }
  return NCSECW_READ_OK;
}

// Deleting the view is all this does. The flag is not read.
NCSError NCScbmCloseFileViewEx(NCSFileView* View, bool) {
  LastError.clear();
  if (!View) return Fail(NCS_INVALID_PARAMETER, "", "no view");
  delete View;
  return NCS_SUCCESS;
}

NCSEcwCompressClient* NCSEcwCompressAllocClient() {
  return new (std::nothrow) NCSEcwCompressClient;
}

NCSError NCSEcwCompressOpen(NCSEcwCompressClient* Client, bool CalculateSizesOnly) {
  LastError.clear();
  if (!Client) return Fail(NCS_INVALID_PARAMETER, "", "no client");
  NCSEcwCompressClient& C = *Client;
  // A client with a task is already open. It has to be closed before it can be opened again.
  if (C.pTask) return Fail(NCS_INVALID_CLIENT, "", "the client is open already");
  // The name must end within NCS_MAX_PATH bytes before it is copied into a std::string.
  if (!std::memchr(C.szOutputFilename, '\0', NCS_MAX_PATH))
    return Fail(NCS_FILENAME_TOO_LONG, "",
                "at most " + Num(NCS_MAX_PATH - 1) + " bytes fit szOutputFilename");
  const std::string Name = C.szOutputFilename;
  if (Name.empty()) return Fail(NCS_INVALID_CLIENT, "", "no output file name");
  const double Numbers[4] = {C.fCellIncrementX, C.fCellIncrementY, C.fOriginX, C.fOriginY};
  const std::string Problem = DescriptionProblem(C.nInOutSizeX, C.nInOutSizeY, C.nInputBands,
                                                 static_cast<uint32_t>(C.eCompressFormat),
                                                 static_cast<uint32_t>(C.eCellSizeUnits), Numbers);
  if (!Problem.empty()) return Fail(NCS_INVALID_CLIENT, Name, "the client describes " + Problem);
  if (C.eCompressHint < COMPRESS_HINT_NONE || C.eCompressHint > COMPRESS_HINT_INTERNET)
    return Fail(NCS_INVALID_CLIENT, Name,
                "compress hint " + std::to_string(C.eCompressHint) + " is not known");
  // Only checked here: it must be finite and above zero.
  if (!std::isfinite(C.fTargetCompression) || C.fTargetCompression <= 0.0f)
    return Fail(NCS_INVALID_CLIENT, Name, "the target compression is not a positive number");
  if (!ValidText(C.szDatum) || !ValidText(C.szProjection))
    return Fail(NCS_INVALID_CLIENT, Name,
                "the datum or projection is not a NUL-terminated text of at most 15 letters");
  if (!C.pReadCallback) return Fail(NCS_INVALID_CLIENT, Name, "no read callback");
  C.pTask = new (std::nothrow) NCSEcwCompressTask;
  if (!C.pTask) return Fail(NCS_COULDNT_ALLOC_MEMORY, Name, "");
  // A client opened with CalculateSizesOnly is refused by NCSEcwCompress.
  C.pTask->SizesOnly = CalculateSizesOnly;
  return NCS_SUCCESS;
}

NCSError NCSEcwCompress(NCSEcwCompressClient* Client) {
  LastError.clear();
  if (!Client) return Fail(NCS_INVALID_PARAMETER, "", "no client");
  NCSEcwCompressClient& C = *Client;
  if (!C.pTask || C.pTask->SizesOnly || C.pTask->Done)
    return Fail(NCS_INVALID_CLIENT, "", "the client is not open for compressing");
  // Set before any work starts, so a compression that was cancelled or failed cannot run again
  // until the client is closed and reopened.
  C.pTask->Done = true;
  const std::string Name = C.szOutputFilename;
  std::vector<uint8_t> Out;
  try {
    // The whole file is built in memory first, so nothing is written unless every line has been
    // compressed.
    if (const NCSError Result = CompressLines(C, Out)) return Result;
  } catch (const std::bad_alloc&) {
    return Fail(NCS_COULDNT_ALLOC_MEMORY, Name, "");
  }
  std::string Error;
  if (!WriteWholeFile(Name, std::string_view(reinterpret_cast<const char*>(Out.data()), Out.size()),
                      Error))
    return Fail(NCS_FILE_IO_ERROR, Name, Error);
  return NCS_SUCCESS;
}

NCSError NCSEcwCompressClose(NCSEcwCompressClient* Client) {
  LastError.clear();
  if (!Client) return Fail(NCS_INVALID_PARAMETER, "", "no client");
  // Only the task is released. The client can be filled in and opened again.
  delete Client->pTask;
  Client->pTask = nullptr;
  return NCS_SUCCESS;
}

NCSError NCSEcwCompressFreeClient(NCSEcwCompressClient* Client) {
  LastError.clear();
  if (!Client) return Fail(NCS_INVALID_PARAMETER, "", "no client");
  // The client is released with delete, so it must come from NCSEcwCompressAllocClient.
  delete Client->pTask;
  delete Client;
  return NCS_SUCCESS;
}

// Fixed texts for each code. Fail uses them as the start of LastError.
const char* NCSGetErrorText(NCSError Error) {
  switch (Error) {
  case NCS_SUCCESS:
    return "No error";
  case NCS_INVALID_PARAMETER:
    return "Invalid parameter";
  case NCS_FILE_NOT_FOUND:
    return "File not found";
  case NCS_FILE_OPEN_FAILED:
    return "Cannot open the file";
  case NCS_FILE_IO_ERROR:
    return "File read or write error";
  case NCS_FILE_NOT_ECW:
    return "Not an ECW file";
  case NCS_FILE_OTHER_ECW:
    return "ECW file written by other ECW software";
  case NCS_FILE_INVALID:
    return "Damaged ECW file";
  case NCS_FILE_VERSION:
    return "Unknown version of the ECW container";
  case NCS_COULDNT_ALLOC_MEMORY:
    return "Out of memory";
  case NCS_INVALID_SET_VIEW:
    return "View not offered";
  case NCS_VIEW_NOT_SET:
    return "No line to read";
  case NCS_INVALID_CLIENT:
    return "Compress client filled in wrongly";
  case NCS_FILENAME_TOO_LONG:
    return "Output file name too long";
  case NCS_COMPRESSION_CANCELLED:
    return "Compression cancelled";
  case NCS_COMPRESSION_FAILED:
    return "Compression failed";
  default:
    return "Unknown error";
  }
}

const char* NCSGetLastErrorText() {
  // The text belongs to the calling thread. It is empty after a call that succeeded, and the
  // pointer is good only until the next call on that thread.
  return LastError.c_str();
}

} // namespace blendra
