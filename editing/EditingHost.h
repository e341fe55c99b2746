// What the editing dialogs ask of the application above them: an error told to the user, the
// program's own open dialog and the status bar's progress. The application sets the calls when it
// starts; until then an error goes untold and the open dialog counts as cancelled.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

class CProgressSink;
struct StringList;
class CWnd;

struct EditingHostCalls {
    // Shows the code's message; 0 and a cancel code show nothing.
    int (*reportError)(uint32_t code) = nullptr;
    // The open dialog with the title string, the (description, pattern) pairs and the
    // remembered filter index; IDOK with the chosen path in path.
    INT_PTR(*runOpenFileDialog)
    (char* path, size_t size, StringList* filters, DWORD extraFlags, UINT titleId,
     int32_t* filterIndex) = nullptr;
    // A new status-bar progress of the main frame (the caller deletes it); none: no progress.
    CProgressSink* (*newStatusBarProgress)() = nullptr;
    // Offers the batch error log at the path, with the window as parent.
    void (*showBatchLog)(const char* path, CWnd* parent) = nullptr;
    // The preferences' background colour (a COLORREF), which fills what a batch rotation
    // uncovers; none: black.
    uint32_t (*backgroundColour)() = nullptr;
};

EditingHostCalls& GetEditingHostCalls();

inline int HostReportError(uint32_t code) {
    return GetEditingHostCalls().reportError != nullptr ? GetEditingHostCalls().reportError(code)
                                                        : 0;
}
