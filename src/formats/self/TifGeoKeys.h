// GeoTIFF keys: the coordinate system a key directory names, and the keys that name one.
#pragma once

#include <cstdint>

namespace blendra {

// The room for keys in a created file's header: 48 bytes after the directory header.
constexpr uint32_t MaxGeoKeys = 5;

// Reads a key directory of Count 16-bit numbers at Keys (a header of four numbers, the last one
// the key count, then four numbers a key). Used are keys held in the directory itself (location
// 0): RasterType is set where the raster type key is there; EpsgCode is the projected system's
// code, or the geographic one's in a geographic model, or NoEpsgCode.
void ReadGeoKeys(const uint8_t* Keys, uint32_t Count, bool LSBFirst, uint16_t& RasterType,
                 uint16_t& EpsgCode);

// The keys that state the coordinate system of EPSG code Code, four numbers a key: a projected
// one in metres, or a geographic one in degrees. Without a known code there are none: any key,
// even the raster type alone, makes GDAL state a local system of unknown units, and raster
// points are cell corners by default anyway. Returns the number of keys.
uint32_t GeoKeysFor(uint16_t Code, uint16_t Keys[MaxGeoKeys][4]);

} // namespace blendra
