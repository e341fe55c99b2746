// Dialogs built from the resource library's templates: positions in dialog units of the fixed
// base units, controls by class, id and style; modal and modeless runs.
#pragma once

#include "platform/framework/DataExchange.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/ResourceFormat.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Modeless: makes the dialog from template id of the resource module; it shows itself when
    // the template asks for WS_VISIBLE.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const ResDialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    // Modal: runs the dialog until EndDialog and returns its result; -1 when the template is
    // missing or the dialog cannot be made.
    virtual INT_PTR DoModal();
    // Runs DoModal on a template the caller supplies instead of one of the resource module.
    BOOL InitModalIndirect(const ResDialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL IsModal() const { return m_bModal; }

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void GotoDlgCtrl(CWnd* control);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    UINT m_nIDHelp = 0; // the template id
    CWnd* m_pParentWnd = nullptr;
    const ResDialogTemplate* m_lpDialogTemplate = nullptr;
    INT_PTR m_nModalResult = -1;

protected:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }
    // Makes the window and its controls from the template and sends WM_INITDIALOG.
    BOOL CreateFromTemplate(const ResDialogTemplate* dialogTemplate, HWND parent);
    bool m_bModal = false;
};

// Creates the controls of a template inside an existing window; FALSE when one cannot be
// made (an unknown class).
BOOL AfxCreateDialogControls(HWND dialog, const ResDialogTemplate* dialogTemplate);
// The first control of a dialog that takes the focus (visible, enabled, WS_TABSTOP).
HWND AfxFirstTabStop(HWND dialog);
// Gives a dialog's control the focus as the dialog manager does: an edit shows its text
// selected, so that what the user types replaces it.
void AfxSetDlgFocus(HWND control);
