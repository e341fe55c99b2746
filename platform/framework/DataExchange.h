// Data exchange between a dialog's controls and its members (DoDataExchange), in the forms the
// program's dialogs use: binding a control object, check boxes, radio groups and the selection
// of a list.
#pragma once

#include "platform/framework/Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // The control that a failed check refers to; it gets the focus.
    HWND PrepareCtrl(int id);
    // Stops the exchange: UpdateData then returns FALSE.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
};

// Thrown by CDataExchange::Fail and caught by UpdateData; it never leaves the framework.
struct CDataExchangeFailure {};

// Subclasses the dialog's control onto the object, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// A check box's state (0, 1 or 2).
void DDX_Check(CDataExchange* dx, int id, int& value);
// A radio group starting at the button id (which starts the group): the index of the checked
// button, -1 when none is checked.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// The index of a combo box's selection, -1 when none is selected.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
