/*
 * Runs a tabbed modal dialog whose pages are child dialogs built from templates. DoModal measures
 * the templates, creates the window, tabs and buttons, shows the first page through SetActivePage
 * and stays in the modal loop until OnSheetOK or OnSheetCancel ends it. A page without the
 * premature flag gets its window when it is first shown, so OK, Apply and Cancel pass over pages
 * that have none yet. m_active is the index of the shown page, -1 while there is none, and
 * SetActivePage moves it only after the old page agrees to be left and the new one to be shown.
 */
#include "platform/framework/PropertySheet.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinResource.h"

#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

// Layout measures in pixels, used for the window, the tab row and the buttons alike.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kTabHeight = 24;

} // namespace

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId)
    : CDialog(templateId), m_captionId(captionId) {
    m_psp.templateId = templateId;
}

// The answer is inverted on its way out: OnKillActive returns TRUE to let the page go, while the
// notification wants zero for that. Only a notification sent by the page's own sheet is taken
// here; the rest goes on to CDialog.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == PSN_KILLACTIVE && m_sheet != nullptr &&
        header->hwndFrom == m_sheet->m_hWnd) {
        *result = OnKillActive() ? FALSE : TRUE;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}
// UpdateData(TRUE) moves the controls' contents into the members; when it fails, the page stays
// active.
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {}
// Left empty so that OK on a page does not reach CDialog's handler; ApplyAll still gets here
// through OnApply.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {
    OnReset();
}

void CPropertyPage::SetModified(BOOL changed) {
    m_modified = changed;
    if (m_sheet != nullptr)
        m_sheet->PageModified();
}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_COMMAND(IDOK, OnSheetOK)
ON_COMMAND(IDCANCEL, OnSheetCancel)
ON_COMMAND(ID_APPLY_NOW, OnApplyNow)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_caption(caption != nullptr ? caption : ""), m_pParentWnd(parent), m_selectPage(selectPage) {
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_selectPage(selectPage) {
    AfxLoadString(captionId, m_caption);
}

// The pages are not deleted here: the sheet holds plain pointers, and whoever made the pages keeps
// owning them.
CPropertySheet::~CPropertySheet() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// The page must stay alive as long as the sheet uses it. Tabs are made once, in DoModal, so a page
// added while the sheet is showing gets no tab.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (page == nullptr)
        return;
    page->m_sheet = this;
    m_pages.push_back(page);
}

// An index out of range gives null. GetActivePage relies on this while m_active is -1.
CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CPropertySheet::BuildPropPageArray() {
    m_pageArray.clear();
    // These are copies, so a flag changed in a page's m_psp afterwards has no effect on this
    // showing of the sheet.
    for (CPropertyPage* page : m_pages)
        m_pageArray.push_back(page->m_psp);
}

void CPropertySheet::PageModified() {
    if (m_buttonsByOwner)
        return;
    // Apply depends on all pages together: a page that clears its mark does not disable the button
    // while another page is still marked.
    bool any = std::any_of(m_pages.begin(), m_pages.end(),
                           [](CPropertyPage* p) { return p->IsModified(); });
    if (m_hWnd != nullptr)
        ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), any);
}

// Does nothing for a page that already has a window, so both DoModal and SetActivePage may call it
// for the same page.
BOOL CPropertySheet::CreatePage(CPropertyPage* page) {
    if (page->m_hWnd != nullptr)
        return TRUE;
    const ResDialogTemplate* found = FindDialogResource(AfxGetResourceHandle(), page->m_nIDHelp);
    // A template set on the page itself wins over the one found by id.
    if (page->m_lpDialogTemplate != nullptr)
        found = page->m_lpDialogTemplate;
    if (found == nullptr)
        return FALSE;
    // A page is a child of the sheet whatever its template says.
    ResDialogTemplate child = *found;
    // The change is made on a copy, as the resource is shared. Dropping WS_VISIBLE keeps a new
    // page hidden until SetActivePage shows it, which matters for pages made ahead of time.
    child.style = (found->style &
                   ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE)) |
                  WS_CHILD | DS_CONTROL;
    if (!page->CreateIndirect(&child, this))
        return FALSE;
    page->MoveWindow(m_pageArea.left, m_pageArea.top, m_pageArea.right - m_pageArea.left,
                     m_pageArea.bottom - m_pageArea.top, FALSE);
    return TRUE;
}

BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (next == nullptr)
        return FALSE;
    // Choosing the page already shown succeeds without asking it through OnKillActive.
    if (index == m_active)
        return TRUE;
    CPropertyPage* current = GetActivePage();
    // The order matters: the old page is asked first, then the new one is created and asked, and
    // only then is anything hidden. A refusal at any of these points leaves the old page visible
    // and m_active unchanged.
    if (current != nullptr && current->m_hWnd != nullptr && !current->OnKillActive())
        return FALSE;
    if (!CreatePage(next))
        return FALSE;
    if (!next->OnSetActive())
        return FALSE;
    if (current != nullptr && current->m_hWnd != nullptr)
        current->ShowWindow(SW_HIDE);
    next->ShowWindow(SW_SHOW);
    m_active = index;
    if (m_tabs != nullptr) {
        // Without the blocker the tab bar would report the change and call back into this method.
        QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    return TRUE;
}

// Returns the modal loop's result, or -1 when there are no pages, a template is not found, or the
// window or first page cannot be made.
INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty())
        return -1;
    // The sheet is as large as its largest page, with the tabs above and the buttons below.
    int width = 0;
    int height = 0;
    for (CPropertyPage* page : m_pages) {
        const ResDialogTemplate* found =
            page->m_lpDialogTemplate != nullptr
                ? page->m_lpDialogTemplate
                : FindDialogResource(AfxGetResourceHandle(), page->m_nIDHelp);
        // Checked before the parent is disabled, so this early return has nothing to undo.
        if (found == nullptr)
            return -1;
        // Template sizes are in dialog units; MapDialogRect turns them into pixels.
        RECT rect = {0, 0, found->cx, found->cy};
        ::MapDialogRect(nullptr, &rect);
        width = std::max<int>(width, rect.right);
        height = std::max<int>(height, rect.bottom);
        // A caption already present is kept; otherwise the string resource is tried, then the
        // template's own caption.
        if (page->m_caption.empty()) {
            if (page->m_captionId == 0 || !AfxLoadString(page->m_captionId, page->m_caption))
                page->m_caption = found->caption != nullptr ? found->caption : "";
        }
    }
    // Room for three buttons with margins around them: 3 * 75 + 4 * 7 = 253 pixels at least.
    width = std::max(width, 3 * kButtonWidth + 4 * kMargin);
    // For pages of 300 by 200 the area is (7, 31) to (307, 231), and the sheet becomes 314 wide
    // and 231 + 14 + 23 = 268 high.
    m_pageArea =
        RECT{kMargin, kMargin + kTabHeight, kMargin + width, kMargin + kTabHeight + height};
    int sheetWidth = width + 2 * kMargin;
    int sheetHeight = m_pageArea.bottom + 2 * kMargin + kButtonHeight;

    CWnd* parentWindow = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND parent = parentWindow != nullptr ? parentWindow->m_hWnd : nullptr;
    // A parent that was already disabled is left so afterwards, as someone else disabled it.
    bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
    if (enableParent)
        ::EnableWindow(parent, FALSE);
    INT_PTR result = -1;
    if (CreateEx(0, "#32770", m_caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                 sheetWidth, sheetHeight, parent, nullptr)) {
        HWND self = m_hWnd;
        m_tabs = new QTabBar(WidgetFromWindow(self));
        m_tabs->setGeometry(kMargin, kMargin, width, kTabHeight);
        for (CPropertyPage* page : m_pages)
            m_tabs->addTab(ToQString(page->m_caption.c_str()));
        // Connected after the tabs are added, because adding the first tab to an empty bar already
        // emits currentChanged. When a page refuses, the bar has already moved, so it is set back
        // to m_active with its signals blocked.
        QObject::connect(m_tabs, &QTabBar::currentChanged, [this](int index) {
            if (!SetActivePage(index)) {
                QSignalBlocker blocker(m_tabs);
                m_tabs->setCurrentIndex(m_active);
            }
        });
        struct Button {
            int id;
            const char* text;
            DWORD style;
        };
        const Button buttons[] = {{IDOK, "OK", BS_DEFPUSHBUTTON},
                                  {IDCANCEL, "Cancel", BS_PUSHBUTTON},
                                  {ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED}};
        // Without Apply, OK and Cancel move to the right edge.
        const bool withApply = (m_psh.dwFlags & PSH_NOAPPLYNOW) == 0;
        const int buttonCount = withApply ? 3 : 2;
        // With a sheet 314 wide, three buttons start at 314 - 3 * 82 = 68 and two at 150; in both
        // cases the last ends 7 pixels before the edge.
        int x = sheetWidth - buttonCount * (kButtonWidth + kMargin);
        for (int i = 0; i < buttonCount; ++i) {
            const Button& b = buttons[i];
            ::CreateWindowEx(0, "Button", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, x,
                             m_pageArea.bottom + kMargin, kButtonWidth, kButtonHeight, self,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)), nullptr,
                             nullptr);
            x += kButtonWidth + kMargin;
        }
        // Pages that ask for it exist, hidden, before the first page is shown.
        BuildPropPageArray();
        bool made = true;
        // BuildPropPageArray is virtual and an override may leave another number of entries, hence
        // both bounds. The first page that fails stops the loop.
        for (size_t i = 0; i < m_pages.size() && i < m_pageArray.size() && made; ++i)
            if ((m_pageArray[i].dwFlags & PSP_PREMATURE) != 0)
                made = CreatePage(m_pages[i]) != FALSE;
        // A start index past the end means the last page: 9 with three pages gives 2. The list is
        // not empty here, so size() - 1 does not wrap.
        int first =
            static_cast<int>(std::min<UINT>(m_selectPage, static_cast<UINT>(m_pages.size() - 1)));
        if (made && SetActivePage(first)) {
            CenterWindow();
            WidgetFromWindow(self)->setWindowModality(Qt::ApplicationModal);
            ShowWindow(SW_SHOW);
            ModalRun run;
            run.kind = MODAL_PROPERTY_SHEET;
            run.templateId = m_pages.front()->m_nIDHelp;
            run.window = this;
            run.handle = self;
            run.caption = m_caption;
            result = RunModalLoop(self, run);
        }
        CloseModalWindow(self, parent, enableParent);
        // The tab bar was a child of the sheet's widget, so the pointer is dropped with the
        // window. Resetting m_active lets a later DoModal show its first page instead of taking it
        // for the current one.
        m_tabs = nullptr;
        m_active = -1;
    } else if (enableParent && ::IsWindow(parent)) {
        ::EnableWindow(parent, TRUE);
    }
    return result;
}

// Pages are applied in order and nothing is rolled back: if the third refuses, the first two stay
// applied with their marks cleared.
BOOL CPropertySheet::ApplyAll() {
    for (size_t i = 0; i < m_pages.size(); ++i) {
        CPropertyPage* page = m_pages[i];
        if (page->m_hWnd == nullptr)
            continue;
        if (!page->OnApply()) {
            SetActivePage(static_cast<int>(i));
            return FALSE;
        }
        page->m_modified = FALSE;
    }
    // The marks were cleared directly, so the Apply button has to be brought up to date here.
    PageModified();
    return TRUE;
}

// The shown page is checked first, then the pages are applied; a refusal in either step keeps the
// sheet open.
void CPropertySheet::OnSheetOK() {
    CPropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive())
        return;
    if (ApplyAll())
        EndModalLoop(m_hWnd, IDOK);
}

// Cancel does not ask OnKillActive, so invalid input cannot hold the sheet open.
void CPropertySheet::OnSheetCancel() {
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd != nullptr)
            page->OnReset();
    EndModalLoop(m_hWnd, IDCANCEL);
}

void CPropertySheet::OnApplyNow() {
    // PressApply can get here even when the sheet has no Apply button.
    if ((m_psh.dwFlags & PSH_NOAPPLYNOW) != 0)
        return;
    CPropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive())
        return;
    ApplyAll();
}
