/*
 * Carries out the file operations declared in platform/FileIo.h over POSIX calls, each failure
 * turned into an errno value or the system's message. OpenRegularFile opens without blocking and
 * refuses anything but a regular file. OpenForReading wraps it with error text, and ReadFully
 * loops over read; together they serve ReadFileStart and ReadSmallFile. ReadAt and WriteAt share
 * TransferAt's retry loop, while WriteGatherAt has its own for pwritev. SameFile uses ResolvedName
 * for names that do not exist.
 */
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/ViewGuard.h"

namespace blendra {

namespace {

// strerror is not thread-safe; strerror_r comes in a GNU and an XSI flavour.
[[maybe_unused]] const char* ErrorTextResult(const char* Text, const char*) {
  // The GNU strerror_r returns the message pointer itself, which need not point into Buffer, so it
  // is used as it is; overloading on strerror_r's return type picks the right flavour at compile
  // time.
  return Text;
}
// The XSI strerror_r returns 0 with the text in Buffer; any other result gives nullptr, which
// SystemErrorText turns into "Error N".
[[maybe_unused]] const char* ErrorTextResult(int Failed, const char* Buffer) {
  return Failed == 0 ? Buffer : nullptr;
}

// Reads until Count bytes are in or the file ends; the bytes read, or -1 with errno set.
ssize_t ReadFully(int Fd, uint8_t* Buffer, size_t Count) {
  size_t Done = 0;
  while (Done < Count) {
    // Each pass asks only for what is missing: with Count 10 and a first read of 4, the next read
    // asks for 6.
    const ssize_t N = read(Fd, Buffer + Done, Count - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file stops early with fewer than Count bytes; the callers compare the result with
    // what they wanted.
    if (N == 0) break;
    Done += static_cast<size_t>(N);
  }
  return static_cast<ssize_t>(Done);
}

std::string NotRegularText(const std::string& FileName) {
  return "Not a regular file: " + FileName;
}

bool OpenForReading(const std::string& FileName, TFileDescriptor& Fd, int64_t& Size,
                    std::string& ErrorText) {
  bool NotRegular = false;
  const int Error = OpenRegularFile(FileName, O_RDONLY, 0, Fd, Size, NotRegular);
  // NotRegular separates the EISDIR or ENODEV that OpenRegularFile reports itself from a real
  // failure of open, so the text can name the file.
  if (Error != 0) ErrorText = NotRegular ? NotRegularText(FileName) : SystemErrorText(Error);
  return Error == 0;
}

// The name with its folder resolved, for names that do not exist (yet).
std::string ResolvedName(const std::string& Name) {
  const size_t Slash = Name.rfind('/');
  const std::string Folder =
      Slash == std::string::npos ? std::string(".") : Name.substr(0, Slash + 1);
  const std::string Base = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
  // Only the folder is resolved, because the last part may not exist: "a/new.txt" resolves "a/"
  // and appends "new.txt". If realpath fails, the name is returned as it was given.
  char* Resolved = realpath(Folder.c_str(), nullptr);
  if (Resolved == nullptr) return Name;
  std::string Result(Resolved);
  free(Resolved);
  // realpath gives no trailing slash except for the root "/", so a slash is added only when it is
  // missing.
  if (Result.empty() || Result.back() != '/') Result += '/';
  return Result + Base;
}

} // namespace

std::string SystemErrorText(int Code) {
  char Buffer[256] = {};
  const char* Text = ErrorTextResult(strerror_r(Code, Buffer, sizeof Buffer), Buffer);
  if (Text == nullptr || *Text == '\0') return "Error " + std::to_string(Code);
  return Text;
}

void TFileDescriptor::Reset(int Fd) {
  if (FFd >= 0) close(FFd);
  FFd = Fd;
}

int TMappedView::Map(int Fd, size_t Size, int64_t Offset, int Access, const std::string& FileName) {
  // Any earlier view is unmapped first, so a failed Map leaves no view held.
  Reset();
  // mmap refuses a zero length, so that case is answered before it is called.
  if (Size == 0) return EINVAL;
  void* View = mmap(nullptr, Size, Access, MAP_SHARED, Fd, static_cast<off_t>(Offset));
  if (View == MAP_FAILED) return errno;
  FData = static_cast<uint8_t*>(View);
  FSize = Size;
  FGuard = GuardView(FData, FSize, FileName.c_str());
  return 0;
}

void TMappedView::Reset() {
  UnguardView(FGuard);
  FGuard = -1;
  if (FData) munmap(FData, FSize);
  FData = nullptr;
  FSize = 0;
}

int OpenRegularFile(const std::string& FileName, int Flags, int Mode, TFileDescriptor& Fd,
                    int64_t& Size, bool& NotRegular) {
  NotRegular = false;
  // Reset closes any descriptor Fd held before. On every later failure the new descriptor stays in
  // Fd, and the owner closes it.
  Fd.Reset(open(FileName.c_str(), Flags | O_CLOEXEC | O_NONBLOCK, Mode));
  if (!Fd.IsOpen()) return errno;
  struct stat Info;
  if (fstat(Fd.Get(), &Info) != 0) return errno;
  if (!S_ISREG(Info.st_mode)) {
    NotRegular = true;
    return S_ISDIR(Info.st_mode) ? EISDIR : ENODEV;
  }
  Size = static_cast<int64_t>(Info.st_size);
  return 0;
}

namespace {

// Transfers Count bytes at Offset with Transfer (pread or pwrite), retrying after signals and
// short transfers: 0, or the system's error code (EIO when the file ends first).
template <class TBuffer, class TTransfer>
int TransferAt(int Fd, TBuffer* Buffer, size_t Count, int64_t Offset, TTransfer Transfer) {
  while (Count > 0) {
    // Transfer is pread or pwrite. After a short transfer the buffer and offset move on: with
    // Count 100 and N 60, the next call moves 40 bytes at Offset + 60.
    const ssize_t N = Transfer(Fd, Buffer, Count, static_cast<off_t>(Offset));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    // pread returning 0 means the file ended. That becomes EIO instead of looping forever.
    if (N == 0) return EIO;
    Buffer += N;
    Count -= static_cast<size_t>(N);
    Offset += N;
  }
  return 0;
}

} // namespace

int ReadAt(int Fd, void* Buffer, size_t Count, int64_t Offset) {
  return TransferAt(Fd, static_cast<uint8_t*>(Buffer), Count, Offset, pread);
}

int WriteAt(int Fd, const void* Buffer, size_t Count, int64_t Offset) {
  return TransferAt(Fd, static_cast<const uint8_t*>(Buffer), Count, Offset, pwrite);
}

int WriteGatherAt(int Fd, const TWritePiece* Pieces, size_t Count, int64_t Offset) {
  // The vector array lives on the stack, 1024 entries of pointer and length.
  constexpr size_t kMostPieces = 1024; // IOV_MAX on Linux
  if (Count > kMostPieces) return EINVAL;
  iovec Vectors[kMostPieces];
  size_t Left = 0;
  for (size_t I = 0; I < Count; ++I) {
    // iovec has no const base; pwritev only reads from it.
    Vectors[I] = {const_cast<void*>(Pieces[I].Data), Pieces[I].Size};
    Left += Pieces[I].Size;
  }
  iovec* Next = Vectors;
  while (Left > 0) {
    const ssize_t N =
        pwritev(Fd, Next, static_cast<int>(Vectors + Count - Next), static_cast<off_t>(Offset));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    if (N == 0) return EIO;
    // A short write: on from the first byte not written.
    Left -= static_cast<size_t>(N);
    Offset += N;
    // With pieces of 10, 20 and 5 bytes and N 15, the first piece is used up and Next moves past
    // it. The second then starts 5 bytes in with 15 left. Empty pieces are stepped over the same
    // way.
    for (size_t Done = static_cast<size_t>(N); Done > 0;) {
      const size_t Taken = std::min(Done, Next->iov_len);
      Next->iov_base = static_cast<uint8_t*>(Next->iov_base) + Taken;
      Next->iov_len -= Taken;
      Done -= Taken;
      if (Next->iov_len == 0) ++Next;
    }
  }
  return 0;
}

int LockFile(int Fd, bool Exclusive) {
  // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK; only EINTR is retried.
  while (flock(Fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int SizeFile(int Fd, int64_t Size) {
  // ftruncate sets the exact size, cutting or extending; posix_fallocate then reserves blocks for
  // the whole range 0 to Size.
  if (ftruncate(Fd, static_cast<off_t>(Size)) != 0) return errno;
  // posix_fallocate reports its error as its result; EINTR means "try again".
  int Error;
  while ((Error = posix_fallocate(Fd, 0, static_cast<off_t>(Size))) == EINTR) {
  }
  return Error;
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat InfoA, InfoB;
  // One name existing and the other not means two different files. When neither exists, "./x" and
  // "x" both resolve to the working folder plus "/x" and compare equal.
  const bool HaveA = stat(A.c_str(), &InfoA) == 0;
  const bool HaveB = stat(B.c_str(), &InfoB) == 0;
  if (HaveA && HaveB) return InfoA.st_dev == InfoB.st_dev && InfoA.st_ino == InfoB.st_ino;
  if (HaveA != HaveB) return false;
  return ResolvedName(A) == ResolvedName(B);
}

bool IsRegularFile(const std::string& FileName) {
  struct stat Info;
  return stat(FileName.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool ReadFileStart(const std::string& FileName, uint8_t* Buffer, size_t Count,
                   std::string& ErrorText) {
  TFileDescriptor Fd;
  int64_t Size = 0;
  if (!OpenForReading(FileName, Fd, Size, ErrorText)) return false;
  const ssize_t Got = ReadFully(Fd.Get(), Buffer, Count);
  if (Got < 0) {
    ErrorText = SystemErrorText(errno);
    return false;
  }
  // A file shorter than Count reads fewer bytes without a system error, so that case gets its own
  // text.
  if (static_cast<size_t>(Got) != Count) {
    ErrorText = "Read beyond end of file";
    return false;
  }
  return true;
}

bool ReadSmallFile(const std::string& FileName, size_t MaxBytes, std::string& Text,
                   std::string& ErrorText) {
  Text.clear();
  TFileDescriptor Fd;
  int64_t Size = 0;
  if (!OpenForReading(FileName, Fd, Size, ErrorText)) return false;
  // A regular file's size is known: an empty file reads nothing, however large MaxBytes is.
  const size_t Wanted = Size <= 0                                ? 0
                        : static_cast<uint64_t>(Size) < MaxBytes ? static_cast<size_t>(Size)
                                                                 : MaxBytes;
  Text.resize(Wanted);
  const ssize_t Got = ReadFully(Fd.Get(), reinterpret_cast<uint8_t*>(Text.data()), Wanted);
  if (Got < 0) {
    ErrorText = SystemErrorText(errno);
    Text.clear();
    return false;
  }
  // The file may have shrunk since fstat, so Text is cut to the bytes actually read. Bytes added
  // since then are not read.
  Text.resize(static_cast<size_t>(Got));
  return true;
}

bool WriteWholeFile(const std::string& FileName, std::string_view Bytes, std::string& ErrorText) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the writer.
  const int Fd =
      open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (Fd < 0) {
    ErrorText = SystemErrorText(errno);
    return false;
  }
  struct stat Info;
  // Only a file shown by fstat to be non-regular is refused; a failing fstat lets the write go on.
  if (fstat(Fd, &Info) == 0 && !S_ISREG(Info.st_mode)) {
    close(Fd);
    ErrorText = NotRegularText(FileName);
    return false;
  }
  int Error = 0;
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      // write returning 0 for a non-empty request counts as EIO, so the loop cannot spin.
      Error = N < 0 ? errno : EIO;
      break;
    }
    Done += static_cast<size_t>(N);
  }
  // close reports a write that failed late (a full disk on a network file system).
  if (close(Fd) != 0 && Error == 0) Error = errno;
  if (Error != 0) {
    ErrorText = SystemErrorText(Error);
    return false;
  }
  return true;
}

} // namespace blendra
