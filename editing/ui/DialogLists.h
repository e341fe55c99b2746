// Drop-down lists of the editing dialogs filled from the resource library's strings: the
// templates carry no list items.
#pragma once

#include "platform/framework/WinUser.h"

#include <initializer_list>

// Empties the combo box and adds each string in order (at most 255 characters each).
void FillDialogList(HWND dialog, UINT comboId, std::initializer_list<UINT> stringIds);
