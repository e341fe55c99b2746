// The image information page that the image viewers stack in their host's pane: size,
// unpacked size, depth, pages, resolution and print size of the picture on show.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>

struct ImageInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel; // of the file
    int32_t pageCount;
    int32_t xResolution; // dots per inch, 16.16 fixed point; below 1 unknown
    int32_t yResolution;
};

class CImageInfoDlg : public CDialog {
    DECLARE_DYNAMIC(CImageInfoDlg)
    DECLARE_MESSAGE_MAP()
public:
    CImageInfoDlg();

    // Makes the page from its template as a child of parent.
    [[nodiscard]] BOOL Create(CWnd* parent);
    // Sets the value controls; nothing without a window or without info.
    void ShowInfo(const ImageInfo* info);

    void OnSize(UINT type, int cx, int cy);
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}

private:
    int m_margin = 8;
};
