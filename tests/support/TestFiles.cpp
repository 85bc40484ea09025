/*
 * Implements the test helpers on Linux and a POSIX shell: a temporary folder made by mkdtemp and
 * removed recursively on destruction, whole-file binary reads and writes, shell commands run
 * through popen with their output captured, a count of this process's references to a file taken
 * from /proc, and text picked out of gdalinfo output.
 */
#include "support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace blendra::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "blendra-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer; on
  // failure this throws instead of leaving FPath empty.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  FPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be removed.
  std::filesystem::remove_all(FPath, ec);
}

std::vector<uint8_t> ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

void WriteText(const std::string& FileName, const std::string& Text) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out << Text;
}

int RunCommand(const std::string& Command, std::string& Output) {
  Output.clear();
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    Output.append(buffer, n);
  int status = pclose(pipe);
  // The result is -1 when popen fails or the command did not exit normally, for example when a
  // signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenReferences(const std::string& File) {
  const auto Target = std::filesystem::weakly_canonical(File);
  int Count = 0;
  // Each descriptor whose link resolves to the file counts once; below, each mapping line ending
  // in the path counts again.
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code Error;
    const auto Link = std::filesystem::read_symlink(Entry.path(), Error);
    if (!Error && Link == Target) ++Count;
  }
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line))
    if (Line.size() >= Target.string().size() &&
        Line.compare(Line.size() - Target.string().size(), std::string::npos, Target.string()) == 0)
      ++Count;
  return Count;
}

bool HaveProgram(const std::string& Name) {
  std::string out;
  return RunCommand("command -v " + Name + " >/dev/null 2>&1", out) == 0;
}

std::string GdalCoordinateSystem(const std::string& FileName) {
  std::string Out;
  if (RunCommand("gdalinfo '" + FileName + "' 2>&1", Out) != 0) return "gdalinfo failed: " + Out;
  const size_t Start = Out.find("Coordinate System is:");
  if (Start == std::string::npos) return "none";
  // The system's own identifier closes its text; those of its parts come before.
  const size_t End = Out.find("Data axis to CRS axis mapping", Start);
  // When the closing phrase is missing, End stays npos and substr takes the rest of the output.
  const std::string Crs = Out.substr(Start, End == std::string::npos ? End : End - Start);
  const std::string Id = "ID[\"EPSG\",";
  const size_t At = Crs.rfind(Id);
  if (At == std::string::npos) return "no code";
  // Only an identifier at the outermost level names the whole system.
  const size_t Close = Crs.find(']', At);
  // Only spaces, newlines and brackets may follow this bracket; for example, text ending
  // ID["EPSG",4326]]\n gives "EPSG:4326".
  if (Close == std::string::npos || Crs.find_first_not_of(" \n]", Close) != std::string::npos)
    return "no code";
  return "EPSG:" + Crs.substr(At + Id.size(), Close - At - Id.size());
}

std::string Quote(const std::string& Text) {
  std::string Quoted = "'";
  for (char C : Text)
    Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

std::string LastLine(std::string Text) {
  // Line ends at the end are dropped first, so "a\nb\n\n" gives "b" rather than an empty line.
  while (!Text.empty() && Text.back() == '\n')
    Text.pop_back();
  const size_t Start = Text.rfind('\n');
  return Start == std::string::npos ? Text : Text.substr(Start + 1);
}

} // namespace blendra::test
