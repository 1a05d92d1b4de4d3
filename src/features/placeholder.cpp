// Keeps the services library non-empty while areas are added.
