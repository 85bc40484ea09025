// Read-only mapped files for text side files: TMap hands out the items of a whole mapped file
// by index; TReadLine returns the file line by line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "dataset/MMapFile2.h"
#include "platform/FileIo.h"

namespace blendra {

class EMapError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EReadLineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

constexpr char EndOfFileChar = '\x1A';

class TMap {
public:
  // Throws EMapError("No file name") for an empty name. The file is opened by Open.
  TMap(const std::string& FileName, uint8_t CellType, TOpenMode Mode, bool MSBFirst);
  virtual ~TMap();
  TMap(const TMap&) = delete;
  TMap& operator=(const TMap&) = delete;

  bool Open();
  bool GetItem(uint32_t Index, double& Value) const;
  void SetByteOrder(bool MSBFirst) { FLSBFirst = !MSBFirst; }

  std::string FFileName;
  uint32_t FFileSize = 0;
  uint8_t FCellType = 1;
  bool FLSBFirst = true;
  const uint8_t* FView = nullptr; // FMappedView's start
  TOpenMode FMode = omRead;
  int32_t FErrorCode = 0;

private:
  // Unmaps the view and closes the file, so that Open may be called again.
  void Release();
  TFileDescriptor FFileHandle;
  TMappedView FMappedView;
};

class TReadLine : public TMap {
public:
  // Throws EReadLineError("ReadLine error " + reason) or EReadLineError("Open read error: " + the
  // file's name).
  explicit TReadLine(const std::string& FileName);

  void Reset();
  char ReadChar();
  // The next line without its line end and without any CR; at the end of the file a line that
  // holds the single character EndOfFileChar.
  std::string ReadLn(std::string& Line);
  std::string ReadLn() {
    std::string Line;
    return ReadLn(Line);
  }
  static bool IsEndOfFile(const std::string& Line) {
    return Line.size() == 1 && Line[0] == EndOfFileChar;
  }

  int64_t FIndex = -1;
  char FLastChar = '\0';
};

} // namespace blendra
