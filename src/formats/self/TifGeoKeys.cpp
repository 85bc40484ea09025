/*
 * Converts between a GeoTIFF key directory and one EPSG code. ReadGeoKeys scans the keys stored
 * inline and picks the projected code, or the geographic one in a geographic model, while
 * GeoKeysFor writes the key rows that state a code, which the header builders then store.
 */
#include "formats/self/TifGeoKeys.h"

#include "dataset/GeoVocabulary.h"
#include "platform/ByteOrder.h"

namespace blendra {

namespace {

// GeoTIFF keys and their values.
constexpr uint16_t gkModelType = 1024;
constexpr uint16_t gkRasterType = 1025;
constexpr uint16_t gkGeographicType = 2048;
constexpr uint16_t gkGeogAngularUnits = 2054;
constexpr uint16_t gkProjectedCSType = 3072;
constexpr uint16_t gkProjLinearUnits = 3076;
constexpr uint16_t gkVerticalUnits = 4099;
constexpr uint16_t gmProjected = 1;
constexpr uint16_t gmGeographic = 2;
constexpr uint16_t grPixelIsArea = 1;
constexpr uint16_t guMetre = 9001;
constexpr uint16_t guDegree = 9102;
constexpr uint16_t UserDefined = 32767;

// A key value that is an EPSG code: neither absent (0) nor user-defined.
bool IsEpsgKey(uint16_t Value) {
  return Value != NoEpsgCode && Value != UserDefined;
}

} // namespace

void ReadGeoKeys(const uint8_t* Keys, uint32_t Count, bool LSBFirst, uint16_t& RasterType,
                 uint16_t& EpsgCode) {
  const uint32_t KeyCount = Load16(Keys + 6, LSBFirst);
  uint16_t ModelType = 0, Projected = NoEpsgCode, Geographic = NoEpsgCode;
  // The loop stops at the declared key count or at the end of the Count numbers, whichever comes
  // first: key K fills numbers 4K to 4K+3, so a Count of 12 admits at most keys 1 and 2.
  for (uint32_t K = 1; K <= KeyCount && 4 * (K + 1) <= Count; ++K) {
    const uint8_t* Key = Keys + 8 * K;
    // A nonzero location means the value lies in another tag, so such keys are skipped.
    if (Load16(Key + 2, LSBFirst) != 0) continue;
    const uint16_t Value = static_cast<uint16_t>(Load16(Key + 6, LSBFirst));
    switch (Load16(Key, LSBFirst)) {
    case gkModelType:
      ModelType = Value;
      break;
    case gkRasterType:
      RasterType = Value;
      break;
    case gkProjectedCSType:
      Projected = Value;
      break;
    case gkGeographicType:
      Geographic = Value;
      break;
    default:
      break;
    }
  }
  // A projected system by its code; a geographic one only where the model is geographic (a
  // projection of its own on a known geographic system is no known system).
  EpsgCode = IsEpsgKey(Projected)                                 ? Projected
             : ModelType == gmGeographic && IsEpsgKey(Geographic) ? Geographic
                                                                  : NoEpsgCode;
}

uint32_t GeoKeysFor(uint16_t Code, uint16_t Keys[MaxGeoKeys][4]) {
  uint32_t KeyCount = 0;
  // Each row reads: key id, location 0 (value held inline), count 1, value.
  const auto Key = [Keys, &KeyCount](uint16_t Id, uint16_t Value) {
    uint16_t* K = Keys[KeyCount++];
    K[0] = Id;
    K[1] = 0;
    K[2] = 1;
    K[3] = Value;
  };
  if (Code != NoEpsgCode && IsGeographicEpsgCode(Code)) {
    Key(gkModelType, gmGeographic);
    Key(gkRasterType, grPixelIsArea);
    Key(gkGeographicType, Code);
    Key(gkGeogAngularUnits, guDegree);
  } else if (Code != NoEpsgCode) {
    Key(gkModelType, gmProjected);
    Key(gkRasterType, grPixelIsArea);
    Key(gkProjectedCSType, Code);
    Key(gkProjLinearUnits, guMetre);
    Key(gkVerticalUnits, guMetre);
  }
  // No code leaves Keys untouched and returns 0.
  return KeyCount;
}

} // namespace blendra
