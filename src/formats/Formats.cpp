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
    // kind, name, extension code, signatures, known by extension when opening, class
    {fkERS, "ERS", "ERS", {{"DATA"}}, false, nullptr},
    {fkOSD, "OSD", "OSD", {{"ORTH"}}, false, HeaderDescribedRaw},
    {fkOSDRaw, "raw OSD", nullptr, {{"MMMM"}, {"IIII"}}, false, HeaderDescribedRaw},
    {fkTIF, "TIFF", "TIF", {{"MM"}, {"II"}}, false, nullptr},
    {fkGIF, "GIF", "GIF", {{"GIF8"}}, false, HeaderDescribedRaw},
    {fkBMP, "BMP", "BMP", {{"BM"}}, false, &MakeDataSet<TBMPMap2>},
    {fkDTM, "DTM", "DTM", {{"\x00\x00\x80\xBF"sv, false}}, false, nullptr},
    {fkNOG, "NOG", "001", {}, true, nullptr},
    {fkJPG, "JPEG", "JPG", {{"\xFF\xD8"sv, false}}, false, nullptr},
    {fkVEG, "VEG", "VEG", {}, true, nullptr},
    {fkECW, "ECW", "ECW", {{"\x65\x02\x01\x02"sv, false}}, true, nullptr},
    {fkDCR, "DCR", "DCR", {}, false, HeaderDescribedRaw},
    {fkRSW, "RSW", "RSW", {{"RSW"}}, false, nullptr},
    {fkBIT, "BIT", "BIT", {{"BITR", false}}, false, HeaderDescribedRaw},
    {fkBYT, "BYT", "BYT", {{"BYTR", false}}, false, HeaderDescribedRaw},
    {fkHGT, "HGT", "HGT", {}, true, nullptr},
};

} // namespace

void RegisterFormats() {
  SetFormatTable({Rows, sizeof Rows / sizeof Rows[0]});
}

} // namespace blendra
