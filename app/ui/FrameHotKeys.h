// The main frame's capture hot keys: kept in step with the frame's shortcuts, changed in the
// hot-key dialog, and released when the frame goes. The frame owns them and answers what they
// ask through CHotKeyHost.
#pragma once

#include "platform/framework/Accelerators.h"
#include "platform/framework/Wnd.h"

// What the hot keys ask of the frame they serve.
class CHotKeyHost {
public:
    // The window the keys are registered for, which gets their WM_HOTKEY; the dialog's owner.
    virtual CWnd* GetHotKeyWindow() = 0;
    // The frame's shortcut table, which the hot keys follow and rebuild.
    virtual HACCEL& GetShortcutTable() = 0;
    // A hot key was pressed: its capture command runs.
    virtual void RunHotKeyCommand(UINT id) = 0;

protected:
    ~CHotKeyHost() = default;
};

class CFrameHotKeys {
public:
    explicit CFrameHotKeys(CHotKeyHost& host) : m_host(host) {}
    CFrameHotKeys(const CFrameHotKeys&) = delete;
    CFrameHotKeys& operator=(const CFrameHotKeys&) = delete;

    // With TRUE the keys the shortcuts give the capture commands become the hot keys
    // (start-up); with FALSE the shortcuts are rebuilt from the hot keys (after the dialog).
    void SyncHotKeys(BOOL fromAccelerators);
    // The filter's WM_HOTKEY step: the hot key's capture command; TRUE when the frame took it.
    BOOL OnHotKeyMessage(const MSG* message);
    // Releases every hot key, from the last entry to the first, as the frame goes.
    void UnregisterHotKeys();
    // Command 32898: the hot-key dialog; greyed without an X display, where there are no hot
    // keys.
    void OnCaptureHotKeys();
    void OnUpdateCaptureHotKeys(CCmdUI* cmdUI);

private:
    CHotKeyHost& m_host;
};
