#include "dataset/MapUnit.h"

#include "dataset/GeoVocabulary.h"
#include "dataset/MMapFile2.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blendra {

TMap::TMap(const std::string& FileName, uint8_t CellType, uint8_t Mode, bool MSBFirst)
    : FFileName(FileName), FCellType(CellType), FLSBFirst(!MSBFirst), FMode(Mode) {
  if (FileName.empty()) throw EMapError("No file name");
}

TMap::~TMap() {
  Release();
}

void TMap::Release() {
  if (FView) munmap(const_cast<uint8_t*>(FView), FMappedSize);
  FView = nullptr;
  FMappedSize = 0;
  FFileSize = 0;
  if (FFileHandle >= 0) close(FFileHandle);
  FFileHandle = -1;
}

bool TMap::Open() {
  Release();
  if (FMode == 1 || FFileName.empty()) return false;
  // O_NONBLOCK keeps a FIFO given as a side file from blocking the open.
  FFileHandle = open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (FFileHandle < 0) {
    FErrorCode = errno;
    return false;
  }
  struct stat st;
  if (fstat(FFileHandle, &st) != 0) {
    FErrorCode = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    FErrorCode = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return false;
  }
  // An empty file has nothing to map.
  if (st.st_size <= 0) {
    FErrorCode = EINVAL;
    return false;
  }
  // Items are addressed by 32-bit index: a larger file is read up to its first 4 GiB.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  FMappedSize = size > UINT32_MAX ? size_t{UINT32_MAX} : static_cast<size_t>(size);
  void* view = mmap(nullptr, FMappedSize, PROT_READ, MAP_SHARED, FFileHandle, 0);
  if (view == MAP_FAILED) {
    FErrorCode = errno;
    FMappedSize = 0;
    return false;
  }
  FView = static_cast<const uint8_t*>(view);
  FFileSize = static_cast<uint32_t>(FMappedSize);
  FErrorCode = 0;
  return true;
}

bool TMap::GetItem(uint32_t Index, double& Value) const {
  Value = 0.0;
  const uint64_t size = FCellType == ctOneBit ? 1 : CellTypeSize(FCellType);
  const uint64_t offset = FCellType == ctOneBit ? Index / 8 : uint64_t{Index} * size;
  // The whole item must lie in the file.
  if (!FView || offset >= FFileSize || offset + size > FFileSize) return false;
  const uint8_t* item = FView + offset;
  // Decoded in double: 32-bit integers are exact here, unlike a raster cell's float.
  switch (FCellType) {
  case ctOneBit:
    Value = (item[0] >> (7 - Index % 8)) & 1u ? 255.0 : 0.0;
    break;
  case ctSigned32: {
    const uint32_t u = FLSBFirst ? uint32_t{item[0]} | uint32_t{item[1]} << 8 |
                                       uint32_t{item[2]} << 16 | uint32_t{item[3]} << 24
                                 : uint32_t{item[3]} | uint32_t{item[2]} << 8 |
                                       uint32_t{item[1]} << 16 | uint32_t{item[0]} << 24;
    Value = u >= 0x80000000u ? static_cast<double>(u) - 4294967296.0 : static_cast<double>(u);
    break;
  }
  case ctUnsigned8:
  case ctSigned8:
  case ctSigned16:
  case ctUnsigned16:
  case ctFloat32:
    // Exact in a float.
    Value = DecodeCell(item, FCellType, FLSBFirst);
    break;
  default:
    break;
  }
  return true;
}

TReadLine::TReadLine(const std::string& FileName) try : TMap(FileName, ctUnsigned8, 0, false) {
  if (!Open()) throw EReadLineError("Open read error");
  Reset();
} catch (const EMapError& E) {
  throw EReadLineError(std::string("ReadLine error ") + E.what());
}

void TReadLine::Reset() {
  FIndex = -1;
  FLastChar = '\0';
}

char TReadLine::ReadChar() {
  ++FIndex;
  // Byte items straight from the view: the same as GetItem for cell type 1, without a call per
  // character.
  const char c = FIndex >= 0 && FIndex < static_cast<int64_t>(FFileSize)
                     ? static_cast<char>(FView[FIndex])
                     : EndOfFileChar;
  FLastChar = c;
  return c;
}

std::string TReadLine::ReadLn(std::string& Line) {
  Line.clear();
  char c = ReadChar();
  if (c == EndOfFileChar) {
    Line.assign(1, EndOfFileChar);
    return Line;
  }
  while (c != '\n' && c != EndOfFileChar) {
    if (c != '\r') Line.push_back(c);
    c = ReadChar();
  }
  return Line;
}

} // namespace blendra
