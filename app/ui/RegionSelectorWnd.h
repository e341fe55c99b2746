// The region selector: a topmost window over the whole screen showing a frozen copy of it, on
// which the user chooses a rectangle, an ellipse, a freehand outline or one pixel, with a rubber
// band, a size label and a magnifier. It tells its owner with UM_REGION_SELECTED, which then
// reads the choice and captures the screen (still showing the frozen copy).
#pragma once

#include "app/ui/CaptureMagnifierWnd.h"
#include "platform/framework/Wnd.h"

#include <vector>

// The selector's answer to its owner: wParam 1 accepted, 0 cancelled; lParam the selector.
constexpr UINT UM_REGION_SELECTED = WM_USER + 14;

class CRegionSelectorWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CRegionSelectorWnd();
    ~CRegionSelectorWnd() override;
    // The open selector, or null.
    static CRegionSelectorWnd* Current();

    // Freezes the screen (with the cursor copy drawn at the position) and covers it for the
    // owner's capture command 32891 to 32894. FALSE when it cannot.
    [[nodiscard]] BOOL Start(CWnd* owner, UINT command, HCURSOR cursor, POINT cursorPosition);
    // The chosen rectangle (screen coordinates) and, for an ellipse or a freehand outline, its
    // region relative to the rectangle's top-left. 0, ERR_CAPTURE_NO_REGION for fewer than two
    // points, or 22 for a command without an area.
    [[nodiscard]] uint32_t GetSelection(RECT* rect, HRGN* region) const;
    // The colour of the frozen screen at the first point; -1 without one.
    COLORREF GetPickedColor() const;

    UINT GetCommand() const { return m_command; }
    const std::vector<POINT>& GetPoints() const { return m_points; }
    // The size label last drawn; empty when none shows.
    const RECT& GetLabelRect() const { return m_labelRect; }
    CCaptureMagnifierWnd& Magnifier() { return m_magnifier; }
    // The label's text and place for a rectangle on a client area of the given size.
    static RECT PlaceLabel(const RECT& band, SIZE text, SIZE client);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnActivateMessage(WPARAM wParam, LPARAM lParam);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void PostNcDestroy() override;

private:
    void AddPoint(int x, int y);
    void MoveTo(POINT point);
    void Finish(BOOL accepted);
    // The screen area the shape covers now (band, line and label), for repainting.
    RECT ShapeBounds() const;
    void DrawShape(HDC dc);
    void DrawBandRect(HDC dc, const RECT& rect);

    CCaptureMagnifierWnd m_magnifier;
    CWnd* m_owner = nullptr;
    UINT m_command = 0;
    HCURSOR m_cursor = nullptr;
    std::vector<POINT> m_points;
    POINT m_mouse = {-1, -1};
    bool m_buttonDown = false;
    bool m_finished = false;
    RECT m_labelRect = {-1, -1, -1, -1};
    DcPtr m_frozen;
    GdiObjectPtr m_screen;
    HGDIOBJ m_oldBitmap = nullptr;
    GdiObjectPtr m_hollow;
    int m_width = 0;
    int m_height = 0;
};
