// The frame's capture hot keys and capture settings: the hot keys kept in step with the frame's
// shortcuts, the hot-key, capture-options and system-icon dialogs, and their release when the
// frame goes.
#include "app/ui/CaptureOptionsDlg.h"
#include "app/ui/HotKeyDlg.h"
#include "app/ui/IconListDlg.h"
#include "app/ui/MainFrame.h"

#include "app/Settings.h"
#include "core/ui/CaptureHelpers.h"
#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/HotKeys.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <vector>

namespace {

// Accelerator entries hold a 16-bit command, so the table's command is cut to a WORD before the
// two are compared.
bool IsHotKeyCommand(WORD command) {
    for (const HotKeyEntry& entry : HotKeyTable)
        if (static_cast<WORD>(entry.command) == command)
            return true;
    return false;
}

} // namespace

// Works in one of two directions. TRUE reads the shortcuts into HotKeyTable and registers each
// changed key with Windows; FALSE rebuilds the frame's accelerator table from HotKeyTable and
// registers nothing itself.
void CMainFrame::SyncHotKeys(BOOL fromAccelerators) {
    const int count = CopyAcceleratorTable(m_hAccelTable, nullptr, 0);
    // With no accelerators the TRUE direction gets 0 and stops below, leaving the hot keys as they
    // are, while the FALSE direction gets 10 and can still build a table from the hot keys alone.
    const int room = fromAccelerators ? count : count * 2 + 10;
    if (room <= 0)
        return;
    std::vector<ACCEL> accelerators(static_cast<size_t>(room));
    const int copied = CopyAcceleratorTable(m_hAccelTable, accelerators.data(), count);
    if (fromAccelerators) {
        for (HotKeyEntry& entry : HotKeyTable) {
            const int id = static_cast<int>(entry.command);
            const ACCEL* found = nullptr;
            // Searching from the end makes the last entry win when a command has several
            // shortcuts.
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
                    // A character entry is turned into a virtual key, which is in the low byte of
                    // the result; -1 means that the current keyboard layout has no key for the
                    // character.
                    const SHORT scan = VkKeyScan(static_cast<char>(found->key));
                    key = scan == -1 ? -1 : (scan & 0xFF);
                }
            }
            // No usable shortcut: the hot key is released if it was held, and -1 marks the entry
            // as having no key.
            if (key == -1) {
                if (entry.key != -1)
                    UnregisterHotKey(m_hWnd, id);
                entry.modifiers = found != nullptr ? modifiers : 0;
                entry.key = -1;
                continue;
            }
            if (modifiers == entry.modifiers && key == entry.key)
                continue;
            // A changed key lets go of the old one first, so that it does not stay grabbed.
            if (entry.key != -1)
                UnregisterHotKey(m_hWnd, id);
            entry.modifiers = modifiers;
            // The key is kept only if Windows grants it. A refused combination leaves -1, so the
            // next TRUE pass sees a difference and tries again.
            entry.key = RegisterHotKey(m_hWnd, id, modifiers, static_cast<UINT>(key)) ? key : -1;
        }
        return;
    }
    std::vector<ACCEL> rebuilt;
    rebuilt.reserve(static_cast<size_t>(room));
    // Old shortcuts of hot-key commands are dropped before the current ones are added, so a
    // changed key doesn't leave its predecessor working. With 20 entries, 3 of them for such
    // commands, and 5 keys set, the result has 17 + 5 = 22.
    for (int i = 0; i < copied; ++i)
        if (!IsHotKeyCommand(accelerators[static_cast<size_t>(i)].cmd))
            rebuilt.push_back(accelerators[static_cast<size_t>(i)]);
    for (int i = HOT_KEY_COUNT - 1; i >= 0; --i) {
        const HotKeyEntry& entry = HotKeyTable[i];
        if (entry.key == -1)
            continue;
        // The MOD_ and accelerator flags use different bits and must be mapped one by one:
        // Ctrl+Alt is 3 as modifiers but 0x19 here, with FVIRTKEY included.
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
    // The new table is made before the old one is destroyed, so a failure leaves the frame's
    // shortcuts working.
    HACCEL table = CreateAcceleratorTable(rebuilt.data(), static_cast<int>(rebuilt.size()));
    if (table == nullptr)
        return;
    DestroyAcceleratorTable(m_hAccelTable);
    m_hAccelTable = table;
}

// Needs the frame's window to exist still, since the keys are registered to its handle.
// HotKeyTable keeps its keys.
void CMainFrame::UnregisterHotKeys() {
    for (int i = HOT_KEY_COUNT - 1; i >= 0; --i)
        if (HotKeyTable[i].key != -1)
            UnregisterHotKey(m_hWnd, static_cast<int>(HotKeyTable[i].command));
}

BOOL CMainFrame::OnHotKeyMessage(const MSG* message) {
    // A modal window disables the frame: the key waits for no one and is dropped.
    if (message->hwnd != m_hWnd || !IsWindowEnabled())
        return FALSE;
    // Hot keys are registered under their command ids, so the message's id can be run directly as
    // a command.
    const auto id = static_cast<UINT>(message->wParam);
    if (id == ID_CAPTURE_COLOR) {
        // The colour under the mouse at once, without the selector.
        POINT at = {};
        if (!m_captureRunning && ::GetCursorPos(&at)) {
            // A clipboard another program holds leaves the old text; the user presses again.
            (void)CopyColorToClipboard(GetScreenPixel(at.x, at.y));
        }
    } else if (id == ID_CAPTURE_CURSOR) {
        OnCaptureCursor();
    } else {
        OnCaptureCommand(id);
    }
    return TRUE;
}

void CMainFrame::OnCaptureHotKeys() {
    if (CHotKeyDlg::Run(this, HotKeyTable))
        SyncHotKeys(FALSE);
}

void CMainFrame::OnUpdateCaptureHotKeys(CCmdUI* cmdUI) {
    cmdUI->Enable(HotKeysAvailable());
}

void CMainFrame::OnCaptureOptions() {
    CaptureSettings& settings = m_prefs.capture;
    // Any format other than 0 or 1 becomes 0 before the dialog sees it, and stays so even after
    // Cancel.
    if (settings.colorTextFormat != 0 && settings.colorTextFormat != 1)
        settings.colorTextFormat = 0;
    CCaptureOptionsDlg dialog(this);
    dialog.m_settings = settings;
    std::snprintf(dialog.m_prefix, sizeof dialog.m_prefix, "%s", g_snapFile);
    std::snprintf(dialog.m_folder, sizeof dialog.m_folder, "%s", g_snapFolder);
    if (dialog.DoModal() != IDOK)
        return;
    // The delay in force outlives the dialog's copy; it must be read first because settings refers
    // to the very object being overwritten.
    const int32_t delay = settings.delay;
    settings = dialog.m_settings;
    settings.delay = delay;
    std::snprintf(g_snapFile, sizeof g_snapFile, "%s", dialog.m_prefix);
    std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", dialog.m_folder);
}

void CMainFrame::OnCaptureIconList() {
    CIconListDlg dialog(this);
    dialog.DoModal();
}
