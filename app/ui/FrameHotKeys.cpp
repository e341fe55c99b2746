// The frame's capture hot keys.
#include "app/ui/FrameHotKeys.h"

#include "app/ui/HotKeyDlg.h"
#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/HotKeys.h"

#include <vector>

namespace {

// Keeps system-wide hot keys and the window's accelerator table in step through the shared
// HotKeyTable, in which a key of -1 means none. SyncHotKeys works in one of two directions: it
// reads the accelerators into HotKeyTable and registers what changed, or it rebuilds the
// accelerator table from HotKeyTable. The command number doubles as the hot key id, so a hot key
// message leads straight to the command to run.
bool IsHotKeyCommand(WORD command) {
    for (const HotKeyEntry& entry : HotKeyTable)
        if (static_cast<WORD>(entry.command) == command)
            return true;
    return false;
}

} // namespace

void CFrameHotKeys::SyncHotKeys(BOOL fromAccelerators) {
    const HWND window = m_host.GetHotKeyWindow()->m_hWnd;
    HACCEL& shortcuts = m_host.GetShortcutTable();
    const int count = CopyAcceleratorTable(shortcuts, nullptr, 0);
    // The call with a null buffer only counts the entries. An empty table ends the accelerator
    // direction here, while the other direction still has room for 10.
    const int room = fromAccelerators ? count : count * 2 + 10;
    if (room <= 0)
        return;
    std::vector<ACCEL> accelerators(static_cast<size_t>(room));
    const int copied = CopyAcceleratorTable(shortcuts, accelerators.data(), count);
    if (fromAccelerators) {
        for (HotKeyEntry& entry : HotKeyTable) {
            const int id = static_cast<int>(entry.command);
            const ACCEL* found = nullptr;
            // Searched from the end, so of several accelerators for one command the last one
            // counts.
            for (int i = copied - 1; i >= 0 && found == nullptr; --i)
                if (accelerators[static_cast<size_t>(i)].cmd == entry.command)
                    found = &accelerators[static_cast<size_t>(i)];
            uint32_t modifiers = 0;
            int32_t key = -1;
            if (found != nullptr) {
                if (found->fVirt & FCONTROL)
                    modifiers |= MOD_CONTROL;
                if (found->fVirt & FALT)
                    modifiers |= MOD_ALT;
                if (found->fVirt & FSHIFT)
                    modifiers |= MOD_SHIFT;
                if (found->fVirt & FVIRTKEY) {
                    key = found->key;
                } else {
                    // RegisterHotKey takes virtual keys, so a character entry is translated by the
                    // keyboard layout; -1 means that the layout has no key for it.
                    const SHORT scan = VkKeyScan(static_cast<char>(found->key));
                    key = scan == -1 ? -1 : (scan & 0xFF);
                }
            }
            if (key == -1) {
                if (entry.key != -1)
                    UnregisterHotKey(window, id);
                entry.modifiers = found != nullptr ? modifiers : 0;
                entry.key = -1;
                continue;
            }
            // Ctrl+Shift+P gives modifiers 2 | 4 = 6 and key 0x50; an entry already holding both
            // keeps its registration.
            if (modifiers == entry.modifiers && key == entry.key)
                continue;
            // A changed key lets go of the old one first, so that it does not stay grabbed.
            if (entry.key != -1)
                UnregisterHotKey(window, id);
            entry.modifiers = modifiers;
            // A refused registration is stored as -1, so the entry never claims a key it does not
            // hold, and the next sync with that accelerator tries again.
            entry.key = RegisterHotKey(window, id, modifiers, static_cast<UINT>(key)) ? key : -1;
        }
        return;
    }
    std::vector<ACCEL> rebuilt;
    rebuilt.reserve(static_cast<size_t>(room));
    // Accelerators of other commands are carried over in their order; those of hot key commands
    // are dropped, as HotKeyTable supplies them below.
    for (int i = 0; i < copied; ++i)
        if (!IsHotKeyCommand(accelerators[static_cast<size_t>(i)].cmd))
            rebuilt.push_back(accelerators[static_cast<size_t>(i)]);
    for (int i = HOT_KEY_COUNT - 1; i >= 0; --i) {
        const HotKeyEntry& entry = HotKeyTable[i];
        if (entry.key == -1)
            continue;
        // The two flag sets have different values: modifiers 6 (Ctrl+Shift) become FVIRTKEY |
        // FCONTROL | FSHIFT, 1 | 8 | 4 = 13.
        BYTE flags = FVIRTKEY;
        if (entry.modifiers & MOD_ALT)
            flags |= FALT;
        if (entry.modifiers & MOD_CONTROL)
            flags |= FCONTROL;
        if (entry.modifiers & MOD_SHIFT)
            flags |= FSHIFT;
        rebuilt.push_back(
            ACCEL{flags, static_cast<WORD>(entry.key), static_cast<WORD>(entry.command)});
    }
    if (rebuilt.empty())
        return;
    HACCEL table = CreateAcceleratorTable(rebuilt.data(), static_cast<int>(rebuilt.size()));
    if (table == nullptr)
        return;
    // The old table goes only once the new one exists, so a failed creation leaves the shortcuts
    // working. The reference hands the new handle to the host.
    DestroyAcceleratorTable(shortcuts);
    shortcuts = table;
}

void CFrameHotKeys::UnregisterHotKeys() {
    const HWND window = m_host.GetHotKeyWindow()->m_hWnd;
    // Entries with key -1 hold no registration. The keys stay in HotKeyTable.
    for (int i = HOT_KEY_COUNT - 1; i >= 0; --i)
        if (HotKeyTable[i].key != -1)
            UnregisterHotKey(window, static_cast<int>(HotKeyTable[i].command));
}

BOOL CFrameHotKeys::OnHotKeyMessage(const MSG* message) {
    // A modal window disables the frame: the key waits for no one and is dropped.
    CWnd* frame = m_host.GetHotKeyWindow();
    if (message->hwnd != frame->m_hWnd || !frame->IsWindowEnabled())
        return FALSE;
    m_host.RunHotKeyCommand(static_cast<UINT>(message->wParam));
    return TRUE;
}

void CFrameHotKeys::OnCaptureHotKeys() {
    if (CHotKeyDlg::Run(m_host.GetHotKeyWindow(), HotKeyTable))
        SyncHotKeys(FALSE);
}

void CFrameHotKeys::OnUpdateCaptureHotKeys(CCmdUI* cmdUI) {
    cmdUI->Enable(HotKeysAvailable());
}
