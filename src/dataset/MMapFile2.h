// The buffered file window: a file mapped into memory through one view of at most 256 MiB (16 MiB
// for reading only, unless a range needs more) that moves when a position outside it is needed
// (TMapByte), and the raster layout on top of it with cell access by cell type and byte order
// (TMMapFile2).
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileIo.h"

namespace blendra {

constexpr uint32_t MaxViewBytes = 0x10000000; // 256 MiB
// The views of a file opened for reading only are smaller, unless a range needs more: a run reads
// its inputs forwards, and the pages behind the view leave the process's memory with it, so that
// the memory a run holds does not grow with its inputs.
constexpr uint32_t ReadViewBytes = 0x1000000; // 16 MiB
constexpr int64_t ViewAlignment = 0x10000;    // views start at multiples of 64 KiB

// How a file is opened. A type of its own, so that a mode cannot be passed where a cell type or a
// count is meant.
enum class TOpenMode : uint8_t { Read = 0, Create = 1, ReadWrite = 2 };
constexpr TOpenMode omRead = TOpenMode::Read;           // an existing file, read-only
constexpr TOpenMode omCreate = TOpenMode::Create;       // a new file (an existing one is replaced)
constexpr TOpenMode omReadWrite = TOpenMode::ReadWrite; // an existing file, read-write

// Error codes of a file window or dataset besides the system's own (which are above 1).
constexpr int32_t ecNone = 0;
constexpr int32_t ecOwnError = 1; // an error the window or the format found itself

class TOpenInfo;

class TMapByte {
public:
  TMapByte();
  virtual ~TMapByte();
  TMapByte(const TMapByte&) = delete;
  TMapByte& operator=(const TMapByte&) = delete;

  // Unmaps the view and closes the file.
  void Close();
  // Opens (modes read and read-write) or creates at Size bytes the file and maps its first view.
  bool MapFile(const std::string& FileName, TOpenMode Mode, int64_t Size);
  // Makes FNeeded bytes from FPosition addressable at FPointer.
  bool MapPosition();
  // The one call a format makes to reach its bytes: Count bytes from file offset Position,
  // addressable at the result until the next call; null (with FErrorCode and FErrorText set) when
  // they do not lie in the file or cannot be mapped.
  uint8_t* MapRange(int64_t Position, uint32_t Count);

  // What detection read of the file the next open reads (null: nothing): that open takes its
  // descriptor when it opens the same name for reading, instead of opening the file again.
  // Info must outlive the open.
  void SetOpenInfo(TOpenInfo* Info) { FOpenInfo = Info; }

  // A file created here that another program cut short or grew: false with "File changed while
  // it was being written: NAME".
  bool FileKeptItsSize();
  // Writes Count bytes at Offset of the open file, unless another program has cut it short
  // meanwhile (a write would silently grow it again): 0, or the system's error code (EIO for a
  // file cut short, which FileKeptItsSize then tells). The pieces' version writes them one after
  // another (see WriteGatherAt). Both only read the descriptor and the size: any thread may
  // write rows of its own.
  int WriteToFile(const void* Buffer, size_t Count, int64_t Offset) const;
  int WriteToFile(const TWritePiece* Pieces, size_t Count, int64_t Offset) const;

  int32_t FErrorCode = ecNone;
  std::string FErrorText;
  // The file whose lock another open file holds when opening failed for that; empty otherwise.
  std::string FInUse;
  int64_t FFileSize = 0;
  TOpenMode FMode = omRead;
  std::string FFileName;

protected:
  // The cursor and the view: set and read by the window itself and, for the addressed bytes
  // (FPointer), by the formats built on it.
  TFileDescriptor FFileHandle;
  TOpenInfo* FOpenInfo = nullptr;
  bool FMapHandle = false; // the file is sized and mappable (a mapping object has no POSIX twin)
  uint32_t FViewSize = MaxViewBytes;
  uint32_t FMaxViewSize = MaxViewBytes;
  TMappedView FMappedView;
  uint8_t* FView = nullptr; // FMappedView's start, kept beside it for the pointer arithmetic
  int64_t FViewOffset = 0;
  uint32_t FNeeded = 8;
  int FMapAccess = 0; // PROT_* flags of the view
  int64_t FFirstLine = 0;
  int64_t FEndLine = -1;
  bool FRemap = false;
  int64_t FPosition = 0;
  uint8_t* FPointer = nullptr;

  // The window's last failure for a format's message: the system's code and its text, or 1
  // together with the window's own text.
  std::string WindowErrorText() const;

private:
  bool Fail(int32_t Code, const std::string& Text);
};

class TMMapFile2 : public TMapByte {
public:
  // Describes the raster and maps its file; in mode 1 the file is created at its full size.
  bool OpenRaster(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                  uint32_t Bands, TOpenMode Mode, bool MSBFirst);
  void SetByteOrder(bool MSBFirst) { FLSBFirst = !MSBFirst; }
  bool IsMSBFirst() const { return !FLSBFirst; }

  virtual bool SeekLine(uint32_t Row, uint32_t Band);
  virtual bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value);
  virtual bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value);
  virtual bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB);
  virtual bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB);

  // The 2 x 2 neighbourhood: Values[0] (Col, Row), [1] (Col, Row+1), [2] (Col+1, Row+1),
  // [3] (Col+1, Row).
  bool GetCellQuad(uint32_t Col, uint32_t Row, uint32_t Band, float Values[4]);
  // Bilinear value at a fractional cell position; NullValue and false where a neighbour is
  // missing or holds NullValue.
  bool GetCellBilinear(uint32_t Band, float& Value, double Col, double Row, float NullValue);

  uint32_t FNrOfCellsPerLine = 0;
  uint32_t FNrOfLines = 0;
  uint32_t FNrOfBands = 0;
  int64_t FNrOfCells = 0;
  uint8_t FCellType = 0;
  bool FLSBFirst = true;

protected:
  bool IsWritable() const;

  uint32_t FLineSize = 0;
  uint8_t* FLineBase = nullptr;

private:
  static uint64_t LineRoom(int64_t FileSize);
  bool LocateCell(uint32_t Col, uint32_t Row, uint32_t Band);
  bool LocateRGB(uint32_t Col, uint32_t Row);
};

// The bilinear value between the 2 x 2 neighbourhood of GetCellQuad (V0 at (Col, Row), V1 below,
// V2 below right, V3 right) at the fractions Fx, Fy of a cell: every bilinear read uses this one
// expression, so that all of them give the same bits.
inline float BilinearValue(double V0, double V1, double V2, double V3, double Fx, double Fy) {
  return static_cast<float>(V0 + (V3 - V0) * Fx + (V1 - V0) * Fy + (V2 - V3 - V1 + V0) * Fx * Fy);
}

// Conversions of one stored cell to and from a float, shared by every format that stores
// cells of the raster cell types. Unsupported types read 0 and write nothing.
float DecodeCell(const uint8_t* Cell, uint8_t CellType, bool LSBFirst);
void EncodeCell(uint8_t* Cell, uint8_t CellType, bool LSBFirst, float Value);

} // namespace blendra
