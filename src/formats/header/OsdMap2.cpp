/*
 * Connects the OSD header to the shared header-and-data dataset. Naming and side files are handled
 * by THeadMap2 helpers given the extension ".osd".
 */
#include "formats/header/OsdMap2.h"

#include <memory>

#include "formats/header/OsdHead.h"

namespace blendra {

namespace {
const char* const HeaderExtension = ".osd";
}

TOsdMap2::TOsdMap2() : THeadMap2(std::make_unique<TOsdHeader>()) {}

void TOsdMap2::SetFileName(const std::string& FileName) {
  SetHeaderAndDataNames(FileName, HeaderExtension);
}

void TOsdMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  // The values are passed on unchanged; SetGeoInfoByHeaderNames decides how the coordinate system
  // is named in the header.
  SetGeoInfoByHeaderNames(Spheroid, Datum, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings,
                          Northings, Projection);
}

void TOsdMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  HeaderSideFiles(ImageName, HeaderExtension, Files);
}

} // namespace blendra
