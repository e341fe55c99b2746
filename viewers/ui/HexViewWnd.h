// The hexadecimal view: any stream as rows of 16 bytes (offset, the bytes in two groups of
// eight, the bytes as characters), scrolled both ways. Only the rows in view are read; their
// text is kept in a cache that follows vertical scrolling.
#pragma once

#include "platform/framework/Wnd.h"
#include "viewers/HexRows.h"
#include "viewers/ui/DocumentViewInput.h"

#include <cstdint>

class CByteStream;

class CHexViewWnd : public CScrollingViewWnd {
    DECLARE_MESSAGE_MAP()
public:
    CHexViewWnd();
    ~CHexViewWnd() override;

    // A child window (WS_CHILD, WS_VISIBLE, WS_VSCROLL, WS_HSCROLL) of parent with the id.
    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);
    // The font to draw with (not owned; null: the default font). Returns the previous one.
    HFONT SetFont(HFONT font);
    // Shows stream (not owned) from its first row. 0; ERROR_INVALID_PARAMETER without a stream;
    // ERROR_NOT_READY when the window does not exist or the stream is not open for reading only; or
    // the stream's error from asking its length.
    [[nodiscard]] DWORD SetStream(CByteStream* stream);

    const CHexRowCache& Rows() const { return m_cache; }
    int64_t FirstVisibleRow() const { return m_vertical.Position(); }
    int32_t FirstVisibleColumn() const { return static_cast<int32_t>(m_horizontal.Position()); }
    int32_t CharacterWidth() const { return m_characterWidth; }
    int32_t LineHeight() const { return m_lineHeight; }
    int32_t RowsPerPage() const { return m_rowsPerPage; }
    int32_t ColumnsPerPage() const { return m_columnsPerPage; }

protected:
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar);

private:
    void UpdateLayout();
    void MeasureFont();

    CByteStream* m_stream = nullptr;
    CHexRowCache m_cache;
    HFONT m_font = nullptr;
    int32_t m_characterWidth = 0;
    int32_t m_lineHeight = 0;
    int32_t m_rowsPerPage = 1;
    int32_t m_columnsPerPage = 1;
    CLongScrollBar m_vertical;
    CLongScrollBar m_horizontal;
    bool m_busy = false;
};
