// ER Mapper raster datasets: the cells in a bare file named as the header without its extension
// ("scene" beside "scene.ers"), described by an ERS header.
#pragma once

#include <string>
#include <vector>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TErsMap2 : public THeadMap2 {
public:
  TErsMap2();
  // Data file: the name without its extension; header: the name with the extension ".ers".
  void SetFileName(const std::string& FileName) override;
  // A coordinate system known by its EPSG code is named in the header's own words.
  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  // The header and the data file beside an image name, those that are not the name itself.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
};

} // namespace blendra
