/*
 * Prepares and paints the About box. Initialising attaches the link, makes the hollow brush and
 * scales the picture once to its frame, keeping the palette loaded with it. Each background erase
 * then paints the face colour and the picture, and static controls get the hollow brush so that
 * they do not cover either.
 */
#include "app/ui/AboutDlg.h"

#include "core/ui/GdiHelpers.h"
#include "resources/ResourceIds.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() {
    // Members are destroyed only after this body, so the window ends while the link object is
    // still whole.
    if (m_link.m_hWnd != nullptr)
        m_link.DestroyWindow();
}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ABOUT_LINK, m_link);
}

BOOL CAboutDlg::OnInitDialog() {
    // The base call runs the data exchange that attaches m_link, so it has to come before the test
    // below.
    CDialog::OnInitDialog();
    LOGBRUSH hollow = {BS_NULL, 0, 0};
    m_hollowBrush.reset(CreateBrushIndirect(&hollow));
    if (m_link.m_hWnd != nullptr) {
        m_link.SetWindowText(ABOUT_WEB_ADDRESS);
        m_link.SetURL(ABOUT_WEB_ADDRESS);
        m_link.SetURLPrefix("https://");
        m_link.SizeToContent();
    }
    HPALETTE palette = nullptr;
    m_picture.reset(LoadBitmapResourceAsDdb(&palette, IDB_ABOUT));
    m_palette.reset(palette);
    if (m_picture != nullptr) {
        CRect frame = PictureRect();
        // The argument is evaluated before reset frees the old bitmap, so the unscaled source is
        // still alive while it is copied. If scaling fails, m_picture ends null and painting falls
        // back to the gradient.
        m_picture.reset(
            StretchBitmapCopy(frame.Width(), frame.Height(), m_picture.get(), m_palette.get()));
        if (m_picture != nullptr) {
            m_pictureWidth = frame.Width();
            m_pictureHeight = frame.Height();
        }
    }
    return TRUE;
}

CRect CAboutDlg::PictureRect() const {
    CRect rect;
    HWND frame = ::GetDlgItem(m_hWnd, IDC_ABOUT_PICTURE);
    if (frame == nullptr)
        return rect;
    ::GetWindowRect(frame, &rect);
    ScreenToClient(&rect);
    return rect;
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    CRect picture = PictureRect();
    // Leaving the picture's rectangle out of the fill keeps it from flashing in the face colour
    // before it is drawn.
    FillRectExcept(dc, &client, picture.IsRectEmpty() ? nullptr : &picture,
                   GetSysColor(COLOR_BTNFACE));
    if (picture.IsRectEmpty())
        return TRUE;
    if (m_picture != nullptr) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        HGDIOBJ oldBitmap = memory.SelectObject(m_picture.get());
        HPALETTE oldPalette = nullptr;
        if (m_palette != nullptr) {
            oldPalette = dc->SelectPalette(m_palette.get(), FALSE);
            dc->RealizePalette();
        }
        dc->SetStretchBltMode(COLORONCOLOR);
        dc->StretchBlt(picture.left, picture.top, picture.Width(), picture.Height(), &memory, 0, 0,
                       m_pictureWidth, m_pictureHeight, SRCCOPY);
        if (m_palette != nullptr)
            dc->SelectPalette(oldPalette, FALSE);
        // The bitmap leaves the memory DC before that DC ends, as m_picture keeps it for the next
        // paint.
        memory.SelectObject(oldBitmap);
    } else {
        FillGradientRect(dc->m_hDC, -1, &picture, GetSysColor(COLOR_HIGHLIGHT),
                         GetSysColor(COLOR_BTNFACE), TRUE);
    }
    return TRUE;
}

HBRUSH CAboutDlg::OnCtlColor(CDC* dc, CWnd* window, UINT type) {
    // The statics show the background through.
    if (type == CTLCOLOR_STATIC) {
        dc->SetBkMode(TRANSPARENT);
        return m_hollowBrush.get();
    }
    return CDialog::OnCtlColor(dc, window, type);
}
