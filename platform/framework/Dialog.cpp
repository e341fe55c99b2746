/*
 * Builds dialogs from templates and runs them modeless or modal. Both routes meet in
 * CreateFromTemplate, which makes the window hidden, adds the controls and sends WM_INITDIALOG
 * before anything is shown. DoModal then disables the owner and stays in RunModalLoop until
 * EndDialog supplies a result. DefDlgProc gives the default behaviour: Enter, Esc and closing
 * become WM_COMMAND messages, and a reactivated dialog gets its focus back.
 */
#include "platform/framework/Dialog.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinResource.h"

#include <QWidget>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOKCommand)
ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

namespace {

// Asks each direct child for its dialog code, so the answer is whichever button is the default at
// this moment. The first match wins; null when there is none.
HWND DefaultButton(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        UINT code = static_cast<UINT>(::SendMessage(child, WM_GETDLGCODE, 0, 0));
        if ((code & DLGC_DEFPUSHBUTTON) != 0)
            return child;
    }
    return nullptr;
}

// The dialog manager's Enter and Esc: the default button, else IDOK; Esc is IDCANCEL.
void PressDialogKey(HWND dialog, UINT key) {
    HWND button = key == VK_RETURN ? DefaultButton(dialog) : ::GetDlgItem(dialog, IDCANCEL);
    int id = key == VK_RETURN ? (button != nullptr ? ::GetDlgCtrlID(button) : IDOK) : IDCANCEL;
    // A disabled button swallows its key: with a greyed default button, Enter sends nothing. Where
    // there is no such button the command still goes out with a null lParam, so Esc works in a
    // dialog without a Cancel button.
    if (button != nullptr && !::IsWindowEnabled(button))
        return;
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(button));
}

// The remembered control may have been hidden, disabled or destroyed since it had the focus, so
// all of this is checked before it gets the focus again.
bool TakesFocus(HWND dialog, HWND control) {
    return control != nullptr && ::IsChild(dialog, control) && ::IsWindowVisible(control) &&
           ::IsWindowEnabled(control);
}

// The dialog manager gives a dialog that is active again the control that had the focus when it
// lost the activation (to a dialog or a message box it opened, to another program).
void RestoreDialogFocus(HWND dialog) {
    WindowRecord* record = FindWindowRecord(dialog);
    // A usable control inside the dialog that already has the focus keeps it.
    if (record == nullptr || TakesFocus(dialog, ::GetFocus()))
        return;
    if (TakesFocus(dialog, record->focusLeft))
        ::SetFocus(record->focusLeft);
    else if (const HWND first = AfxFirstTabStop(dialog))
        ::SetFocus(first);
}

} // namespace

LRESULT DefDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: {
        // The dialog asks itself for its background brush, so a WM_CTLCOLORDLG handler can change
        // the colour; a null answer falls back to the button face colour.
        auto brush = reinterpret_cast<HBRUSH>(
            ::SendMessage(window, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(window)));
        RECT rect;
        ::GetClientRect(window, &rect);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rect,
                   brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    // Closing is only a request here: it takes the same path as the Cancel button, and the
    // IDCANCEL handler decides whether the dialog ends.
    case WM_CLOSE:
        ::SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(window, IDCANCEL)));
        return 0;
    case WM_KEYDOWN:
        // A dialog inside another (a property page) leaves Enter and Esc to the outer one.
        if ((wParam == VK_RETURN || wParam == VK_ESCAPE) &&
            (::GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0)
            return ::SendMessage(::GetParent(window), message, wParam, lParam);
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
            PressDialogKey(window, static_cast<UINT>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return 0;
    case WM_ACTIVATE:
        // A nonzero high word means the window is minimized, when there is no point in moving the
        // focus.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
            RestoreDialogFocus(window);
        return 0;
    }
    return ::DefWindowProc(window, message, wParam, lParam);
}

// Creates the controls in template order and stops at the first failure. Those already made are
// left to the caller, which destroys the dialog and its children with it.
BOOL AfxCreateDialogControls(HWND dialog, const ResDialogTemplate* dialogTemplate) {
    for (uint16_t i = 0; i < dialogTemplate->itemCount; ++i) {
        const ResDialogItem& item = dialogTemplate->items[i];
        // The template gives dialog units. The edges are mapped, not the size, so the width in
        // pixels is the mapped right edge less the mapped left one.
        RECT rect = {item.x, item.y, item.x + item.cx, item.y + item.cy};
        ::MapDialogRect(dialog, &rect);
        HWND control =
            ::CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             dialog, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
                             AfxGetResourceHandle(), nullptr);
        if (control == nullptr)
            return FALSE;
    }
    return TRUE;
}

// Reads each child's own style bits instead of calling IsWindowVisible, which would answer FALSE
// for every control while the dialog itself is still hidden during creation.
HWND AfxFirstTabStop(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        DWORD style = static_cast<DWORD>(::GetWindowLongPtr(child, GWL_STYLE));
        if ((style & WS_TABSTOP) != 0 && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0)
            return child;
    }
    return nullptr;
}

void AfxSetDlgFocus(HWND control) {
    ::SetFocus(control);
    // Only controls that report DLGC_HASSETSEL, such as edit boxes, get their whole text selected
    // (0 to -1), so that typing replaces it.
    if ((::SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
        ::SendMessage(control, EM_SETSEL, 0, -1);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

BOOL CDialog::CreateFromTemplate(const ResDialogTemplate* dialogTemplate, HWND parent) {
    if (dialogTemplate == nullptr)
        return FALSE;
    RECT rect = {dialogTemplate->x, dialogTemplate->y, dialogTemplate->x + dialogTemplate->cx,
                 dialogTemplate->y + dialogTemplate->cy};
    ::MapDialogRect(nullptr, &rect);
    // Kept hidden whatever the template says, so the user does not see the controls being made and
    // filled.
    DWORD style = dialogTemplate->style & ~WS_VISIBLE;
    if ((style & WS_CHILD) == 0)
        style |= WS_POPUP;
    if (!CreateEx(dialogTemplate->exStyle, "#32770", dialogTemplate->caption, style, rect.left,
                  rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr))
        return FALSE;
    // Kept in a local because handlers run below may destroy the window, and IsWindow must then be
    // asked about the original handle.
    HWND self = m_hWnd;
    if (!AfxCreateDialogControls(self, dialogTemplate)) {
        ::DestroyWindow(self);
        return FALSE;
    }
    if ((style & WS_CHILD) == 0 && (dialogTemplate->style & DS_CENTER) != 0)
        CenterWindow();
    HWND focus = AfxFirstTabStop(self);
    // A nonzero answer leaves the focus to this code; zero means the handler has placed it or
    // wants it left alone.
    if (SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), 0) && ::IsWindow(self)) {
        // Looked up again, since initialization may have disabled or hidden the control found
        // before.
        HWND first = AfxFirstTabStop(self);
        if (first != nullptr)
            AfxSetDlgFocus(first);
    }
    if (!::IsWindow(self))
        return FALSE;
    // A modal dialog stays hidden here; DoModal shows it once its modality is set.
    if ((dialogTemplate->style & WS_VISIBLE) != 0 && !m_bModal)
        ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    return CreateIndirect(FindDialogResource(AfxGetResourceHandle(), templateId), parent);
}

// Clearing m_bModal makes a later EndDialog hide the window, as there is no modal loop to end.
BOOL CDialog::CreateIndirect(const ResDialogTemplate* dialogTemplate, CWnd* parent) {
    m_bModal = false;
    m_pParentWnd = parent;
    return CreateFromTemplate(dialogTemplate, parent != nullptr ? parent->m_hWnd : nullptr);
}

// Keeps only the pointer, so the template must stay alive until DoModal has used it. DoModal
// prefers it to the template id.
BOOL CDialog::InitModalIndirect(const ResDialogTemplate* dialogTemplate, CWnd* parent) {
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return dialogTemplate != nullptr;
}

// Answers the result given to EndDialog, or -1 when there is no template or creation fails before
// a result is set.
INT_PTR CDialog::DoModal() {
    const ResDialogTemplate* dialogTemplate =
        m_lpDialogTemplate != nullptr ? m_lpDialogTemplate
                                      : FindDialogResource(AfxGetResourceHandle(), m_nIDHelp);
    if (dialogTemplate == nullptr)
        return -1;
    CWnd* parentWindow = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND parent = parentWindow != nullptr ? parentWindow->m_hWnd : nullptr;
    // The owner takes no input while its modal dialog runs.
    bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
    // An owner that was already disabled, perhaps by another modal dialog, is not touched, and
    // enableParent remembers that for the end.
    if (enableParent)
        ::EnableWindow(parent, FALSE);
    // Set before creation because OnInitDialog may already call EndDialog, which must then end the
    // modal run and not just hide the window.
    m_bModal = true;
    m_nModalResult = -1;
    if (CreateFromTemplate(dialogTemplate, parent)) {
        HWND self = m_hWnd;
        WindowRecord* record = FindWindowRecord(self);
        // A dialog that ended during its initialization is never shown, but RunModalLoop is still
        // called and supplies its result.
        if (record != nullptr && !record->modalEnded) {
            record->widget->setWindowModality(Qt::ApplicationModal);
            ShowWindow(SW_SHOW);
        }
        ModalRun run;
        run.kind = MODAL_DIALOG;
        run.templateId = dialogTemplate->id;
        run.window = this;
        run.handle = self;
        run.caption = dialogTemplate->caption != nullptr ? dialogTemplate->caption : "";
        m_nModalResult = RunModalLoop(self, run);
        CloseModalWindow(self, parent, enableParent);
    } else if (enableParent && ::IsWindow(parent)) {
        ::EnableWindow(parent, TRUE);
    }
    m_bModal = false;
    return m_nModalResult;
}

// Does not destroy the window. A modal one is closed by DoModal after its loop returns; a modeless
// one is only hidden and remains for its owner to destroy.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_bModal)
        EndModalLoop(m_hWnd, result);
    else
        ShowWindow(SW_HIDE);
}

// The answer travels back to CreateFromTemplate, which reads it as whether to set the focus.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // A template that lacks a control the dialog binds cannot run.
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

// When UpdateData refuses the input the dialog stays open. Cancel skips this transfer, so it works
// with invalid input too.
void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Also selects the text of an edit control, which suits sending the user back to a wrong entry.
void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control != nullptr)
        AfxSetDlgFocus(control->m_hWnd);
}

// Offers a command to the dialog's own handlers first, then to the parent, then to the
// application, stopping at the first that takes it. Only commands and their update requests with
// ids from 1 to 0xEFFF travel on; other notifications end here.
BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // Commands go on to the owner and then the application, so that a dialog's buttons can
    // carry commands that the program handles elsewhere.
    if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || nID == 0 || nID >= 0xF000)
        return FALSE;
    CWnd* owner = GetParent();
    if (owner != nullptr && owner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
