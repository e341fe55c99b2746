// Property sheets: pages made from dialog templates under a row of tabs, with OK, Cancel and
// Apply. A page is asked before it is left (OnKillActive) and when the sheet applies (OnApply).
#pragma once

#include "platform/framework/Dialog.h"

#include <string>
#include <vector>

class CPropertySheet;
class QTabBar;

constexpr int ID_APPLY_NOW = 0x3021;

// Sheet flags of m_psh.dwFlags.
constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_HASHELP = 0x00000200;

// Page flags of m_psp.dwFlags.
// The page's window is made with the sheet's rather than when the page is first shown, so a
// sheet can read what the page holds before the user ever opens its tab.
constexpr DWORD PSP_PREMATURE = 0x00000400;

// Notifications a sheet sends its pages (WM_NOTIFY with the sheet as sender).
constexpr UINT PSN_FIRST = 0u - 200u;
// Answered non-zero when the page refuses to be left.
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;

// The part of a page's description that the sheet reads when it is shown.
struct PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = 0;
    UINT templateId = 0;
};

// The part of a sheet's header that the sheet reads when it is shown.
struct PROPSHEETHEADER {
    DWORD dwFlags = 0;
};

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    // The tab shows the caption string, or the template's caption without one.
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);

    // TRUE lets the page be shown.
    virtual BOOL OnSetActive();
    // TRUE lets the page be left; by default its data is exchanged and checked.
    virtual BOOL OnKillActive();
    // TRUE when the page's changes were taken; by default calls OnOK.
    virtual BOOL OnApply();
    virtual void OnReset();
    // Pages do not end the sheet themselves.
    void OnOK() override;
    void OnCancel() override;

    // Marks the page changed, which enables Apply.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_modified; }
    CPropertySheet* GetSheet() const { return m_sheet; }
    const std::string& GetCaption() const { return m_caption; }

    PROPSHEETPAGE m_psp;

protected:
    // PSN_KILLACTIVE from the sheet is answered through OnKillActive.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CPropertySheet;
    CPropertySheet* m_sheet = nullptr;
    BOOL m_modified = FALSE;
    UINT m_captionId;
    std::string m_caption;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
    DECLARE_MESSAGE_MAP()
public:
    explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    int GetActiveIndex() const { return m_active; }
    // Leaves the active page (when it agrees) and shows another; FALSE when refused.
    BOOL SetActivePage(int index);
    virtual INT_PTR DoModal();

    // The sheet's buttons as a click would press them.
    void PressOK() { OnSheetOK(); }
    void PressCancel() { OnSheetCancel(); }
    void PressApply() { OnApplyNow(); }
    void PageModified();

    std::string m_caption;
    CWnd* m_pParentWnd;
    PROPSHEETHEADER m_psh;

protected:
    // Fills m_pageArray with one description per page, in page order; the sheet reads the
    // pages' flags from it when it is shown.
    virtual void BuildPropPageArray();
    std::vector<PROPSHEETPAGE> m_pageArray;
    // Set by a sheet that enables OK and Apply itself (from what its pages say of their
    // validity): the pages' modified marks then leave the buttons alone.
    BOOL m_buttonsByOwner = FALSE;

    void OnSheetOK();
    void OnSheetCancel();
    void OnApplyNow();
    // Applies every page made so far; FALSE (with the refusing page shown) when one refuses.
    BOOL ApplyAll();

private:
    BOOL CreatePage(CPropertyPage* page);
    std::vector<CPropertyPage*> m_pages;
    std::vector<ResDialogTemplate> m_pageTemplates;
    int m_active = -1;
    UINT m_selectPage;
    QTabBar* m_tabs = nullptr;
    RECT m_pageArea = {};
};
