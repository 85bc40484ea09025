// What the fuzz targets share: a private scratch folder for the files a reader is given, a
// splitter that cuts one fuzz input into the chunks those files are made of, and the check that
// stops a run when a property of the code under test does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blendra::fuzz {

// The scratch folder of this process (made once under $TMPDIR or /tmp, emptied and removed at
// exit), and a name inside it.
const std::string& ScratchFolder();
std::string ScratchPath(const std::string& Name);

// A space or a tab: the blanks the text readers trim.
inline bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}

// Creates or replaces Path with Bytes; aborts when that fails (the harness, not the code under
// test, is broken then).
void PutFile(const std::string& Path, std::string_view Bytes);
// Removes Path if it exists.
void DropFile(const std::string& Path);
// Writes Bytes to Path when Present, else removes Path: a side file may be there or not.
void PutOrDropFile(const std::string& Path, bool Present, std::string_view Bytes);

// Whether Text ends with ": " and one of Names: a refusal of a file ends with that file's name.
bool EndsWithFileName(const std::string& Text, const std::vector<std::string>& Names);
// The files a reader may refuse when it is given ImageName: the image, and the data file and the
// ERS or OSD header beside it that a header format reads instead (the name without its
// extension, and that name with ".ers" or ".osd").
std::vector<std::string> ImageFileNames(const std::string& ImageName);

// Lines wider than this are not read: a file GDAL reads may describe lines of millions of cells
// in a few bytes (a strip never written, a compressed run), and reading them a few dozen times
// would take seconds, not find more.
constexpr uint32_t MaxReadCols = 1u << 16;
// Keeps GDAL to a small block cache, one thread and no network, once per process; call before
// the first file is opened.
void LimitGdal();

// Cuts an input into chunks: single bytes, chunks of a length given by a two-byte little-endian
// prefix (cut short at the end of the input) and the rest. Reads past the end give zeros and
// empty chunks.
class TInputSplitter {
public:
  TInputSplitter(const uint8_t* Data, size_t Size)
      : FData(reinterpret_cast<const char*>(Data)), FSize(Size) {}

  uint8_t Byte();
  std::string_view Chunk();
  std::string_view Rest();

private:
  const char* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Reports a broken property with the text and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char* File, int Line, const std::string& What);

} // namespace blendra::fuzz

#define FUZZ_CHECK(Condition, What)                                                                \
  do {                                                                                             \
    if (!(Condition)) ::blendra::fuzz::Fail(__FILE__, __LINE__, (What));                           \
  } while (false)
