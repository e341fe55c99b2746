// The About box: a picture scaled into a frame, the template's texts, and a link to the
// maker's web site.
#pragma once

#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

// The maker's web site, shown and opened by the link.
constexpr char ABOUT_WEB_ADDRESS[] = "www.tessaro.example/orvalix";

class CAboutDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CAboutDlg();
    ~CAboutDlg() override;

    CMFCLinkCtrl m_link;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT type);
    // The picture's place: control 1488's rectangle in client coordinates; empty without it.
    CRect PictureRect() const;

    GdiObjectPtr m_hollowBrush;
    GdiObjectPtr m_palette;
    GdiObjectPtr m_picture;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
};
