/*
 * Implements the helpers the fuzz targets share: a scratch folder made on first use and removed at
 * normal exit, file writes that abort when the harness itself fails, checks on refusal texts and
 * side-file names, GDAL limits set through the environment, and the input splitter. Byte, Chunk
 * and Rest move one cursor, FPos, so a target must read its fields in the order its input is laid
 * out.
 */
#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace blendra::fuzz {

namespace {

std::string MakeScratchFolder() {
  const char* Tmp = std::getenv("TMPDIR");
  std::string Pattern =
      std::string(Tmp != nullptr && Tmp[0] != '\0' ? Tmp : "/tmp") + "/blendra-fuzz-XXXXXX";
  std::vector<char> Name(Pattern.begin(), Pattern.end());
  Name.push_back('\0');
  // mkdtemp replaces the trailing XXXXXX in place, which is why a writable NUL-terminated copy is
  // passed; no target can run without the folder, so failing here aborts.
  if (mkdtemp(Name.data()) == nullptr) {
    std::fprintf(stderr, "fuzz: cannot make a scratch folder from %s: %s\n", Pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  return std::string(Name.data());
}

// The targets write plain files only, so one level is all there is to remove.
void RemoveScratchFolder() {
  const std::string& Folder = ScratchFolder();
  if (DIR* Dir = opendir(Folder.c_str())) {
    while (const dirent* Entry = readdir(Dir)) {
      const std::string Name = Entry->d_name;
      if (Name != "." && Name != "..") unlink((Folder + "/" + Name).c_str());
    }
    closedir(Dir);
  }
  rmdir(Folder.c_str());
}

} // namespace

const std::string& ScratchFolder() {
  // Never destroyed: the exit handler that removes the folder still needs its name.
  static const std::string* const Folder = [] {
    const std::string* Made = new std::string(MakeScratchFolder());
    // Registered once, with the first call; std::abort in Fail skips atexit handlers, so a run
    // that breaks a property leaves its folder behind.
    std::atexit(RemoveScratchFolder);
    return Made;
  }();
  return *Folder;
}

std::string ScratchPath(const std::string& Name) {
  return ScratchFolder() + "/" + Name;
}

void LimitGdal() {
  static const bool Limited = [] {
    // The third argument 1 overwrites any value already in the environment.
    setenv("GDAL_CACHEMAX", "16", 1);
    setenv("GDAL_HTTP_TIMEOUT", "1", 1);
    setenv("GDAL_HTTP_MAX_RETRY", "0", 1);
    setenv("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".none", 1);
    setenv("GDAL_NUM_THREADS", "1", 1);
    return true;
  }();
  (void)Limited;
}

void PutFile(const std::string& Path, std::string_view Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Out.close();
  // Testing the stream after close also catches errors raised when the buffer is flushed at close,
  // not only a failed open.
  if (!Out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", Path.c_str());
    std::abort();
  }
}

void DropFile(const std::string& Path) {
  unlink(Path.c_str());
}

void PutOrDropFile(const std::string& Path, bool Present, std::string_view Bytes) {
  if (Present)
    PutFile(Path, Bytes);
  else
    DropFile(Path);
}

bool EndsWithFileName(const std::string& Text, const std::vector<std::string>& Names) {
  for (const std::string& Name : Names) {
    const std::string End = ": " + Name;
    if (Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0)
      return true;
  }
  return false;
}

std::vector<std::string> ImageFileNames(const std::string& ImageName) {
  const size_t Slash = ImageName.rfind('/');
  // The dot must come after the last slash: "/tmp/a.b/image" keeps its whole name as the stem,
  // while "/tmp/x/image.tif" gives "/tmp/x/image".
  const size_t Dot = ImageName.rfind('.');
  const std::string Stem = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)
                               ? ImageName.substr(0, Dot)
                               : ImageName;
  return {ImageName, Stem, Stem + ".ers", Stem + ".osd"};
}

uint8_t TInputSplitter::Byte() {
  // Past the end Byte gives 0 and leaves FPos alone, so FPos never exceeds FSize.
  return FPos < FSize ? static_cast<uint8_t>(FData[FPos++]) : 0;
}

std::string_view TInputSplitter::Chunk() {
  const size_t Low = Byte();
  // Little-endian: bytes 0x05 0x01 give 261; with 10 bytes left the chunk is cut to those 10.
  const size_t Length = Low | size_t{Byte()} << 8;
  const size_t Count = Length < FSize - FPos ? Length : FSize - FPos;
  const std::string_view Result(FData + FPos, Count);
  FPos += Count;
  return Result;
}

std::string_view TInputSplitter::Rest() {
  const std::string_view Result(FData + FPos, FSize - FPos);
  FPos = FSize;
  return Result;
}

void Fail(const char* File, int Line, const std::string& What) {
  std::fprintf(stderr, "\n%s:%d: property broken: %s\n", File, Line, What.c_str());
  std::abort();
}

} // namespace blendra::fuzz
