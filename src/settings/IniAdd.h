// A small Windows-style ini file: reads keys, writes keys in place and keeps every other line.
// Section and key names compare without regard to case; lines are kept with their own ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blendra {

class TIniFile {
public:
  explicit TIniFile(const std::string& FileName); // reads the file if it exists
  virtual ~TIniFile() = default;

  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  // Writes Value up to its first line break (a value is one line of the file).
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
  // Writes the file back; false with the reason in ErrorText when it cannot be written.
  bool UpdateFile();

  const std::string& FileName() const { return FFileName; }
  std::string ErrorText;

protected:
  std::string FFileName;
  std::vector<std::string> FLines;
};

class TIniAdd : public TIniFile {
public:
  using TIniFile::TIniFile;
  double ReadFloatAny(const std::string& Section, const std::string& Key, double Default) const;
  void WriteFloatFixed(const std::string& Section, const std::string& Key, double Value,
                       int Precision, int Digits);
};

} // namespace blendra
