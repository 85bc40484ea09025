// What is learnt of a file that is to be read, gathered once and handed to every format row's
// checks and then to the chosen class's open (as GDAL's open-info does): whether the file is
// there, its size, its first bytes, read through a descriptor that the file window then takes
// over instead of opening the file again, and the names in its folder with their kinds, so that
// side files are looked up without asking the system for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/FileIo.h"

namespace blendra {

class TOpenInfo {
public:
  // The bytes read from the start of the file: enough for every signature.
  static constexpr size_t HeadBytes = 1024;

  explicit TOpenInfo(const std::string& FileName);
  TOpenInfo(const TOpenInfo&) = delete;
  TOpenInfo& operator=(const TOpenInfo&) = delete;

  const std::string& FileName() const { return FFileName; }
  // There, and no folder (as FileExists says).
  bool Exists() const { return FExists; }
  bool IsRegular() const { return FRegular; }
  int64_t Size() const { return FSize; }
  // The first bytes of the file: all of them for a file shorter than HeadBytes; none when it
  // could not be read, with the system's reason (or "Not a regular file: NAME") in ReadError.
  const uint8_t* Head() const { return FHead; }
  size_t HeadSize() const { return FHeadSize; }
  const std::string& ReadError() const { return FReadError; }

  // A side file of the image, a name in its folder: whether it is there at all (PathExists), is
  // there and no folder (FileExists), is a regular file (IsRegularFile). A name in another
  // folder, or one the listing cannot tell (a symbolic link), is asked of the system.
  bool SideExists(const std::string& Path) const;
  bool SideIsFile(const std::string& Path) const;
  bool SideIsRegular(const std::string& Path) const;

  // The descriptor the first bytes were read through, open for reading at the file's start, for
  // the open that follows to take (once); not open when the file could not be opened.
  TFileDescriptor& Descriptor() { return FFd; }

private:
  enum class TKind : uint8_t { Regular, Folder, Other, AskSystem };
  // The kind of Path when it lies in the file's folder: false when it is not there.
  bool Sibling(const std::string& Path, TKind& Kind) const;

  std::string FFileName;
  bool FExists = false;
  bool FRegular = false;
  int64_t FSize = 0;
  uint8_t FHead[HeadBytes] = {};
  size_t FHeadSize = 0;
  std::string FReadError;
  TFileDescriptor FFd;
  std::string FFolder; // with its trailing "/", or empty for the working folder
  bool FListed = false;
  std::map<std::string, TKind> FSiblings;
};

} // namespace blendra
