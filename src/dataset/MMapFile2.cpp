#include "dataset/MMapFile2.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dataset/GeoVocabulary.h"
#include "dataset/OpenInfo.h"
#include "dataset/TextUtils.h"
#include "platform/ByteOrder.h"
#include "platform/FileReplacement.h"
#include "platform/Rounding.h"

namespace blendra {

namespace {

constexpr uint32_t MaxUInt32 = std::numeric_limits<uint32_t>::max();

} // namespace

float DecodeCell(const uint8_t* Cell, uint8_t CellType, bool LSBFirst) {
  switch (CellType) {
  case ctUnsigned8:
    return Cell[0];
  case ctSigned8:
    return static_cast<float>(AsSigned8(Cell[0]));
  case ctSigned16:
    return static_cast<float>(AsSigned16(Load16(Cell, LSBFirst)));
  case ctUnsigned16:
    return static_cast<float>(Load16(Cell, LSBFirst));
  case ctSigned32:
    return static_cast<float>(AsSigned32(Load32(Cell, LSBFirst)));
  case ctFloat32:
    return LoadFloat(Cell, LSBFirst);
  default:
    return 0.0f;
  }
}

void EncodeCell(uint8_t* Cell, uint8_t CellType, bool LSBFirst, float Value) {
  switch (CellType) {
  case ctUnsigned8:
  case ctSigned8:
    Cell[0] = RoundToLowByte(Value);
    break;
  case ctSigned16:
  case ctUnsigned16:
    Store16(Cell, LSBFirst, RoundToLowBits(Value));
    break;
  case ctSigned32:
    Store32(Cell, LSBFirst, RoundToLowBits(Value));
    break;
  case ctFloat32:
    StoreFloat(Cell, LSBFirst, Value);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TMapByte

TMapByte::TMapByte() = default;

TMapByte::~TMapByte() {
  Close();
}

void TMapByte::Close() {
  FMappedView.Reset();
  FView = nullptr;
  FPointer = nullptr;
  FMapHandle = false;
  FFileHandle.Reset();
  // The line cache describes the view just released: a fast path through it would read
  // unmapped memory.
  FFirstLine = 0;
  FEndLine = -1;
}

bool TMapByte::Fail(int32_t Code, const std::string& Text) {
  FErrorCode = Code;
  FErrorText = Text;
  return false;
}

bool TMapByte::MapFile(const std::string& FileName, TOpenMode Mode, int64_t Size) {
  Close();
  FFileName = FileName;
  FFileSize = Size;
  FMode = Mode;
  // A window reused for another file starts again from the largest view.
  FViewSize = MaxViewBytes;
  FMaxViewSize = MaxViewBytes;

  // Readers share a file; a writer has it to itself. A created file is not truncated before its
  // lock is held, so that a file in use elsewhere loses nothing.
  int flags;
  if (Mode == omCreate) {
    flags = O_RDWR | O_CREAT;
    FMapAccess = PROT_READ | PROT_WRITE;
  } else if (Mode == omReadWrite) {
    flags = O_RDWR;
    FMapAccess = PROT_READ | PROT_WRITE;
  } else {
    flags = O_RDONLY;
    FMapAccess = PROT_READ;
  }
  const bool writing = Mode == omCreate || Mode == omReadWrite;
  FInUse.clear();
  if (Mode == omCreate) {
    // A new file is made beside an old one, its space reserved, and put in its place at once: a
    // file in use elsewhere or a full disk fails here with the old file as it was.
    if (FFileSize <= 0)
      return Fail(EINVAL, FFileSize == 0 ? "Cannot map an empty file" : "Negative file size");
    TFileReplacement NewFile;
    if (!NewFile.Begin(FileName, FFileSize) || !NewFile.Commit()) {
      if (NewFile.ErrorCode == EWOULDBLOCK) FInUse = FileName;
      return Fail(NewFile.ErrorCode, NewFile.ErrorText);
    }
    FFileHandle.Reset(NewFile.ReleaseFd());
  } else {
    int64_t sizeOnDisk = 0;
    bool notRegular = false;
    int error = 0;
    if (Mode == omRead && FOpenInfo && FOpenInfo->FileName() == FileName &&
        FOpenInfo->Descriptor().IsOpen()) {
      FFileHandle.Reset(FOpenInfo->Descriptor().Release());
      sizeOnDisk = FOpenInfo->Size();
    } else {
      error = OpenRegularFile(FileName, flags, 0666, FFileHandle, sizeOnDisk, notRegular);
    }
    if (notRegular) {
      FErrorCode = error;
      FErrorText = "Not a regular file: " + FileName;
      return false;
    }
    if (error != 0) return Fail(error, SystemErrorText(error) + ": " + FileName);
    if (const int lockError = LockFile(FFileHandle.Get(), writing)) {
      FInUse = FileName;
      return Fail(lockError, "File in use: " + FileName);
    }
    FFileSize = sizeOnDisk;
  }

  if (Mode == omRead) FViewSize = FMaxViewSize = ReadViewBytes;
  if (FFileSize < static_cast<int64_t>(FViewSize) && FFileSize >= 0) {
    FViewSize = static_cast<uint32_t>(FFileSize);
    FMaxViewSize = FViewSize;
  }

  // The mapping over the whole file: on this platform it amounts to giving the file its size
  // (a created file reads as zeros, its space reserved on disk) and checking that there is
  // something to map.
  if (FFileSize <= 0)
    return Fail(EINVAL, FFileSize == 0 ? "Cannot map an empty file" : "Negative file size");
  FMapHandle = true;

  // The first view needs no more than the file holds: a file smaller than FNeeded is still
  // mapped whole.
  const uint32_t needed = FNeeded;
  if (FNeeded > FFileSize) FNeeded = static_cast<uint32_t>(FFileSize);
  FRemap = true;
  FPosition = 0;
  const bool ok = MapPosition();
  FNeeded = needed;
  return ok;
}

bool TMapByte::FileKeptItsSize() {
  struct stat Info;
  if (!FFileHandle.IsOpen() || (fstat(FFileHandle.Get(), &Info) == 0 && Info.st_size == FFileSize))
    return true;
  return Fail(ecOwnError, "File changed while it was being written: " + FFileName);
}

int TMapByte::WriteToFile(const void* Buffer, size_t Count, int64_t Offset) const {
  const TWritePiece Piece{Buffer, Count};
  return WriteToFile(&Piece, 1, Offset);
}

int TMapByte::WriteToFile(const TWritePiece* Pieces, size_t Count, int64_t Offset) const {
  struct stat Info;
  if (fstat(FFileHandle.Get(), &Info) != 0) return errno;
  if (Info.st_size < FFileSize) return EIO;
  return WriteGatherAt(FFileHandle.Get(), Pieces, Count, Offset);
}

bool TMapByte::MapPosition() {
  if (FPosition < 0 || FPosition >= FFileSize) return Fail(ecOwnError, "Position outside of file");
  int64_t inView;
  if (FView && !FRemap && FViewOffset <= FPosition && FNeeded <= FViewSize &&
      FPosition - FViewOffset <= static_cast<int64_t>(FViewSize - FNeeded)) {
    inView = FPosition - FViewOffset;
  } else {
    // A range below the view (rows read from the end of the file towards its start, as in
    // bottom-up images) gets a view that ends with it, so that the rows before it are in view
    // too; otherwise the view starts at the range.
    int64_t newOffset = FPosition & ~(ViewAlignment - 1);
    if (FView && !FRemap && FPosition < FViewOffset) {
      const int64_t lowest = FPosition + FNeeded - static_cast<int64_t>(FMaxViewSize);
      const int64_t below =
          lowest <= 0 ? 0 : (lowest + ViewAlignment - 1) & ~int64_t{ViewAlignment - 1};
      if (below < newOffset) newOffset = below;
    }
    FRemap = false;
    inView = FPosition - newOffset;
    const int64_t rest = FFileSize - newOffset;
    // A range larger than the usual view gets a view that holds it, up to the largest view.
    const int64_t reach =
        std::min<int64_t>(std::max<int64_t>(FMaxViewSize, inView + FNeeded), MaxViewBytes);
    const uint32_t newSize = static_cast<uint32_t>(std::min(rest, reach));
    // inView < 256 MiB and FNeeded < 4 GiB: the sum cannot overflow.
    if (inView + static_cast<int64_t>(FNeeded) > static_cast<int64_t>(newSize))
      return Fail(ecOwnError, "The rest of file is smaller than needed num of bytes");
    if (!FMapHandle || !FFileHandle.IsOpen()) return false;
    FViewOffset = newOffset;
    FViewSize = newSize;
    const int error = FMappedView.Map(FFileHandle.Get(), newSize, newOffset, FMapAccess, FFileName);
    FView = FMappedView.Data();
    if (error != 0) {
      FPointer = nullptr;
      FFirstLine = 0;
      FEndLine = -1;
      return Fail(error, SystemErrorText(error));
    }
    FErrorCode = ecNone;
  }
  FPointer = FView + inView;
  FFirstLine = 0;
  FEndLine = -1;
  return true;
}

std::string TMapByte::WindowErrorText() const {
  if (FErrorCode > ecOwnError)
    return std::to_string(FErrorCode) + " " + SystemErrorText(FErrorCode) + ": " + FFileName;
  return "1 " + (FErrorText.empty() ? std::string("the file cannot be mapped") : FErrorText);
}

uint8_t* TMapByte::MapRange(int64_t Position, uint32_t Count) {
  FPosition = Position;
  FNeeded = Count;
  return MapPosition() ? FPointer : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMMapFile2

bool TMMapFile2::OpenRaster(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                            uint8_t CellType, uint32_t Bands, TOpenMode Mode, bool MSBFirst) {
  FNrOfCellsPerLine = Cols;
  FNrOfLines = Rows;
  FNrOfBands = Bands;
  FCellType = CellType;
  SetByteOrder(MSBFirst);
  FMode = Mode;
  FLineSize = 0;
  FLineBase = nullptr;

  const uint32_t bpc = CellTypeSize(CellType);
  if (bpc == 0) {
    Close();
    FErrorCode = ecOwnError;
    FErrorText =
        std::string("Cell type not supported by the file window: ") + CellTypeName(CellType);
    return false;
  }
  if (Cols == 0 || Rows == 0 || Bands == 0) {
    Close();
    FErrorCode = ecOwnError;
    FErrorText = "Raster has no cells (columns, lines or bands is 0)";
    return false;
  }
  uint64_t cells, bytes;
  if (__builtin_mul_overflow(uint64_t{Cols}, uint64_t{Rows}, &cells) ||
      __builtin_mul_overflow(cells, uint64_t{Bands}, &cells) ||
      __builtin_mul_overflow(cells, uint64_t{bpc}, &bytes) ||
      bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    Close();
    FErrorCode = ecOwnError;
    FErrorText = "Raster too large";
    return false;
  }
  FNrOfCells = static_cast<int64_t>(cells);

  // A new file that could not be read line by line is not created at all: creating reserves its
  // whole size on disk.
  const uint64_t describedLine = uint64_t{Cols} * Bands * bpc;
  if (Mode == omCreate && describedLine > LineRoom(static_cast<int64_t>(bytes))) {
    Close();
    FErrorCode = ecOwnError;
    FErrorText = "Buffer size is less than one line";
    return false;
  }

  const bool ok = MapFile(FileName, Mode, static_cast<int64_t>(bytes));

  // An existing file that does not hold the described geometry is taken as one line of all the
  // cells it holds.
  const int64_t n = FFileSize < 0 ? 0 : FFileSize / bpc;
  if (n != FNrOfCells) {
    FNrOfBands = 1;
    FNrOfLines = 1;
    FNrOfCellsPerLine = n > MaxUInt32 ? MaxUInt32 : static_cast<uint32_t>(n);
    FNrOfCells = n;
  }

  const uint64_t lineSize = uint64_t{FNrOfCellsPerLine} * FNrOfBands * bpc;
  if (lineSize > LineRoom(FFileSize)) {
    FErrorCode = ecOwnError;
    FErrorText = "Buffer size is less than one line";
    return false;
  }
  FLineSize = static_cast<uint32_t>(lineSize);
  if (!ok) return false;
  if (FLineSize == 0) {
    FErrorCode = ecOwnError;
    FErrorText = "File is smaller than one cell";
    return false;
  }
  FFirstLine = 0;
  FEndLine = FViewSize / FLineSize;
  FLineBase = FView;
  return true;
}

// The longest line a file of FileSize bytes can be read in: a view holds at most MaxViewBytes,
// and starts at a multiple of 64 KiB, so in a file larger than one view a line may begin up to
// 64 KiB - 1 bytes into its view and must still end inside it.
uint64_t TMMapFile2::LineRoom(int64_t FileSize) {
  if (FileSize <= static_cast<int64_t>(MaxViewBytes)) return FileSize < 0 ? 0 : FileSize;
  return MaxViewBytes - (ViewAlignment - 1);
}

bool TMMapFile2::SeekLine(uint32_t Row, uint32_t /*Band*/) {
  if (Row >= FNrOfLines) return false;
  if (FFirstLine <= Row && Row < FEndLine) {
    FPointer = FLineBase + (Row - FFirstLine) * static_cast<int64_t>(FLineSize);
    return true;
  }
  if (FLineSize == 0) return false;
  FRemap = true;
  const bool ok = MapRange(static_cast<int64_t>(Row) * FLineSize, FLineSize) != nullptr;
  FLineBase = FPointer;
  if (ok) {
    FFirstLine = Row;
    FEndLine = Row + (FViewSize - (FPointer - FView)) / FLineSize;
  } else {
    FFirstLine = 0;
    FEndLine = -1;
  }
  return ok;
}

// Points FPointer at cell (Col, Row, Band), the band clamped to the last one.
bool TMMapFile2::LocateCell(uint32_t Col, uint32_t Row, uint32_t Band) {
  if (FNrOfBands == 0) return false;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  if (Col >= FNrOfCellsPerLine || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, Band)) return false;
  const uint64_t bpc = CellTypeSize(FCellType);
  const uint64_t index = uint64_t{Band} * FNrOfCellsPerLine + Col;
  // The cell must lie inside the line that SeekLine made addressable.
  if ((index + 1) * bpc > FLineSize) return false;
  FPointer += index * bpc;
  return true;
}

// Points FPointer at the 3-byte pixel Col of line Row of a 3-band byte raster.
bool TMMapFile2::LocateRGB(uint32_t Col, uint32_t Row) {
  if (FNrOfBands != 3 || FCellType != ctUnsigned8) return false;
  if (Col >= FNrOfCellsPerLine || Row >= FNrOfLines) return false;
  if (!SeekLine(Row, 0)) return false;
  if (3 * uint64_t{Col} + 3 > FLineSize) return false;
  FPointer += 3 * uint64_t{Col};
  return true;
}

bool TMMapFile2::IsWritable() const {
  return FMode == omCreate || FMode == omReadWrite;
}

bool TMMapFile2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  // A cell that cannot be read leaves Value as the caller had it.
  if (!LocateCell(Col, Row, Band)) return false;
  Value = DecodeCell(FPointer, FCellType, FLSBFirst);
  return true;
}

bool TMMapFile2::SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) {
  // Only a window opened for writing has a writable view.
  if (!IsWritable() || !LocateCell(Col, Row, Band)) return false;
  EncodeCell(FPointer, FCellType, FLSBFirst, Value);
  return true;
}

bool TMMapFile2::GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) {
  if (!LocateRGB(Col, Row)) return false;
  RGB = static_cast<int32_t>(uint32_t{FPointer[0]} | uint32_t{FPointer[1]} << 8 |
                             uint32_t{FPointer[2]} << 16);
  return true;
}

bool TMMapFile2::SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) {
  if (!IsWritable() || !LocateRGB(Col, Row)) return false;
  const uint32_t v = static_cast<uint32_t>(RGB);
  FPointer[0] = static_cast<uint8_t>(v);
  FPointer[1] = static_cast<uint8_t>(v >> 8);
  FPointer[2] = static_cast<uint8_t>(v >> 16);
  return true;
}

bool TMMapFile2::GetCellQuad(uint32_t Col, uint32_t Row, uint32_t Band, float Values[4]) {
  if (FNrOfBands > 0 && Band >= FNrOfBands) Band = FNrOfBands - 1;
  if (uint64_t{Col} + 1 >= FNrOfCellsPerLine || uint64_t{Row} + 1 >= FNrOfLines) return false;
  return GetCell(Col, Row, Band, Values[0]) && GetCell(Col + 1, Row, Band, Values[3]) &&
         GetCell(Col + 1, Row + 1, Band, Values[2]) && GetCell(Col, Row + 1, Band, Values[1]);
}

bool TMMapFile2::GetCellBilinear(uint32_t Band, float& Value, double Col, double Row,
                                 float NullValue) {
  const double c = std::floor(Col);
  const double r = std::floor(Row);
  // Positions left of or above the raster, beyond any 32-bit index, or NaN have no cell.
  const bool inRange = c >= 0.0 && c <= MaxUInt32 && r >= 0.0 && r <= MaxUInt32;
  if (inRange && std::fabs(c - Col) < 0.0001 && std::fabs(r - Row) < 0.0001)
    return GetCell(static_cast<uint32_t>(c), static_cast<uint32_t>(r), Band, Value);

  float v[4] = {NullValue, NullValue, NullValue, NullValue};
  bool ok = inRange && GetCellQuad(static_cast<uint32_t>(c), static_cast<uint32_t>(r), Band, v);
  for (float n : v)
    if (n == NullValue) ok = false;
  if (!ok) {
    Value = NullValue;
    return false;
  }
  Value = BilinearValue(v[0], v[1], v[2], v[3], Col - c, Row - r);
  return true;
}

} // namespace blendra
