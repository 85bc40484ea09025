// Raw grids described by an OSD header: the cells in a bare file named without extension
// ("scene" beside "scene.osd"). Every kind of file without a class of its own opens this way, so
// whatever the extension of the name given, the header is that name with ".osd" and the data file
// that name without its extension.
#pragma once

#include <string>
#include <vector>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TOsdMap2 : public THeadMap2 {
public:
  TOsdMap2();
  // Data file: the name without its extension; header: the name with the extension ".osd".
  void SetFileName(const std::string& FileName) override;
  // A coordinate system known by its EPSG code is named in the header's own words.
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  // The header and the data file beside an image name, those that are not the name itself.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
};

} // namespace blendra
