// The few file operations every reader and writer shares: owners that close a descriptor or
// unmap a view whatever path a function leaves by, opening a file that must be a regular one
// without ever blocking, and reading or writing a small file whole with the system's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace blendra {

// The system's message for an errno value (thread-safe, never empty).
std::string SystemErrorText(int Code);

// Owns an open file descriptor; closes it when reset or destroyed.
class TFileDescriptor {
public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int Fd) : FFd(Fd) {}
  ~TFileDescriptor() { Reset(); }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  void Reset(int Fd = -1);
  // Gives the descriptor up without closing it.
  int Release() {
    const int Fd = FFd;
    FFd = -1;
    return Fd;
  }

private:
  int FFd = -1;
};

// Owns one mapped view of a file; unmaps it when reset or destroyed.
class TMappedView {
public:
  TMappedView() = default;
  ~TMappedView() { Reset(); }
  TMappedView(const TMappedView&) = delete;
  TMappedView& operator=(const TMappedView&) = delete;

  // Maps Size bytes of Fd at Offset (a multiple of the page size) with the PROT_* flags Access,
  // shared with the file, and guards it against the file shrinking under it (platform/
  // ViewGuard.h; FileName names the file in the report). 0, or the system's error code with no
  // view held.
  int Map(int Fd, size_t Size, int64_t Offset, int Access, const std::string& FileName);
  void Reset();
  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;
  int FGuard = -1;
};

// Opens FileName with the open(2) Flags (O_CLOEXEC and O_NONBLOCK are added: a FIFO given as a
// name must not hang the caller) and checks that it is a regular file. 0 with the descriptor in
// Fd and the file's size in Size, or the system's error code. A file that opened but is not a
// regular one gives EISDIR (a folder) or ENODEV (anything else) with NotRegular set, so that the
// caller can name the file in its own text.
int OpenRegularFile(const std::string& FileName, int Flags, int Mode, TFileDescriptor& Fd,
                    int64_t& Size, bool& NotRegular);

// Reads or writes Count bytes at file offset Offset, all of them or an error: 0 or the system's
// error code (EIO for a file that ends before them).
int ReadAt(int Fd, void* Buffer, size_t Count, int64_t Offset);
int WriteAt(int Fd, const void* Buffer, size_t Count, int64_t Offset);
// Writes the Count pieces one after another from file offset Offset in one system call where it
// can, as WriteAt would write them joined. At most 1024 pieces.
struct TWritePiece {
  const void* Data;
  size_t Size;
};
int WriteGatherAt(int Fd, const TWritePiece* Pieces, size_t Count, int64_t Offset);

// The sharing rules of the files we map: readers share a file, a writer has it to itself.
// Taken without waiting: 0, or the system's error code when another open file holds a lock
// that conflicts (EWOULDBLOCK).
int LockFile(int Fd, bool Exclusive);

// Gives a file opened for writing its Size and reserves the space on disk, so that writing
// through a mapped view cannot fail later for want of space. 0 or the system's error code
// (ENOSPC: "No space left on device").
int SizeFile(int Fd, int64_t Size);

// Whether two names lead to one file: the same device and inode when both exist; when neither
// does, the same name once the folders are resolved (symbolic links, ".", "..", "//").
bool SameFile(const std::string& A, const std::string& B);
bool IsRegularFile(const std::string& FileName); // exists and is a regular file

// Reads exactly Count bytes from the start of FileName. False with the system's message in
// ErrorText when the file cannot be read or is shorter ("Read beyond end of file"), and with
// "Not a regular file: " and the name for a folder, FIFO or device.
bool ReadFileStart(const std::string& FileName, uint8_t* Buffer, size_t Count,
                   std::string& ErrorText);
// Reads at most MaxBytes of FileName into Text. False with the system's message in ErrorText
// when it cannot be opened or read (Text then holds what was read).
bool ReadSmallFile(const std::string& FileName, size_t MaxBytes, std::string& Text,
                   std::string& ErrorText);
// Creates or replaces FileName with Bytes. False with the system's message in ErrorText when the
// file cannot be created, written or closed, or is not a regular file.
bool WriteWholeFile(const std::string& FileName, std::string_view Bytes, std::string& ErrorText);

} // namespace blendra
