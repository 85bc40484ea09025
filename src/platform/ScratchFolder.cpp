/*
 * Makes a uniquely named folder under $TMPDIR (or /tmp) with mkdtemp, keeping its path or a
 * failure text, and on destruction unlinks every entry it lists, then removes the folder.
 */
#include "platform/ScratchFolder.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FileIo.h"

namespace blendra {

TScratchFolder::TScratchFolder() {
  const char* Base = std::getenv("TMPDIR");
  std::string Pattern = (Base != nullptr && Base[0] != '\0') ? Base : "/tmp";
  if (Pattern.back() != '/') Pattern += '/';
  Pattern += "blendra-assess-XXXXXX";
  // mkdtemp replaces the six X's in Pattern's own buffer, so FPath gets the actual name.
  if (mkdtemp(Pattern.data()) != nullptr)
    FPath = Pattern;
  else
    FError = "Cannot create a temporary folder (" + SystemErrorText(errno) + "): " + Pattern;
}

TScratchFolder::~TScratchFolder() {
  if (FPath.empty()) return;
  // The folder holds plain files only (outputs, their side files, their temporary names).
  if (DIR* Folder = opendir(FPath.c_str())) {
    // Names are collected before any unlink, so the folder is not changed while readdir walks it.
    std::vector<std::string> Names;
    while (const dirent* Entry = readdir(Folder)) {
      const std::string Name = Entry->d_name;
      if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(Folder);
    for (const std::string& Name : Names)
      unlink((FPath + "/" + Name).c_str());
  }
  // rmdir fails and leaves the folder if any entry could not be unlinked.
  rmdir(FPath.c_str());
}

} // namespace blendra
