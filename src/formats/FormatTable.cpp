// The one place that ties format kinds to dataset classes. A new format adds its class here and
// nowhere else.
#include <memory>
#include <string>

#include "dataset/DataSet2.h"
#include "formats/self/BMPMap2.h"

namespace blendra {

namespace {

using TDataSetFactory = std::unique_ptr<TDataSetRoot2> (*)();

template <class T> std::unique_ptr<TDataSetRoot2> Make() {
  return std::make_unique<T>();
}

struct TFormatClass {
  int32_t Kind;
  TDataSetFactory Create;
};

// Kinds with a class of their own.
constexpr TFormatClass FormatClasses[] = {
    {fkBMP, &Make<TBMPMap2>},
};

// Kinds that are served by a class of their own once it exists; every other kind from 1 up
// (OSD itself, GIF, DCR, BIT, BYT, the four-letter raw kind and anything higher) is raw data
// with an ".osd" header.
constexpr int32_t KindsWithOwnClass[] = {fkERS, fkTIF, fkBMP, fkDTM, fkNOG,
                                         fkJPG, fkVEG, fkECW, fkRSW, fkHGT};

bool HasOwnClass(int32_t Kind) {
  for (int32_t k : KindsWithOwnClass)
    if (k == Kind) return true;
  return false;
}

// Raw cells described by an ".osd" header beside them: the class for OSD and for every kind
// from 1 up without a class of its own. None yet.
constexpr TDataSetFactory HeaderDescribedRaw = nullptr;

const char* KindName(int32_t Kind) {
  switch (Kind) {
  case fkERS:
    return "ERS";
  case fkOSD:
    return "OSD";
  case fkTIF:
    return "TIFF";
  case fkGIF:
    return "GIF";
  case fkBMP:
    return "BMP";
  case fkDTM:
    return "DTM";
  case fkNOG:
    return "NOG";
  case fkJPG:
    return "JPEG";
  case fkVEG:
    return "VEG";
  case fkECW:
    return "ECW";
  case fkDCR:
    return "DCR";
  case fkRSW:
    return "RSW";
  case fkBIT:
    return "BIT";
  case fkOSDRaw:
    return "raw OSD";
  case fkHGT:
    return "HGT";
  case fkBYT:
    return "BYT";
  default:
    return "this";
  }
}

} // namespace

std::unique_ptr<TDataSetRoot2> CreateDataSetForKind(int32_t Kind, const std::string& FileName,
                                                    std::string& ErrorText) {
  if (Kind >= 1) {
    for (const TFormatClass& entry : FormatClasses)
      if (entry.Kind == Kind && entry.Create) return entry.Create();
    if (!HasOwnClass(Kind) && HeaderDescribedRaw) return HeaderDescribedRaw();
  }
  ErrorText = std::string("Unknown format: ") + KindName(Kind) + " files are not supported (" +
              FileName + ")";
  return nullptr;
}

} // namespace blendra
