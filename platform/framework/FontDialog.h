// The font dialog over Qt's: it starts from a logical font and gives one back. Scripts in tests
// choose a font and press OK or Cancel through the same operations a person's clicks perform.
#pragma once

#include "platform/framework/Wnd.h"

#include <string>

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;

struct CHOOSEFONT {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONT* lpLogFont;
    INT iPointSize; // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
};

class QFontDialog;

class CFontDialog : public CWnd {
    DECLARE_DYNAMIC(CFontDialog)
public:
    // initial: the font shown first (copied), or null for the dialog's own choice.
    explicit CFontDialog(const LOGFONT* initial = nullptr,
                         DWORD flags = CF_EFFECTS | CF_SCREENFONTS, HDC printer = nullptr,
                         CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    // The chosen font (after IDOK).
    void GetCurrentFont(LOGFONT* font) const;
    std::string GetFaceName() const;
    // Tenths of a point.
    int GetSize() const { return m_cf.iPointSize; }

    // What a person does in the dialog, for scripts.
    void SetCurrentFont(const LOGFONT& font);
    void PressOK();
    void PressCancel();

    CHOOSEFONT m_cf = {};
    LOGFONT m_lf = {};

private:
    QFontDialog* m_widget = nullptr;
};
