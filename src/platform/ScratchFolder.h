// A private folder for the files of a piece of work that nobody else is to see: made under
// $TMPDIR (or /tmp) with a name of its own, and removed with the plain files it holds when the
// object goes.
#pragma once

#include <string>

namespace blendra {

class TScratchFolder {
public:
  TScratchFolder();
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // Why the folder could not be made (naming it); empty when it was.
  const std::string& Error() const { return FError; }
  // The path of Name in the folder.
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath, FError;
};

} // namespace blendra
