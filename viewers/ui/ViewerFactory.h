// The one place that chooses a viewer for a file item: by the item's kind (shell item, folder,
// file) and, for files, by the FileType through one table of makers.
#pragma once

#include "core/FileType.h"
#include "platform/framework/WinGdi.h"
#include "viewers/ui/ContentViewer.h"

#include <cstdint>
#include <memory>

class CByteStream;
class CViewWnd;
class CWnd;
struct FileListItem;

// A viewer for the item, holding its first reference. E_INVALIDARG for a null out pointer or
// item; E_FAIL when the file cannot be opened; E_UNEXPECTED when no viewer shows the item (in
// images-only mode: anything but an image); E_OUTOFMEMORY without memory, nothing left behind.
[[nodiscard]] HRESULT CreateViewerForItem(CContentViewer** out, FileListItem* item,
                                          BOOL imagesOnly);
[[nodiscard]] HRESULT CreateContentViewer(CContentViewer** out, FileListItem* item,
                                          const char* path, BOOL imagesOnly);
[[nodiscard]] HRESULT CreateFolderViewer(CContentViewer** out, FileListItem* item,
                                         const char* path);
[[nodiscard]] HRESULT CreateShellFolderViewer(CContentViewer** out, FileListItem* item);

// A canvas for an image viewer inside a host: an embedded picture window, visible child with id
// 1001 and an empty rectangle, that the viewer owns.
[[nodiscard]] HRESULT CreateViewerCanvas(CWnd* host, CViewWnd** out);

// A font of the face at a size in tenths of a point, for the device context (the screen's when
// none).
HFONT CreatePointSizeFont(int tenthsOfPoint, const char* faceName, HDC dc);

// What a maker is handed: the opened stream (the maker's viewer takes it, or leaves it to the
// factory), the kind and the path.
struct ViewerInput {
    std::unique_ptr<CByteStream> stream;
    FileType type;
    const char* path;
};
// Makes the viewer of one kind of file.
typedef HRESULT (*ViewerMakerFn)(CContentViewer** out, ViewerInput* input)
    __attribute__((warn_unused_result));
// One row of the factory's table: a range of kinds and the maker of their viewer. Rows whose
// image flag is set need the format registry's Load and are the only rows of images-only mode.
struct ViewerMakerRow {
    FileType first;
    FileType last;
    bool image;
    ViewerMakerFn make;
};
// The table, first matching row wins; its length through count.
const ViewerMakerRow* GetViewerMakers(int* count);
