// The ER Mapper raster header (".ers"): a keyword text starting with "DatasetHeader Begin" whose
// sections nest between lines ending in Begin and End. The reader scans every line for the
// keywords this system uses and ignores the rest of the published format; the writer produces one
// fixed subset of it. Values are read without the double quotes around them and names are written
// between them. The header counts its registration cell from the top-left corner of the top-left
// cell (ER Mapper's definition, which GDAL follows); the record counts it from that cell's centre,
// as the whole system does: the file's RegistrationCellX/Y less 0.5 (0 when the header has none)
// is the record's, and the record's plus 0.5 is written.
#pragma once

#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TErsHeader : public THeader {
public:
  void ParseHeaderLine(const std::string& Line) override;
  bool ReadHeader(const std::string& FileName) override;
  bool WriteHeader(const std::string& FileName) override;

  // The whole header text WriteHeader writes (lines ended by CR LF).
  std::string HeaderText();

  // The first Datum, Projection and CoordinateType lines describe the image, later ones the
  // space of the control points.
  bool FInControlPoints = false;
  bool FDatumSeen = false;
  bool FCoordinateTypeSeen = false;
  bool FProjectionSeen = false;
};

} // namespace blendra
