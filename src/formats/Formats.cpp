// The one place that ties format kinds to their names, extension codes, signatures and classes.
// A new format is its folder of sources, one row here and its tests.
#include "formats/Formats.h"

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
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

namespace blendra {

namespace {

using namespace std::string_view_literals;

// Raw cells described by an ".osd" header beside them: the class of the OSD row, and of every
// kind without a class of its own (GIF, DCR, BIT, BYT, the four-letter raw kind).
constexpr TDataSetFactory HeaderDescribedRaw = &MakeDataSet<TOsdMap2>;
constexpr auto OsdFiles = &TOsdMap2::SideFiles;

// Extension codes are tried in row order, and the first one found anywhere inside the extension
// decides; so are the signatures, where only the four letters of the raw kind need to come before
// the two of TIFF. An HGT tile is known by its name and size before any signature: its heights
// can start with JPEG's. The window's save dialog offers the output extensions in row order and
// selects the first row's (OSD). The table is kept one row a line.
// clang-format off
constexpr TFormatRow Rows[] = {
    // kind, name, extension code, signatures, known by extension when opening, class, side files,
    // second extension code, known by name and size before the signatures, output extensions,
    // side files a new image writes where fewer
    {fkOSD, "OSD", "OSD", {{"ORTH"}}, false, HeaderDescribedRaw, OsdFiles, nullptr, nullptr, ".osd"},
    {fkERS, "ERS", "ERS", {{"DATA"}}, false, &MakeDataSet<TErsMap2>, &TErsMap2::SideFiles, nullptr, nullptr, ".ers"},
    {fkOSDRaw, "raw OSD", nullptr, {{"MMMM"}, {"IIII"}}, false, HeaderDescribedRaw, OsdFiles},
    {fkTIF, "TIFF", "TIF", {{"MM"}, {"II"}}, false, &MakeDataSet<TTifMap2>, &TTifMap2::SideFiles, nullptr, nullptr, ".tif .tiff", &TTifMap2::WrittenSideFiles},
    {fkGIF, "GIF", "GIF", {{"GIF8"}}, false, HeaderDescribedRaw, OsdFiles},
    {fkBMP, "BMP", "BMP", {{"BM"}}, false, &MakeDataSet<TBMPMap2>, &TBMPMap2::SideFiles, nullptr, nullptr, ".bmp", &TBMPMap2::WrittenSideFiles},
    {fkDTM, "DTM", "DTM", {{"\x00\x00\x80\xBF"sv, false}}, false, &MakeDataSet<TDtmMap2>, nullptr},
    {fkNOG, "NOG", "001", {}, true, &MakeDataSet<TNogMap2>, &TNogMap2::SideFiles},
    {fkJPG, "JPEG", "JPG", {{"\xFF\xD8"sv, false}}, false, &MakeDataSet<TJpgMap2>, &TJpgMap2::SideFiles, "JPEG", nullptr, ".jpg .jpeg", &TJpgMap2::WrittenSideFiles},
    {fkVEG, "VEG", "VEG", {}, true, &MakeDataSet<TVegFile>, &TVegFile::SideFiles},
    {fkECW, "ECW", "ECW", {{"\x65\x02\x01\x02"sv, false}}, true, &MakeDataSet<TECWMap2>, nullptr, nullptr, nullptr, ".ecw"},
    {fkDCR, "DCR", "DCR", {}, false, HeaderDescribedRaw, OsdFiles},
    {fkRSW, "RSW", "RSW", {{"RSW"}}, false, &MakeDataSet<TRswMap2>, &TRswMap2::SideFiles, nullptr, nullptr, ".rsw"},
    {fkBIT, "BIT", "BIT", {{"BITR", false}}, false, HeaderDescribedRaw, OsdFiles},
    {fkBYT, "BYT", "BYT", {{"BYTR", false}}, false, HeaderDescribedRaw, OsdFiles},
    {fkHGT, "HGT", "HGT", {}, true, &MakeDataSet<THgtMap2>, nullptr, nullptr, &THgtMap2::IsTileFile},
};
// clang-format on

} // namespace

void RegisterFormats() {
  SetFormatTable({Rows, sizeof Rows / sizeof Rows[0]});
}

} // namespace blendra
