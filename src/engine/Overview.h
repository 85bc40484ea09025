// An image's quick look, as the Preview shows the inputs and the output: where the image lies and
// a picture of at most MaxSide cells a side, read from every Step-th cell through the dataset
// facade (a large image is never read whole for it). The formats must be registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOptions.h"

namespace blendra {

struct TOverview {
  bool Ok = false;
  std::string Error; // why the image could not be read
  uint32_t Cols = 0, Rows = 0, Bands = 0;
  double CellSizeX = 1.0, CellSizeY = 1.0, OriginX = 0.0, OriginY = 0.0;
  double CellSize = 1.0; // the square cell the job takes the image's grid with
  uint32_t Step = 1;
  // The picture: Width x Height cells, lines from the top, three bytes (red, green, blue) a cell.
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;

  // The map rectangle the cells cover, cell (0, 0) centred on the origin.
  double Left() const { return OriginX - CellSizeX / 2.0; }
  double Bottom() const { return OriginY + CellSizeY / 2.0 - Rows * CellSizeY; }
  double MapWidth() const { return Cols * CellSizeX; }
  double MapHeight() const { return Rows * CellSizeY; }
};

// Bands: those shown as red, green and blue when the image has them all (a colour image of more
// than three bands); otherwise its first ones. Byte cells are shown as they are, others stretched
// from the smallest to the largest value read.
TOverview ReadOverview(const std::string& FileName, int MaxSide = 384,
                       const TColorBands& Bands = kDefaultColorBands);

} // namespace blendra
