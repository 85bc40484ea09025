#include "platform/FileReplacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::ReadBytes;
using test::TempDir;

// The names in a folder, to see what a replacement leaves behind.
std::set<std::string> Listing(const TempDir& Dir) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    Names.insert(Entry.path().filename().string());
  return Names;
}

std::vector<uint8_t> Bytes(const std::string& Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

TEST(FileReplacement, ANewNameIsClaimedAndLeftEmptyWhenDropped) {
  TempDir Dir;
  const std::string Name = Dir.File("new.bmp");
  {
    TFileReplacement File;
    ASSERT_TRUE(File.Begin(Name, 5000)) << File.ErrorText;
    // The placeholder holds the name; the replacement lies beside it with its space.
    EXPECT_EQ(ReadBytes(Name).size(), 0u);
    EXPECT_EQ(Listing(Dir).size(), 2u);
    struct stat Info;
    ASSERT_EQ(fstat(File.Fd(), &Info), 0);
    EXPECT_EQ(Info.st_size, 5000);
    EXPECT_GE(Info.st_blocks * 512, 5000);
  }
  EXPECT_TRUE(Listing(Dir).empty());
}

TEST(FileReplacement, AnOldFileStaysUntilTheCommit) {
  TempDir Dir;
  const std::string Name = Dir.File("out.ers");
  test::WriteText(Name, "old contents");
  ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
  {
    TFileReplacement File;
    ASSERT_TRUE(File.Begin(Name, 100)) << File.ErrorText;
    ASSERT_TRUE(File.WriteAll("new"));
    EXPECT_EQ(ReadBytes(Name), Bytes("old contents"));
    ASSERT_TRUE(File.Commit()) << File.ErrorText;
    EXPECT_EQ(ReadBytes(Name), Bytes("new"));
    EXPECT_TRUE(File.HasSize(3));
    EXPECT_EQ(Listing(Dir), std::set<std::string>{"out.ers"});
  }
  // Kept after the commit, with the permissions of the file it replaced.
  EXPECT_EQ(ReadBytes(Name), Bytes("new"));
  struct stat Info;
  ASSERT_EQ(stat(Name.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);

  // Dropped without a commit: the file is as it was, and nothing else is left.
  {
    TFileReplacement File;
    ASSERT_TRUE(File.Begin(Name, 100)) << File.ErrorText;
    ASSERT_TRUE(File.WriteAll("never"));
  }
  EXPECT_EQ(ReadBytes(Name), Bytes("new"));
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"out.ers"});
}

// A file read or written elsewhere is not replaced; two writers of one name: the second fails,
// also once the first has put its file in place, until the first lets go of it.
TEST(FileReplacement, FilesInUseAreRefusedWithTheirName) {
  TempDir Dir;
  const std::string Name = Dir.File("o.jpg");
  test::WriteText(Name, "read elsewhere");
  {
    const int Reader = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    ASSERT_EQ(flock(Reader, LOCK_SH), 0);
    TFileReplacement File;
    EXPECT_FALSE(File.Begin(Name, 10));
    EXPECT_EQ(File.ErrorText, "File in use: " + Name);
    close(Reader);
  }
  EXPECT_EQ(ReadBytes(Name), Bytes("read elsewhere"));
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"o.jpg"});

  for (const bool Existing : {true, false}) {
    SCOPED_TRACE(Existing ? "existing file" : "new name");
    if (!Existing) std::remove(Name.c_str());
    TFileReplacement First, Second;
    ASSERT_TRUE(First.Begin(Name, 10)) << First.ErrorText;
    EXPECT_FALSE(Second.Begin(Name, 10));
    EXPECT_EQ(Second.ErrorText, "File in use: " + Name);
    ASSERT_TRUE(First.WriteAll("first"));
    ASSERT_TRUE(First.Commit());
    EXPECT_FALSE(Second.Begin(Name, 10));
    EXPECT_EQ(Second.ErrorText, "File in use: " + Name);
    EXPECT_EQ(ReadBytes(Name), Bytes("first"));
    First.Abandon();
    EXPECT_TRUE(Second.Begin(Name, 10)) << Second.ErrorText;
    Second.Abandon();
    EXPECT_EQ(ReadBytes(Name), Bytes("first"));
    EXPECT_EQ(Listing(Dir), std::set<std::string>{"o.jpg"});
  }
}

TEST(FileReplacement, NamesThatCannotBeReplacedSayWhy) {
  TempDir Dir;
  const std::string Folder = Dir.File("folder.hdr"), Fifo = Dir.File("fifo.tfw");
  ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
  const std::string Missing = Dir.File("no/such/folder.tif");
  const struct {
    std::string Name, Text;
  } Cases[] = {
      {Folder, "Not a regular file: " + Folder},
      {Fifo, "Not a regular file: " + Fifo},
      {Missing, "No such file or directory: " + Missing},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFileReplacement File;
    EXPECT_FALSE(File.Begin(C.Name, 10));
    EXPECT_EQ(File.ErrorText, C.Text);
    EXPECT_NE(File.ErrorCode, 0);
  }
  EXPECT_EQ(Listing(Dir), (std::set<std::string>{"fifo.tfw", "folder.hdr"}));
}

// Another program cutting the file short is found by its size.
TEST(FileReplacement, ASizeThatChangedIsReported) {
  TempDir Dir;
  const std::string Name = Dir.File("out.bmp");
  TFileReplacement File;
  ASSERT_TRUE(File.Begin(Name, 64)) << File.ErrorText;
  ASSERT_TRUE(File.Commit());
  EXPECT_TRUE(File.HasSize(64));
  ASSERT_EQ(truncate(Name.c_str(), 10), 0);
  EXPECT_FALSE(File.HasSize(64));
  EXPECT_EQ(File.ErrorText, "File changed while it was being written: " + Name);
}

} // namespace
} // namespace blendra
