#include "dataset/OpenInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "dataset/TextUtils.h"

namespace blendra {

TOpenInfo::TOpenInfo(const std::string& FileName) : FFileName(FileName) {
  FFolder = ExtractFilePath(FileName);
  if (FileName.empty()) return;

  // One open tells whether the file is there and gives the descriptor; only a failure for
  // another reason than a missing name needs the system's word on whether it exists.
  bool NotRegular = false;
  int64_t Size = 0;
  const int Error = OpenRegularFile(FileName, O_RDONLY, 0, FFd, Size, NotRegular);
  if (Error == EISDIR) {
    FFd.Reset();
    return; // a folder is no file
  }
  if (Error == ENOENT || Error == ENOTDIR || Error == ENAMETOOLONG || Error == ELOOP) return;
  if (Error != 0) {
    FFd.Reset();
    struct stat Status;
    if (stat(FileName.c_str(), &Status) == 0) {
      FExists = !S_ISDIR(Status.st_mode);
      FRegular = S_ISREG(Status.st_mode);
      FSize = static_cast<int64_t>(Status.st_size);
    }
    FReadError = NotRegular ? "Not a regular file: " + FileName : SystemErrorText(Error);
    return;
  }
  FExists = true;
  FRegular = true;
  FSize = Size;
  const size_t Wanted =
      static_cast<uint64_t>(Size) < HeadBytes ? static_cast<size_t>(Size) : HeadBytes;
  if (const int ReadError = ReadAt(FFd.Get(), FHead, Wanted, 0)) {
    FReadError = SystemErrorText(ReadError);
    return;
  }
  FHeadSize = Wanted;

  // The folder's names, once: side files are looked for among them.
  DIR* Folder = opendir(FFolder.empty() ? "." : FFolder.c_str());
  if (!Folder) return;
  while (const dirent* Entry = readdir(Folder)) {
    TKind Kind;
    switch (Entry->d_type) {
    case DT_REG:
      Kind = TKind::Regular;
      break;
    case DT_DIR:
      Kind = TKind::Folder;
      break;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      Kind = TKind::Other;
      break;
    default:
      Kind = TKind::AskSystem; // a link, or a file system that does not say
      break;
    }
    FSiblings.emplace(Entry->d_name, Kind);
  }
  closedir(Folder);
  FListed = true;
}

bool TOpenInfo::Sibling(const std::string& Path, TKind& Kind) const {
  Kind = TKind::AskSystem;
  if (!FListed || ExtractFilePath(Path) != FFolder) return true;
  const auto Found = FSiblings.find(ExtractFileName(Path));
  if (Found == FSiblings.end()) return false;
  Kind = Found->second;
  return true;
}

bool TOpenInfo::SideExists(const std::string& Path) const {
  TKind Kind;
  if (!Sibling(Path, Kind)) return false;
  return Kind == TKind::AskSystem ? PathExists(Path) : true;
}

bool TOpenInfo::SideIsFile(const std::string& Path) const {
  TKind Kind;
  if (!Sibling(Path, Kind)) return false;
  return Kind == TKind::AskSystem ? FileExists(Path) : Kind != TKind::Folder;
}

bool TOpenInfo::SideIsRegular(const std::string& Path) const {
  TKind Kind;
  if (!Sibling(Path, Kind)) return false;
  return Kind == TKind::AskSystem ? IsRegularFile(Path) : Kind == TKind::Regular;
}

} // namespace blendra
