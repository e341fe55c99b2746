// The region selector's magnifier: a small window in a corner of the screen showing the pixels
// around the mouse eight times enlarged, the centre pixel framed, and the position and colour of
// that pixel as text and as a swatch. It reads the selector's frozen copy of the screen and moves
// to the opposite corner when the mouse comes near.
#pragma once

#include "platform/framework/Wnd.h"

constexpr UINT ID_CAPTURE_MAGNIFIER = 1010;
// Screen pixels become cells this many pixels wide.
constexpr int MAGNIFIER_FACTOR = 8;

class CCaptureMagnifierWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    // A hidden child of the selector, placed for the cursor at once.
    [[nodiscard]] BOOL Create(CWnd* parent, HDC source);
    // Follows a mouse move of the selector (parent client coordinates).
    void Update(int x, int y);
    void Reposition(int x, int y);
    void DrawContents(HDC dc, int x, int y);

    int GetHalfSize() const { return m_half; }
    const RECT& GetZoomRect() const { return m_zoomRect; }
    const RECT& GetTextRect() const { return m_textRect; }
    int GetCorner() const { return m_corner; }
    // The text the magnifier shows for a point of the frozen screen.
    std::string DescribePixel(int x, int y) const;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);

private:
    POINT Clamped(int x, int y) const;
    CWnd* m_parent = nullptr;
    HDC m_source = nullptr;
    HFONT m_font = nullptr;
    RECT m_textRect = {0, 0, 0, 0};
    RECT m_zoomRect = {0, 0, 0, 0};
    int m_half = 1;
    int m_corner = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    POINT m_last = {0, 0};
};
