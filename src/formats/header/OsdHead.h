// The OSD header (".osd"): a keyword text starting with "OrthoSetDataHeader" whose sections are
// enclosed in "[" and "]". The reader is a tolerant keyword scanner: brackets, indentation and
// lines without a known keyword do not matter; values are read without the double quotes around
// them. The writer produces one fixed layout, names between double quotes. The registration cell
// is counted from the centre of the top-left cell, as everywhere in this system.
#pragma once

#include <string>

#include "formats/header/HeadMap2.h"

namespace blendra {

class TOsdHeader : public THeader {
public:
  void ParseHeaderLine(const std::string& Line) override;
  bool ReadHeader(const std::string& FileName) override;
  bool WriteHeader(const std::string& FileName) override;

  // The whole header text WriteHeader writes (lines ended by CR LF).
  std::string HeaderText();

  // The first spheroid, datum, projection and coordinate-type lines describe the image, later
  // ones the space of the control points.
  bool FInControlPoints = false;
  bool FSpheroidSeen = false;
  bool FDatumSeen = false;
  bool FCoordinateTypeSeen = false;
  bool FProjectionSeen = false;
};

} // namespace blendra
