// NOG datasets: a bare grid of little-endian signed 16-bit cells in the ".002" file, described
// by the 1700-byte header block of the ".001" file of the same base name. Either name, or the
// base name with any extension, opens the pair.
#pragma once

#include <string>
#include <vector>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TNogMap2 : public THeadMap2 {
public:
  TNogMap2();
  // Data file: the name with the extension ".002"; header: with ".001".
  void SetFileName(const std::string& FileName) override;
  // The header stores neither a cell type nor a band count: a new file is one band of signed
  // 16-bit cells, and only values that such cells hold (bytes, signed bytes, 16-bit integers)
  // are accepted for it, so that the file reads back as it was written.
  // The header and the data file beside an image name, those that are not the name itself.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);

protected:
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
};

} // namespace blendra
