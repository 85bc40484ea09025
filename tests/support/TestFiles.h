// Helpers for tests that check bytes on disk: a private temporary folder per test and plain
// file I/O that does not go through the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blendra::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

std::vector<uint8_t> ReadBytes(const std::string& FileName);
std::string ReadText(const std::string& FileName);
void WriteBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes);
void WriteText(const std::string& FileName, const std::string& Text);
// Text put between single quotes for a shell command line.
std::string Quote(const std::string& Text);
// The last line of a program's output (a run's status line), without its line end.
std::string LastLine(std::string Text);
// Runs a shell command, returns its exit status and its standard output in Output.
int RunCommand(const std::string& Command, std::string& Output);
// How many descriptors and mappings of this process refer to File: 0 once it is closed.
int OpenReferences(const std::string& File);
// Whether a program is on the PATH.
bool HaveProgram(const std::string& Name);
// The coordinate system gdalinfo states for a file: "EPSG:n" by the code of the whole system,
// "none" when it states none, "no code" for a system without one; "gdalinfo failed: ..." when it
// cannot open the file.
std::string GdalCoordinateSystem(const std::string& FileName);

} // namespace blendra::test
