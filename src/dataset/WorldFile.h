// World files: six numbers, one per line, beside an image (cell width, two rotation terms, the
// negative cell height, world X and Y of cell (0, 0)). Each format names its own extension
// (".bmpw", ".tfw", ".jgw", ...), and any of them may have a ".wld"; reading and writing are the
// same for all of them.
#pragma once

#include <string>

namespace blendra {

// The world file name that any image may have (GDAL's default for BMP and JPEG): read when the
// format's own names are absent, never written. A folder holding scene.bmp and scene.tif gives
// both the same scene.wld.
inline constexpr char SharedWorldFileExtension[] = ".wld";

struct TWorldFile {
  double CellSizeX = 1.0;
  double CellSizeY = 1.0; // as written: negative for images stored top row first
  double OriginX = 0.0;
  double OriginY = 0.0;
};

// The world file of an image: its name with Extension in place of the image's own.
std::string WorldFileName(const std::string& ImageName, const std::string& Extension);

// The ".wld" of an image, or empty when that is the image itself (an image named "scene.wld").
std::string SharedWorldFileName(const std::string& ImageName);

// Reads the world file of ImageName. Numbers are read as a formatted text read does: blanks and
// line ends before a number are skipped, the number ends at the next blank, the rest of its line
// is skipped; the decimal separator is always ".". A line without a number leaves that field at
// its default (cell sizes 1, origin 0) and makes the result false, as does a missing file.
bool ReadWorldFile(const std::string& ImageName, const std::string& Extension, TWorldFile& World);

// The six values of a world file as the TIFF and JPEG readers take them, a line at a time: each
// line that is not a number (or is missing) gives that value's default; "." or "," separates the
// decimals; the cell height is kept as its magnitude.
struct TWorldFileLines {
  double CellSizeX = 1.0;
  double SkewY = 0.0; // line 2: change of world Y per column
  double SkewX = 0.0; // line 3: change of world X per row
  double CellSizeY = 1.0;
  double OriginX = 0.0;
  double OriginY = 0.0;
};

// Reads FileName (the world file itself) line by line; false when it cannot be read.
bool ReadWorldFileLines(const std::string& FileName, TWorldFileLines& World);

// The text of a world file: six lines, each number in fixed notation with 14 decimals
// right-aligned in 18 characters, lines ended by CR LF, the rotation terms 0 and the cell height
// negated.
std::string WorldFileText(const TWorldFile& World);

} // namespace blendra
