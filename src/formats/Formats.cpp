// The one place that ties format kinds to their names, extensions, signatures, classes, side files
// and what a new image of each can be. A new format is its folder of sources, one row here, its
// tests and its fuzz target.
#include "formats/Formats.h"

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "dataset/GeoVocabulary.h"
#include "formats/gdal/GdalMap2.h"
#include "formats/header/DtmMap2.h"
#include "formats/header/ErsMap2.h"
#include "formats/header/HgtMap2.h"
#include "formats/header/NogMap2.h"
#include "formats/header/OsdMap2.h"
#include "formats/header/VegHead.h"
#include "formats/self/BMPMap2.h"
#include "formats/self/EcwMap2.h"
#include "formats/self/JpgMap2.h"
#include "formats/self/RswMap2.h"
#include "formats/self/TifMap2.h"
#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

using namespace std::string_view_literals;

// One row of the table, written as a chain: TRow(kind, name, long name), then what applies.
class TRow {
public:
  constexpr TRow(int32_t Kind, const char* Name, const char* LongName)
      : F{Kind, Name, nullptr, {}, false, nullptr, nullptr} {
    F.LongName = LongName;
  }
  // The extensions (".jpg .jpeg") and the codes detection finds in a name's extension ("JPG",
  // then "JPEG"): the letters of the extensions, upper-cased, where one is not found in another.
  constexpr TRow Named(const char* Extensions, const char* Code,
                       const char* OtherCode = nullptr) const {
    TRow R = *this;
    R.F.Extensions = Extensions;
    R.F.ExtensionCode = Code;
    R.F.OtherExtensionCode = OtherCode;
    return R;
  }
  constexpr TRow Starting(TSignature First, TSignature Second = {}) const {
    TRow R = *this;
    R.F.Signatures[0] = First;
    R.F.Signatures[1] = Second;
    return R;
  }
  // An existing file is taken for the format by its extension when no signature matches.
  constexpr TRow OrByExtension() const {
    TRow R = *this;
    R.F.KnownByExtension = true;
    return R;
  }
  // ... and before the signatures when its name and size fit.
  constexpr TRow FirstByNameAndSize(bool (*Fits)(const std::string&, int64_t)) const {
    TRow R = *this;
    R.F.KnownByExtension = true;
    R.F.FitsByName = Fits;
    return R;
  }
  constexpr TRow ServedBy(TDataSetFactory Create, TSideFileList SideFiles = nullptr,
                          TSideFileList WrittenSideFiles = nullptr) const {
    TRow R = *this;
    R.F.Create = Create;
    R.F.SideFiles = SideFiles;
    R.F.WrittenSideFiles = WrittenSideFiles;
    return R;
  }
  // A refusal of the row's class that GDAL may take over (TFormatRow::LeavesToLastResort).
  constexpr TRow LeavingToGdal(bool (*Leaves)(TDataSetRoot2&, const std::string&)) const {
    TRow R = *this;
    R.F.LeavesToLastResort = Leaves;
    return R;
  }
  constexpr TRow Creates(uint32_t CellTypes, uint32_t BandCounts) const {
    TRow R = *this;
    R.F.Creates = {CellTypes, BandCounts};
    return R;
  }
  constexpr operator TFormatRow() const { return F; }

private:
  TFormatRow F;
};

// Raw cells described by an ".osd" header beside them: the class of the OSD row, and of every
// kind without a class of its own (GIF, DCR, BIT, BYT, the four-letter raw kind). A new image
// named as one of those kinds is an OSD image; the rows of those kinds create nothing.
constexpr TDataSetFactory HeaderDescribedRaw = &MakeDataSet<TOsdMap2>;
constexpr auto OsdFiles = &TOsdMap2::SideFiles;

constexpr uint32_t Bytes = CellTypeBit(ctUnsigned8);
constexpr uint32_t Signed16 = CellTypeBit(ctSigned16);
constexpr uint32_t Floats = CellTypeBit(ctFloat32);
// The cells a keyword header describes and the file window converts.
constexpr uint32_t HeaderCells = Bytes | CellTypeBit(ctSigned8) | Signed16 |
                                 CellTypeBit(ctUnsigned16) | CellTypeBit(ctSigned32) | Floats;
constexpr uint32_t OneBand = BandCountBit(1);
constexpr uint32_t GreyOrColour = BandCountBit(1) | BandCountBit(3);

// A TIFF our TIFF class refused for a feature it does not read goes to GDAL: BigTIFF (version
// 43), compression, tiles, photometric kinds other than grey and RGB (a colour table among them),
// and cells other than 8 or 16-bit unsigned and 16-bit signed integers (1-bit, signed 8-bit,
// 32-bit, floating point). A file refused as damaged (its directory, strips or world file) keeps
// the TIFF class's text: the features are looked at only once its directory was read.
bool TiffFeatureNotRead(TDataSetRoot2& Refused, const std::string& FileName) {
  const auto* Tif = dynamic_cast<const TTifMap2*>(&Refused);
  if (!Tif) return false;
  uint8_t Head[4];
  std::string Ignored;
  if (ReadFileStart(FileName, Head, sizeof Head, Ignored) && Head[0] == Head[1] &&
      (Head[0] == 'I' || Head[0] == 'M') && Load16(Head + 2, Head[0] == 'I') == 43)
    return true;
  if (Tif->FEntryCount == 0) return false;
  if (Tif->FCompression > 1 || Tif->FPhotometric > 2 || Tif->FTiled) return true;
  const uint16_t Bits = Tif->FBitsPerSample[0];
  if (Bits != 8 && Bits != 16) return true;
  return Tif->FSampleFormat != 1 && !(Bits == 16 && Tif->FSampleFormat == 2);
}

// Extension codes are tried in row order, and the first one found anywhere inside the extension
// decides; so are the signatures, where only the four letters of the raw kind need to come before
// the two of TIFF. An HGT tile is known by its name and size before any signature: its heights
// can start with JPEG's. The save dialog offers the rows that create colour images in row order
// and selects the first (OSD).
// clang-format off
constexpr TFormatRow Rows[] = {
    TRow(fkOSD, "OSD", "OSD header beside raw cells").Named(".osd", "OSD").Starting({"ORTH"})
        .ServedBy(HeaderDescribedRaw, OsdFiles).Creates(HeaderCells, AnyBandCount),
    TRow(fkERS, "ERS", "ER Mapper header beside raw cells").Named(".ers", "ERS").Starting({"DATA"})
        .ServedBy(&MakeDataSet<TErsMap2>, &TErsMap2::SideFiles).Creates(HeaderCells, AnyBandCount),
    TRow(fkOSDRaw, "raw OSD", "Raw cells with an OSD header (MMMM/IIII kind)")
        .Starting({"MMMM"}, {"IIII"}).ServedBy(HeaderDescribedRaw, OsdFiles),
    TRow(fkTIF, "TIFF", "GeoTIFF / TIFF").Named(".tif .tiff", "TIF").Starting({"MM"}, {"II"})
        .ServedBy(&MakeDataSet<TTifMap2>, &TTifMap2::SideFiles, &TTifMap2::WrittenSideFiles)
        .LeavingToGdal(&TiffFeatureNotRead)
        .Creates(Bytes | CellTypeBit(ctUnsigned16) | Signed16, AnyBandCount),
    TRow(fkGIF, "GIF", "Raw cells with an OSD header (GIF kind)").Named(".gif", "GIF")
        .Starting({"GIF8"}).ServedBy(HeaderDescribedRaw, OsdFiles),
    TRow(fkBMP, "BMP", "Windows bitmap").Named(".bmp", "BMP").Starting({"BM"})
        .ServedBy(&MakeDataSet<TBMPMap2>, &TBMPMap2::SideFiles, &TBMPMap2::WrittenSideFiles)
        .Creates(Bytes, GreyOrColour),
    TRow(fkDTM, "DTM", "DTM elevation grid").Named(".dtm", "DTM")
        .Starting({"\x00\x00\x80\xBF"sv, false})
        .ServedBy(&MakeDataSet<TDtmMap2>).Creates(Floats, OneBand),
    TRow(fkNOG, "NOG", "NOG elevation grid").Named(".001", "001").OrByExtension()
        .ServedBy(&MakeDataSet<TNogMap2>, &TNogMap2::SideFiles).Creates(Signed16, OneBand),
    TRow(fkJPG, "JPEG", "JPEG (JFIF)").Named(".jpg .jpeg", "JPG", "JPEG")
        .Starting({"\xFF\xD8"sv, false})
        .ServedBy(&MakeDataSet<TJpgMap2>, &TJpgMap2::SideFiles, &TJpgMap2::WrittenSideFiles)
        .Creates(Bytes, GreyOrColour),
    TRow(fkVEG, "VEG", "VEG elevation tiles").Named(".veg", "VEG").OrByExtension()
        .ServedBy(&MakeDataSet<TVegFile>, &TVegFile::SideFiles).Creates(Floats, OneBand),
    TRow(fkECW, "ECW", "ECW (this program's lossless container)").Named(".ecw", "ECW")
        .Starting({"\x65\x02\x01\x02"sv, false}).OrByExtension()
        .ServedBy(&MakeDataSet<TECWMap2>).Creates(Bytes, GreyOrColour),
    TRow(fkDCR, "DCR", "Raw cells with an OSD header (DCR kind)").Named(".dcr", "DCR")
        .ServedBy(HeaderDescribedRaw, OsdFiles),
    TRow(fkRSW, "RSW", "RSW raster matrix (GDAL's RMF)").Named(".rsw", "RSW").Starting({"RSW"})
        .ServedBy(&MakeDataSet<TRswMap2>, &TRswMap2::SideFiles).Creates(Bytes, BandCountBit(3)),
    TRow(fkBIT, "BIT", "Raw cells with an OSD header (BIT kind)").Named(".bit", "BIT")
        .Starting({"BITR", false}).ServedBy(HeaderDescribedRaw, OsdFiles),
    TRow(fkBYT, "BYT", "Raw cells with an OSD header (BYT kind)").Named(".byt", "BYT")
        .Starting({"BYTR", false}).ServedBy(HeaderDescribedRaw, OsdFiles),
    TRow(fkHGT, "HGT", "SRTM height tile").Named(".hgt", "HGT")
        .FirstByNameAndSize(&THgtMap2::IsTileFile)
        .ServedBy(&MakeDataSet<THgtMap2>).Creates(Signed16, OneBand),
    // Tried after every row above, never detected: see RegisterFormats.
    TRow(fkGDAL, "GDAL", "Any other raster GDAL reads (compressed, tiled or BigTIFF GeoTIFF, "
                         "JPEG 2000, VRT, ENVI, NITF, ...)")
        .ServedBy(&MakeDataSet<TGdalMap2>, &TGdalMap2::SideFiles),
};
// clang-format on

} // namespace

void RegisterFormats() {
  // Raw cells of the kinds without a class of their own are described by an ".osd" header.
  // Files that no row knows, and TIFFs whose features the TIFF class does not read, are read
  // through GDAL when it can.
  TFormatTable Table{Rows, sizeof Rows / sizeof Rows[0], fkOSD};
  Table.LastResortKind = fkGDAL;
  SetFormatTable(Table);
}

} // namespace blendra
