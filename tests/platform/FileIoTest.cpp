/*
 * Tests for the file helpers: error text, whole-file writes and reads, gathered writes at an
 * offset, refusal of files that are not regular, and the owners of descriptors and mappings. Each
 * test makes its files in a TempDir, calls one helper, then checks the bytes on disk with
 * ReadBytes and the error string or errno the helper gave back.
 */
#include "platform/FileIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(SystemErrorText, TheSystemsMessage) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  // An error number the system does not know still yields some text, never an empty string.
  EXPECT_FALSE(SystemErrorText(123456).empty());
}

TEST(WholeFiles, WrittenBytesAreOnDisk) {
  TempDir dir;
  const std::string name = dir.File("out.txt");
  WriteBytes(name, std::vector<uint8_t>(100, 'x')); // replaced, not appended to
  std::string error;
  const std::string text("a\r\nb\0c", 6);
  ASSERT_TRUE(WriteWholeFile(name, text, error)) << error;
  EXPECT_EQ(ReadBytes(name), std::vector<uint8_t>(text.begin(), text.end()));

  // The parent folder does not exist, so the open fails and the ENOENT text lands in error.
  EXPECT_FALSE(WriteWholeFile(dir.File("no/such/folder.txt"), text, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(WriteWholeFile(dir.Path(), text, error));
  EXPECT_EQ(error, "Is a directory");
}

// Pieces of any size (none too) land one after another from the offset; a write cut short (here
// by a limit on file sizes) keeps the bytes written, tries again from the next one and tells why
// that failed.
TEST(WriteGatherAt, PiecesOneAfterAnother) {
  TempDir dir;
  const std::string name = dir.File("pieces");
  WriteBytes(name, std::vector<uint8_t>(10, 'x'));
  TFileDescriptor Fd(open(name.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(Fd.IsOpen());
  const TWritePiece Pieces[] = {{"ab", 2}, {"", 0}, {"cde", 3}, {"", 0}};
  // Writing starts at offset 3 of the ten x bytes; the empty pieces add nothing, so bytes 3 to 7
  // become "abcde" and the last two x stay. Zero means success.
  EXPECT_EQ(WriteGatherAt(Fd.Get(), Pieces, 4, 3), 0);
  const std::string Want = "xxxabcdexx";
  EXPECT_EQ(ReadBytes(name), std::vector<uint8_t>(Want.begin(), Want.end()));

  std::vector<TWritePiece> Many(1025, TWritePiece{"z", 1});
  // 1025 one-byte pieces are refused with EINVAL.
  EXPECT_EQ(WriteGatherAt(Fd.Get(), Many.data(), Many.size(), 0), EINVAL);

  // Past a limit of 12 bytes the write stops short after "ghi" and then fails.
  struct rlimit Old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
  struct rlimit Limit = Old;
  Limit.rlim_cur = 12;
  // Crossing the size limit would raise SIGXFSZ, which by default ends the process; with it
  // ignored, the write fails with EFBIG instead.
  void (*OldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
  const TWritePiece Past[] = {{"gh", 2}, {"ijk", 3}};
  // From offset 9 only bytes 9 to 11 fit under the limit of 12, so "ghi" is kept and the retry
  // from "k" gives EFBIG.
  const int Error = WriteGatherAt(Fd.Get(), Past, 2, 9);
  // The old limit and handler come back before any check, so a failed expectation leaves them as
  // they were.
  setrlimit(RLIMIT_FSIZE, &Old);
  signal(SIGXFSZ, OldHandler);
  EXPECT_EQ(Error, EFBIG);
  const std::string Cut = "xxxabcdexghi";
  EXPECT_EQ(ReadBytes(name), std::vector<uint8_t>(Cut.begin(), Cut.end()));
}

TEST(WholeFiles, ReadingTheStartAndSmallFiles) {
  TempDir dir;
  WriteBytes(dir.File("eight"), {1, 2, 3, 4, 5, 6, 7, 8});
  WriteBytes(dir.File("seven"), {1, 2, 3, 4, 5, 6, 7});
  uint8_t head[8] = {};
  std::string error;
  ASSERT_TRUE(ReadFileStart(dir.File("eight"), head, 8, error));
  EXPECT_EQ(head[7], 8);
  // Seven bytes cannot fill eight, so the call fails rather than returning a partial head.
  EXPECT_FALSE(ReadFileStart(dir.File("seven"), head, 8, error));
  EXPECT_EQ(error, "Read beyond end of file");
  EXPECT_FALSE(ReadFileStart(dir.File("none"), head, 8, error));
  EXPECT_EQ(error, "No such file or directory");

  std::string text;
  // A limit of 5 gives the first five bytes and still succeeds.
  ASSERT_TRUE(ReadSmallFile(dir.File("eight"), 5, text, error));
  EXPECT_EQ(text, std::string("\1\2\3\4\5"));
  ASSERT_TRUE(ReadSmallFile(dir.File("seven"), 100, text, error));
  EXPECT_EQ(text.size(), 7u);
  EXPECT_FALSE(ReadSmallFile(dir.Path(), 100, text, error));
}

// A FIFO is no file to read: opening it must neither block nor succeed.
TEST(WholeFiles, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TFileDescriptor fd;
  int64_t size = -1;
  bool notRegular = false;
  // Opening a FIFO read-only would normally wait for a writer; here the call returns ENODEV at
  // once and sets notRegular.
  EXPECT_EQ(OpenRegularFile(fifo, O_RDONLY, 0, fd, size, notRegular), ENODEV);
  EXPECT_TRUE(notRegular);
  EXPECT_EQ(OpenRegularFile(dir.Path(), O_RDONLY, 0, fd, size, notRegular), EISDIR);
  EXPECT_TRUE(notRegular);
  std::string text, error;
  uint8_t head[8];
  EXPECT_FALSE(ReadFileStart(fifo, head, 8, error));
  EXPECT_FALSE(ReadSmallFile(fifo, 100, text, error));
  EXPECT_FALSE(WriteWholeFile(fifo, "x", error)); // no reader: fails at once
}

TEST(Owners, ReleaseWhatTheyHold) {
  TempDir dir;
  const std::string name = dir.File("data");
  WriteBytes(name, {9, 8, 7});
  TFileDescriptor fd;
  int64_t size = 0;
  bool notRegular = false;
  ASSERT_EQ(OpenRegularFile(name, O_RDONLY, 0, fd, size, notRegular), 0);
  EXPECT_EQ(size, 3);
  const int raw = fd.Get();
  {
    TMappedView view;
    ASSERT_EQ(view.Map(fd.Get(), 3, 0, PROT_READ, name), 0);
    EXPECT_EQ(view.Data()[2], 7);
    // Mapping zero bytes fails with EINVAL, and the view holds no mapping afterwards.
    EXPECT_EQ(view.Map(fd.Get(), 0, 0, PROT_READ, name), EINVAL); // nothing to map
    EXPECT_EQ(view.Data(), nullptr);
  }
  // Reset closes the descriptor; F_GETFD on the saved number then returns -1.
  fd.Reset();
  EXPECT_FALSE(fd.IsOpen());
  EXPECT_EQ(fcntl(raw, F_GETFD), -1); // the descriptor is closed
}

} // namespace
} // namespace blendra
