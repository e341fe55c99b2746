// A sheet of the chosen printer's paper with the image placed on it, scaled to the control.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/win32/WinGlobalMemory.h"
#include "ui/controls/CustomStaticCtrl.h"

#include <cstdint>

class CRasterImage;

// How UpdatePreview sizes the image and SetImagePosition places it.
constexpr int32_t PRINT_SIZE_FIT = 1;
constexpr int32_t PRINT_PLACE_AT = 2;

class CPrintPreviewCtrl : public CCustomStaticCtrl {
public:
    ~CPrintPreviewCtrl() override;

    // Reads the page of the printer the blocks name. 1, or 0 (the control stays invalid) for a
    // missing handle or window, or a printer that cannot be opened.
    int SetPrinter(HGLOBAL devMode, HGLOBAL devNames);
    // Draws the image into the DIB: fitted into the printable area (mode 1) or at its own
    // resolution. 1 when the DIB was drawn.
    int UpdatePreview(int mode, int bitDepth);
    // Places the image's top-left corner at the given millimetres from the paper's corner (mode
    // 2) or centres it; never nearer the paper's edge than the printable offset.
    void SetImagePosition(int mode, float xMillimetres, float yMillimetres, BOOL redraw);

    void Paint(HDC dc) override;

    // The preview's page, in preview pixels, and the image's place on it.
    SIZE GetPaperSize() const { return SIZE{m_pageWidth, m_pageHeight}; }
    POINT GetPrintableOffset() const { return POINT{m_offsetX, m_offsetY}; }
    POINT GetImagePosition() const { return POINT{m_positionX, m_positionY}; }
    float GetScale() const { return m_scale; }
    HGLOBAL GetPreviewDib() const { return m_dib; }
    BOOL IsValid() const { return m_valid; }

    // Borrowed; the owner assigns it and keeps it alive.
    CRasterImage* m_image = nullptr;

private:
    HGLOBAL m_dib = nullptr;
    HPALETTE m_palette = nullptr;
    int32_t m_pageWidth = 0;
    int32_t m_pageHeight = 0;
    int32_t m_dpiX = 0;
    int32_t m_dpiY = 0;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    float m_scale = 0;
    int32_t m_positionX = 0;
    int32_t m_positionY = 0;
    int32_t m_valid = 0;
};
