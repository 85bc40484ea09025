// A new file written in place of another without losing the old one before the new one is safe.
//
// Begin claims the name: an existing file is locked for writing (a file that another reader or
// writer holds fails at once: "File in use: NAME"), a name without a file gets an empty
// placeholder, locked the same way, so that two writers of one name cannot both go ahead. The new
// contents go into a temporary file beside it (same folder, so that it can be renamed into place),
// created exclusively, locked, with its space reserved: a full disk fails here, before anything of
// the old file is touched. Commit renames the temporary file over the name; the writer keeps it
// open and locked. A replacement dropped before its Commit removes its temporary file and the
// placeholder, and leaves an old file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileIo.h"

namespace blendra {

class TFileReplacement {
public:
  TFileReplacement() = default;
  ~TFileReplacement() { Abandon(); }
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Claims Name and creates its replacement of Reserve bytes (zeros, space reserved). False with
  // the reason in ErrorCode (the system's code) and ErrorText (which names the file).
  bool Begin(const std::string& Name, int64_t Reserve);
  // The replacement: open for reading and writing, locked.
  int Fd() const { return FTemp.Get(); }
  bool Active() const { return FTemp.IsOpen(); }
  const std::string& Name() const { return FName; }
  // Where the new contents go until the Commit (for writers that open a file by its name).
  const std::string& TempName() const { return FTempName; }

  // Writes Bytes as the whole replacement (its size becomes theirs). False with the reason.
  bool WriteAll(std::string_view Bytes);
  // Puts the replacement in place of the name. False with the reason; the old file then stays.
  bool Commit();
  // Whether the file (after Commit: the one under the name) still has Size bytes; false with
  // "File changed while it was being written: NAME" when another program cut or grew it.
  bool HasSize(int64_t Size);
  // Drops an uncommitted replacement (removing its files); after Commit, closes the file.
  void Abandon();
  // After Commit: hands the open, locked file over to the caller.
  int ReleaseFd() { return FCommitted ? FTemp.Release() : -1; }

  int ErrorCode = 0;
  std::string ErrorText;

private:
  bool Fail(int Code, const std::string& Text);

  std::string FName, FTempName;
  TFileDescriptor FClaim, FTemp;
  bool FPlaceholder = false; // the claim created the file under the name
  bool FCommitted = false;
};

// Creates or replaces Name with Bytes through a replacement: the old file stays whole until the
// new one is complete. False with the reason (naming the file) in ErrorText.
bool ReplaceWholeFile(const std::string& Name, std::string_view Bytes, std::string& ErrorText);
// The same through a replacement begun already (its name claimed and locked); it is committed.
bool ReplaceWholeFile(TFileReplacement& File, std::string_view Bytes, std::string& ErrorText);

} // namespace blendra
