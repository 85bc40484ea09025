// GDAL's library, loaded the first time a file is read through it rather than when the program
// starts: GDAL brings a hundred libraries of its own, whose loading would otherwise cost every run
// (and every run of the formats read by this program's own code) a noticeable part of its time.
// The functions used are GDAL's C interface, taken from the library by name; their types come
// from GDAL's headers. This header is included by the GDAL-backed dataset alone.
#pragma once

#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace blendra {

// Every function of GDAL's taken, with its name.
#define BLENDRA_GDAL_FUNCTIONS(X)                                                                  \
  X(CPLGetConfigOption)                                                                            \
  X(CPLGetErrorHandlerUserData)                                                                    \
  X(CPLPopErrorHandler)                                                                            \
  X(CPLPushErrorHandlerEx)                                                                         \
  X(CPLQuietErrorHandler)                                                                          \
  X(CPLSetConfigOption)                                                                            \
  X(CPLSetErrorHandler)                                                                            \
  X(CSLDestroy)                                                                                    \
  X(GDALAllRegister)                                                                               \
  X(GDALClose)                                                                                     \
  X(GDALCopyWords)                                                                                 \
  X(GDALGetBandNumber)                                                                             \
  X(GDALGetBlockSize)                                                                              \
  X(GDALGetColorEntry)                                                                             \
  X(GDALGetColorEntryCount)                                                                        \
  X(GDALGetDataTypeName)                                                                           \
  X(GDALGetDataTypeSizeBytes)                                                                      \
  X(GDALGetDatasetDriver)                                                                          \
  X(GDALGetDescription)                                                                            \
  X(GDALGetFileList)                                                                               \
  X(GDALGetGeoTransform)                                                                           \
  X(GDALGetMetadataItem)                                                                           \
  X(GDALGetPaletteInterpretation)                                                                  \
  X(GDALGetRasterBand)                                                                             \
  X(GDALGetRasterColorInterpretation)                                                              \
  X(GDALGetRasterColorTable)                                                                       \
  X(GDALGetRasterCount)                                                                            \
  X(GDALGetRasterDataType)                                                                         \
  X(GDALGetRasterXSize)                                                                            \
  X(GDALGetRasterYSize)                                                                            \
  X(GDALGetSpatialRef)                                                                             \
  X(GDALOpenEx)                                                                                    \
  X(GDALRasterIOEx)                                                                                \
  X(GDALSetCacheMax64)                                                                             \
  X(OSRAutoIdentifyEPSG)                                                                           \
  X(OSRClone)                                                                                      \
  X(OSRDestroySpatialReference)                                                                    \
  X(OSRGetAuthorityCode)                                                                           \
  X(OSRGetAuthorityName)

struct TGdalLibrary {
#define BLENDRA_GDAL_POINTER(Name) decltype(&::Name) Name = nullptr;
  BLENDRA_GDAL_FUNCTIONS(BLENDRA_GDAL_POINTER)
#undef BLENDRA_GDAL_POINTER
};

// GDAL's functions, the library loaded and set up on the first call of the process (from any
// thread); null when it cannot be loaded, with the reason in Failure.
const TGdalLibrary* Gdal(std::string& Failure);

} // namespace blendra
