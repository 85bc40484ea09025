#include "dataset/MapUnit.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/ByteOrder.h"

namespace blendra {

TMap::TMap(const std::string& FileName, uint8_t CellType, TOpenMode Mode, bool MSBFirst)
    : FFileName(FileName), FCellType(CellType), FLSBFirst(!MSBFirst), FMode(Mode) {
  if (FileName.empty()) throw EMapError("No file name");
}

TMap::~TMap() {
  Release();
}

void TMap::Release() {
  FMappedView.Reset();
  FView = nullptr;
  FFileSize = 0;
  FFileHandle.Reset();
}

bool TMap::Open() {
  Release();
  if (FMode == omCreate || FFileName.empty()) return false;
  int64_t size = 0;
  bool notRegular = false;
  FErrorCode = OpenRegularFile(FFileName, O_RDONLY, 0, FFileHandle, size, notRegular);
  // Shared with other readers; a file being written by someone else is not read.
  if (FErrorCode == 0) FErrorCode = LockFile(FFileHandle.Get(), false);
  if (FErrorCode != 0) {
    FFileHandle.Reset();
    return false;
  }
  // An empty file has nothing to map.
  if (size <= 0) {
    FErrorCode = EINVAL;
    return false;
  }
  // Items are addressed by 32-bit index: a larger file is read up to its first 4 GiB.
  const uint64_t mapped = std::min<uint64_t>(static_cast<uint64_t>(size), UINT32_MAX);
  FErrorCode =
      FMappedView.Map(FFileHandle.Get(), static_cast<size_t>(mapped), 0, PROT_READ, FFileName);
  if (FErrorCode != 0) return false;
  FView = FMappedView.Data();
  FFileSize = static_cast<uint32_t>(mapped);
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
  case ctSigned32:
    Value = AsSigned32(Load32(item, FLSBFirst));
    break;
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

TReadLine::TReadLine(const std::string& FileName) try : TMap(FileName, ctUnsigned8, omRead, false) {
  if (!Open()) throw EReadLineError(WithFileName("Open read error", FileName));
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
