// The font preview: every glyph of a font file in a scrolling grid of equal cells, rendered by
// FreeType and drawn as grey device-independent bitmaps.
#pragma once

#include "core/CheckedAlloc.h"
#include "platform/framework/Dc.h"
#include "platform/framework/Wnd.h"
#include "viewers/FontFace.h"
#include "viewers/ui/DocumentViewInput.h"

#include <cstdint>

class CByteStream;

class CFontPreviewWnd : public CScrollingViewWnd {
    DECLARE_MESSAGE_MAP()
public:
    CFontPreviewWnd();
    ~CFontPreviewWnd() override;

    // A child window of parent (WS_VSCROLL is added to the style).
    [[nodiscard]] BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Opens the font of stream (deleted with the window when owned) at the pixel size (24 for a
    // size not above 0; a bitmap-only font's first strike). 0; ERROR_INVALID_PARAMETER without a
    // stream; ERR_FREETYPE_BASE plus FreeType's error.
    [[nodiscard]] DWORD OpenFont(CByteStream* stream, int32_t ownsStream, int32_t pixelWidth,
                                 int32_t pixelHeight);
    [[nodiscard]] DWORD SetPixelSize(int32_t width, int32_t height);

    const CFontFace& Face() const { return m_face; }
    int32_t Columns() const { return m_columns; }
    int64_t ContentHeight() const { return m_contentHeight; }
    int64_t ScrollPosition() const { return m_scroll.Position(); }
    // The left edge of the grid: centred in the window.
    int32_t GridLeft() const;

    BOOL PreCreateWindow(CREATESTRUCT& create) override;

protected:
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);

private:
    void UpdateLayout();

    CFontFace m_face;
    int32_t m_columns = 0;
    int64_t m_contentHeight = 0;
    CPalette m_palette;
    int32_t m_paletteDepth = 0;
    CLongScrollBar m_scroll;
    bool m_busy = false;
};
