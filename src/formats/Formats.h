// The raster formats of this build: one call installs their table into the dataset facade.
#pragma once

#include <cstdint>

namespace blendra {

// The format kinds of this build's table, as detection returns them (dataset/DataSet2.h adds
// fkNoFile and fkUnknown).
enum : int32_t {
  fkERS = 1,
  fkOSD = 2,
  fkTIF = 3,
  fkGIF = 4,
  fkBMP = 5,
  fkDTM = 6,
  fkNOG = 7,
  fkJPG = 8,
  fkVEG = 9,
  fkECW = 10,
  fkDCR = 11,
  fkRSW = 12,
  fkBIT = 13,
  fkOSDRaw = 14,
  fkHGT = 15,
  fkBYT = 16,
  fkGDAL = 17, // what GDAL reads, after every format of our own
};

// Installs the format table (idempotent; any thread). The front ends call it once at start-up,
// before anything opens a file; so do the tests, benchmarks and fuzz targets that open files
// through the facade.
void RegisterFormats();

} // namespace blendra
