#include "settings/IniAdd.h"

#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// Settings files are small; reading stops here rather than filling the memory.
constexpr size_t MaxIniBytes = size_t{64} << 20;

std::string StripLineEnd(const std::string& Line) {
  if (!Line.empty() && Line.back() == '\r') return Line.substr(0, Line.size() - 1);
  return Line;
}

std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return std::string();
  const size_t Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

// Section and key names compare without regard to case, as in Windows ini files.
bool SameName(const std::string& A, const std::string& B) {
  return UpperCase(A) == UpperCase(B);
}

bool IsComment(const std::string& Trimmed) {
  return !Trimmed.empty() && (Trimmed[0] == ';' || Trimmed[0] == '#');
}

// The name of a "[Section]" line; false for any other line.
bool SectionOfLine(const std::string& Line, std::string& Section) {
  const std::string Trimmed = Trim(StripLineEnd(Line));
  if (Trimmed.size() < 2 || Trimmed[0] != '[') return false;
  const size_t Close = Trimmed.find(']');
  if (Close == std::string::npos) return false;
  Section = Trim(Trimmed.substr(1, Close - 1));
  return true;
}

// Key and value of a "Key=Value" line; false for comments and lines without "=".
bool KeyOfLine(const std::string& Line, std::string& Key, std::string& Value) {
  const std::string Text = StripLineEnd(Line);
  const std::string Trimmed = Trim(Text);
  if (Trimmed.empty() || IsComment(Trimmed) || Trimmed[0] == '[') return false;
  const size_t Equals = Text.find('=');
  if (Equals == std::string::npos) return false;
  Key = Trim(Text.substr(0, Equals));
  Value = Trim(Text.substr(Equals + 1));
  return !Key.empty();
}

} // namespace

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName) {
  // A missing or unreadable file is an empty one; a FIFO or device is never waited on.
  std::string Content, Error;
  if (!ReadSmallFile(FileName, MaxIniBytes, Content, Error)) return;
  size_t Start = 0;
  while (Start < Content.size()) {
    size_t End = Content.find('\n', Start);
    if (End == std::string::npos) End = Content.size();
    FLines.push_back(Content.substr(Start, End - Start)); // a CR before the LF stays in the line
    Start = End + 1;
  }
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  bool InSection = false;
  for (const std::string& Line : FLines) {
    std::string Name, LineKey, Value;
    if (SectionOfLine(Line, Name)) {
      // The first section of a name holds its keys, as Windows reads it.
      if (InSection) break;
      InSection = SameName(Name, Section);
    } else if (InSection && KeyOfLine(Line, LineKey, Value) && SameName(LineKey, Key)) {
      return Value;
    }
  }
  return Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                              int32_t Default) const {
  const std::string Text = ReadString(Section, Key, std::string());
  if (Text.empty()) return Default;
  return ParseIntDef(Text, Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Text) {
  // A value is one line: what follows a line break (a file name can hold one) is not written,
  // as it would be read as keys and sections of its own and change other settings.
  const std::string Value = Text.substr(0, Text.find('\n'));
  // New lines follow the file's line ends: CR LF when its first line has one.
  const bool CrLf = !FLines.empty() && !FLines[0].empty() && FLines[0].back() == '\r';
  const std::string NewLine = Key + "=" + Value + (CrLf ? "\r" : "");

  size_t SectionLine = FLines.size();
  for (size_t I = 0; I < FLines.size(); ++I) {
    std::string Name;
    if (SectionOfLine(FLines[I], Name) && SameName(Name, Section)) {
      SectionLine = I;
      break;
    }
  }
  if (SectionLine == FLines.size()) {
    FLines.push_back("[" + Section + "]" + (CrLf ? "\r" : ""));
    FLines.push_back(NewLine);
    return;
  }
  // Within the section: replace the key in place, or add it after the section's last key, so
  // that blank lines and comments before the next section stay where they are.
  size_t InsertAt = SectionLine + 1;
  for (size_t I = SectionLine + 1; I < FLines.size(); ++I) {
    std::string Name, LineKey, LineValue;
    if (SectionOfLine(FLines[I], Name)) break;
    if (KeyOfLine(FLines[I], LineKey, LineValue)) {
      if (SameName(LineKey, Key)) {
        const bool LineCrLf = !FLines[I].empty() && FLines[I].back() == '\r';
        FLines[I] = Key + "=" + Value + (LineCrLf ? "\r" : "");
        return;
      }
      InsertAt = I + 1;
    }
  }
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(InsertAt), NewLine);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

bool TIniFile::UpdateFile() {
  ErrorText.clear();
  std::string Content;
  for (const std::string& Line : FLines)
    Content += Line + "\n";
  return WriteWholeFile(FFileName, Content, ErrorText);
}

double TIniAdd::ReadFloatAny(const std::string& Section, const std::string& Key,
                             double Default) const {
  return ParseFloatDef(ReadString(Section, Key, std::string()), Default);
}

void TIniAdd::WriteFloatFixed(const std::string& Section, const std::string& Key, double Value,
                              int Precision, int Digits) {
  WriteString(Section, Key, FormatFixed(Value, Precision, Digits));
}

} // namespace blendra
