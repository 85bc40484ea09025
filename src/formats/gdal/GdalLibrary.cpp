#include "formats/gdal/GdalLibrary.h"

#include <dlfcn.h>

namespace blendra {

namespace {

struct TLoaded {
  TGdalLibrary Library;
  bool Usable = false;
  std::string Failure;
};

// Loads the library and takes every function; on any failure the library stays unusable (and
// loaded: a library is not unloaded while the process may still hold what it gave).
TLoaded Load() {
  TLoaded Loaded;
  void* Handle = dlopen(BLENDRA_GDAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!Handle) {
    const char* Reason = dlerror();
    Loaded.Failure =
        std::string("GDAL cannot be loaded: ") + (Reason ? Reason : BLENDRA_GDAL_LIBRARY);
    return Loaded;
  }
  TGdalLibrary& L = Loaded.Library;
#define BLENDRA_GDAL_TAKE(Name)                                                                    \
  L.Name = reinterpret_cast<decltype(L.Name)>(dlsym(Handle, #Name));                               \
  if (!L.Name) {                                                                                   \
    Loaded.Failure = "GDAL's library " BLENDRA_GDAL_LIBRARY " lacks " #Name;                       \
    return Loaded;                                                                                 \
  }
  BLENDRA_GDAL_FUNCTIONS(BLENDRA_GDAL_TAKE)
#undef BLENDRA_GDAL_TAKE
  // Every driver registered, no ".aux.xml" read or written beside the files (reading never
  // leaves a file behind), and no message printed by default; each call collects its own.
  // Decoded rows of blocks are kept by the dataset, so GDAL's own cache of blocks is kept small
  // (unless GDAL_CACHEMAX says otherwise): its memory is then used again rather than growing. It
  // need only hold the blocks of the other bands of a pixel-interleaved image while a piece of a
  // row of blocks is read band by band; a larger cache measured slower (fresh pages for blocks
  // read once).
  L.CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  L.CPLSetErrorHandler(L.CPLQuietErrorHandler);
  if (!L.CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) L.GDALSetCacheMax64(int64_t{16} << 20);
  L.GDALAllRegister();
  Loaded.Usable = true;
  return Loaded;
}

} // namespace

const TGdalLibrary* Gdal(std::string& Failure) {
  static const TLoaded Loaded = Load(); // once, whichever thread comes first
  if (Loaded.Usable) return &Loaded.Library;
  Failure = Loaded.Failure;
  return nullptr;
}

} // namespace blendra
