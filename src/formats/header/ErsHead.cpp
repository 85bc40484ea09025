/*
 * Reads and writes the ER Mapper text header. ReadHeader resets its per-read state, then the
 * base's keyword reader hands each line, upper-cased, to ParseHeaderLine. That method stores the
 * values of the keywords it finds anywhere in the line and collects the lines between
 * CONTROLPOINTS and a closing brace into the control-point list. HeaderText builds the whole text
 * from the record's fields, turning the registration cell back into the file's corner-based count,
 * and WriteHeader passes that text to the base writer.
 */
#include "formats/header/ErsHead.h"

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"

namespace blendra {

namespace {

// The published format's name of 32-bit floating-point cells, which other ERS software reads;
// the vocabulary's own name for them is still read, as earlier headers carry it.
const char* const ErsFloatName = "IEEE4ByteReal";
// ParseHeaderLine sees upper-cased lines, so it compares against this spelling.
const char* const ErsFloatNameUpper = "IEEE4BYTEREAL";

// A keyword matches anywhere in the line, including inside a longer word or a value.
bool Contains(const std::string& Line, const char* Keyword) {
  return Line.find(Keyword) != std::string::npos;
}

// A keyword's value as it is meant: names are written between double quotes, which are no part
// of them.
std::string Value(const std::string& Line) {
  return UnquoteText(THeader::KeywordValue(Line));
}

// Codes above coordLatLong have no name and are written as an empty value.
std::string CoordName(uint8_t Code) {
  return Code <= coordLatLong ? CoordinateTypeNames[Code] : "";
}

std::string CellName(uint8_t Code) {
  return Code == ctFloat32 ? ErsFloatName : CellTypeName(Code);
}

// ER Mapper counts the registration cell from the top-left corner of the top-left cell, this
// system from its centre: the file's cell (0.5, 0.5) is this system's cell (0, 0).
constexpr double CornerToCentre = 0.5;

// Band names cycle, so the fourth band (3 % 3 = 0) is again "Red Layer".
const char* const BandNames[3] = {"Red Layer", "Green Layer", "Blue Layer"};

// A control point's number: at least three decimals, right-aligned in ten characters.
std::string PointNumber(double Value) {
  return "\t" + PadLeft(Fixed(Value, 3, 17), 10);
}

} // namespace

// The flags are reset on every read, so the first Datum, Projection and CoordinateType again
// describe the image. Other fields keep their values; OpenExisting clears them with ResetFields
// first. The first line must begin with DATA once upper-cased, as "DatasetHeader Begin" does.
bool TErsHeader::ReadHeader(const std::string& FileName) {
  FInControlPoints = false;
  FDatumSeen = false;
  FCoordinateTypeSeen = false;
  FProjectionSeen = false;
  // A header without a registration cell registers the top-left corner of the image.
  FRegCellX = -CornerToCentre;
  FRegCellY = -CornerToCentre;
  return ReadKeywordHeader(FileName, "DATA");
}

void TErsHeader::ParseHeaderLine(const std::string& L) {
  // Control-point lines are collected as read until a line containing "}"; the CONTROLPOINTS line
  // itself is not added. Every line, control point or not, still goes through the keyword checks
  // below.
  if (FInControlPoints) {
    if (Contains(L, "}"))
      FInControlPoints = false;
    else
      FGCPList->AddLine8(L);
  } else if (Contains(L, "CONTROLPOINTS")) {
    FInControlPoints = true;
  }

  // A row with two targets fills the image's own one first, the control points' one after.
  const auto FirstOrWarp = [&L](const char* Keyword, bool& Seen, auto Store) {
    if (!Contains(L, Keyword)) return;
    Store(!Seen, Value(L));
    Seen = true;
  };
  FirstOrWarp("PROJECTION", FProjectionSeen, [this](bool First, const std::string& V) {
    (First ? FProjection : FWarpProjection) = V;
  });
  FirstOrWarp("DATUM", FDatumSeen,
              [this](bool First, const std::string& V) { (First ? FDatum : FWarpDatum) = V; });
  FirstOrWarp("COORDINATETYPE", FCoordinateTypeSeen, [this](bool First, const std::string& V) {
    (First ? FCoordinateType : FWarpCoordinateType) = CoordinateTypeFromName(V);
  });
  // Any BYTEORDER value other than MSBFIRST means least significant byte first.
  if (Contains(L, "BYTEORDER")) FMSBFirst = Value(L) == "MSBFIRST";
  if (Contains(L, "CELLTYPE")) {
    const std::string Name = Value(L);
    FCellType = Name == ErsFloatNameUpper ? uint8_t{ctFloat32} : CellTypeFromName(Name);
  }
  // A cell size that does not parse becomes 1.
  if (Contains(L, "XDIMENSION")) FCellSizeX = ParseFloatDef(Value(L), 1.0);
  if (Contains(L, "YDIMENSION")) FCellSizeY = ParseFloatDef(Value(L), 1.0);
  // Counts go through CountValue, which throws a conversion error for text that is not an integer
  // instead of using a default. ReadKeywordHeader adds the file name to that error.
  if (Contains(L, "NROFBANDS")) FNrOfBands = CountValue(L);
  if (Contains(L, "NROFLINES")) FNrOfLines = CountValue(L);
  if (Contains(L, "NROFCELLSPERLINE")) FNrOfCellsPerLine = CountValue(L);
  // For example, RegistrationCellX = 0.5 gives 0, the centre of the first cell.
  if (Contains(L, "REGISTRATIONCELLX")) FRegCellX = ParseFloatDef(Value(L), 0.0) - CornerToCentre;
  if (Contains(L, "REGISTRATIONCELLY")) FRegCellY = ParseFloatDef(Value(L), 0.0) - CornerToCentre;
  if (Contains(L, "EASTINGS")) FEastings = ParseFloatDef(Value(L), 0.0);
  if (Contains(L, "NORTHINGS")) FNorthings = ParseFloatDef(Value(L), 0.0);
}

// ApplyRawRule may turn FCoordinateType into raw before it is written, when both datum and
// projection contain RAW. A raw header then leaves out Units and the whole registration block.
std::string TErsHeader::HeaderText() {
  std::string T;
  const auto Line = [&T](const std::string& S) {
    T += S;
    T += "\r\n";
  };
  Line("DatasetHeader Begin");
  Line("  Version   = \"1.0\"");
  Line("  LastUpdated = " + LastUpdatedText());
  Line("  DataSetType = ERStorage");
  Line("  DataType = Raster");
  Line(std::string("  ByteOrder = ") + (FMSBFirst ? "MSBFirst" : "LSBFirst"));
  Line("  CoordinateSpace Begin");
  Line("    Datum      = " + QuoteText(FDatum));
  Line("    Projection = " + QuoteText(FProjection));
  ApplyRawRule(FDatum, FProjection, FCoordinateType);
  Line("    CoordinateType  = " + CoordName(FCoordinateType));
  if (FCoordinateType != coordRaw) Line("    Units   = \"METERS\"");
  Line("    Rotation = 0:0:0.0");
  Line("  CoordinateSpace End");
  Line("  RasterInfo Begin");
  Line("    CellType = " + CellName(FCellType));
  Line("    NullCellValue = 0");
  // The CellInfo block is left out when either cell size is 0.
  if (FCellSizeX != 0.0 && FCellSizeY != 0.0) {
    Line("    CellInfo Begin");
    Line("      Xdimension = " + Fixed(FCellSizeX, 3, 6));
    Line("      Ydimension = " + Fixed(FCellSizeY, 3, 6));
    Line("    CellInfo End");
  }
  Line("    NrOfLines = " + std::to_string(FNrOfLines));
  Line("    NrOfCellsPerLine = " + std::to_string(FNrOfCellsPerLine));
  if (FCoordinateType != coordRaw) {
    Line("    RegistrationCoord Begin");
    Line("      Eastings = " + Fixed(FEastings, 3, 10));
    Line("      Northings = " + Fixed(FNorthings, 3, 10));
    Line("    RegistrationCoord End");
    // Record cell 0 is written as 0.500.
    Line("    RegistrationCellX = " + Fixed(FRegCellX + CornerToCentre, 3, 10));
    Line("    RegistrationCellY = " + Fixed(FRegCellY + CornerToCentre, 3, 10));
  }
  Line("    NrOfBands = " + std::to_string(FNrOfBands));
  for (uint32_t Band = 0; Band < FNrOfBands; ++Band) {
    Line("    BandId Begin");
    Line(std::string("      Value=\"") + BandNames[Band % 3] + "\"");
    Line("    BandId End");
  }
  // The WarpControl block appears only when there are control points. It describes their own
  // space, to which the raw rule is applied in the same way.
  if (FGCPList && FGCPList->Count() > 0) {
    Line("    WarpControl Begin");
    Line("      WarpType\t= Polynomial");
    Line("      WarpSampling\t= Nearest");
    Line("      CoordinateSpace Begin");
    Line("        Datum      = " + QuoteText(FWarpDatum));
    Line("        Projection = " + QuoteText(FWarpProjection));
    ApplyRawRule(FWarpDatum, FWarpProjection, FWarpCoordinateType);
    Line("        CoordinateType  = " + CoordName(FWarpCoordinateType));
    if (FWarpCoordinateType != coordRaw) Line("        Units      = \"METERS\"");
    Line("        Rotation\t= 0:0:0.0");
    Line("      CoordinateSpace End");
    Line("      ControlPoints\t= {");
    for (int32_t I = 0; I < FGCPList->Count(); ++I) {
      const TGCPoint& P = *FGCPList->GetPoint(I);
      std::string Name;
      P.GetName(Name);
      // Each point is written as its name, two Yes/No flags, then cell X, cell Y, world X and
      // world Y.
      Line("\t\t\t" + Name + "\t" + (P.GetActive() ? "Yes" : "No") + "\t" +
           (P.GetFlag2() ? "Yes" : "No") + PointNumber(P.GetCellX()) + PointNumber(P.GetCellY()) +
           PointNumber(P.GetWorldX()) + PointNumber(P.GetWorldY()));
    }
    Line("      }");
    Line("    WarpControl End");
  }
  Line("  RasterInfo End");
  Line("DatasetHeader End");
  return T;
}

bool TErsHeader::WriteHeader(const std::string& FileName) {
  return WriteHeaderText(FileName, HeaderText());
}

} // namespace blendra
