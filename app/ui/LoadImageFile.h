// Reading an image file into a new image through the load service (formats/ImageLoader.h); the
// document's open command, the overlay dialog, the contact sheet and the archive viewer share
// it.
#pragma once

#include <cstdint>

class CRasterImage;
class CProgressSink;
class CWnd;

// Reads path into a new image owned by the caller (*out; null on failure). pixelFormat is
// preset as the wanted format (PIXEL_RGB asks for RGB) and alpha as welcome. extensionHint
// (may be null or empty) chooses the format by extension when type is -1; otherwise type is the
// FileType, and -1 with no hint means detection by content. A window with a live handle asks
// for all pages. The wait cursor shows while no progress sink does. 0, ERROR_INVALID_PARAMETER for
// no out or path, the stream's code (a folder, a FIFO or a device is refused by the open),
// ERR_GENERAL for a kind without a reader, ERROR_NOT_ENOUGH_MEMORY without memory, or the reader's
// code.
[[nodiscard]] uint32_t LoadImageFile(CRasterImage** out, int pixelFormat, const char* path,
                                     const char* extensionHint, int type, CWnd* window,
                                     CProgressSink* progress);
