/*
 * Reads and writes OSD keyword headers. ReadHeader resets the section flags and reads the file
 * through ReadKeywordHeader. ParseHeaderLine takes one line at a time and tests it against every
 * keyword, so one line may set several fields. The ...Seen flags decide whether a
 * coordinate-system value belongs to the image or to the control-point space. HeaderText builds
 * the whole text in one fixed layout, and WriteHeader writes it.
 */
#include "formats/header/OsdHead.h"

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"

namespace blendra {

namespace {

// This is a case-sensitive substring test: a keyword counts wherever it appears in the line.
bool Contains(const std::string& Line, const char* Keyword) {
  return Line.find(Keyword) != std::string::npos;
}

// A keyword's value as it is meant: names are written between double quotes, which are no part
// of them.
std::string Value(const std::string& Line) {
  return UnquoteText(THeader::KeywordValue(Line));
}

std::string CoordName(uint8_t Code) {
  // Codes above coordLatLong have no name here and are written as an empty value.
  return Code <= coordLatLong ? CoordinateTypeNames[Code] : "";
}

} // namespace

bool TOsdHeader::ReadHeader(const std::string& FileName) {
  // The flags belong to one read, so after this reset the first coordinate-system lines of each
  // file again describe the image.
  FInControlPoints = false;
  FSpheroidSeen = false;
  FDatumSeen = false;
  FCoordinateTypeSeen = false;
  FProjectionSeen = false;
  return ReadKeywordHeader(FileName, "ORTH");
}

void TOsdHeader::ParseHeaderLine(const std::string& L) {
  // Each line between one containing CONTROLPOINTS and one containing "}" goes to the
  // control-point list; the opening line itself is not added. The keyword tests below still run on
  // every line, points included.
  if (FInControlPoints) {
    if (Contains(L, "}"))
      FInControlPoints = false;
    else
      FGCPList->AddLine7(L);
  } else if (Contains(L, "CONTROLPOINTS")) {
    FInControlPoints = true;
  }

  // A row with two targets fills the image's own one first, the control points' one after.
  const auto FirstOrWarp = [&L](const char* Keyword, bool& Seen, auto Store) {
    if (!Contains(L, Keyword)) return;
    // The first line with the keyword fills the image's field and every later one fills the
    // control points' field, so a third DATUM line overwrites the second.
    Store(!Seen, Value(L));
    Seen = true;
  };
  FirstOrWarp("SPHEROID", FSpheroidSeen, [this](bool First, const std::string& V) {
    (First ? FSpheroid : FWarpSpheroid) = V;
  });
  FirstOrWarp("DATUM", FDatumSeen,
              [this](bool First, const std::string& V) { (First ? FDatum : FWarpDatum) = V; });
  FirstOrWarp("PROJECTION", FProjectionSeen, [this](bool First, const std::string& V) {
    (First ? FProjection : FWarpProjection) = V;
  });
  FirstOrWarp("COORDINATETYPE", FCoordinateTypeSeen, [this](bool First, const std::string& V) {
    (First ? FCoordinateType : FWarpCoordinateType) = CoordinateTypeFromName(V);
  });
  // Only the value MSBFIRST selects MSB first; any other value of the keyword gives LSB first.
  if (Contains(L, "BYTEORDER")) FMSBFirst = Value(L) == "MSBFIRST";
  if (Contains(L, "CELLTYPE")) FCellType = CellTypeFromName(Value(L));
  // Cell sizes that cannot be read become 1.0; the positions below become 0.0.
  if (Contains(L, "XDIMENSION")) FCellSizeX = ParseFloatDef(Value(L), 1.0);
  if (Contains(L, "YDIMENSION")) FCellSizeY = ParseFloatDef(Value(L), 1.0);
  if (Contains(L, "NROFBANDS")) FNrOfBands = CountValue(L);
  if (Contains(L, "NROFLINES")) FNrOfLines = CountValue(L);
  if (Contains(L, "NROFCELLSPERLINE")) FNrOfCellsPerLine = CountValue(L);
  if (Contains(L, "REGISTRATIONCELLX")) FRegCellX = ParseFloatDef(Value(L), 0.0);
  if (Contains(L, "REGISTRATIONCELLY")) FRegCellY = ParseFloatDef(Value(L), 0.0);
  if (Contains(L, "EASTINGS")) FEastings = ParseFloatDef(Value(L), 0.0);
  if (Contains(L, "NORTHINGS")) FNorthings = ParseFloatDef(Value(L), 0.0);
}

// Each line is ended by CR LF. A section opens with "Name [" and closes with "Name ]".
std::string TOsdHeader::HeaderText() {
  std::string T;
  const auto Line = [&T](const std::string& S) {
    T += S;
    T += "\r\n";
  };
  Line("OrthoSetDataHeader [");
  Line("  Version      = 1.0");
  Line("  LastUpdated = " + LastUpdatedText());
  Line("  DataSetType  = OrthoSetData");
  Line(std::string("  ByteOrder = ") + (FMSBFirst ? "MSBFirst" : "LSBFirst"));
  Line("  CoordinateSystem [");
  Line("    Datum      = " + QuoteText(FDatum));
  Line("    Projection = " + QuoteText(FProjection));
  // The coordinate type tested below is the one left after ApplyRawRule has seen the datum and
  // projection.
  ApplyRawRule(FDatum, FProjection, FCoordinateType);
  // Raw coordinates get no spheroid or units line.
  if (FCoordinateType != coordRaw) {
    Line("    Spheroid = " + QuoteText(FSpheroid));
    Line("    Units      = \"METERS\"");
  }
  Line("    CoordinateType  = " + CoordName(FCoordinateType));
  Line("  CoordinateSystem ]");
  Line("  ImageInfo [");
  Line(std::string("    CellType   = ") + CellTypeName(FCellType));
  // Sizes are written only for non-raw data when both are set; without them, a reader of this text
  // falls back to 1.0.
  if (FCoordinateType != coordRaw && FCellSizeX != 0.0 && FCellSizeY != 0.0) {
    Line("    Xdimension = " + Fixed(FCellSizeX, 15, 20));
    Line("    Ydimension = " + Fixed(FCellSizeY, 15, 20));
  }
  Line("    NrOfLines  = " + std::to_string(FNrOfLines));
  Line("    NrOfCellsPerLine = " + std::to_string(FNrOfCellsPerLine));
  // Without this registration block, a reader keeps 0.0 for the point and the cell.
  if (FCoordinateType != coordRaw) {
    Line("    RegistrationPoint [");
    Line("      Eastings  = " + Fixed(FEastings, 3, 10));
    Line("      Northings = " + Fixed(FNorthings, 3, 10));
    Line("    RegistrationPoint ]");
    Line("    RegistrationCellX\t= " + Fixed(FRegCellX, 3, 10));
    Line("    RegistrationCellY\t= " + Fixed(FRegCellY, 3, 10));
  }
  Line("    NrOfBands = " + std::to_string(FNrOfBands));
  // The warp section, with its own coordinate space, is written only when there are control
  // points.
  if (FGCPList && FGCPList->Count() > 0) {
    Line("    WarpControl [");
    Line("      CoordinateSpace [");
    Line("        Datum      = " + QuoteText(FWarpDatum));
    Line("        Projection = " + QuoteText(FWarpProjection));
    ApplyRawRule(FWarpDatum, FWarpProjection, FWarpCoordinateType);
    if (FWarpCoordinateType != coordRaw) {
      Line("        Spheroid = " + QuoteText(FWarpSpheroid));
      Line("        Units      = \"METERS\"");
    }
    Line("        CoordinateType  = " + CoordName(FWarpCoordinateType));
    Line("      CoordinateSpace ]");
    Line("      ControlPoints\t= {");
    for (int32_t I = 0; I < FGCPList->Count(); ++I) {
      const TGCPoint& P = *FGCPList->GetPoint(I);
      std::string Name;
      P.GetName(Name);
      // An empty name is written as "", so every point line keeps its seven items: name, Yes or
      // No, cell x and y, world x and y, and height.
      Line("\t\t\t" + (Name.empty() ? std::string("\"\"") : Name) + " " +
           (P.GetActive() ? "Yes " : "No ") + Fixed(P.GetCellX(), 3, 10) + " " +
           Fixed(P.GetCellY(), 3, 10) + " " + Fixed(P.GetWorldX(), 3, 10) + " " +
           Fixed(P.GetWorldY(), 3, 10) + " " + Fixed(P.GetHeight(), 3, 10));
    }
    // This bare "}" ends the point list for ParseHeaderLine, which stops adding lines when it
    // meets it.
    Line("      }");
    Line("    WarpControl ]");
  }
  Line("  ImageInfo ]");
  Line("OrthoSetDataHeader ]");
  return T;
}

bool TOsdHeader::WriteHeader(const std::string& FileName) {
  return WriteHeaderText(FileName, HeaderText());
}

} // namespace blendra
