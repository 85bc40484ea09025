/*
 * Ties NOG datasets to the shared header-and-data dataset with a TNogHeader. Any name given is
 * mapped to the ".002" data file and the ".001" header beside it. Creation is narrowed to one band
 * stored as signed 16-bit cells.
 */
#include "formats/header/NogMap2.h"

#include <memory>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/header/NogHead.h"

namespace blendra {

namespace {
const char* const HeaderExtension = ".001";
const char* const DataExtension = ".002";
} // namespace

TNogMap2::TNogMap2() : THeadMap2(std::make_unique<TNogHeader>()) {}

void TNogMap2::SetFileName(const std::string& FileName) {
  // Both names come from the one given, so "x.001", "x.002" and "x" open the same pair.
  FFileName = ChangeFileExt(FileName, DataExtension);
  FHeader->FHeaderFileName = ChangeFileExt(FileName, HeaderExtension);
}

bool TNogMap2::CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows,
                         uint8_t CellType, uint32_t Bands) {
  // Unsigned and signed bytes, such as 255 or -128, fit a signed 16-bit cell unchanged, so they
  // are accepted.
  const bool Fits = CellType == ctUnsigned8 || CellType == ctSigned8 || CellType == ctSigned16;
  if (Bands != 1 || !Fits) {
    FErrorCode = ecOwnError;
    FErrorText = "A NOG file holds one band of signed 16-bit cells, not " + std::to_string(Bands) +
                 " band(s) of " +
                 (CellType < CellTypeCount && CellTypeName(CellType)[0]
                      ? std::string(CellTypeName(CellType))
                      : "cell type " + std::to_string(CellType)) +
                 " (" + FileName + ")";
    return false;
  }
  // A new block holds nothing of a header this dataset read before.
  static_cast<TNogHeader&>(*FHeader).ClearBlock();
  // The requested type is replaced: the cells are always stored as ctSigned16.
  return THeadMap2::CreateNew(FileName, Cols, Rows, ctSigned16, Bands);
}

void TNogMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  for (const char* Extension : {HeaderExtension, DataExtension}) {
    const std::string Name = ChangeFileExt(ImageName, Extension);
    if (Name != ImageName) Files.push_back(Name);
  }
}

} // namespace blendra
