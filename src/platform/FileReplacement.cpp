#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace blendra {

namespace {

// Temporary names differ between the threads and processes that may replace files of one folder.
std::atomic<unsigned> TempCounter{0};

std::string TempNameFor(const std::string& Name, unsigned Attempt) {
  const size_t Slash = Name.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
  const std::string Base = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
  char Tag[48];
  std::snprintf(Tag, sizeof Tag, ".%ld.%u.%u.part", static_cast<long>(getpid()),
                TempCounter.fetch_add(1), Attempt);
  return Folder + "." + Base + Tag;
}

void CloseInBackground(int Fd) {
  try {
    std::thread([Fd] { close(Fd); }).detach();
  } catch (const std::system_error&) {
    close(Fd);
  }
}

bool SameInode(int Fd, const std::string& Name) {
  struct stat Open, Named;
  return fstat(Fd, &Open) == 0 && stat(Name.c_str(), &Named) == 0 && Open.st_dev == Named.st_dev &&
         Open.st_ino == Named.st_ino;
}

} // namespace

bool TFileReplacement::Fail(int Code, const std::string& Text) {
  Abandon();
  ErrorCode = Code;
  ErrorText = Text;
  return false;
}

bool TFileReplacement::Begin(const std::string& Name, int64_t Reserve) {
  Abandon();
  ErrorCode = 0;
  ErrorText.clear();
  FName = Name;

  // The claim: a placeholder made here, or the file that is there, held for writing.
  int64_t OldSize = 0;
  bool NotRegular = false;
  int Error = OpenRegularFile(Name, O_RDWR | O_CREAT | O_EXCL, 0666, FClaim, OldSize, NotRegular);
  FPlaceholder = Error == 0;
  if (Error == EEXIST) Error = OpenRegularFile(Name, O_RDWR, 0, FClaim, OldSize, NotRegular);
  // A folder cannot even be opened for writing.
  if (NotRegular || Error == EISDIR) return Fail(Error, "Not a regular file: " + Name);
  if (Error != 0) return Fail(Error, SystemErrorText(Error) + ": " + Name);
  if (const int LockError = LockFile(FClaim.Get(), true)) {
    FPlaceholder = false; // whoever holds it now owns it
    return Fail(LockError, "File in use: " + Name);
  }

  for (unsigned Attempt = 0; !FTemp.IsOpen(); ++Attempt) {
    const std::string Temp = TempNameFor(Name, Attempt);
    const int Fd = open(Temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0) {
      FTemp.Reset(Fd);
      FTempName = Temp;
    } else if (errno != EEXIST || Attempt >= 100) {
      const int Code = errno;
      return Fail(Code, SystemErrorText(Code) + ": " + Name);
    }
  }
  // The new file keeps the permissions of the one it replaces.
  struct stat Old;
  if (!FPlaceholder && fstat(FClaim.Get(), &Old) == 0) fchmod(FTemp.Get(), Old.st_mode & 07777);
  if (const int LockError = LockFile(FTemp.Get(), true))
    return Fail(LockError, SystemErrorText(LockError) + ": " + Name);
  if (const int SizeError = Reserve > 0 ? SizeFile(FTemp.Get(), Reserve) : 0)
    return Fail(SizeError, SystemErrorText(SizeError) + ": " + Name);
  return true;
}

bool TFileReplacement::WriteAll(std::string_view Bytes) {
  if (!FTemp.IsOpen()) return Fail(EBADF, SystemErrorText(EBADF) + ": " + FName);
  int Error = WriteAt(FTemp.Get(), Bytes.data(), Bytes.size(), 0);
  if (Error == 0 && ftruncate(FTemp.Get(), static_cast<off_t>(Bytes.size())) != 0) Error = errno;
  if (Error != 0) return Fail(Error, SystemErrorText(Error) + ": " + FName);
  return true;
}

bool TFileReplacement::Commit() {
  if (FCommitted) return true;
  if (!FTemp.IsOpen()) return Fail(EBADF, SystemErrorText(EBADF) + ": " + FName);
  if (rename(FTempName.c_str(), FName.c_str()) != 0) {
    const int Code = errno;
    return Fail(Code, SystemErrorText(Code) + ": " + FName);
  }
  FCommitted = true;
  // The old file, or the placeholder, is gone from the name. Closing the old file's last
  // descriptor frees its blocks, which for a large file takes a while: that is done on a thread of
  // its own, so that the new file's writer goes on at once.
  if (FPlaceholder)
    FClaim.Reset();
  else
    CloseInBackground(FClaim.Release());
  FPlaceholder = false;
  return true;
}

bool TFileReplacement::HasSize(int64_t Size) {
  struct stat Info;
  if (FTemp.IsOpen() && fstat(FTemp.Get(), &Info) == 0 && Info.st_size == Size) return true;
  ErrorCode = 1;
  ErrorText = "File changed while it was being written: " + FName;
  return false;
}

void TFileReplacement::Abandon() {
  if (!FCommitted) {
    if (FTemp.IsOpen()) unlink(FTempName.c_str());
    // The placeholder goes only while it is still the file under the name.
    if (FPlaceholder && FClaim.IsOpen() && SameInode(FClaim.Get(), FName)) unlink(FName.c_str());
  }
  FTemp.Reset();
  FClaim.Reset();
  FPlaceholder = false;
  FCommitted = false;
  FTempName.clear();
}

bool ReplaceWholeFile(TFileReplacement& File, std::string_view Bytes, std::string& ErrorText) {
  if (File.WriteAll(Bytes) && File.HasSize(static_cast<int64_t>(Bytes.size())) && File.Commit())
    return true;
  ErrorText = File.ErrorText;
  File.Abandon();
  return false;
}

bool ReplaceWholeFile(const std::string& Name, std::string_view Bytes, std::string& ErrorText) {
  TFileReplacement File;
  if (!File.Begin(Name, static_cast<int64_t>(Bytes.size()))) {
    ErrorText = File.ErrorText;
    return false;
  }
  return ReplaceWholeFile(File, Bytes, ErrorText);
}

} // namespace blendra
