// The classic clipboard calls over the OLE clipboard: a DIB that a window sets becomes a data
// object over its block, which the clipboard then owns; the forms other programs read are made
// from it off the interface thread (ClipboardBridge.h).
#include "platform/framework/WinUser.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <QCoreApplication>
#include <QThread>

#include <new>
#include <string>
#include <vector>

namespace {

struct OpenClipboardState {
    bool open = false;
    bool emptied = false;
    HWND owner = nullptr;
    // Blocks set and blocks handed out by GetClipboardData, freed at CloseClipboard.
    std::vector<HGLOBAL> held;
};

// Only the user-interface thread opens the clipboard, so the state needs no lock.
OpenClipboardState& State() {
    static OpenClipboardState state;
    return state;
}

bool OnInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool ReadBlock(HGLOBAL block, std::string& bytes) {
    const SIZE_T size = GlobalSize(block);
    const void* data = size != 0 ? GlobalLock(block) : nullptr;
    if (data == nullptr)
        return false;
    try {
        bytes.assign(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        GlobalUnlock(block);
        return false;
    }
    GlobalUnlock(block);
    return true;
}

// Puts the DIB on the clipboard as it is: the block becomes the clipboard's, and the forms
// other programs read are made from it in the background (ClipboardBridge.h). False, the block
// still the caller's, when it cannot be published.
DWORD PublishDib(HGLOBAL block) {
    IDataObject* data = nullptr;
    HRESULT result = CreateDibDataObject(block, &data);
    if (result == E_INVALIDARG)
        return ERROR_INVALID_DATA;
    if (SUCCEEDED(result)) {
        result = OleSetClipboard(data);
        if (FAILED(result))
            (void)TakeBackDibBlock(data);
        data->Release();
    }
    if (result == E_OUTOFMEMORY)
        return ERROR_NOT_ENOUGH_MEMORY;
    return SUCCEEDED(result) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    OpenClipboardState& state = State();
    if (!OnInterfaceThread() || state.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.open = true;
    state.emptied = false;
    state.owner = owner;
    return TRUE;
}

BOOL EmptyClipboard() {
    OpenClipboardState& state = State();
    if (!state.open || !OnInterfaceThread()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    if (FAILED(OleSetClipboard(nullptr))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.emptied = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    OpenClipboardState& state = State();
    if (!state.open || !state.emptied || !OnInterfaceThread()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if ((format != CF_DIB && format != CF_TEXT) || data == nullptr) {
        SetLastError(data == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        state.held.reserve(state.held.size() + 1);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    if (format == CF_TEXT) {
        // The text ends at its first NUL, or with the block.
        std::string text;
        if (!ReadBlock(data, text))
            error = ERROR_NOT_ENOUGH_MEMORY;
        else if (!SetClipboardText(text.substr(0, text.find('\0')).c_str()))
            error = ERROR_ACCESS_DENIED;
    } else {
        error = PublishDib(data);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    // A DIB block now belongs to the clipboard's data object; text was copied, and its block
    // goes at CloseClipboard.
    if (format == CF_TEXT)
        state.held.push_back(data);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    OpenClipboardState& state = State();
    if (!state.open || !OnInterfaceThread()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    IDataObject* data = nullptr;
    if (FAILED(OleGetClipboard(&data)) || data == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    FORMATETC wanted = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    const HRESULT result = data->GetData(&wanted, &medium);
    data->Release();
    if (result != S_OK || medium.tymed != TYMED_HGLOBAL || medium.hGlobal == nullptr) {
        if (result == S_OK)
            ReleaseStgMedium(&medium);
        SetLastError(result == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA);
        return nullptr;
    }
    try {
        state.held.push_back(medium.hGlobal);
    } catch (const std::bad_alloc&) {
        GlobalFree(medium.hGlobal);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return medium.hGlobal;
}

BOOL CloseClipboard() {
    OpenClipboardState& state = State();
    if (!state.open || !OnInterfaceThread()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    for (HGLOBAL block : state.held)
        GlobalFree(block);
    state = OpenClipboardState();
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    return OleQueryClipboard(static_cast<CLIPFORMAT>(format)) == S_OK ? TRUE : FALSE;
}
