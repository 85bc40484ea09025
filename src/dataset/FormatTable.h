// The table of raster formats the facade knows: one row per format kind with its display name,
// its extension code, its content signatures and the class that serves it. Detection by extension,
// detection by content, the choice of class and the "not supported" text all read this table and
// nothing else. The formats library fills it (RegisterFormats); the framework itself names no
// format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace blendra {

class TDataSetRoot2;

using TDataSetFactory = std::unique_ptr<TDataSetRoot2> (*)();

template <class T> std::unique_ptr<TDataSetRoot2> MakeDataSet() {
  return std::make_unique<T>();
}

// The first bytes of a file of the format. Letters compares after turning the file's bytes a to z
// into upper case (Bytes are then given in upper case); otherwise the bytes must match exactly.
struct TSignature {
  std::string_view Bytes;
  bool Letters = true;
};

struct TFormatRow {
  int32_t Kind;
  const char* Name;          // for texts: "TIFF", "raw OSD"
  const char* ExtensionCode; // found anywhere in the upper-cased extension; null: content only
  TSignature Signatures[2];  // empty Bytes: none
  // An existing file whose first bytes match no signature is still taken for this format when
  // its extension says so (formats without a signature, and those also known by name).
  bool KnownByExtension;
  // The class of the format; null while the format has no class in this build.
  TDataSetFactory Create;
  // The files beside an image of this format that it reads or writes (world file, header,
  // control points), added to Files; null for none.
  void (*SideFiles)(const std::string& ImageName, std::vector<std::string>& Files);
  // A second extension code, tried right after ExtensionCode ("JPEG" beside "JPG"); null: none.
  const char* OtherExtensionCode = nullptr;
  // For a format without a signature whose files can start like another format's: an existing
  // file whose extension is this row's is taken for it before any signature is compared when
  // this says that its name and its size (in bytes) fit (an SRTM tile whose first height reads
  // as a JPEG signature). Null: the signatures come first.
  bool (*FitsByName)(const std::string& FileName, int64_t FileSize) = nullptr;
  // The extensions offered for a new image of this format, the usual one first, each with its
  // dot and separated by blanks (".tif .tiff"); null when it is no output of a colour image.
  const char* OutputExtensions = nullptr;
  // The side files a new image of this format writes, where that is fewer than SideFiles lists:
  // files it only reads (control points, a ".wld") are not an output's to overwrite. Null: those
  // of SideFiles.
  void (*WrittenSideFiles)(const std::string& ImageName, std::vector<std::string>& Files) = nullptr;
};

// A view of the rows. Extension codes are tried in row order, and so are the signatures.
struct TFormatTable {
  const TFormatRow* Rows = nullptr;
  size_t Count = 0;
  const TFormatRow* begin() const { return Rows; }
  const TFormatRow* end() const { return Rows + Count; }
  // The row of Kind, or null.
  const TFormatRow* Find(int32_t Kind) const;
};

// Installs the table the facade and detection read (the rows must outlive every use) and
// returns it; FormatTable() gives the installed one (empty before).
void SetFormatTable(TFormatTable Table);
TFormatTable FormatTable();

} // namespace blendra
