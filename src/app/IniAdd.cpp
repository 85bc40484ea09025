// Placeholder until the settings file class lands.
