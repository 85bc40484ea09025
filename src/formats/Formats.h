// The raster formats of this build: one call installs their table into the dataset facade.
#pragma once

namespace blendra {

// Installs the format table (idempotent; any thread).
void RegisterFormats();

} // namespace blendra
