/*
 * Empties a dialog's combo box and refills it with one string resource per id, added in the given
 * order and cut to 255 characters; a missing control is skipped.
 */
#include "editing/ui/DialogLists.h"

#include "platform/framework/WinApp.h"

#include <string>

void FillDialogList(HWND dialog, UINT comboId, std::initializer_list<UINT> stringIds) {
    HWND list = ::GetDlgItem(dialog, static_cast<int>(comboId));
    if (list == nullptr)
        return;
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    for (UINT id : stringIds) {
        std::string text;
        AfxLoadString(id, text);
        if (text.size() > 255)
            text.resize(255);
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}
