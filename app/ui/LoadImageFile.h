// Reading an image file into a new image through the load service (formats/ImageLoader.h); the
// document's open command, the overlay dialog, the contact sheet and the archive viewer share
// it.
#pragma once

#include "platform/framework/WinUser.h"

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

// A picture refused for the memory its pixels would need.
struct PictureMemoryRefusal {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t needed = 0;    // bytes of its first page's rows
    uint64_t available = 0; // what the machine could give them when it was refused
};

// What the machine can give a picture's rows: with paging on they live in the swap file with a
// window of them in memory, so the free space of the swap file's file system and the free
// memory; without paging the free memory alone. Never more than the largest region one image
// may have.
uint64_t PictureMemoryAvailable();

struct ForEditingLoad {
    int pixelFormat = 0;
    const char* extensionHint = nullptr;
    int type = -1;
    // Every page is read when set.
    bool allPages = false;
    // The owner of the wait window; null: the active window.
    HWND owner = nullptr;
    // What the machine can give; 0: PictureMemoryAvailable when the load starts.
    uint64_t available = 0;
};

// LoadImageFile for editing: the whole picture is read as a task, off the interface thread,
// which meanwhile keeps the windows painted and holds the user's input off them; after a second
// a wait window says which file is read and how far, and its Cancel (as Esc) stops the wait at
// once, leaving the reader to end on its own. A picture whose rows need more than the machine
// can give is refused once its header is read, before any row is made. 0; ERR_CANCELLED when
// the user stopped it;
// ERROR_NOT_ENOUGH_MEMORY with *refusal filled (width non-zero) for a picture too large; else
// the codes of LoadImageFile.
[[nodiscard]] uint32_t LoadImageFileForEditing(CRasterImage** out, const char* path,
                                               const ForEditingLoad& load,
                                               PictureMemoryRefusal* refusal);
