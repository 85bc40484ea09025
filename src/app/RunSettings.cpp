// Placeholder until the run settings land.
