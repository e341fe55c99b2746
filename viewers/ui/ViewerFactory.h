// The one place that chooses a viewer for a file item: by the item's kind (shell item, folder,
// file) and, for files, by the FileType through one table of makers.
#pragma once

#include "core/FileType.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinGdi.h"
#include "platform/framework/Wnd.h"
#include "viewers/TextFile.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/DocumentViewers.h"

#include <cstdint>
#include <memory>
#include <string>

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

// Posted to the host of a CTextTestViewer when its text test has ended: wParam the test's code,
// lParam the test's number (CTextTestViewer::TestNumber).
constexpr UINT UM_VIEWER_CHOSEN = WM_APP + 41;

// What the preview shows while a text test runs: the window's colour, as a picture's canvas
// shows it until its picture is decoded, and the wait cursor over it.
class CTextTestWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
};

// The viewer of a file that only the text test can place: the test, and the reading of the text,
// grow with the file's length, so they run as a task (with its cancel token) while the host
// shows a blank window. The task's end is posted to the host as UM_VIEWER_CHOSEN; the host then
// takes the viewer the test chose (the text viewer or the hexadecimal one) in this one's place.
// Released before then, the viewer cancels its test and waits for it to stop, which it does
// within one block of the file.
class CTextTestViewer : public CDocumentViewer {
public:
    explicit CTextTestViewer(ViewerInput input);

    // Makes the blank window and starts the test.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    const char* GetFilePath() override;
    // Tells the posts of one test from another's: every viewer has a number of its own.
    LPARAM TestNumber() const { return m_number; }
    // Once the test has ended: the viewer it chose, holding its first reference, with the file's
    // stream or text handed to it. E_UNEXPECTED while the test runs or once its choice is taken;
    // E_FAIL when the file could not be read from its start; E_OUTOFMEMORY without memory.
    [[nodiscard]] HRESULT TakeChosenViewer(CContentViewer** out);
    // For the tests: the test's end, without its message.
    void WaitForTest() { m_task.Wait(); }

protected:
    ~CTextTestViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::string m_path;
    FileType m_type;
    // The task's alone while it runs; handed to the chosen viewer afterwards.
    std::unique_ptr<CByteStream> m_stream;
    TextTestResult m_result;
    bool m_taken = false;
    LPARAM m_number;
    CTextTestWnd m_window;
    // Last: the test ends before anything it uses goes.
    CTask m_task;
};
