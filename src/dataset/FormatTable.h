// The table of raster formats the facade knows: one row per format kind with its names, its
// extensions, its content signatures, the class that serves it, its side files and what a new
// image of it can be. Detection by extension, detection by content, the choice of class, the "not
// supported" text and every list of formats (the file dialogs' filters, the command line's help,
// the README's table) read this table and nothing else. The formats library fills it
// (RegisterFormats); the framework itself names no format.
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

// The cell types a new image of a format can have: a set of CellTypeBit(ct...) values.
constexpr uint32_t CellTypeBit(uint8_t CellType) {
  return CellType < 32 ? uint32_t{1} << CellType : 0;
}

// The band counts a new image of a format can have: a set of BandCountBit(n) values, n from 1 to
// 31; the bit of 31 stands for every count from 31 up, so AnyBandCount is every count.
constexpr uint32_t BandCountBit(uint32_t Bands) {
  return Bands == 0 ? 0 : uint32_t{1} << (Bands < 31 ? Bands : 31);
}
constexpr uint32_t AnyBandCount = ~uint32_t{1};

// What a new image of a format can be; both sets empty when the format is read only.
struct TCreation {
  uint32_t CellTypes = 0;
  uint32_t BandCounts = 0;
  constexpr bool Possible() const { return CellTypes != 0 && BandCounts != 0; }
  constexpr bool Allows(uint8_t CellType, uint32_t Bands) const {
    return (CellTypes & CellTypeBit(CellType)) != 0 && (BandCounts & BandCountBit(Bands)) != 0;
  }
};

using TSideFileList = void (*)(const std::string& ImageName, std::vector<std::string>& Files);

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
  TSideFileList SideFiles;
  // A second extension code, tried right after ExtensionCode ("JPEG" beside "JPG"); null: none.
  const char* OtherExtensionCode = nullptr;
  // For a format without a signature whose files can start like another format's: an existing
  // file whose extension is this row's is taken for it before any signature is compared when
  // this says that its name and its size (in bytes) fit (an SRTM tile whose first height reads
  // as a JPEG signature). Null: the signatures come first.
  bool (*FitsByName)(const std::string& FileName, int64_t FileSize) = nullptr;
  // The side files a new image of this format writes, where that is fewer than SideFiles lists:
  // files it only reads (control points, a ".wld") are not an output's to overwrite. Null: those
  // of SideFiles.
  TSideFileList WrittenSideFiles = nullptr;
  // For lists of formats: "GeoTIFF / TIFF", "Windows bitmap".
  const char* LongName = "";
  // Every extension that names a file of this format, the usual one first, each with its dot and
  // separated by blanks (".tif .tiff"): the names that detection by extension gives this row,
  // offered by the file dialogs and, where the format can be created, taken by an output.
  // Empty: known by content only.
  const char* Extensions = "";
  // What a new image of the format can be (nothing: read only).
  TCreation Creates = {};
  // Whether a file that this row's class refused (given as it was left, with the file's name) may
  // still be read by the table's reader of last resort: the refusal was for a feature the class
  // does not read, not for a damaged file. Null: never.
  bool (*LeavesToLastResort)(TDataSetRoot2& Refused, const std::string& FileName) = nullptr;

  // Extensions as a list.
  std::vector<std::string> ExtensionList() const;
  // Whether an existing file can be taken for this format (by its first bytes or its extension)
  // and read: a row without either is only a name for new images.
  bool Detected() const;
};

// A view of the rows. Extension codes are tried in row order, and so are the signatures.
struct TFormatTable {
  const TFormatRow* Rows = nullptr;
  size_t Count = 0;
  const TFormatRow* begin() const { return Rows; }
  const TFormatRow* end() const { return Rows + Count; }
  // The kind whose row serves every kind from 1 up that has no row of its own (a format known by
  // its signature or extension whose files are read through another format's class); 0: none.
  int32_t FallbackKind = 0;
  // The kind whose row reads, as a last resort, an existing file that no row knows, and a file
  // whose row's class refused it for a feature it does not read (see LeavesToLastResort); 0:
  // none. Detection never gives it; when it cannot read the file either, the first refusal stands.
  int32_t LastResortKind = 0;
  // The row of Kind, or null.
  const TFormatRow* Find(int32_t Kind) const;
  // The row whose class and side files serve Kind: its own, else the fallback row; or null.
  const TFormatRow* Serving(int32_t Kind) const;
};

// Installs the table the facade and detection read (the rows must outlive every use) and
// returns it; FormatTable() gives the installed one (empty before).
void SetFormatTable(TFormatTable Table);
TFormatTable FormatTable();

// A choice of a file dialog: its filter ("TIFF files (*.tif *.tiff)") and the extension a name
// typed without one gets with it (the first of the filter's; empty for all files).
struct TFileFilter {
  std::string Text;
  std::string Extension;
};

// The filters of the dialog that opens an image: the first takes every extension of the rows that
// detect existing files, in row order, the second every file (many files on these systems have
// no extension).
std::vector<TFileFilter> OpenFileFilters(const TFormatTable& Table);

// The rows that can create the output of a run from a colour image (three bands of bytes), in row
// order: the save dialog's filters and the command line's list of output formats.
std::vector<const TFormatRow*> ColourOutputRows(const TFormatTable& Table);
std::vector<TFileFilter> OutputFileFilters(const TFormatTable& Table);

} // namespace blendra
