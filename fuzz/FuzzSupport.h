// Set-up shared by the fuzz targets: a swap storage for the images the readers create, made once
// per process in its temporary folder.
#pragma once

// Installs the application swap storage on first use; every target calls it at the start of
// each input.
void EnsureFuzzSwapStorage();
