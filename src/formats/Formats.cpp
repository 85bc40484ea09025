// The one place that ties format kinds to their names, extension codes, signatures and classes.
// A new format is its folder of sources, one row here and its tests.
#include "formats/Formats.h"

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "formats/self/BMPMap2.h"

namespace blendra {

namespace {

using namespace std::string_view_literals;

// Raw cells described by an ".osd" header beside them: the class of the OSD row, and of every
// kind without a class of its own (GIF, DCR, BIT, BYT, the four-letter raw kind). None yet.
constexpr TDataSetFactory HeaderDescribedRaw = nullptr;

// Extension codes are tried in row order, and the first one found anywhere inside the extension
// decides; so are the signatures, where only the four letters of the raw kind need to come before
// the two of TIFF.
constexpr TFormatRow Rows[] = {
    // kind, name, extension code, signatures, known by extension when opening, class, side files
    {fkERS, "ERS", "ERS", {{"DATA"}}, false, nullptr, nullptr},
    {fkOSD, "OSD", "OSD", {{"ORTH"}}, false, HeaderDescribedRaw, nullptr},
    {fkOSDRaw, "raw OSD", nullptr, {{"MMMM"}, {"IIII"}}, false, HeaderDescribedRaw, nullptr},
    {fkTIF, "TIFF", "TIF", {{"MM"}, {"II"}}, false, nullptr, nullptr},
    {fkGIF, "GIF", "GIF", {{"GIF8"}}, false, HeaderDescribedRaw, nullptr},
    {fkBMP, "BMP", "BMP", {{"BM"}}, false, &MakeDataSet<TBMPMap2>, &TBMPMap2::SideFiles},
    {fkDTM, "DTM", "DTM", {{"\x00\x00\x80\xBF"sv, false}}, false, nullptr, nullptr},
    {fkNOG, "NOG", "001", {}, true, nullptr, nullptr},
    {fkJPG, "JPEG", "JPG", {{"\xFF\xD8"sv, false}}, false, nullptr, nullptr},
    {fkVEG, "VEG", "VEG", {}, true, nullptr, nullptr},
    {fkECW, "ECW", "ECW", {{"\x65\x02\x01\x02"sv, false}}, true, nullptr, nullptr},
    {fkDCR, "DCR", "DCR", {}, false, HeaderDescribedRaw, nullptr},
    {fkRSW, "RSW", "RSW", {{"RSW"}}, false, nullptr, nullptr},
    {fkBIT, "BIT", "BIT", {{"BITR", false}}, false, HeaderDescribedRaw, nullptr},
    {fkBYT, "BYT", "BYT", {{"BYTR", false}}, false, HeaderDescribedRaw, nullptr},
    {fkHGT, "HGT", "HGT", {}, true, nullptr, nullptr},
};

} // namespace

void RegisterFormats() {
  SetFormatTable({Rows, sizeof Rows / sizeof Rows[0]});
}

} // namespace blendra
