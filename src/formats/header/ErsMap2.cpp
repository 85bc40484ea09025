/*
 * Binds the ERS header to the shared header-and-data dataset. The constructor supplies a
 * TErsHeader, and naming, geo information and side files each pass the .ers extension or the call
 * straight to THeadMap2's helpers.
 */
#include "formats/header/ErsMap2.h"

#include <memory>

#include "formats/header/ErsHead.h"

namespace blendra {

namespace {
const char* const HeaderExtension = ".ers";
}

TErsMap2::TErsMap2() : THeadMap2(std::make_unique<TErsHeader>()) {}

void TErsMap2::SetFileName(const std::string& FileName) {
  // "scene.ers" and "scene.img" alike give the data file "scene" and the header "scene.ers".
  SetHeaderAndDataNames(FileName, HeaderExtension);
}

void TErsMap2::SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                          double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                          double Northings, const std::string& Projection) {
  SetGeoInfoByHeaderNames(Spheroid, Datum, CellSizeX, CellSizeY, RegCellX, RegCellY, Eastings,
                          Northings, Projection);
}

void TErsMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  // For "scene.ers" only "scene" is added; for "scene" only "scene.ers" is added.
  HeaderSideFiles(ImageName, HeaderExtension, Files);
}

} // namespace blendra
