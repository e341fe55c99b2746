// What the files of the window system share (WindowCreation, WindowMessages, WindowGeometry,
// WindowPainting, WindowInput, ScrollBars and the others that include it): the checks a call makes
// of its handle and thread, and the hooks by which making and destroying a window reach the
// message queue, the input state and the scroll bars. Only those files include it.
#pragma once

#include "platform/framework/WindowSystem.h"

class QScrollBar;

// Windows belong to the thread that runs the Qt application (WindowMessages.cpp).
bool OnUserInterfaceThread();
// Makes, on first use and on the user-interface thread, the object that posted messages travel
// to (WindowMessages.cpp).
void EnsureMessageDispatcher();

// The record of a live window; null with ERROR_INVALID_WINDOW_HANDLE for an unknown handle
// (WindowCreation.cpp).
WindowRecord* RequireRecord(HWND window);
// Frees the records of destroyed windows; only where no message of theirs can still be running
// (WindowCreation.cpp).
void ReleaseDestroyedRecords();

inline QWidget* TopLevelWidget(WindowRecord* record) {
    return record->widget != nullptr ? record->widget->window() : nullptr;
}

// The height a window shows for the height its creator gives (WindowGeometry.cpp).
int ShownHeight(const WindowRecord* record, int height);

// Makes the use of a live bar WM_HSCROLL or WM_VSCROLL to its window (ScrollBars.cpp).
void ConnectScrollBar(HWND window, int bar, QScrollBar* scrollBar);

// For a window that goes: whether it holds the capture, and forgetting it as the focus without
// messages (WindowInput.cpp).
bool HoldsCapture(HWND window);
void ForgetFocus(HWND window);
