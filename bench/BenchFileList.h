// For the benchmarks that fill a file list: the list in a plain owner window that hands the
// list's notifications back to it, as the pane does.
#pragma once

#include "BenchTiming.h"

#include "browser/ui/FileListCtrl.h"
#include "platform/framework/WinUser.h"

#include <cstdint>

namespace bench {

inline LRESULT ReflectingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (CWnd* list = CWnd::FromHandlePermanent(header->hwndFrom);
            list != nullptr && list->OnChildNotify(message, wParam, lParam, &result))
            return result;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// A 400 x 600 list with the given id in its owner; the benchmark fails without one. The list
// lives until the process ends.
inline CFileListCtrl* MakeFileList(const char* program, UINT id) {
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = ReflectingOwnerProc;
    windowClass.lpszClassName = "OrvxBenchListOwner";
    RegisterClass(&windowClass);
    HWND owner = CreateWindowEx(0, windowClass.lpszClassName, "pane", WS_POPUP | WS_VISIBLE, 0, 0,
                                400, 600, nullptr, nullptr, nullptr, nullptr);
    auto* list = new CFileListCtrl;
    if (owner == nullptr ||
        !list->CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 600, owner,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(id))) ||
        !list->InitList())
        BenchFail(program, "no list window");
    return list;
}

} // namespace bench
