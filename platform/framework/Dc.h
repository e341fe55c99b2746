// The framework's device-context and drawing-object classes over the GDI calls of WinGdi.h.
#pragma once

#include "platform/framework/AfxTypes.h"
#include "platform/framework/WinUser.h"

class CWnd;

// Owner of one GDI handle, or of none while m_hObject is null. The derived classes add only ways
// to create the object; deleting it is the same for all of them.
class CGdiObject {
public:
    CGdiObject() = default;
    // Deletes the object, so it must be selected out of every device context before its wrapper
    // goes out of scope.
    virtual ~CGdiObject() { DeleteObject(); }
    // A copy would leave two wrappers deleting the same handle.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Lends the handle to a GDI call; the wrapper goes on owning it.
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ m_hObject = nullptr;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot answer FALSE, so a failed creation shows only as a null m_hObject.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Explicit because a COLORREF is a plain integer, which would otherwise turn into a brush
    // wherever one is expected.
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    BOOL CreateBrushIndirect(const LOGBRUSH* brush);
    BOOL CreateStockObject(int index);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font);
};

class CBitmap : public CGdiObject {
public:
    // The bitmap takes its colour format from dc. A new memory context holds a monochrome bitmap,
    // so pass the window's context to get a colour one.
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bitmap) const;
};

class CPalette : public CGdiObject {
public:
    BOOL CreatePalette(const LOGPALETTE* palette);
};

// A device context that is either owned (made by CreateCompatibleDC) or borrowed (attached, or set
// by a derived class). The drawing calls pass m_hDC straight on, so the object needs a handle
// before they are used.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    BOOL Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // A null dc gives a memory context that matches the screen. FALSE when this object already
    // holds a handle.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    // The process's shared halftone brush: an 8 x 8 checkerboard of a one-bit pattern, drawn
    // in the DC's text colour and background colour. Never deleted by its users.
    static CBrush* GetHalftoneBrush();

    CGdiObject* SelectStockObject(int index);
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    // Answers the handle selected before. Keep it and select it back before the new object is
    // destroyed.
    HGDIOBJ SelectObject(CGdiObject* object) {
        return ::SelectObject(m_hDC, object != nullptr ? object->m_hObject : nullptr);
    }
    // Only selects the palette; its colours take effect with the RealizePalette that follows.
    HPALETTE SelectPalette(HPALETTE palette, BOOL forceBackground) {
        return ::SelectPalette(m_hDC, palette, forceBackground);
    }
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }

    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }

    void FillSolidRect(const RECT* rect, COLORREF color);
    // Takes a size, not edges: 10, 20, 5, 4 becomes the rectangle 10, 20, 15, 24, whose right and
    // bottom edges lie outside the fill.
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    void FillRect(const RECT* rect, CBrush* brush) {
        ::FillRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : nullptr);
    }
    void FrameRect(const RECT* rect, CBrush* brush) {
        ::FrameRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : nullptr);
    }
    // A one-pixel frame: top and left in the first colour, bottom and right in the second.
    void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    // Takes edges, unlike the four-number forms of FillSolidRect and Draw3dRect, and draws with
    // the selected pen and brush.
    BOOL Rectangle(int left, int top, int right, int bottom) {
        return ::Rectangle(m_hDC, left, top, right, bottom);
    }
    BOOL Rectangle(const RECT* rect) {
        return Rectangle(rect->left, rect->top, rect->right, rect->bottom);
    }
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                    const int* dx) {
        return ::ExtTextOut(m_hDC, x, y, options, rect, text, count, dx);
    }
    BOOL TextOut(int x, int y, LPCSTR text, int count) {
        return ::TextOut(m_hDC, x, y, text, count);
    }
    int DrawText(LPCSTR text, int count, RECT* rect, UINT format) {
        return ::DrawText(m_hDC, text, count, rect, format);
    }
    CSize GetTextExtent(LPCSTR text, int count) const;
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr,
                        xSrc, ySrc, rop);
    }
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr,
                            xSrc, ySrc, srcWidth, srcHeight, rop);
    }
    int GetClipBox(RECT* rect) const { return ::GetClipBox(m_hDC, rect); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC answered, or -1 for the latest save.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

    // Setting this directly, as AfxCallWithDC does, leaves m_owned alone, so the handle counts as
    // borrowed.
    HDC m_hDC = nullptr;

private:
    // True only after CreateCompatibleDC succeeded; Detach and DeleteDC clear it.
    bool m_owned = false;
    CGdiObject m_stock; // holds a stock object selected by SelectStockObject (never deleted)
};

// The device context of one paint: BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC : public CDC {
public:
    // The window must not be null. For use while handling WM_PAINT, since BeginPaint also clears
    // the window's update region.
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps = {};

private:
    // Kept so that EndPaint gets the handle BeginPaint had, whatever has become of the CWnd since.
    HWND m_hWnd;
};

// The client area's device context: GetDC and ReleaseDC.
class CClientDC : public CDC {
public:
    // A null window gives the context of the whole screen.
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// Lends f a temporary CDC around the handle that a message carries in its WPARAM, and answers what
// f answers. The wrapper ends with the call, so f must not keep the pointer.
template <typename F> LRESULT AfxCallWithDC(WPARAM dc, F f) {
    CDC wrapper;
    wrapper.m_hDC = reinterpret_cast<HDC>(dc);
    LRESULT result = f(&wrapper);
    // The handle was only borrowed, so the wrapper is emptied before its destructor runs.
    wrapper.m_hDC = nullptr;
    return result;
}
