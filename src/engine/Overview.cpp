/*
 * Reads a small RGB preview of an image file, along with its size, band count, cell sizes and
 * origin. On an open failure or an image without cells, Error holds the reason and Ok stays false.
 * One cell per Step-by-Step block is sampled into a buffer of up to three bands per cell while the
 * lowest and highest values are tracked. A second pass maps each value to a byte level for the
 * three channels of Rgb.
 */
#include "engine/Overview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dataset/DataSet2.h"
#include "dataset/DataSetRoot2.h"
#include "dataset/GeoVocabulary.h"

namespace blendra {

TOverview ReadOverview(const std::string& FileName, int MaxSide, const TColorBands& Bands) {
  TOverview Result;
  TDataSet2 Image;
  if (!Image.Open(FileName, 0, 0, ctUnsigned8, 1, omRead)) {
    Result.Error = Image.GetErrorText();
    return Result;
  }
  TDataSetRoot2& Data = *Image.DataSet();
  Result.Cols = Image.GetCols();
  Result.Rows = Image.GetRows();
  Result.Bands = Data.GetBands();
  Result.CellSizeX = Data.GetCellSizeX();
  Result.CellSizeY = Data.GetCellSizeY();
  Result.CellSize = Image.GetCellSize();
  Result.OriginX = Image.GetOriginX();
  Result.OriginY = Image.GetOriginY();
  if (Result.Cols == 0 || Result.Rows == 0 || Result.Bands == 0) {
    Result.Error = "The image has no cells";
    return Result;
  }
  // Every Step-th cell of every Step-th row, from the middle of each block of cells.
  const uint32_t Side = static_cast<uint32_t>(std::max(MaxSide, 1));
  const uint32_t Longest = std::max(Result.Cols, Result.Rows);
  // Step is the ceiling of the longest side over Side, so neither preview side exceeds Side. For
  // example, 1000 by 600 cells with MaxSide 256 gives Step 4 and a 250 by 150 preview that samples
  // rows 2, 6, 10 and so on. A MaxSide below 1 counts as 1.
  Result.Step = static_cast<uint32_t>((uint64_t{Longest} + Side - 1) / Side);
  const uint32_t Step = Result.Step;
  const int Width = static_cast<int>((uint64_t{Result.Cols} + Step - 1) / Step);
  const int Height = static_cast<int>((uint64_t{Result.Rows} + Step - 1) / Step);
  const uint32_t Shown = std::min<uint32_t>(Result.Bands, 3);
  TColorBands Read = kDefaultColorBands;
  // The requested bands are used only when three can be shown and each one exists; otherwise the
  // default bands are read.
  if (Shown == 3 &&
      std::all_of(Bands.begin(), Bands.end(), [&](uint32_t Band) { return Band < Result.Bands; }))
    Read = Bands;
  std::vector<float> Values(static_cast<size_t>(Width) * static_cast<size_t>(Height) * Shown);
  float Low = std::numeric_limits<float>::max(), High = std::numeric_limits<float>::lowest();
  size_t At = 0;
  for (int y = 0; y < Height; ++y) {
    const uint32_t Row = static_cast<uint32_t>(
        std::min<uint64_t>(Result.Rows - 1, uint64_t{static_cast<uint32_t>(y)} * Step + Step / 2));
    for (int x = 0; x < Width; ++x) {
      const uint32_t Col = static_cast<uint32_t>(std::min<uint64_t>(
          Result.Cols - 1, uint64_t{static_cast<uint32_t>(x)} * Step + Step / 2));
      for (uint32_t Band = 0; Band < Shown; ++Band, ++At) {
        float Value = 0.0f;
        // A cell that cannot be read or is not finite counts as 0, and that 0 still takes part in
        // Low and High.
        if (!Image.GetCell(Col, Row, Read[Band], Value) || !std::isfinite(Value)) Value = 0.0f;
        Values[At] = Value;
        Low = std::min(Low, Value);
        High = std::max(High, Value);
      }
    }
  }
  // Byte cells are shown as they are, others stretched over the values found.
  const bool Bytes = Image.GetCellType() == ctUnsigned8;
  const double Offset = Bytes ? 0.0 : Low;
  // When all sampled values are equal, the gain stays 1 so there is no division by zero.
  const double Gain = Bytes || !(High > Low) ? 1.0 : 255.0 / (static_cast<double>(High) - Low);
  const auto Level = [&](float Value) {
    return static_cast<int>(std::clamp(std::lround((Value - Offset) * Gain), 0L, 255L));
  };
  Result.Width = Width;
  Result.Height = Height;
  Result.Rgb.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 3);
  At = 0;
  uint8_t* Out = Result.Rgb.data();
  for (size_t Cell = 0; Cell < Values.size() / Shown; ++Cell, At += Shown)
    for (uint32_t Channel = 0; Channel < 3; ++Channel)
      *Out++ = static_cast<uint8_t>(Level(Values[At + (Shown == 3 ? Channel : 0)]));
  Result.Ok = true;
  return Result;
}

} // namespace blendra
